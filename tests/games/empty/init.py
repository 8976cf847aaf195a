# A game that loads no level: the first frame ends the program. Init leaves
# a mark so that tests can tell whether the scripts ran.
import engine


def Init():
    with open("started.txt", "w") as f:
        f.write("started\n")


def Handler(event, args):
    return 0
