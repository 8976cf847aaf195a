# Terrain editing end to end on the level the test writes (level.erc, a flat
# terrain "x~ground~land" under a camera looking straight down, and its
# level.map): the brush raises the ground under the mouse (the window's
# centre), then lowers it; the path grid is saved, changed, read back with
# LoadMap and saved again; SaveGeometry writes the heights into the level
# file, which is loaded again. The ground's height under the centre is
# picked at each step. Results go to results.txt as "name=repr" lines.
import os
import shutil

import engine

results = []


def note(name, value):
    results.append("%s=%r" % (name, value))


def centre_height():
    w, h = engine.GetScreenSize()
    point = []
    name = engine.Pick(int(w) // 2, int(h) // 2, point)
    return name, round(point[2], 3) if point else None


def read(name):
    with open(name, "rb") as f:
        return f.read()


def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)
    engine.LoadLevel("level.erc")
    engine.FlushLoadLevel(1)
    # The level's camera, high above looking straight down, draws the frames
    # and gives the picks and the brush their ray.
    engine.SetActiveCamera("main_camera")
    note("size before", os.path.getsize("level.erc"))
    engine.SetTimer("", "Raise", 20)


def Handler(event, args):
    engine.KillTimer("", event)
    if event == "Raise":
        note("flat", centre_height())
        engine.StartRaiseTerrain(0, 0, 2, 1.0)
        engine.SetTimer("", "Lower", 30)
    elif event == "Lower":
        note("raised", centre_height())
        engine.StartLowerTerrain(0, 0, 2, 0.5)
        engine.SetTimer("", "Stop", 10)
    elif event == "Stop":
        engine.StopEditTerrain()
        note("lowered", centre_height())
        # The grid: saved, changed, read back from the saved copy, saved again.
        engine.SavePathGrid()
        shutil.copy("level.map", "saved.map")
        engine.ChangePathGridHeight(25.0)
        engine.LoadMap("saved")
        engine.SavePathGrid()
        note("grid same", read("level.map") == read("saved.map"))
        engine.SaveGeometry()
        note("size after", os.path.getsize("level.erc"))
        engine.LoadLevel("level.erc")
        engine.FlushLoadLevel(1)
        engine.SetActiveCamera("main_camera")
        engine.SetTimer("", "Reloaded", 20)
    elif event == "Reloaded":
        note("reloaded", centre_height())
        with open("results.txt", "w") as f:
            f.write("\n".join(results) + "\n")
        engine.ExitApplication()
    return 0
