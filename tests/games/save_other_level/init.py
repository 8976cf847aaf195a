# A saved game loaded after the level it was made for is gone (a level
# load that failed leaves an empty level): the load is refused and the game
# goes on as it was.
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
        engine_util.data = "mine"
        note("save %r" % engine.Save("aa"))
        note("other level %r" % engine.LoadLevel("missing.erc"))
        before = (sorted(engine.FindFrames("")), engine.GetTimers(""))
        engine_util.data = "after"
        note("load %r" % engine.Load("aa"))
        note("unchanged %r, data %s" % ((sorted(engine.FindFrames("")), engine.GetTimers("")) == before,
                                        engine_util.data))
    else:
        note("next step")
        engine.ExitApplication()
    return 0
