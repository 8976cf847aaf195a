# A game whose level has an animated object with a marker and a walking
# character: it loads and flushes the level, then waits for the animation's
# marker event in Handler (or gives up after 300 s: a hung run). Each step
# leaves a line in events.txt.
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
    note("flushed")
    engine.SetTimer("", "GiveUp", 30000)


def Handler(event, args):
    if event == "WindmillTurn":
        note("marker %d" % args[0])
        engine.ExitApplication()
    elif event == "GiveUp":
        note("no marker")
        engine.ExitApplication()
    return 0
