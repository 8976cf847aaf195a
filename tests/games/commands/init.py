# Commands that reach the renderer, the scene and the path grid, run in the
# real engine over the level the test writes (level.erc): display queries,
# gamma, render parameters and the shadow map, helper boxes, light names,
# terrain brushes, the path grid's file, heights and stones, and EnumByClass
# with and without its occlusion test. Every answer goes to results.txt as
# "name=repr" lines.
import struct

import engine

results = []


def note(name, value):
    results.append("%s=%r" % (name, value))


class Crate:
    def __init__(self, name):
        self._OName = name
        self._class = "crate"


def crates(occlusion):
    found = engine.EnumByClass("crate", (0, 0, 100), (0, 1, 0), 360, 2000, occlusion)
    return [o._OName for o in found]


def write_grid():
    # A 4 x 3 grid of 50-unit cells from (-100, -100), heights x + y, in the
    # 20-byte record layout with its threshold and blocked bytes.
    w, h = 4, 3
    data = struct.pack("<iiffff", w, h, 50.0, -100.0, -100.0, 170.0)
    for x in range(w):
        for y in range(h):
            data += struct.pack("<iffII", 1, float(x + y), 0.0, 0, 0)
    data += struct.pack("<f", -10000.0) + bytes(w * h)
    with open("grid.map", "wb") as f:
        f.write(data)


def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)
    note("screen", engine.GetScreenSize())
    adapter, memory, shaders = engine.GetVideoInfo()
    note("video", (len(adapter) > 0, memory >= 64, shaders))
    engine.LoadLevel("level.erc")
    engine.FlushLoadLevel(1)
    note("lights", engine.GetLightsNames())

    engine.SetGammaRamp(0.8)
    engine.SetGammaRamp(1.0, 20)
    engine.SetRenderParam(0, (1.0, 2.0, 3.0, 4.0))
    engine.RenderShadowmap(1)

    write_grid()
    engine.LoadMap("grid")
    engine.ChangePathGridHeight(5.0)
    engine.SavePathGrid()
    with open("level.map", "rb") as f:
        saved = f.read()
    w, h, cell = struct.unpack_from("<iif", saved, 0)
    last = struct.unpack_from("<f", saved, 24 + 20 * (w * h - 1) + 4)[0]
    note("grid", (w, h, cell, last))

    engine.AddStone("rock", (25.0, 25.0, 0.0), 30.0)
    note("stones", (engine.TestStone((30.0, 30.0, 0.0)), engine.TestStone((120.0, 60.0, 0.0))))

    for name in ["x~crate~near", "x~crate~hidden", "x~crate~left", "x~crate~ghost"]:
        engine.Register(Crate(name))
    engine.StartRaiseTerrain(0, 0, 3, 2.0)
    engine.SetTimer("", "Step", 10)


def Handler(event, args):
    if event == "Step":
        note("crates", crates(0))
        note("visible", crates(1))
        engine.HelpersVisualize(1)
        engine.StartLowerTerrain(0, 0, 3, 2.0)
        engine.SetTimer("", "Done", 10)
    elif event == "Done":
        note("with helpers", crates(1))
        engine.HelpersVisualize(0)
        note("without helpers", crates(1))
        engine.StopEditTerrain()
        engine.RenderShadowmap(0)
        with open("results.txt", "w") as f:
            f.write("\n".join(results) + "\n")
        engine.ExitApplication()
    return 0
