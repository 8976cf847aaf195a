# The scripts' part of saved games: one text appended after the engine's part.
data = ""


def Save(path):
    with open(path, "ab") as f:
        f.write(data.encode())


def Load(path, offset):
    global data
    with open(path, "rb") as f:
        f.seek(offset)
        data = f.read().decode()
