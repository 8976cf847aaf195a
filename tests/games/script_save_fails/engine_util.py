# The scripts' part of saved games: one text appended to the file the engine
# names, and a failure after it when asked for one.
data = ""
fail = False


def Save(path):
    with open("paths.txt", "a") as f:
        f.write(path + "\n")
    with open(path, "ab") as f:
        f.write(data.encode())
    if fail:
        raise RuntimeError("the scripts cannot save")


def Load(path, offset):
    pass
