# The script-function fuzzer's game: the demo level, and on every frame a
# batch of calls of the `engine` module's functions with arguments chosen at
# random (or read back from a call list, to replay a finding).
#
# Settings come from the environment:
#   VODRA_CALLFUZZ_SEED   the generator's seed (default 1)
#   VODRA_CALLFUZZ_CALLS  calls to make before the game ends (default 2000)
#   VODRA_CALLFUZZ_BATCH  calls a frame (default 40)
#   VODRA_CALLFUZZ_SECONDS  also end after this many seconds (default none)
#   VODRA_CALLFUZZ_REPLAY a call list to replay instead of generating
#   VODRA_CALLFUZZ_WATCHDOG  seconds a frame (and its calls) may take
#                         before the process ends with its stack (default 30)
#
# Every call is written to "calls.txt" before it is made, one Python literal
# (name, arguments) a line, and "frame" between batches: the list a crash or
# a hang leaves behind replays it. Every Python exception a call raises is
# taken as an answer. When all calls are made the game writes "done.txt"
# (calls made, exceptions raised) and ends.
import faulthandler
import math
import os
import random
import sys
import time

import engine

SEED = int(os.environ.get("VODRA_CALLFUZZ_SEED", "1"))
CALLS = int(os.environ.get("VODRA_CALLFUZZ_CALLS", "2000"))
BATCH = max(1, int(os.environ.get("VODRA_CALLFUZZ_BATCH", "40")))
REPLAY = os.environ.get("VODRA_CALLFUZZ_REPLAY", "")
SECONDS = float(os.environ.get("VODRA_CALLFUZZ_SECONDS", "0"))
WATCHDOG = float(os.environ.get("VODRA_CALLFUZZ_WATCHDOG", "30"))

# The functions that would end or stall the harness itself rather than test
# the engine.
LEFT_OUT = {"ExitApplication"}
# Calls that load or write whole files (levels, models, saved games, the
# screen) cost a hundred times a plain call: they are drawn a fifth as often.
HEAVY = {"LoadLevel", "FlushLoadLevel", "LoadModel", "ReloadModel", "CloneModel", "Save", "Load", "SaveGeometry",
         "SavePathGrid", "LoadMap", "InitConfig", "SwitchFullScreen", "StartAvi", "SaveScreenShot", "DoScreenShot",
         "SmoothBackground", "LoadDefaultFX", "LoadFX", "SaveFX", "SetBackground", "RenderShadowmap"}
TIMER = "CallFuzzStep"


def noop(*args):
    return 0


class Holder:
    """A registered object: answers every event with 0."""

    def __init__(self, name):
        self._OName = name
        self._class = "fuzz"

    def Handler(self, event, args):
        return 0


class Prof:
    """A profiling object: the engine calls start and stop around events."""

    def start(self):
        pass

    def stop(self):
        pass

    def close(self):
        pass


# ---- Signatures ---------------------------------------------------------------

def read_signatures():
    """name -> format, from "signatures.txt" (written by the driver from the
    command table), one "name format" a line."""
    sigs = {}
    with open("signatures.txt", encoding="ascii") as f:
        for line in f:
            parts = line.rstrip("\n").split(" ", 1)
            if parts[0] and hasattr(engine, parts[0]) and parts[0] not in LEFT_OUT:
                sigs[parts[0]] = parts[1] if len(parts) > 1 else ""
    return sigs


def split_format(fmt):
    """The format's values in order: "i", "f", "s", "O" or a tuple of inner
    letters for "(...)"; and the count of required values."""
    items, required, optional = [], None, False
    i = 0
    while i < len(fmt):
        c = fmt[i]
        if c == "|":
            required = len(items)
        elif c == "(":
            j = fmt.index(")", i)
            items.append(tuple(fmt[i + 1:j]))
            i = j
        else:
            items.append(c)
        i += 1
    return items, len(items) if required is None else required


# ---- Values -------------------------------------------------------------------

