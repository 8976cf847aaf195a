# A level set up from the script: the level's camera, the sun's direction and
# colour, fog. Two screenshots go after two saved games: "plain" before the
# fog is switched on, "fog" after. Each value read back leaves a line in
# events.txt.
import engine

log = []


def note(text):
    log.append(text)
    with open("events.txt", "w") as f:
        f.write("\n".join(log) + "\n")


def rounded(values):
    return tuple(round(v, 3) for v in values)


def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)
    engine.LoadLevel("level.erc")
    engine.FlushLoadLevel(1)
    engine.SetActiveCamera("main_camera")
    engine.SetCameraParams({"FOV": 60.0})
    engine.SetLightDirect("sun", (0, 3, -4), (1.0, 0.5, 0.25))
    note("lights %s" % engine.GetLightsNames())
    note("sun %s %s" % (rounded(engine.GetLightDirect("sun")), rounded(engine.GetLightColor("sun"))))
    note("crates %s" % ", ".join(engine.FindFrames("~crate~")))
    engine.SetTimer("", "Plain", 20)


def Shot(name):
    note("%s %d" % (name, engine.DoScreenShot()))
    engine.Save(name)
    engine.SaveScreenShot(name)


def Handler(event, args):
    if event == "Plain":
        engine.KillTimer("", "Plain")
        Shot("plain")
        # Red fog from 200 units on, thick at 1500: the far ground turns red.
        engine.SetFog(1, 200.0, 1500.0, (1.0, 0.0, 0.0))
        engine.SetTimer("", "Fog", 20)
    elif event == "Fog":
        engine.KillTimer("", "Fog")
        Shot("fog")
        engine.ExitApplication()
    return 0
