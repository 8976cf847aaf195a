# Start-up order: the module engine exists when init is imported, Init runs
# after the import, and the interpreter runs on its own standard library.
import os
import sys

import engine

steps = ["imported"]


def Init():
    steps.append("Init")
    steps.append("engine_util" if "engine_util" in sys.modules else "no engine_util")
    steps.append("stdlib " + os.path.dirname(os.__file__))
    steps.append("cwd on path" if os.getcwd() in sys.path else "cwd missing")
    engine.InitConfig(".\\", "", "1024x768x32")
    engine.ConsoleMsg("\u0441\u0442\u0430\u0440\u0442")  # "start" in Cyrillic
    with open("order.txt", "w") as f:
        f.write("\n".join(steps) + "\n")
    engine.ExitApplication()


def Handler(event, args):
    return 0
