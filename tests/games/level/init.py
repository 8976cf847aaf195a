# A game that loads a level and runs frames until a timer fires: InitConfig,
# LoadLevel, FlushLoadLevel, a timer of 0.2 s received in Handler, then
# ExitApplication. Each step leaves a line in events.txt.
import engine

log = []


def note(text):
    log.append(text)
    with open("events.txt", "w") as f:
        f.write("\n".join(log) + "\n")


def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)
    note("config")
    engine.LoadLevel("level.erc")
    note("level")
    engine.FlushLoadLevel(1)
    note("flushed")
    engine.SetTimer("", "Done", 20)


def Handler(event, args):
    if event == "Done":
        note("timer")
        engine.ExitApplication()
    return 0
