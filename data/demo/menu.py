# The demo's menu: a panel with a title and a status line, a button that
# saves the game, one that loads it, and a push button that plays or stops
# the music. Its picture (Images\menu.dds) and the music (Sounds\music.ogg,
# streamed like a game's music, with the music group's volume, rolloff and
# reference distance) are written with the demo level by tools/ercwriter. A
# saved game keeps whether the music plays (engine_util.py).
#
# Picture layout (256 x 256): the panel's background is (0, 0)-(224, 176);
# the button states are 96 x 32 each: normal (0, 192), hover (96, 192),
# pressed (0, 224).
import os

import engine
import engine_util

PICTURE = "menu.dds"
MUSIC = "music.ogg"
SAVE_NAME = "demo"

PANEL = (0, 0, 224, 176)
NORMAL = (0, 192, 96, 224)
HOVER = (96, 192, 192, 224)
PRESSED = (0, 224, 96, 256)
WHITE = (1.0, 1.0, 1.0)


class Menu:
    """The controls and what they do; registered as the script object "GUI"."""

    def __init__(self):
        self._OName = "GUI"
        self.music = -1
        self.ids = {}

    def create(self):
        # Below the engine's info text (F1), which runs down the top left corner.
        panel = engine.GUICreatePanel(-1, (16, 88), (224, 176), PICTURE, PANEL)
        engine.GUIAddText(panel, (12, 10), "Vodra demo", 16)
        engine.GUIAddText(panel, (12, 136), "Escape quits", 12, (0.8, 0.8, 0.8))
        engine.GUIAddText(panel, (12, 152), "", 12, (1.0, 0.9, 0.5))  # status: line 2
        save = self._button(panel, (12, 44), "Save", engine.GUICreateButton)
        load = self._button(panel, (116, 44), "Load", engine.GUICreateButton)
        music = self._button(panel, (12, 88), "Music", engine.GUICreatePushButton)
        self.ids = {"panel": panel, "save": save, "load": load, "music": music}
        engine.SetVisible(panel, 1)
        self.set_music(True)

    @staticmethod
    def _button(panel, at, label, create):
        button = create(panel, at, (96, 32), PICTURE, NORMAL, HOVER, PRESSED)
        # The text's position is in the button's picture rectangle.
        engine.GUIAddText(button, (NORMAL[0] + 48 - 4 * len(label), NORMAL[1] + 9), label, 12, WHITE)
        return button

    def status(self, text):
        engine.GUIUpdateText(self.ids["panel"], 2, text, (1.0, 0.9, 0.5))

    def set_music(self, on):
        engine_util.state["music"] = 1 if on else 0
        if on and self.music < 0:
            self.music = engine.PlaySoundAL(MUSIC, "", 0.5, 0.0, "", 1)
        elif not on and self.music >= 0:
            engine.StopSoundAL(self.music)
            self.music = -1
        engine.GUIPressPushButton(self.ids["music"], 1 if on else 0)

    def Handler(self, event, args):
        if event != "Activate":
            return 0
        control = args[0]
        if control == self.ids["music"]:
            self.set_music(args[1] != 0)
        elif control == self.ids["save"]:
            # Saving and loading wait for the next update, out of the
            # controls' own mouse pass.
            engine.SetTimer("", "MenuSave", 1)
        elif control == self.ids["load"]:
            engine.SetTimer("", "MenuLoad", 1)
        return 0

    def timer(self, event):
        """The start-up module's Handler passes the menu's timers on; true when it was one."""
        if event == "MenuSave":
            engine.KillTimer("", "MenuSave")
            engine.Save(SAVE_NAME)
            self.status("Saved")
        elif event == "MenuLoad":
            engine.KillTimer("", "MenuLoad")
            if not os.path.exists(SAVE_NAME + ".sav"):
                self.status("Nothing saved yet")
                return True
            engine.Load(SAVE_NAME)
            # The music plays or not as it did when the game was saved.
            self.music = -1
            engine.StopAllSounds()
            self.set_music(engine_util.state["music"] != 0)
            self.status("Loaded")
        else:
            return False
        return True
