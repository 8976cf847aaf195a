# A save whose scripts fail part way through their data: "Step" saves "slot"
# whole and keeps a copy, then saves it again with scripts that raise after
# writing part of their data, which ends the game. "slot.sav" must still be
# the first save.
import shutil

import engine
import engine_util


def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)
    engine.LoadLevel("level.erc")
    engine.FlushLoadLevel(1)
    engine.SetTimer("", "Step", 10)


def Handler(event, args):
    if event != "Step":
        return 0
    engine.KillTimer("", "Step")
    engine_util.data = "first"
    engine.Save("slot")
    shutil.copyfile("slot.sav", "first.copy")
    engine_util.data = "second"
    engine_util.fail = True
    engine.Save("slot")
    return 0
