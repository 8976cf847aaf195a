# A level with a "PHYSICS" frame over a floor: the crate is dropped by the
# level itself (FlushLoadLevel turns the frame into a physics object) and
# falls onto the path grid's floor. Every quarter second its height is
# sampled with GetPos; once it has come down and five samples in a row agree
# (the body has come to rest) the first and last heights go to results.txt
# and the game ends.
#
# A sample counts towards the five only when it comes less than 0.4 s of
# wall-clock time after the one before it: a frame longer than half a second
# advances the game time without a physics step, so on a busy machine
# samples a quarter second of game time apart may meet with the crate still
# in the air; frames all shorter than that between two samples did step it.
import time

import engine

CRATE = "x~PHYSICS~crate"
CRATE_EDGE = 40.0
heights = []
agreeing = [0]
last_sample = [None]


def finish(text):
    with open("results.txt", "w") as f:
        f.write(text + "\n")
    engine.ExitApplication()


def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)
    engine.LoadLevel("level.erc")
    engine.FlushLoadLevel(1)
    heights.append(engine.GetPos(CRATE)[2])
    engine.SetTimer("", "Sample", 25)
    engine.SetTimer("", "GiveUp", 30000)  # a hung run


def Handler(event, args):
    if event == "Sample":
        x, y, z = engine.GetPos(CRATE)
        now = time.monotonic()
        stepped = last_sample[0] is not None and now - last_sample[0] < 0.4
        last_sample[0] = now
        if stepped and abs(z - heights[-1]) < 0.001:
            agreeing[0] += 1
        else:
            agreeing[0] = 0
        heights.append(z)
        if agreeing[0] >= 4 and z < heights[0] - CRATE_EDGE:
            engine.KillTimer("", "Sample")
            finish("start %.5f rest %.5f at %.3f %.3f" % (heights[0], z, x, y))
    elif event == "GiveUp":
        finish("no rest: " + " ".join("%.2f" % h for h in heights))
    return 0
