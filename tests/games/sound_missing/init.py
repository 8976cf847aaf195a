# Sounds whose files are missing, played 0.2 s of game time after they were
# loaded: each still sends "FinishSound" once, when it has been played. The
# .wav tells init.py's Handler; the .ogg, a stream, tells only a named
# handler: the registered object "Listener". Ten steps after both came the
# game ends. Each step leaves a line in events.txt.
import engine

log = []
kinds = {}
finished = []
steps = [0]


class Listener:
    def __init__(self):
        self._OName = "Listener"

    def Handler(self, event, args):
        heard("Listener", event, args)
        return 0


def note(text):
    log.append(text)
    with open("events.txt", "w") as f:
        f.write("\n".join(log) + "\n")


def heard(who, event, args):
    note("%s %s %s" % (who, event, kinds.get(args[0], args[0])))
    finished.append(args[0])
    if len(finished) == 2:
        engine.SetTimer("", "Step", 1)


def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)
    engine.LoadLevel("level.erc")
    engine.FlushLoadLevel(1)
    engine.Register(Listener())
    for name in ("missing.wav", "missing.ogg"):
        sound = engine.LoadSoundAL(name)
        kinds[sound] = name[-3:]
        note("load %s %s" % (name, sound > 0))
    engine.SetTimer("", "Play", 20)
    engine.SetTimer("", "TooLong", 30000)  # a hung run


def Handler(event, args):
    if event == "Play":
        engine.KillTimer("", "Play")
        for sound, kind in sorted(kinds.items(), key=lambda item: item[1], reverse=True):
            handler = "" if kind == "wav" else "Listener"
            note("play %s %s" % (kind, engine.PlaySoundAL(sound, "", 1.0, 0.0, handler) == sound))
    elif event == "FinishSound":
        heard("Handler", event, args)
    elif event == "Step":
        steps[0] += 1
        if steps[0] == 10:
            note("done")
            engine.ExitApplication()
    elif event == "TooLong":
        note("too long")
        engine.ExitApplication()
    return 0
