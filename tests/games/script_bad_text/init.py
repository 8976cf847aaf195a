import engine


def Init():
    engine.SetTimer("\u4e2d", "tick", 5)   # not in code page 1251


def Handler(event, args):
    return 0
