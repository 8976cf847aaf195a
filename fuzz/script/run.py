#!/usr/bin/env python3
"""Runs the script-function fuzzer: the engine executable on a copy of the
demo game whose start-up module (init.py beside this file) calls `engine`
functions with generated arguments, one run after another (each with its own
seed), until the time and the call count are both reached.

  run.py --build BUILD [--seconds S] [--calls N] [--jobs J] [--seed S0]
         [--findings DIR]
  run.py --build BUILD --replay FILE_OR_DIR...

A run that does not end by itself with exit code 0 after its last call is a
finding: a crash, a sanitizer report, a fatal error, or a frame that took
longer than the watchdog (the game ends itself with its stack then). The
run's call list is kept as DIR/<kind>-<seed>.calls (with its output in
.log); such a list replays with --replay, which fails when any list does not
run to its end. The last lines printed are the figures in libFuzzer's words
(stat::number_of_executed_units are the calls made).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))


def signatures():
    """name -> format of every row of the engine module's command table. A
    count other than the table's own (kCommandCount) means the rows are no
    longer written the way this reads them: the run stops rather than call
    the functions without their formats."""
    rows = {}
    folder = os.path.join(SOURCE, "src", "commands")
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".cpp"):
            continue
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            text = f.read()
        for m in re.finditer(r'\{"([A-Za-z_][A-Za-z0-9_]*)",\s*"([^"]*)",\s*"[^"]*",(?:\s*"(?:[^"\\]|\\.)*")+,\s*(?:CMD|&)', text):
            rows[m.group(1)] = m.group(2)
    with open(os.path.join(folder, "CommandArgs.h"), encoding="utf-8") as f:
        count = re.search(r"kCommandCount\s*=\s*(\d+)", f.read())
    if count is None or int(count.group(1)) != len(rows):
        sys.exit("run.py: read %d rows of the command table in %s, not its kCommandCount" % (len(rows), folder))
    return rows


def read_bytes(path, missing=b""):
    """The file's bytes, or `missing` when there is no such file."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return missing


class Runner:
    def __init__(self, args):
        self.exe = os.path.abspath(os.path.join(args.build, "vodra"))
        self.demo = os.path.abspath(os.path.join(args.build, "demo"))
        if not os.access(self.exe, os.X_OK) or not os.path.isdir(self.demo):
            sys.exit("run.py: %s has no engine executable and demo game" % args.build)
        self.watchdog = args.watchdog
        self.batch = args.batch
        self.sigs = signatures()

    def prepare(self):
        work = tempfile.mkdtemp(prefix="vodra-callfuzz-")
        game = os.path.join(work, "game")
        shutil.copytree(self.demo, game)
        for name in ("init.py", "engine_util.py"):
            shutil.copy(os.path.join(HERE, name), os.path.join(game, name))
        with open(os.path.join(game, "signatures.txt"), "w", encoding="ascii") as f:
            for name, fmt in sorted(self.sigs.items()):
                f.write("%s %s\n" % (name, fmt))
        return work, game

    def watch(self, p, calls_path, limit, out):
        """Waits for the game; a game whose call list has not grown for the
        watchdog's time (its start-up: the limit) hangs: its threads' stacks
        go to the output, and it is ended."""
        start = time.monotonic()
        last_size, last_change = -1, start
        while True:
            try:
                return p.wait(timeout=0.5)
            except subprocess.TimeoutExpired:
                pass
            now = time.monotonic()
            try:
                size = os.path.getsize(calls_path)
            except OSError:
                size = -1
            if size != last_size:
                last_size, last_change = size, now
            stalled = now - last_change > (self.watchdog if size >= 0 else limit)
            if stalled or now - start > limit:
                out.write(b"Timeout: no call for %.0f s\n" % (now - last_change))
                out.flush()
                if shutil.which("gdb"):
                    subprocess.run(["gdb", "-p", str(p.pid), "-batch", "-ex", "thread apply all bt 30"],
                                   stdout=out, stderr=subprocess.DEVNULL, timeout=120)
                p.kill()
                p.wait()
                return "killed after a stall"

    def run(self, env_extra, limit):
        """One game: (ok, calls made, exceptions raised, output, call list)."""
        work, game = self.prepare()
        env = dict(os.environ)
        env.update({"SDL_VIDEODRIVER": "offscreen", "ALSOFT_DRIVERS": "null",
                    "XDG_RUNTIME_DIR": work,
                    # The interpreter is never finalised: its allocations stay.
                    "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=1",
                    "UBSAN_OPTIONS": "print_stacktrace=1",
                    # The game's own watchdog is the last resort: this one
                    # keeps the stacks.
                    "VODRA_CALLFUZZ_WATCHDOG": str(3 * self.watchdog),
                    "VODRA_CALLFUZZ_BATCH": str(self.batch)})
        env.update(env_extra)
        out_path = os.path.join(work, "output.txt")
        calls_path = os.path.join(game, "calls.txt")
        try:
            with open(out_path, "wb") as out:
                p = subprocess.Popen([self.exe], cwd=game, env=env, stdout=out, stderr=subprocess.STDOUT)
                code = self.watch(p, calls_path, limit, out)
            output = read_bytes(out_path).decode("utf-8", "replace")
            calls_text = read_bytes(calls_path).decode("utf-8", "surrogateescape")
            done = read_bytes(os.path.join(game, "done.txt"), None)  # "calls raised" once all are made
            made = sum(1 for line in calls_text.splitlines() if line and line != "frame" and not line.startswith("#"))
            ok = code == 0 and done is not None
            raised = int(done.split()[1]) if done else 0
            if not ok:
                log = read_bytes(os.path.join(game, "game.log"), None)
                if log is not None:
                    output += "\n---- game.log (end)\n" + log[-4000:].decode("cp1251", "replace")
                output = "exit: %s\n%s" % (code, output)
            return ok, made, raised, output, calls_text
        finally:
            shutil.rmtree(work, ignore_errors=True)


