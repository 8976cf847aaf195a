# A game that works its interface controls with the mouse. The mouse is
# moved and clicked by pushing SDL mouse events into the engine's own event
# queue (SDL is reached through ctypes); the window layer turns them into
# mouse messages for the main window like those of a real mouse. Every event
# the controls send to "GUI" is recorded by its Handler; the start-up
# module's Handler records the button messages with their positions. Both
# lists go to gui.txt and window.txt when the steps are done.
#
# One step is taken per tick of the "Step" timer (at most one per frame),
# and every step is followed by a quiet tick, so that the controls see each
# mouse state in at least two frames: what they send does not depend on how
# many frames run between the steps. The test writes Images\gui.dds and
# level.erc.
import ctypes

import engine

SDL_MOUSEMOTION = 0x400
SDL_MOUSEBUTTONDOWN = 0x401
SDL_MOUSEBUTTONUP = 0x402
SDL_BUTTON_LEFT = 1
SDL_BUTTON_RIGHT = 3
SDL_BUTTON_LMASK = 1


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
    _fields_ = [("type", ctypes.c_uint32), ("motion", MouseMotion), ("button", MouseButton),
                ("padding", ctypes.c_uint8 * 56)]


# The engine's own SDL: loading it again gives the library already loaded.
sdl = ctypes.CDLL("libSDL2-2.0.so.0")
sdl.SDL_PushEvent.argtypes = [ctypes.POINTER(Event)]
sdl.SDL_PushEvent.restype = ctypes.c_int

held = False
names = {}
gui_events = []
window_events = []
pushed = []


def push(event):
    # Window id 0 names no window: the layer gives such events to the main window.
    if sdl.SDL_PushEvent(ctypes.byref(event)) != 1:
        pushed.append("refused")


def move(x, y):
    e = Event()
    e.motion.type = SDL_MOUSEMOTION
    e.motion.state = SDL_BUTTON_LMASK if held else 0
    e.motion.x, e.motion.y = x, y
    push(e)


def button(down, x, y, which=SDL_BUTTON_LEFT):
    global held
    if which == SDL_BUTTON_LEFT:
        held = down
    e = Event()
    e.button.type = SDL_MOUSEBUTTONDOWN if down else SDL_MOUSEBUTTONUP
    e.button.button = which
    e.button.state = 1 if down else 0
    e.button.clicks = 1
    e.button.x, e.button.y = x, y
    push(e)


def click(x, y, which=SDL_BUTTON_LEFT):
    """A quick click: the press and the release wait in the queue together,
    so that both are read between the same two frames."""
    button(True, x, y, which)
    button(False, x, y, which)


STEPS = [
    lambda: move(10, 10),            # over nothing
    lambda: move(150, 140),          # over the panel and its button
    lambda: button(True, 150, 140),  # a click on the button
    lambda: button(False, 150, 140),
    lambda: button(True, 150, 140),  # pressed on it, released beside it
    lambda: move(300, 300),
    lambda: button(False, 300, 300),
    lambda: move(620, 120),          # the push button, twice
    lambda: button(True, 620, 120),
    lambda: button(False, 620, 120),
    lambda: button(True, 620, 120),
    lambda: button(False, 620, 120),
    lambda: move(400, 150),          # the scroller, dragged down and beyond its track
    lambda: button(True, 400, 150),
    lambda: move(400, 160),
    lambda: move(400, 200),
    lambda: move(400, 260),
    lambda: move(400, 600),
    lambda: button(False, 400, 600),
    lambda: move(150, 140),          # quick clicks on the button: left, then right
    lambda: click(150, 140),
    lambda: None,                    # quiet steps: the left click is over before
    lambda: None,                    # the right one starts
    lambda: click(150, 140, SDL_BUTTON_RIGHT),
    lambda: (click(150, 140), move(10, 10)),  # a quick click, and the mouse has left before the frame
    lambda: button(True, 10, 10),    # pressed over nothing, dragged across the push button and
    lambda: move(620, 120),          # released on the button: neither is pressed
    lambda: move(150, 140),
    lambda: button(False, 150, 140),
    lambda: move(10, 10),
]
tick = 0


class Gui:
    def __init__(self):
        self._OName = "GUI"

    def Handler(self, event, args):
        text = "%s %s" % (event, names.get(args[0], args[0]))
        if event == "Changed":
            text += " %.2f" % args[1]
        elif event == "Activate" and len(args) > 1:
            text += " %d" % args[1]
        gui_events.append(text)
        return 0


def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)
    engine.LoadLevel("level.erc")
    engine.FlushLoadLevel(1)
    engine.Register(Gui())
    whole = (0, 0, 16, 16)
    panel = engine.GUICreatePanel(-1, (100, 100), (400, 300), "gui.dds", (0, 0, 400, 300))
    engine.GUIAddText(panel, (10, 270), "Controls", 12)
    button_id = engine.GUICreateButton(panel, (20, 20), (100, 40), "gui.dds", whole, whole, whole)
    # 16 x 32 from its rectangle; its centre travels from (300, 50) to (300, 250) of the panel.
    scroller = engine.GUICreateScroller(panel, (300, 50), (300, 250), "gui.dds", (0, 0, 16, 32))
    push_id = engine.GUICreatePushButton(-1, (600, 100), (80, 40), "gui.dds", whole, whole, whole)
    names.update({panel: "panel", button_id: "button", scroller: "scroller", push_id: "push"})
    engine.SetVisible(panel, 1)
    engine.SetVisible(push_id, 1)
    engine.SetTimer("", "Step", 1)
    engine.SetTimer("", "TooLong", 30000)  # a hung run


def finish(reason):
    with open("gui.txt", "w") as f:
        f.write("\n".join(gui_events) + "\n")
    with open("window.txt", "w") as f:
        f.write("\n".join(window_events + pushed + [reason]) + "\n")
    engine.ExitApplication()


def Handler(event, args):
    global tick
    if event in ("MouseLDown", "MouseLUp", "MouseRDown", "MouseRUp"):
        window_events.append("%s %d %d" % (event, args[0], args[1]))
    elif event == "Step":
        # Even ticks take a step, odd ones stay quiet.
        if tick % 2 == 0 and tick // 2 < len(STEPS):
            STEPS[tick // 2]()
        elif tick // 2 >= len(STEPS) + 1:
            engine.KillTimer("", "Step")
            finish("done")
        tick += 1
    elif event == "TooLong":
        finish("too long")
    return 0
