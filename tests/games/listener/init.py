# A game that plays sound while the level's camera "main_camera" is the one
# drawn: a hum (hum.wav) from a crate 600 units to the camera's left, and
# music (music.ogg) without owner. The engine's own camera, not drawn
# meanwhile, is turned to look along +x, so that a listener standing there
# would hear the crate on its right and the music from the right. The
# sounds start at the third tick of the "Step" timer (at most one a frame),
# after frames that have placed the listener; the game ends when the hum's
# "FinishSound" comes. The test writes the sounds into Sounds\ and reads
# what openal-soft's wave writer captured.
import engine

MAIN = "main_camera"
CRATE = "m~crate~crate1"
ticks = 0


class Crate:
    def __init__(self):
        self._OName = CRATE

    def Handler(self, event, args):
        return 0


def note(text):
    with open("events.txt", "a") as f:
        f.write(text + "\n")


def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)
    engine.LoadLevel("level.erc")
    engine.FlushLoadLevel(1)
    engine.SetActiveCamera(MAIN)
    engine.SetWorldPosition("Camera", (0, -200, 100))
    engine.SetOrientation("Camera", (0, 0, -90, 0))
    eye = engine.GetPos(MAIN)
    right = engine.GetBasis(MAIN, 0)
    engine.SetWorldPosition(CRATE, tuple(eye[i] - 600 * right[i] for i in range(3)))
    engine.Register(Crate())
    engine.SetTimer("", "Step", 1)
    engine.SetTimer("", "TooLong", 30000)  # a hung run


def Handler(event, args):
    global ticks
    if event == "Step":
        ticks += 1
        if ticks == 3:
            engine.KillTimer("", "Step")
            note("hum %r" % (engine.PlaySoundAL("hum.wav", CRATE, 0.01, 0.0, "") is not None))
            note("music %r" % (engine.PlaySoundAL("music.ogg", "", 0.5, 0.0, "", 1) is not None))
    elif event == "FinishSound":
        note("FinishSound")
        engine.ExitApplication()
    elif event == "TooLong":
        note("too long")
        engine.ExitApplication()
    return 0
