# Saving and loading from the scripts: the first "Step" queues a timer,
# saves, changes its mind and loads the game back; the pending timer and the
# scripts' own data come back with it. The second "Step" lists the timers.
import engine
import engine_util

log = []
steps = 0


def note(text):
    log.append(text)
    with open("events.txt", "w") as f:
        f.write("\n".join(log) + "\n")


def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)
    engine.LoadLevel("level.erc")
    engine.FlushLoadLevel(1)
    engine.SetTimer("", "Step", 10)


def Handler(event, args):
    global steps
    if event != "Step":
        return 0
    steps += 1
    if steps == 1:
        engine.SetTimer("", "Later", 500)  # still queued when the game is saved
        engine_util.data = "saved data"
        engine.Save("slot")
        engine.KillTimer("", "Later")
        engine_util.data = "changed"
        engine.Load("slot")
        note("loaded " + engine_util.data)
    else:
        note("timers " + " ".join(sorted(engine.GetTimers(""))))
        engine.ExitApplication()
    return 0