def kind_of(output):
    if "Timeout" in output or "killed after" in output:
        return "timeout"
    if "Python error" in output:
        return "fatal"
    return "crash"


def fuzz(args):
    runner = Runner(args)
    os.makedirs(args.findings, exist_ok=True)
    start = time.monotonic()
    lock = threading.Lock()
    state = {"seed": args.seed, "calls": 0, "raised": 0, "runs": 0, "findings": 0}

    def more():
        return (time.monotonic() - start < args.seconds or state["calls"] < args.calls) and \
            (args.max_runs == 0 or state["runs"] < args.max_runs)

    def worker():
        while True:
            with lock:
                if not more():
                    return
                seed = state["seed"]
                state["seed"] += 1
                state["runs"] += 1
                left = max(5.0, args.seconds - (time.monotonic() - start))
            env = {"VODRA_CALLFUZZ_SEED": str(seed), "VODRA_CALLFUZZ_CALLS": str(args.calls_per_run),
                   "VODRA_CALLFUZZ_SECONDS": "%.1f" % min(left, args.run_seconds)}
            ok, made, raised, output, calls_text = runner.run(env, args.run_seconds + 2 * args.watchdog + 120)
            with lock:
                state["calls"] += made
                state["raised"] += raised
                if not ok:
                    state["findings"] += 1
                    base = os.path.join(args.findings, "%s-%d" % (kind_of(output), seed))
                    with open(base + ".calls", "w", encoding="utf-8", errors="surrogateescape") as f:
                        f.write(calls_text)
                    with open(base + ".log", "w", encoding="utf-8") as f:
                        f.write(output)
                    print("finding: %s.calls (%d calls)" % (base, made), flush=True)
                elif args.verbose:
                    print("seed %d: %d calls, %d raised" % (seed, made, raised), flush=True)

    threads = [threading.Thread(target=worker) for _ in range(max(1, args.jobs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    elapsed = time.monotonic() - start
    print("runs: %d, calls: %d (%d raised an exception), %.0f s, findings: %d" %
          (state["runs"], state["calls"], state["raised"], elapsed, state["findings"]))
    print("stat::number_of_executed_units: %d" % state["calls"])
    print("stat::average_exec_per_sec: %d" % int(state["calls"] / max(elapsed, 1e-3)))
    return 1 if state["findings"] else 0


def replay(args):
    runner = Runner(args)
    files = []
    for item in args.replay:
        if os.path.isdir(item):
            files += sorted(os.path.join(item, n) for n in os.listdir(item) if n.endswith(".calls"))
        else:
            files.append(item)
    if not files:
        print("run.py: no call lists", file=sys.stderr)
        return 1
    failed = 0
    for path in files:
        ok, made, raised, output, _ = runner.run({"VODRA_CALLFUZZ_REPLAY": os.path.abspath(path)},
                                                 2 * args.watchdog + 300)
        print("%s: %d calls, %d raised, %s" % (path, made, raised, "ran to its end" if ok else "FAILED"))
        if not ok:
            failed += 1
            print(output[-6000:])
    return 1 if failed else 0


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", required=True, help="a build folder holding vodra and demo/")
    p.add_argument("--seconds", type=float, default=60.0, help="run at least this long")
    p.add_argument("--calls", type=int, default=0, help="and make at least this many calls")
    p.add_argument("--jobs", type=int, default=1, help="games at once")
    p.add_argument("--seed", type=int, default=1, help="the first run's seed")
    p.add_argument("--calls-per-run", type=int, default=4000)
    p.add_argument("--run-seconds", type=float, default=120.0, help="a run ends after this long")
    p.add_argument("--max-runs", type=int, default=0, help="and stop after this many games (0: no limit)")
    p.add_argument("--batch", type=int, default=40, help="calls a frame")
    p.add_argument("--watchdog", type=float, default=60.0, help="seconds a frame may take")
    p.add_argument("--findings", default="findings")
    p.add_argument("--replay", nargs="+")
    p.add_argument("--verbose", action="store_true")
    args = p.parse_args()
    return replay(args) if args.replay else fuzz(args)


if __name__ == "__main__":
    sys.exit(main())
