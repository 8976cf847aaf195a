# The scripts' part of saved games: nothing of their own.
def Save(path):
    pass


def Load(path, offset):
    pass
