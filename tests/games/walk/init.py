# The road of one request: the level's walking character is sent across the
# level's trigger gate with MoveTo; every event it receives is written to
# events.txt in order, with the moment the command returned, and its final
# position after the arrival. It then walks back into the gate so fast that
# one step takes it there, whatever the frames: arriving inside the box is
# heard before the arrival.
import engine

WALKER = "x~actioner~walker"
log = []


def note(text):
    log.append(text)
    with open("events.txt", "w") as f:
        f.write("\n".join(log) + "\n")


class Walker:
    def __init__(self):
        self._OName = WALKER
        self._class = "walker"

    def Handler(self, event, args):
        if event == "StartSegment":
            note("StartSegment %.0f %.0f" % (args[0], args[1]))
        elif args:
            note("%s %s" % (event, " ".join(str(a) for a in args)))
        else:
            note(event)
        if event in ("Arrived", "Inside"):
            x, y, z = engine.GetPos(WALKER)
            note("at %.0f %.0f" % (x, y))
        if event == "Arrived":
            note("MoveTo returned %d" % engine.MoveTo(WALKER, (0, 300, 0), "Inside", 1e9))
        elif event == "Inside":
            engine.ExitApplication()
        return 0


def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)
    engine.LoadLevel("level.erc")
    engine.FlushLoadLevel(1)
    engine.Register(Walker())
    # A few frames after the level's load, so that no long first frame
    # carries the walker across the gate in one step.
    engine.SetTimer("", "Go", 20)
    engine.SetTimer("", "GiveUp", 30000)  # a hung run


def Handler(event, args):
    if event == "Go":
        engine.KillTimer("", "Go")
        result = engine.MoveTo(WALKER, (0, 450, 0), "Arrived", 150)
        note("MoveTo returned %d" % result)
    elif event == "GiveUp":
        note("no arrival")
        engine.ExitApplication()
    return 0
