# Vodra demo game: start-up module.
import engine


def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)


def Handler(event, args):
    return 0
