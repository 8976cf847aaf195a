# A level with a "PHYSICS" frame over a floor: the crate is dropped by the
# level itself (FlushLoadLevel turns the frame into a physics object) and
# falls onto the path grid's floor. Every quarter second its height is
# sampled with GetPos; once two samples in a row agree (the body has come to
# rest) the first and last heights go to results.txt and the game ends.
import engine

CRATE = "x~PHYSICS~crate"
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
    engine.SetTimer("", "GiveUp", 3000)


def Handler(event, args):
    if event == "Sample":
        x, y, z = engine.GetPos(CRATE)
        heights.append(z)
        if len(heights) > 3 and abs(heights[-1] - heights[-2]) < 0.001 and z < heights[0]:
            engine.KillTimer("", "Sample")
            finish("start %.5f rest %.5f at %.3f %.3f" % (heights[0], z, x, y))
    elif event == "GiveUp":
        finish("no rest: " + " ".join("%.2f" % h for h in heights))
    return 0
