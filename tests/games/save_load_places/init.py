# What refers to a frame comes back with every load, on the demo level: the
# windmill's copy (CloneModel below the gate, with the windmill's names), the
# level camera (SetActiveCamera), a map view (CreateMap) with a marker, and
# the path grid LoadMap reads from "small.map".
#
# The first run dumps what the scripts see of them: whether the sails of
# the windmill and of its copy turn, the view from the level camera and
# whether SetCamera leaves it (a level camera keeps to its frame), and the
# path grid point by point. It saves, dumps again after a load and after a
# refused load (a file cut short), then moves the camera's frame and
# watches the view follow. A second run (the file "restart" present) makes
# the same copy and chooses the same camera, loads the save from its "title
# menu" before it makes any map or grid, makes the map afterwards, and
# dumps again. Results go to results.txt as "name=value" lines.
import os

import engine

MILL = "x~animation~windmill"
COPY_PARENT = "x~trigger~gate"  # after the windmill in the tree: MILL names the windmill itself
WALKER = "x~actioner~walker"
RESTART = os.path.exists("restart")
results = []
state = {}


def note(name, value):
    results.append("%s=%s" % (name, value))


def finish():
    with open("results.txt", "w") as f:
        f.write("\n".join(results) + "\n")
    engine.ExitApplication()


def sails():
    def axis(name):
        basis = engine.GetBasis(name, 0, "windmill_sail")
        return tuple(round(v, 4) for v in basis) if basis else None

    return (axis(MILL), axis(COPY_PARENT))


def view():
    """Where the level's ground lies under three points of the screen's lower
    half (away from the windmills, whose sails move)."""
    w, h = engine.GetScreenSize()
    seen = []
    for fx, fy in ((0.5, 0.62), (0.3, 0.8), (0.7, 0.8)):
        point = []
        hit = engine.Pick(int(w * fx), int(h * fy), point)
        seen.append((str(hit), tuple(round(v, 1) for v in point[:3])))
    return tuple(seen)


def grid():
    return "".join(str(engine.TestPoint((x, y, 0))) for y in range(-975, 1000, 50) for x in range(-975, 1000, 50))


def make_map():
    note("map made", engine.CreateMap("map.dds", (0, 0), (-1000, -1000, 1000, 1000), (600, 20, 200, 200)))
    engine.AddObjectToMap(WALKER)


def wait_turning(then):
    """Waits until the sails of both windmills have moved (so that frames
    have run, and been drawn, since the last change), for up to 20 s of game
    time; notes which moved and goes on with the event `then`."""
    state["wait"] = (then, sails(), 0)
    engine.SetTimer("", "Wait", 5)


def on_wait():
    then, start, looks = state["wait"]
    now = sails()
    moved = (now[0] != start[0], now[1] != start[1])
    if all(moved) or looks >= 400:
        state["turned"] = moved
        engine.SetTimer("", then, 1)
    else:
        state["wait"] = (then, start, looks + 1)
        engine.SetTimer("", "Wait", 5)


def dump(name, then):
    state["dump"] = (name, then)
    wait_turning("DumpView")


def dump_view():
    state["view"] = view()
    # A level camera keeps to its frame: this moves only the engine's own.
    engine.SetCamera((0, 0, 3000))
    wait_turning("DumpKept")


def dump_kept():
    name, then = state["dump"]
    text = "sails turn %s %s | view %s | SetCamera leaves it %s | grid %s" % (
        state["turned"][0], state["turned"][1], state["view"], view() == state["view"], grid())
    note("dump " + name, text)
    state[name] = text
    engine.SetTimer("", then, 1)


def follow():
    """Moves the level camera's frame: the view follows it."""
    state["follow"] = (view(), 0)
    engine.Interpolate("main_camera", "main_camera", "m~crate~crate1", 2.0)
    engine.SetTimer("", "Follow", 5)


def on_follow():
    before, looks = state["follow"]
    if view() != before or looks >= 400:
        note("view follows its frame", view() != before)
        finish()
    else:
        state["follow"] = (before, looks + 1)
        engine.SetTimer("", "Follow", 5)


def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)
    engine.LoadLevel("demo.erc")
    engine.FlushLoadLevel(1)
    engine.SetActiveCamera("main_camera")
    engine.CloneModel(COPY_PARENT, MILL)
    engine.SetTimer("", "Title" if RESTART else "Setup", 20)
    engine.SetTimer("", "GiveUp", 30000)  # a hung run


def Handler(event, args):
    if event == "GiveUp":
        note("gave up", True)
        finish()
        return 0
    engine.KillTimer("", event)
    if event == "Wait":
        on_wait()
    elif event == "DumpView":
        dump_view()
    elif event == "DumpKept":
        dump_kept()
    elif event == "Follow":
        on_follow()
    elif event == "Setup":
        make_map()
        engine.LoadMap("small", 20)
        dump("saved", "Save")
    elif event == "Save":
        note("save", engine.Save("places"))
        note("load", engine.Load("places"))
        engine.AddObjectToMap(WALKER)  # a load leaves the map without markers
        dump("loaded", "Refuse")
    elif event == "Refuse":
        with open("places.sav", "rb") as f:
            whole = f.read()
        with open("cut.sav", "wb") as f:
            f.write(whole[: len(whole) // 2])
        note("refused", engine.Load("cut"))
        dump("refused", "Follow0")
    elif event == "Follow0":
        follow()
    elif event == "Title":
        note("load", engine.Load("places"))
        make_map()
        dump("started again", "Follow0")
    return 0
