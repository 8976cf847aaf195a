# Terrain editing end to end on the level the test writes (level.erc, a flat
# terrain "x~ground~land" under a camera looking straight down, and its
# level.map): the brush raises the ground under the mouse (the window's
# centre) until it stands RAISE units up, then lowers it until it has come
# down; the path grid is saved, changed, read back with LoadMap and saved
# again; SaveGeometry writes the heights into the level file, which is
# loaded again. The ground's height under the centre is picked at each step.
# Results go to results.txt as "name=repr" lines.
#
# The brush acts once a frame, whatever the frame's length: the steps wait
# for the heights they need (picked at every frame), never for a time, so
# the ground ends raised, a little lowered, at any frame rate.
import os
import shutil

import engine

results = []
RAISE = 10.0
state = {"phase": "", "ground": None, "raised": None}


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
    engine.SetTimer("", "GiveUp", 30000)  # a hung run


def Handler(event, args):
    if event == "Raise":
        engine.KillTimer("", "Raise")
        flat = centre_height()
        note("flat", flat)
        state["ground"] = flat[1]
        state["phase"] = "raise"
        engine.StartRaiseTerrain(0, 0, 2, 1.0)
        engine.SetTimer("", "Watch", 1)  # at every frame
    elif event == "Watch":
        name, height = centre_height()
        if height is None:
            return 0
        if state["phase"] == "raise" and height >= state["ground"] + RAISE:
            note("raised", (name, height))
            state["raised"] = height
            state["phase"] = "lower"
            engine.StartLowerTerrain(0, 0, 2, 0.5)
        elif state["phase"] == "lower" and height < state["raised"]:
            engine.KillTimer("", "Watch")
            stop()
    elif event == "Reloaded":
        engine.KillTimer("", "Reloaded")
        note("reloaded", centre_height())
        with open("results.txt", "w") as f:
            f.write("\n".join(results) + "\n")
        engine.ExitApplication()
    elif event == "GiveUp":
        note("gave up", state["phase"])
        with open("results.txt", "w") as f:
            f.write("\n".join(results) + "\n")
        engine.ExitApplication()
    return 0


def stop():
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
