# A level with a "PHYSICS" frame over a floor: the crate is dropped by the
# level itself (FlushLoadLevel turns the frame into a physics object) and
# falls onto the path grid's floor. Every quarter second its height is
# sampled with GetPos; once it has come down and five samples in a row agree
# (the body has come to rest) the first and last heights go to results.txt
# and the game ends. Five, not two: on a busy machine frames longer than
# half a second run no physics, and two samples a quarter second apart may
# meet with no step between them while the crate is still in the air.
import engine

CRATE = "x~PHYSICS~crate"
CRATE_EDGE = 40.0
heights = []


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
        heights.append(z)
        last = heights[-5:]
        if len(heights) > 5 and max(last) - min(last) < 0.001 and z < heights[0] - CRATE_EDGE:
            engine.KillTimer("", "Sample")
            finish("start %.5f rest %.5f at %.3f %.3f" % (heights[0], z, x, y))
    elif event == "GiveUp":
        finish("no rest: " + " ".join("%.2f" % h for h in heights))
    return 0