class Gen:
    def __init__(self, seed, names):
        self.r = random.Random(seed)
        self.names = names

    def integer(self):
        r = self.r
        k = r.random()
        if k < 0.5:
            return r.randint(-3, 40)
        if k < 0.7:
            return r.choice([0, 1, -1, 2 ** 31 - 1, -2 ** 31, 2 ** 31, -2 ** 31 - 1, 2 ** 63, -2 ** 64, 255, 256,
                             65535, 65536, 1024, 768, True, False])
        if k < 0.8:
            return r.randint(-2 ** 40, 2 ** 40)
        return r.choice([0.0, -0.5, 1.5, 1e10, -1e10, float("nan"), float("inf"), float("-inf"), 2.0 ** 31])

    def number(self):
        r = self.r
        k = r.random()
        if k < 0.45:
            return round(r.uniform(-1000.0, 1000.0), 3)
        if k < 0.6:
            return round(r.uniform(-2.0, 2.0), 3)
        if k < 0.85:
            return r.choice([0.0, -0.0, 1.0, -1.0, 0.5, 1e-45, 1e-30, 1e30, -1e30, 3.4e38, -3.4e38, 1e308, -1e308,
                             float("nan"), float("inf"), float("-inf"), 100000.0, 2.0 ** 31])
        return self.integer()

    def text(self):
        r = self.r
        k = r.random()
        if k < 0.45:
            return r.choice(self.names)
        if k < 0.55:
            return r.choice(["", " ", ".", "..", "/", "\\", "*", "?", "%s%s%n", "a\x00b", "\x01", "\ud800",
                             "\u20ac", "\u00ff", "\U0001f600"])
        if k < 0.7:
            return r.choice(["\u043f\u0440\u0438\u0432\u0435\u0442", "\u0441\u043e\u0445\u0440",
                             "\u0443\u0440\u043e\u0432\u0435\u043d\u044c.erc", "\u0418\u0433\u0440\u0430 1"])
        if k < 0.8:
            return r.choice(["..\\..\\x", "data\\save\\aa", "Fx\\a.fx", "a\\", "C:\\windows\\x.sav", "a/b/c",
                             "/tmp", "./demo.erc", "x.", "x.\\y"])
        if k < 0.85:
            return r.choice(["x", "\u0436", "\\", "ab"]) * r.choice([260, 1000, 5000])
        return "".join(r.choice("abcXYZ_.~\\/ 0123\u0436\u0451") for _ in range(r.randint(1, 12)))

    def obj(self, depth=0):
        r = self.r
        k = r.random()
        if k < 0.3:
            return self.text()
        if k < 0.45:
            return self.number()
        if k < 0.55 or depth > 2:
            return r.choice([None, noop, engine.GetScreenSize, Holder(r.choice(self.names)), (), [], {}])
        if k < 0.7:
            return tuple(self.number() for _ in range(r.randint(0, 5)))
        if k < 0.8:
            return [self.obj(depth + 1) for _ in range(r.randint(0, 4))]
        if k < 0.9:
            keys = ["FOV", "rotationspeed", "scrollspeed", "Toggle_Info", "a", "", "x"] + self.names[:20]
            return {r.choice(keys): self.obj(depth + 1) for _ in range(r.randint(0, 4))}
        return (self.obj(depth + 1), self.obj(depth + 1))

    def value(self, letter):
        if isinstance(letter, tuple):
            r = self.r
            k = r.random()
            items = [self.value(c) for c in letter]
            if k < 0.85:
                return tuple(items)
            if k < 0.92:
                return list(items)
            return tuple(items[:r.randint(0, max(0, len(items) - 1))]) if r.random() < 0.5 else tuple(items) + (1.0,)
        if letter == "i":
            return self.integer()
        if letter == "f":
            return self.number()
        if letter == "s":
            return self.text()
        return self.obj()

    def args(self, fmt, name=""):
        r = self.r
        if name == "SetProfObject":
            # Anything else is the scripts' own fatal error.
            return (r.choice([Prof(), None]),)
        if name in ("Register", "UnRegister"):
            # A registered object without a Handler ends the game at its
            # first event, as it should.
            return (Holder(r.choice(self.names)),)
        if name == "RootDict":
            # The dictionary becomes the registry: its values get events too.
            if r.random() < 0.5:
                return ()
            names = [r.choice(self.names) for _ in range(r.randint(0, 3))]
            return ({n: Holder(n) for n in names},)
        if r.random() < 0.05:
            return tuple(self.obj() for _ in range(r.randint(0, 4)))
        items, required = split_format(fmt)
        count = r.randint(required, len(items)) if r.random() < 0.9 else r.randint(0, len(items) + 1)
        out = []
        for k in range(count):
            letter = items[k] if k < len(items) else "O"
            if r.random() < 0.04:
                out.append(self.obj())  # a value of the wrong kind
            else:
                out.append(self.value(letter))
        return tuple(out)


# ---- The harness ---------------------------------------------------------------

class State:
    calls = 0
    raised = 0
    batches = []      # replay: the batches still to make
    gen = None
    sigs = {}
    sigs_list = []    # the names of `sigs`, sorted: what the generator draws from
    log = None
    start = 0.0
    speed = 1.0


