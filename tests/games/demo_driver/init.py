# Drives the demo game (data/demo, its start-up module copied in as demo.py)
# as a player would: keys are pushed as SDL events into the engine's own
# queue (the window layer turns them into messages for the main window),
# and the screen is kept as a saved game's thumbnail. The steps come from
# steps.txt, one per line:
#   key NAME         press and release a key (F1, F2, F3, F5, F6)
#   wait N           N quiet ticks more (a quiet tick counts only when it
#                    comes less than 0.4 s of wall-clock time after the tick
#                    before it: frames longer than half a second advance the
#                    game time but run no animation, walking or drawing)
#   grow FILE BYTES  wait until FILE (in the game directory) has grown by
#                    BYTES: the sound captured into a file comes from
#                    openal-soft's own mixing thread, which keeps its own
#                    pace, not the frames'
#   shot NAME        capture the screen into NAME.sav (its thumbnail)
#   call EXPR        evaluate a Python expression (the module demo is at hand)
#   until EVENT      hold the steps until the walker has had the event EVENT
#   stand            the walker stays where it stands: its walk is not
#                    started (or is stopped)
#   still            stand, and the windmill stops too: the shots after it
#                    differ only by what the steps did, however much game
#                    time the frames between them take
# Each step is followed by quiet ticks of the "Step" timer, so that the
# frames after it are drawn before the next step. What the steps did goes
# to driver.txt, followed by the walker's events ("event NAME ARGS" lines, in
# the order they came); the run then ends.
import ctypes
import os
import time

import engine
import demo

SDL_KEYDOWN = 0x300
SDL_KEYUP = 0x301
KEYS = {"F1": 58, "F2": 59, "F3": 60, "F5": 62, "F6": 63}  # scancodes; keycode = scancode | 1 << 30
QUIET_TICKS = 4
WINDMILL = "x~animation~windmill"


class Keysym(ctypes.Structure):
    _fields_ = [("scancode", ctypes.c_int32), ("sym", ctypes.c_int32), ("mod", ctypes.c_uint16),
                ("unused", ctypes.c_uint32)]


class Keyboard(ctypes.Structure):
    _fields_ = [("type", ctypes.c_uint32), ("timestamp", ctypes.c_uint32), ("windowID", ctypes.c_uint32),
                ("state", ctypes.c_uint8), ("repeat", ctypes.c_uint8), ("padding2", ctypes.c_uint8),
                ("padding3", ctypes.c_uint8), ("keysym", Keysym)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_uint32), ("key", Keyboard), ("padding", ctypes.c_uint8 * 56)]


# The engine's own SDL: loading it again gives the library already loaded.
sdl = ctypes.CDLL("libSDL2-2.0.so.0")
sdl.SDL_PushEvent.argtypes = [ctypes.POINTER(Event)]
sdl.SDL_PushEvent.restype = ctypes.c_int

notes = []
walker_events = []
steps = []
tick = 0
quiet = 0
last_tick = None  # wall-clock time of the previous "Step" tick
growing = None  # (file, size to reach) of a "grow" step under way


def push(event):
    # Window id 0 names no window: the layer gives such events to the main window.
    if sdl.SDL_PushEvent(ctypes.byref(event)) != 1:
        notes.append("refused")


def key(name):
    for kind in (SDL_KEYDOWN, SDL_KEYUP):
        e = Event()
        e.key.type = kind
        e.key.state = 1 if kind == SDL_KEYDOWN else 0
        e.key.keysym.scancode = KEYS[name]
        e.key.keysym.sym = KEYS[name] | 1 << 30
        push(e)


def watch(handler):
    """The demo walker's handler, noting each event it gets."""
    def noting(self, event, args):
        walker_events.append("event %s %s" % (event, " ".join(str(a) for a in (args or []))))
        return handler(self, event, args)
    return noting


def waiting(step):
    """True while an "until" step's event has not come yet."""
    words = step.split()
    return words[0] == "until" and not any(e.split()[1] == words[1] for e in walker_events)


def size_of(name):
    try:
        return os.path.getsize(name)
    except OSError:
        return 0


def run(step):
    global quiet, growing
    words = step.split()
    if words[0] == "grow":
        growing = (words[1], size_of(words[1]) + int(words[2]))
    elif words[0] in ("stand", "still"):
        engine.KillTimer("", "Walk")
        engine.StopCommand(demo.WALKER)
        if words[0] == "still":
            engine.SetFPS(WINDMILL, 0.0)
    elif words[0] == "key":
        key(words[1])
    elif words[0] == "wait":
        quiet += int(words[1])
    elif words[0] == "shot":
        engine.DoScreenShot()
        engine.Save(words[1])
        engine.SaveScreenShot(words[1])
    elif words[0] == "call":
        notes.append("%s = %r" % (step[5:], eval(step[5:], {"demo": demo, "engine": engine})))
    notes.append(step)


def finish(reason):
    with open("driver.txt", "w") as f:
        f.write("\n".join(notes + [reason] + walker_events) + "\n")
    engine.ExitApplication()


def Init():
    global steps
    # The demo ends by itself when it runs headless; here the steps end it.
    demo.HEADLESS = False
    demo.Walker.Handler = watch(demo.Walker.Handler)
    with open("steps.txt") as f:
        steps = [line.strip() for line in f if line.strip()]
    demo.Init()
    engine.SetTimer("", "Step", 1)
    engine.SetTimer("", "TooLong", 30000)  # a hung run


def Handler(event, args):
    global tick, quiet, last_tick
    if event == "Step":
        now = time.monotonic()
        ran = last_tick is not None and now - last_tick < 0.4  # the frames since the last tick ran everything
        last_tick = now
        if growing and size_of(growing[0]) < growing[1]:
            pass  # the file has still to grow
        elif quiet > 0:
            if ran:
                quiet -= 1
        elif tick < len(steps) and waiting(steps[tick]):
            pass
        elif tick < len(steps):
            run(steps[tick])
            tick += 1
            quiet += QUIET_TICKS
        else:
            engine.KillTimer("", "Step")
            finish("done")
        return 0
    if event == "TooLong":
        finish("too long")
        return 0
    return demo.Handler(event, args)
