# What a level shows without being saved comes back with a load: on the
# level the test writes (level.erc: the windmill and its turning sails, two
# particle frames with effects of their own, and a ground that takes the
# brush under a camera looking straight down), the game is saved, loaded,
# and offered a file cut short. After each, the sails still turn (their
# orientation changes between two moments), the windmill's animation still
# answers, the particle frames keep their own effects, and after the load
# the brush still raises the ground under the window's centre. Results go to
# results.txt as "name=value" lines.
import engine

MILL = "x~animation~windmill"
results = []
seen = {}


def note(name, value):
    results.append("%s=%s" % (name, value))


def sail():
    return tuple(round(v, 5) for v in engine.GetOrientation("windmill_sail"))


def effects():
    return (engine.GetFXName("x~particle~fire", "PartView"), engine.GetFXName("x~particle~smoke", "PartView"))


def centre_height():
    w, h = engine.GetScreenSize()
    point = []
    engine.Pick(int(w) // 2, int(h) // 2, point)
    return round(point[2], 3) if point else None


def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)
    engine.LoadLevel("level.erc")
    engine.FlushLoadLevel(1)
    engine.SetActiveCamera("main_camera")
    engine.SetTimer("", "Save", 20)
    engine.SetTimer("", "GiveUp", 30000)  # a hung run


def turning(step, then):
    """Watches the sails until they have moved from where they were last
    seen (a frame that took long, a save's, may be left out of the updates,
    so the watch goes on for up to three seconds of game time), notes
    whether they did, and goes on with the event `then`."""
    seen["watch"] = (step, then, 0)
    note("%s frame count" % step, engine.GetFrameCount(MILL) >= 0)
    note("%s effects" % step, effects() == seen["effects"])
    engine.SetTimer("", "Watch", 5)


def watch():
    step, then, looks = seen["watch"]
    now = sail()
    if now != seen["sail"] or looks >= 60:
        note("%s turns" % step, now != seen["sail"])
        seen["sail"] = now
        engine.SetTimer("", then, 5)
    else:
        seen["watch"] = (step, then, looks + 1)
        engine.SetTimer("", "Watch", 5)


def Handler(event, args):
    if event == "GiveUp":
        note("gave up", True)
        with open("results.txt", "w") as f:
            f.write("\n".join(results) + "\n")
        engine.ExitApplication()
        return 0
    engine.KillTimer("", event)
    if event == "Watch":
        watch()
    elif event == "Save":
        seen["effects"] = effects()
        note("effects differ", seen["effects"][0] != seen["effects"][1] and all(seen["effects"]))
        seen["sail"] = sail()
        note("save", engine.Save("game"))
        engine.SetTimer("", "Saved", 20)
    elif event == "Saved":
        turning("saved", "Load")
    elif event == "Load":
        note("load", engine.Load("game"))
        seen["sail"] = sail()
        engine.SetTimer("", "Loaded", 20)
    elif event == "Loaded":
        turning("loaded", "Refuse")
    elif event == "Refuse":
        with open("game.sav", "rb") as f:
            whole = f.read()
        with open("cut.sav", "wb") as f:
            f.write(whole[: len(whole) // 2])
        note("refused", engine.Load("cut"))
        seen["sail"] = sail()
        engine.SetTimer("", "Refused", 20)
    elif event == "Refused":
        turning("refused", "Again")
    elif event == "Again":
        # The sails started again from where they were: they turn on.
        turning("again", "Brush")
    elif event == "Brush":
        note("flat", centre_height())
        engine.StartRaiseTerrain(0, 0, 2, 1.0)
        engine.SetTimer("", "Raised", 30)
    elif event == "Raised":
        engine.StopEditTerrain()
        note("raised", centre_height())
        with open("results.txt", "w") as f:
            f.write("\n".join(results) + "\n")
        engine.ExitApplication()
    return 0
