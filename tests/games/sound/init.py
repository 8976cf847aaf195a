# A game that plays sounds: after loading a level it loads an Ogg stream
# (its length), refuses a name that is no sound, plays "tone.wav" with a
# marker half-way and ends when the tone's "FinishSound" arrives. A silent
# click played for a registered crate tells the crate when it ends; a crate
# the scripts never registered plays nothing. Each step leaves a line in
# events.txt. The test writes the sounds into Sounds\.
import engine

log = []
click = -1


class Crate:
    def __init__(self, name):
        self._OName = name

    def Handler(self, event, args):
        note("crate %s %s" % (event, args[0] == click))
        return 0


def note(text):
    log.append(text)
    with open("events.txt", "w") as f:
        f.write("\n".join(log) + "\n")


def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)
    engine.LoadLevel("level.erc")
    engine.FlushLoadLevel(1)
    music = engine.LoadSoundAL("music.ogg")
    note("length %r" % engine.GetSoundLength(music))
    note("not a sound %d" % engine.LoadSoundAL("notes.txt"))
    global click
    engine.Register(Crate("m~crate~crate1"))
    note("unregistered %r" % engine.PlaySoundAL("tone.wav", "m~crate~crate2", 1.0, 0.0, ""))
    click = engine.PlaySoundAL("click.wav", "m~crate~crate1", 0.0, 0.0, "m~crate~crate1")
    engine.SetFXRolloff(0.0)  # heard at full volume...
    engine.SetMasterVolume(0.05)  # ...under a listener gain of 0.5
    tone = engine.PlaySoundAL("tone.wav", "nobody", 1.0, 0.0, "")
    note("marker %d" % engine.AddSoundMarker(tone, 0.25, "", "Half"))
    engine.SetTimer("", "TooLong", 30000)  # a hung run


def Handler(event, args):
    if event == "Half":
        note("Half %d" % args[0])
    elif event == "FinishSound":
        note("FinishSound")
        engine.ExitApplication()
    elif event == "TooLong":
        note("too long")
        engine.ExitApplication()
    return 0
