import engine


def Init():
    engine.SetTimer(1, "tick", 5)   # the object name must be text


def Handler(event, args):
    return 0
