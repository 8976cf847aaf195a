# Pictures given to objects from the script (AssignTexture) on a level whose
# lit effect names two textures of its own: the ground gets its picture
# before the level's objects are made, the box after; then the presentation
# switches to full screen and back, and a saved game brings the pictures
# back after the ground was given another one. A failed background picture
# comes first and must change nothing, and a map view whose pictures are
# missing runs all along. A thumbnail is saved at each step
# ("flushed", "box", "full", "window", "changed", "loaded"); each step leaves
# a line in events.txt.
import engine

log = []
steps = []


def note(text):
    log.append(text)
    with open("events.txt", "w") as f:
        f.write("\n".join(log) + "\n")


def shot(name):
    engine.DoScreenShot()
    engine.Save(name)
    note("%s %d" % (name, engine.SaveScreenShot(name)))


def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)
    engine.LoadLevel("level.erc")
    note("background %d" % engine.SetBackground("missing.dds"))
    engine.AssignTexture("terrain", "", "blue.dds")
    engine.FlushLoadLevel(1)
    # A map whose pictures are missing, off the screen: it must not fill the
    # log frame after frame.
    note("map %s" % engine.CreateMap("nomap.dds", (0, 0), (-1000, 1000, 1000, -1000), (5000, 5000, 200, 200)))
    engine.AddObjectToMap("box")
    steps.extend([
        lambda: shot("flushed"),
        lambda: engine.AssignTexture("box", "", "yellow.dds"),
        lambda: shot("box"),
        lambda: engine.SwitchFullScreen(1),
        lambda: shot("full"),
        lambda: engine.SwitchFullScreen(0),
        lambda: shot("window"),
        lambda: engine.Save("kept"),
        lambda: engine.AssignTexture("terrain", "", "ground.dds"),
        lambda: shot("changed"),
        lambda: note("load %s" % engine.Load("kept")),
        lambda: shot("loaded"),
    ])
    engine.SetTimer("", "Step", 10)


def Handler(event, args):
    if event == "Step":
        if steps:
            steps.pop(0)()
        else:
            engine.KillTimer("", "Step")
            engine.ExitApplication()
    return 0
