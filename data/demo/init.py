# Vodra demo game: start-up module.
#
# Loads the demo level (written at build time beside this file) and runs it.
# Escape quits. Without a display the demo runs a few seconds of frames and
# ends by itself.
import os

import engine

VK_ESCAPE = 27
HEADLESS = (os.environ.get("SDL_VIDEODRIVER") == "offscreen"
            or not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")))


def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)
    engine.LoadLevel("demo.erc")
    engine.FlushLoadLevel(1)
    if HEADLESS:
        engine.SetTimer("", "DemoEnd", 300)  # hundredths of a second


def Handler(event, args):
    if event == "KeyPress" and args and args[0] == VK_ESCAPE:
        engine.ExitApplication()
    elif event == "DemoEnd":
        engine.ExitApplication()
    return 0
