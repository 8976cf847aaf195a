# Start-up order: the module engine exists when init is imported, Init runs
# after the import, the interpreter runs on its own standard library, and
# the profiling object is closed as the engine ends.
import os
import sys

import engine

steps = ["imported"]


class Profiler:
    # Closed by the engine as it ends.
    def start(self):
        pass

    def stop(self):
        pass

    def close(self):
        with open("order.txt", "a") as f:
            f.write("profiler closed\n")


def Init():
    steps.append("Init")
    steps.append("engine_util" if "engine_util" in sys.modules else "no engine_util")
    steps.append("stdlib " + os.path.dirname(os.__file__))
    steps.append("cwd on path" if os.getcwd() in sys.path else "cwd missing")
    engine.InitConfig(".\\", "", "1024x768x32")
    engine.ConsoleMsg("\u0441\u0442\u0430\u0440\u0442")  # "start" in Cyrillic
    with open("order.txt", "w") as f:
        f.write("\n".join(steps) + "\n")
    engine.SetProfObject(Profiler())
    engine.ExitApplication()


def Handler(event, args):
    return 0
