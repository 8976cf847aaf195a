import engine


def Init():
    raise RuntimeError("the level is missing")


def Handler(event, args):
    return 0
