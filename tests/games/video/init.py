# A game that plays videos over a loaded level: InitConfig with the
# Direct3D renderer, LoadLevel, FlushLoadLevel, then StartAvi for each name
# in films.txt (one a line; "movie.avi" when the file is missing), the next
# one at each "AviFinished". After the last it waits a little (to see that
# the event comes once) and ends. Each step leaves a line in events.txt, and
# the same line with the seconds of a monotonic clock in times.txt.
# When volume.txt exists, its number is the master volume, set first.
import os
import time

import engine

log = []
times = []
films = ["movie.avi"]
if os.path.exists("films.txt"):
    with open("films.txt") as f:
        films = [line.rstrip("\n") for line in f if line.strip()]


def note(text):
    log.append(text)
    times.append("%s %.3f" % (text, time.monotonic()))
    with open("events.txt", "w") as f:
        f.write("\n".join(log) + "\n")
    with open("times.txt", "w") as f:
        f.write("\n".join(times) + "\n")


def play_next():
    name = films.pop(0)
    engine.StartAvi(name)
    note("started" if name == "movie.avi" else "started " + name)


def Init():
    if os.path.exists("volume.txt"):
        with open("volume.txt") as f:
            engine.SetMasterVolume(float(f.read()))
    engine.InitConfig("", "", "800x600x32", 0, 0, 2)
    engine.LoadLevel("level.erc")
    engine.FlushLoadLevel(1)
    play_next()


def Handler(event, args):
    if event == "AviFinished":
        note("finished")
        if films:
            play_next()
        else:
            engine.SetTimer("", "Done", 30)
    elif event == "Done":
        note("done")
        engine.ExitApplication()
    return 0
