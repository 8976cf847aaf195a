# A game that stays in its Init until the test lets it go (the file
# "release.txt"), then loads no level: the first frame ends the program.
import os
import time

import engine


def Init():
    with open("started.txt", "w") as f:
        f.write("started\n")
    for _ in range(30000):
        if os.path.exists("release.txt"):
            return
        time.sleep(0.01)


def Handler(event, args):
    return 0
