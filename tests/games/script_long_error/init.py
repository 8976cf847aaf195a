# Init raises an error whose text is longer than any fixed line buffer: the
# whole of it must reach game.log.
import engine


def Init():
    raise RuntimeError("long " + "x" * 5000 + " end of the message")


def Handler(event, args):
    return 0
