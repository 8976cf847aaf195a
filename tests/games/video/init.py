# A game that plays a video over a loaded level: InitConfig with the
# Direct3D renderer, LoadLevel, FlushLoadLevel, StartAvi("movie.avi"); at
# "AviFinished" it waits a little (to see that the event comes once) and
# ends. Each step leaves a line in events.txt.
import engine

log = []


def note(text):
    log.append(text)
    with open("events.txt", "w") as f:
        f.write("\n".join(log) + "\n")


def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 2)
    engine.LoadLevel("level.erc")
    engine.FlushLoadLevel(1)
    engine.StartAvi("movie.avi")
    note("started")


def Handler(event, args):
    if event == "AviFinished":
        note("finished")
        engine.SetTimer("", "Done", 30)
    elif event == "Done":
        note("done")
        engine.ExitApplication()
    return 0
