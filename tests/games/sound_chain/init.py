# A game that plays a chained Ogg stream (the test writes "Sounds\chain.ogg",
# whose parts differ in rate and channels): after loading a level it loads
# the stream, notes its length, plays it for the registered object
# "Listener" (a stream tells only a named handler) and ends at its
# "FinishSound". The master volume is low, so that the mixer neither clips
# nor limits the captured sound. Each step leaves a line in events.txt.
import engine

log = []


class Listener:
    def __init__(self):
        self._OName = "Listener"

    def Handler(self, event, args):
        if event == "FinishSound":
            note("FinishSound")
            engine.ExitApplication()
        return 0


def note(text):
    log.append(text)
    with open("events.txt", "w") as f:
        f.write("\n".join(log) + "\n")


def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)
    engine.LoadLevel("level.erc")
    engine.FlushLoadLevel(1)
    engine.Register(Listener())
    engine.SetMasterVolume(0.05)
    chain = engine.LoadSoundAL("chain.ogg")
    note("length %r" % engine.GetSoundLength(chain))
    engine.PlaySoundAL(chain, "", 1.0, 0.0, "Listener")
    engine.SetTimer("", "TooLong", 300000)  # a hung run


def Handler(event, args):
    if event == "TooLong":
        note("too long")
        engine.ExitApplication()
    return 0
