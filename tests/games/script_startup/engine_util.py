# The scripts' part of saved games.
def Save(path):
    pass


def Load(path, offset):
    pass
