# A painted wall in front of a walking character: the level's walker walks
# away from the camera, behind the wall painted over the upper half of the
# background picture, and back. The rest of the level is hidden, so that
# only the picture and the walker can show. A thumbnail is saved at each
# end of the walk ("behind", "back"); each step leaves a line in events.txt.
import engine

WALKER = "x~actioner~walker"
log = []


def note(text):
    log.append(text)
    with open("events.txt", "w") as f:
        f.write("\n".join(log) + "\n")


def shot(name):
    engine.DoScreenShot()
    engine.Save(name)
    note("%s %d" % (name, engine.SaveScreenShot(name)))


class Walker:
    def __init__(self):
        self._OName = WALKER
        self._class = "walker"

    def Handler(self, event, args):
        if event == "Behind":
            engine.SetTimer("", "ShotBehind", 10)
        elif event == "Back":
            engine.SetTimer("", "ShotBack", 10)
        return 0


def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)
    engine.LoadLevel("level.erc")
    engine.FlushLoadLevel(1)
    # The level's own camera: it looks down at the walker from behind.
    engine.SetActiveCamera("main_camera")
    for name in ("terrain", "m~crate~crate1", "m~crate~crate2", "x~animation~windmill"):
        engine.SetVisible(name, 0, "")
    note("background %d" % engine.SetBackground("wall.dds", 10.0, 10000.0))
    engine.Register(Walker())
    engine.SetTimer("", "Go", 20)
    engine.SetTimer("", "GiveUp", 30000)  # a hung run


def Handler(event, args):
    if event == "Go":
        engine.KillTimer("", "Go")
        note("away %d" % engine.MoveTo(WALKER, (0, 450, 0), "Behind", 150))
    elif event == "ShotBehind":
        engine.KillTimer("", "ShotBehind")
        shot("behind")
        note("return %d" % engine.MoveTo(WALKER, (0, -300, 0), "Back", 150))
    elif event == "ShotBack":
        engine.KillTimer("", "ShotBack")
        shot("back")
        engine.ExitApplication()
    elif event == "GiveUp":
        note("gave up")
        engine.ExitApplication()
    return 0
