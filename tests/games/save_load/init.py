# A whole game saved, changed and loaded back. Once the walker is on its way
# (with an interpolation, a target marker, fly texts, interface controls, a
# changed light and the camera moved), "Mid" saves the game twice around a
# load ("first.sav" and "second.sav" must be the same bytes); "Change" stops
# and moves the walker, kills the clock's timers and changes the scripts'
# data; "Back" loads "first" and checks that all of it came back, then
# offers damaged copies of the file, which must be refused and change
# nothing. Each step leaves a line in events.txt.
import engine
import engine_util

WALKER = "x~actioner~walker"
CRATE = "m~crate~crate2"
log = []
kept = {}


def note(text):
    log.append(text)
    with open("events.txt", "w") as f:
        f.write("\n".join(log) + "\n")


def clock():
    return sorted((name, period) for name, (period, elapsed) in engine.GetTimers("clock").items())


class Walker:
    def __init__(self):
        self._OName = WALKER
        self._class = "walker"

    def Handler(self, event, args):
        return 0


def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)
    engine.LoadLevel("level.erc")
    engine.FlushLoadLevel(1)
    engine.Register(Walker())
    engine.SetTimer("", "Go", 20)
    engine.SetTimer("", "GiveUp", 30000)  # a hung run


def Handler(event, args):
    if event == "Go":
        engine.KillTimer("", "Go")
        engine.MoveTo(WALKER, (0, 450, 0), "Arrived", 150)
        engine.Interpolate(CRATE, CRATE, "m~crate~crate1", 2.0)
        engine.SetTarget(WALKER)
        engine.CreateFlyTexts("Arial", 2)
        engine.StartFlyText("+10", (200, 0, 100), 2.0, (1, 1, 1, 1), (1, 0, 0, 1), (0, 0, 0), (0, 0))
        panel = engine.GUICreatePanel(-1, (10, 10), (300, 200), "", (0, 0, 64, 64))
        engine.GUICreateButton(panel, (40, 40), (50, 20), "", (0, 0, 64, 64), (0, 0, 64, 64), (0, 0, 64, 64))
        engine.SetLightColor("sun", (0.5, 0.4, 0.3))
        engine.SetCamera((0, -700, 420))
        engine.SetTimer("clock", "tick", 70)
        engine.SetTimer("clock", "tock", 130, 20)
        engine.SetTimer("", "Mid", 30)
    elif event == "Mid":
        engine.KillTimer("", "Mid")
        engine_util.data = "mine"
        kept["where"] = engine.GetPos(WALKER)
        kept["clock"] = clock()
        saved = engine.Save("first")
        loaded = engine.Load("first")
        again = engine.Save("second")
        note("save %s load %s save %s" % (saved, loaded, again))
        note("same after the load: %s" % (engine.GetPos(WALKER) == kept["where"] and clock() == kept["clock"]))
        engine.SetTimer("", "Change", 10)
    elif event == "Change":
        engine.KillTimer("", "Change")
        # Stopped first: a walk under way would put it back on its path at
        # the next frame, wherever the frames have got it to by then.
        engine.StopCommand(WALKER)
        engine.SetPos(WALKER, (500, 500, 0))
        engine.KillTimer("clock", "")
        engine_util.data = "changed"
        engine.SetTimer("", "Back", 10)
    elif event == "Back":
        engine.KillTimer("", "Back")
        moved = engine.GetPos(WALKER) != kept["where"]
        note("changed: walker moved %s, clock %s, data %s" % (moved, clock(), engine_util.data))
        loaded = engine.Load("first")
        note("load %s" % loaded)
        note("walker back: %s" % (engine.GetPos(WALKER) == kept["where"]))
        note("clock back: %s" % (clock() == kept["clock"]))
        note("data back: %s" % engine_util.data)
        with open("first.sav", "rb") as f:
            whole = f.read()
        refused = True
        unchanged = True
        # Cut short anywhere before the scripts' own data.
        end = len(whole) - len(engine_util.data)
        for cut in list(range(0, end, max(1, end // 40))) + [end - 1]:
            with open("cut.sav", "wb") as f:
                f.write(whole[:cut])
            if engine.Load("cut") is not None:
                refused = False
            if engine.GetPos(WALKER) != kept["where"] or clock() != kept["clock"] or engine_util.data != "mine":
                unchanged = False
        note("damaged files refused: %s, game unchanged: %s" % (refused, unchanged))
        engine.ExitApplication()
    elif event == "GiveUp":
        note("gave up")
        engine.ExitApplication()
    return 0
