# The demo scripts' part of saved games: the menu's settings as one line of
# "name=value" pairs after the engine's part of the file.
state = {"music": 1}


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
