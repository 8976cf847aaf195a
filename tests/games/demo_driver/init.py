# Drives the demo game (data/demo, its start-up module copied in as demo.py)
# as a player would: keys and clicks are pushed as SDL events into the
# engine's own queue (the window layer turns them into messages for the
# main window), and the screen is kept as a saved game's thumbnail. The
# steps come from steps.txt, one per line:
#   key NAME         press and release a key (F1, F2, F3, F5, F6)
#   click X Y        a quick left click (press and release queued together)
#   wait N           N quiet ticks more
#   shot NAME        capture the screen into NAME.sav (its thumbnail)
#   call EXPR        evaluate a Python expression (the module demo is at hand)
# Each step is followed by quiet ticks of the "Step" timer, so that the
# frames after it are drawn before the next step. What the steps did goes
# to driver.txt; the run then ends.
import ctypes

import engine
import demo

SDL_KEYDOWN = 0x300
SDL_KEYUP = 0x301
SDL_MOUSEMOTION = 0x400
SDL_MOUSEBUTTONDOWN = 0x401
SDL_MOUSEBUTTONUP = 0x402
KEYS = {"F1": 58, "F2": 59, "F3": 60, "F5": 62, "F6": 63}  # scancodes; keycode = scancode | 1 << 30
QUIET_TICKS = 4


class Keysym(ctypes.Structure):
    _fields_ = [("scancode", ctypes.c_int32), ("sym", ctypes.c_int32), ("mod", ctypes.c_uint16),
                ("unused", ctypes.c_uint32)]


class Keyboard(ctypes.Structure):
    _fields_ = [("type", ctypes.c_uint32), ("timestamp", ctypes.c_uint32), ("windowID", ctypes.c_uint32),
                ("state", ctypes.c_uint8), ("repeat", ctypes.c_uint8), ("padding2", ctypes.c_uint8),
                ("padding3", ctypes.c_uint8), ("keysym", Keysym)]


class MouseMotion(ctypes.Structure):
    _fields_ = [("type", ctypes.c_uint32), ("timestamp", ctypes.c_uint32), ("windowID", ctypes.c_uint32),
                ("which", ctypes.c_uint32), ("state", ctypes.c_uint32), ("x", ctypes.c_int32),
                ("y", ctypes.c_int32), ("xrel", ctypes.c_int32), ("yrel", ctypes.c_int32)]


class MouseButton(ctypes.Structure):
    _fields_ = [("type", ctypes.c_uint32), ("timestamp", ctypes.c_uint32), ("windowID", ctypes.c_uint32),
                ("which", ctypes.c_uint32), ("button", ctypes.c_uint8), ("state", ctypes.c_uint8),
                ("clicks", ctypes.c_uint8), ("padding", ctypes.c_uint8), ("x", ctypes.c_int32),
                ("y", ctypes.c_int32)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_uint32), ("key", Keyboard), ("motion", MouseMotion),
                ("button", MouseButton), ("padding", ctypes.c_uint8 * 56)]


# The engine's own SDL: loading it again gives the library already loaded.
sdl = ctypes.CDLL("libSDL2-2.0.so.0")
sdl.SDL_PushEvent.argtypes = [ctypes.POINTER(Event)]
sdl.SDL_PushEvent.restype = ctypes.c_int

notes = []
steps = []
tick = 0
quiet = 0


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


def click(x, y):
    e = Event()
    e.motion.type = SDL_MOUSEMOTION
    e.motion.x, e.motion.y = x, y
    push(e)
    for kind in (SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP):
        e = Event()
        e.button.type = kind
        e.button.button = 1
        e.button.state = 1 if kind == SDL_MOUSEBUTTONDOWN else 0
        e.button.clicks = 1
        e.button.x, e.button.y = x, y
        push(e)


def run(step):
    global quiet
    words = step.split()
    if words[0] == "key":
        key(words[1])
    elif words[0] == "click":
        click(int(words[1]), int(words[2]))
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
        f.write("\n".join(notes + [reason]) + "\n")
    engine.ExitApplication()


def Init():
    global steps
    # The demo ends by itself when it runs headless; here the steps end it.
    demo.HEADLESS = False
    with open("steps.txt") as f:
        steps = [line.strip() for line in f if line.strip()]
    demo.Init()
    engine.SetTimer("", "Step", 1)
    engine.SetTimer("", "TooLong", 6000)


def Handler(event, args):
    global tick, quiet
    if event == "Step":
        if quiet > 0:
            quiet -= 1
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
