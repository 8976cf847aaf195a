# The demo scripts' part of saved games: the menu's settings as one line of
# "name=value" pairs after the engine's part of the file.
#
# What F1 shows is no part of a saved game: the engine's info text keeps its
# state across a load, so the key list (an interface panel, whose visibility
# a load would take from the file) is set back to match it after every load.
import engine

state = {"music": 1}
info = {"panel": -1, "shown": False}


def ShowInfo():
    """Shows or hides the key list as info["shown"] says."""
    if info["panel"] >= 0:
        engine.SetVisible(info["panel"], 1 if info["shown"] else 0)


def Save(path):
    line = " ".join("%s=%d" % item for item in sorted(state.items()))
    with open(path, "ab") as f:
        f.write(line.encode("ascii") + b"\n")


def Load(path, offset):
    with open(path, "rb") as f:
        f.seek(offset)
        text = f.read().decode("ascii", "replace")
    for pair in text.split():
        name, _, value = pair.partition("=")
        if name in state and value.lstrip("-").isdigit():
            state[name] = int(value)
    ShowInfo()