def literal_scope():
    return {"nan": float("nan"), "inf": float("inf"), "noop": noop, "Holder": Holder, "Prof": Prof,
            "GetScreenSize": engine.GetScreenSize, "__builtins__": {}}


def encode(value):
    """A literal that `decode` reads back (functions and holders by name)."""
    if value is noop:
        return "noop"
    if value is engine.GetScreenSize:
        return "GetScreenSize"
    if isinstance(value, Prof):
        return "Prof()"
    if isinstance(value, Holder):
        return "Holder(%r)" % value._OName
    if isinstance(value, tuple):
        return "(" + "".join(encode(v) + ", " for v in value) + ")"
    if isinstance(value, list):
        return "[" + ", ".join(encode(v) for v in value) + "]"
    if isinstance(value, dict):
        return "{" + ", ".join(encode(k) + ": " + encode(v) for k, v in value.items()) + "}"
    if isinstance(value, float) and math.isnan(value):
        return "nan"
    if isinstance(value, float) and math.isinf(value):
        return "inf" if value > 0 else "-inf"
    return repr(value)


def read_replay(path):
    batches, current = [], []
    scope = literal_scope()
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            if line == "frame":
                if current:
                    batches.append(current)
                current = []
                continue
            name, args = eval(line, scope)
            current.append((name, args))
    if current:
        batches.append(current)
    return batches


def frame_names():
    names = ["Root", "main_camera", "sun", "terrain", "x~actioner~walker", "demo.erc", "demo.map", "level.erc",
             "missing.erc", "aa", "slot", "000", "Player", "GUI", "EndCommand", "std_diffuse", "Fx/std.fx",
             "music.ogg", "thumb", "\u0441\u043e\u0445\u0440", "x"]
    try:
        found = engine.FindFrames("")
        if isinstance(found, (list, tuple)):
            names += [n for n in found if isinstance(n, str)][:60]
    except Exception:
        pass
    return names


def make_call(name, args):
    State.log.write(encode((name, args)) + "\n")
    State.log.flush()
    State.calls += 1
    if name == "SetGameSpeed" and args and isinstance(args[0], (int, float)):
        State.speed = args[0]
    try:
        getattr(engine, name)(*args)
    except Exception:
        State.raised += 1


def finish():
    faulthandler.cancel_dump_traceback_later()
    with open("done.txt", "w") as f:
        f.write("%d %d\n" % (State.calls, State.raised))
    engine.ExitApplication()


def step():
    # Whatever the calls did to the harness's timer, it comes back.
    faulthandler.dump_traceback_later(WATCHDOG, exit=True)
    State.log.write("frame\n")
    if REPLAY:
        if not State.batches:
            finish()
            return
        for name, args in State.batches.pop(0):
            make_call(name, args)
    else:
        if State.calls >= CALLS or (SECONDS > 0 and time.monotonic() - State.start > SECONDS):
            finish()
            return
        gen = State.gen
        for _ in range(min(BATCH, CALLS - State.calls)):
            name = gen.r.choice(State.sigs_list)
            if name in HEAVY and gen.r.random() < 0.9:
                name = gen.r.choice(State.sigs_list)
            make_call(name, gen.args(State.sigs[name], name))
    State.log.flush()
    # The harness runs on a timer of game time. A stopped clock (a speed of
    # 0, or one a load put back) would never fire it, and neither would a
    # clock so fast that a frame passes more than the timers' 10 s resync
    # (frames of up to 0.5 s run scripts): the next frames run at 0.05 to 16.
    speed = State.speed if State.speed == State.speed else 1.0
    engine.SetGameSpeed(min(max(speed, 0.05), 16.0))
    engine.SetTimer("", TIMER, 1)


def Init():
    State.start = time.monotonic()
    faulthandler.enable()
    faulthandler.dump_traceback_later(WATCHDOG, exit=True)
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)
    engine.LoadLevel("demo.erc")
    engine.FlushLoadLevel(1)
    State.log = open("calls.txt", "w", encoding="utf-8", errors="surrogateescape")
    State.log.write("# seed %d\n" % SEED)
    if REPLAY:
        State.batches = read_replay(REPLAY)
    else:
        State.sigs = read_signatures()
        State.sigs_list = sorted(State.sigs)
        State.gen = Gen(SEED, frame_names())
    engine.SetTimer("", TIMER, 1)


def Handler(event, args):
    if event == TIMER:
        step()
    return 0
