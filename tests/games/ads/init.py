# The advertising client on the running engine: a zone names the box's
# texture for the element "crate", whose picture the client's stand-in
# library serves from Ads\. With "-mass" the client, ticked after every
# frame, puts that picture in place of the texture within a few frames;
# without it nothing changes. Thirty steps later (a step a frame at most) a
# thumbnail is saved in "slot".
import engine

steps = [0]


def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)
    engine.LoadLevel("level.erc")
    engine.FlushLoadLevel(1)
    engine.MassiveLoadZone("zone", [("crate", "box.dds")])
    engine.SetTimer("", "Step", 1)


def Handler(event, args):
    if event == "Step":
        steps[0] += 1
        if steps[0] == 30:
            engine.KillTimer("", "Step")
            engine.DoScreenShot()
            engine.Save("slot")
            engine.SaveScreenShot("slot")
            engine.ExitApplication()
    return 0
