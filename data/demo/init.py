# Vodra demo game: start-up module.
#
# Loads the demo level (written at build time beside this file) and runs it:
# the windmill turns, and the walking character crosses the gate to a point
# beyond it. A left click on the ground walks the character there. A small
# menu (menu.py) saves and loads the game and plays or stops the music. The
# script looks through the level's camera, sets the sun and the fog, and
# binds the F-keys (see README.md beside this file). Escape quits. Without a
# display the demo ends by itself when the character arrives (or after 20
# seconds at the latest).
import os

import engine
import engine_util
import menu

VK_ESCAPE = 27
VK_F1 = 0x70
WALKER = "x~actioner~walker"
GROUND = "terrain"
MENU = menu.Menu()
HEADLESS = (os.environ.get("SDL_VIDEODRIVER") == "offscreen"
            or not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")))

# The engine's own actions on the F-keys.
CONTROLS = {
    "Toggle_Info": "f1",
    "Render_Grid_Toggle": "f2",
    "Render_Box_Toggle": "f3",
    "Helpers_Visualize_Set": "f5",
    "Helpers_Visualize_Reset": "f6",
}
INFO_LINES = [
    "Left click on the ground: walk there",
    "F1  this text, and the frame rate",
    "F2  path grid    F3  bounding boxes",
    "F5 / F6  helper boxes on / off",
    "Escape  quit",
]


class Walker:
    """The walking character's events: its arrival ends a headless demo."""

    def __init__(self):
        self._OName = WALKER
        self._class = "walker"

    def Handler(self, event, args):
        if event == "Arrived" and HEADLESS:
            engine.ExitApplication()
        return 0


def SetUpView():
    """The camera, the light and the fog of the demo. The view is the level's
    camera "main_camera" (placed in the level file, above and behind the
    walker), widened to 50 degrees; a warm sun from high over the camera's
    left shoulder, and a cool sky light (the ambient) that keeps the faces
    turned away from the sun from going black."""
    engine.SetActiveCamera("main_camera")
    engine.SetCameraParams({"FOV": 50.0})
    engine.SetLightDirect("sun", (0.45, 0.55, -0.7), (0.85, 0.8, 0.7))
    engine.SetAmbient((0.38, 0.4, 0.45))
    engine.SetFog(1, 1500.0, 5000.0, (0.65, 0.72, 0.8))


def CreateInfo():
    """The key list (bottom right, clear of the menu and of the engine's info
    text at the top left), hidden until F1. A panel without a picture is a
    dark rectangle; its rectangle (in pixels here) places the lines."""
    size = (380, 24 * len(INFO_LINES) + 12)
    width, height = engine.GetScreenSize()
    at = (max(0, width - size[0] - 16), max(0, height - size[1] - 16))
    panel = engine.GUICreatePanel(-1, at, size, "", (0, 0, size[0], size[1]))
    for i, line in enumerate(INFO_LINES):
        engine.GUIAddText(panel, (10, 8 + 24 * i), line, 14)
    engine_util.info["panel"] = panel
    engine_util.ShowInfo()


def ToggleInfo():
    """F1: the engine switches its info text; the key list follows."""
    engine_util.info["shown"] = not engine_util.info["shown"]
    engine_util.ShowInfo()


def WalkToClick(x, y):
    """A click on the ground sends the character to the point picked (a
    click on the menu picks "GUI" and walks nowhere)."""
    point = []
    hit = engine.Pick(x, y, point)
    if isinstance(hit, str) and hit.split(".")[0] == GROUND and len(point) >= 3:
        engine.MoveTo(WALKER, (point[0], point[1], point[2]), "Arrived", 150)
        return True
    return False


def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)
    engine.LoadLevel("demo.erc")
    engine.FlushLoadLevel(1)
    engine.Register(Walker())
    engine.Register(MENU)
    MENU.create()
    engine.SetupControls(CONTROLS)
    SetUpView()
    CreateInfo()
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
    elif event == "KeyPress" and args and args[0] == VK_F1:
        ToggleInfo()
    elif event == "MouseLDown" and args and len(args) >= 2:
        WalkToClick(args[0], args[1])
    elif event == "Walk":
        engine.KillTimer("", "Walk")
        engine.MoveTo(WALKER, (0, 450, 0), "Arrived", 150)
    elif event == "DemoEnd":
        engine.ExitApplication()
    return 0
