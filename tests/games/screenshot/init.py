# Screenshots into a saved game: a level runs a few frames, then DoScreenShot
# captures the screen, Save writes "slot" and SaveScreenShot appends the
# thumbnail to it. Each result leaves a line in events.txt.
import engine

log = []


def note(text):
    log.append(text)
    with open("events.txt", "w") as f:
        f.write("\n".join(log) + "\n")


def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)
    engine.LoadLevel("level.erc")
    engine.FlushLoadLevel(1)
    # Nothing captured yet: no thumbnail, and no file is made.
    note("early %d" % engine.SaveScreenShot("early"))
    note("background %d %d" % (engine.SetBackground("missing.dds"), engine.SetBackground("")))
    engine.SetTimer("", "Shot", 20)


def Handler(event, args):
    if event == "Shot":
        note("capture %d" % engine.DoScreenShot())
        engine.Save("slot")
        note("thumbnail %d" % engine.SaveScreenShot("slot"))
        engine.ExitApplication()
    return 0
