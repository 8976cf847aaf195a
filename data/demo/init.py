# Vodra demo game: start-up module.
#
# Loads the demo level (written at build time beside this file) and runs it:
# the windmill turns, and the walking character crosses the gate to a point
# beyond it. A small menu (menu.py) saves and loads the game and plays or
# stops the music. Escape quits. Without a display the demo ends by itself
# when the character arrives (or after 20 seconds at the latest).
import os

import engine
import menu

VK_ESCAPE = 27
WALKER = "x~actioner~walker"
MENU = menu.Menu()
HEADLESS = (os.environ.get("SDL_VIDEODRIVER") == "offscreen"
            or not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")))


class Walker:
    """The walking character's events: its arrival ends a headless demo."""

    def __init__(self):
        self._OName = WALKER
        self._class = "walker"

    def Handler(self, event, args):
        if event == "Arrived" and HEADLESS:
            engine.ExitApplication()
        return 0


def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)
    engine.LoadLevel("demo.erc")
    engine.FlushLoadLevel(1)
    engine.Register(Walker())
    engine.Register(MENU)
    MENU.create()
    # A few frames after the load, so that the first long frame does not
    # carry the walker a long way in one step.
    engine.SetTimer("", "Walk", 20)  # hundredths of a second
    if HEADLESS:
        engine.SetTimer("", "DemoEnd", 2000)


def Handler(event, args):
    if MENU.timer(event):
        pass
    elif event == "KeyPress" and args and args[0] == VK_ESCAPE:
        engine.ExitApplication()
    elif event == "Walk":
        engine.KillTimer("", "Walk")
        engine.MoveTo(WALKER, (0, 450, 0), "Arrived", 150)
    elif event == "DemoEnd":
        engine.ExitApplication()
    return 0
