#include "scripthost/ScriptManager.h"

#include <Python.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/BinaryReader.h"
#include "support/RecordingScriptSink.h"
#include "support/ScriptTestSupport.h"

namespace vodra {
namespace {

class ScriptHost : public testing::Test {
 protected:
  void SetUp() override { GetScriptManager().ResetState(); }
  void TearDown() override { GetScriptManager().ResetState(); }
};

// A builtin for the test modules: sends an event back to the scripts from
// inside a script call and reports the nesting depth it ran at.
PyObject* SendNested(PyObject*, PyObject* args) {
  const char* event = nullptr;
  if (!PyArg_ParseTuple(args, "s", &event)) return nullptr;
  const int32_t depth = GetScriptManager().nesting();
  GetScriptManager().CallHandler("", event, "i", depth);
  return PyLong_FromLong(depth);
}
PyMethodDef g_sendNested = {"send_nested", SendNested, METH_VARARGS, nullptr};

TEST_F(ScriptHost, DispatchBuildsTypedListsAndConvertsResults) {
  WriteScriptModule("t_dispatch", R"(
calls = []
results = {"Five": 5, "Nothing": None, "Text": "x", "Yes": True}
def Init():
    calls.append(("Init", []))
def Handler(event, values):
    calls.append((event, values))
    if event == "Outer":
        send_nested("Inner")
    return results.get(event, 0)
)");
  {
    ScriptLock lock;
    PyObject* fn = PyCFunction_New(&g_sendNested, nullptr);
    PyObject* module = PyImport_ImportModule("t_dispatch");
    ASSERT_NE(module, nullptr);
    PyObject_SetAttrString(module, "send_nested", fn);
    Py_DECREF(fn);
    Py_DECREF(module);
  }
  ScriptManager& sm = GetScriptManager();
  ASSERT_NE(sm.LoadModule("t_dispatch"), nullptr);
  RunScript("import t_dispatch");
  EXPECT_EQ(EvalScript("t_dispatch.calls"), "[('Init', [])]");

  struct Case {
    std::function<int32_t()> send;
    int32_t result;
    const char* lastCall;  // repr of the last recorded call
  } cases[] = {
      {[&] { return sm.CallHandler("", "MouseMove", "ii", 10, 20); }, 0, "('MouseMove', [10, 20])"},
      {[&] { return sm.CallHandler("", "Empty", ""); }, 0, "('Empty', [])"},
      {[&] { return sm.CallHandler("", "Five", "fs", 1.5, "a"); }, 5, "('Five', [1.5, 'a'])"},
      {[&] { return sm.CallHandler("", "Nothing", ""); }, 0, "('Nothing', [])"},
      {[&] { return sm.CallHandler("", "Text", ""); }, 0, "('Text', [])"},
      {[&] { return sm.CallHandler("", "Yes", ""); }, 1, "('Yes', [])"},
      // An unknown letter adds nothing and consumes nothing.
      {[&] { return sm.CallHandler("", "Typed", "ixi", 1, 2); }, 0, "('Typed', [1, 2])"},
      // An unregistered target drops the event.
      {[&] { return sm.CallHandler("nobody", "Lost", "i", 3); }, 0, "('Typed', [1, 2])"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.send(), c.result) << c.lastCall;
    EXPECT_EQ(EvalScript("t_dispatch.calls[-1]"), c.lastCall);
  }

  // Nesting: the inner event runs at depth 1 of the outer call, without deadlock.
  EXPECT_EQ(sm.CallHandler("", "Outer", ""), 0);
  EXPECT_EQ(EvalScript("t_dispatch.calls[-2:]"), "[('Outer', []), ('Inner', [1])]");
  EXPECT_EQ(sm.nesting(), 0);
}

TEST_F(ScriptHost, RegisteredObjectsReceiveTheirEventsAndTextRoundTrips) {
  RunScript(R"(
import engine
class Door:
    _class = "door"
    def __init__(self, name):
        self._OName = name
        self.seen = []
    def Handler(self, event, values):
        self.seen.append((event, values))
        return len(values)
door = Door("\u0414\u0432\u0435\u0440\u044c")   # "Door" in Cyrillic
engine.Register(door)
)");
  ScriptManager& sm = GetScriptManager();
  const std::string name = "\xC4\xE2\xE5\xF0\xFC";  // the same name in cp1251
  const std::string key = "\xCA\xEB\xFE\xF7\x98";   // cp1251 text with the undefined byte 0x98
  EXPECT_EQ(sm.CallHandler(name.c_str(), "Open", "s", key.c_str()), 1);
  EXPECT_EQ(EvalScript("door.seen == [('Open', ['\\u041a\\u043b\\u044e\\u0447\\udc98'])]"), "True");
  EXPECT_EQ(sm.NamesOfClass("door"), std::vector<std::string>{name});

  RunScript("engine.UnRegister(door)");
  EXPECT_EQ(sm.CallHandler(name.c_str(), "Open", ""), 0);
  EXPECT_TRUE(sm.NamesOfClass("door").empty());
  EXPECT_EQ(EvalScript("len(engine.RootDict())"), "0");
}

TEST_F(ScriptHost, RootDictRebuildsRegistryAndClassIndex) {
  RunScript(R"(
import engine
class Thing:
    def __init__(self, name, cls):
        self._OName = name
        self._class = cls
    def Handler(self, event, values):
        return 7
a, b, c = Thing("a", "crate"), Thing("b", "crate"), Thing("c", "lamp")
engine.Register(a)
engine.Register(a)   # twice: still one class entry
restored = engine.RootDict({"b": b, "c": c, 3: a})
)");
  ScriptManager& sm = GetScriptManager();
  EXPECT_EQ(sm.NamesOfClass("crate"), std::vector<std::string>{"b"});
  EXPECT_EQ(sm.NamesOfClass(""), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(sm.CallHandler("a", "Ping", ""), 0);  // no longer registered
  EXPECT_EQ(sm.CallHandler("c", "Ping", ""), 7);
  EXPECT_EQ(EvalScript("restored is engine.RootDict()"), "True");
}

TEST_F(ScriptHost, ProfilingWrapsOnlyTheOutermostEvent) {
  WriteScriptModule("t_prof", R"(
def Handler(event, values):
    if event == "Outer":
        send_nested("Inner")
    return 0
)");
  {
    ScriptLock lock;
    PyObject* fn = PyCFunction_New(&g_sendNested, nullptr);
    PyObject* module = PyImport_ImportModule("t_prof");
    PyObject_SetAttrString(module, "send_nested", fn);
    Py_DECREF(fn);
    Py_DECREF(module);
  }
  ScriptManager& sm = GetScriptManager();
  sm.LoadModule("t_prof");
  RunScript(R"(
import engine
class Prof:
    log = []
    def start(self): self.log.append("start")
    def stop(self): self.log.append("stop")
engine.SetProfObject(Prof())
)");
  sm.CallHandler("", "Outer", "");
  EXPECT_EQ(EvalScript("Prof.log"), "['start', 'stop']");
}

// ---- Timers ------------------------------------------------------------------------

struct TimerStep {
  float time;
  std::function<void(ScriptManager&)> before;  // requests queued before this update
  std::vector<std::string> fired;               // "object.timer" in firing order
};

struct TimerCase {
  const char* name;
  std::vector<TimerStep> steps;
  // Reaction of the handlers: called with "object.timer" as it fires.
  std::function<void(ScriptManager&, const std::string&)> onFire;
};

TEST_F(ScriptHost, TimerTable) {
  auto set = [](const char* o, const char* t, float period, float offset = 0) {
    return [=](ScriptManager& sm) { sm.SetTimer(o, t, period, offset); };
  };
  auto none = [](ScriptManager&) {};
  const std::vector<TimerCase> cases = {
      {"period: due 0.5 s after the update that applied it, then every period at most once per update",
       {{10.0f, set("o", "t", 0.5f), {}},
        {10.5f, none, {}},
        {10.51f, none, {"o.t"}},
        {11.0f, none, {}},
        {11.02f, none, {"o.t"}},
        {13.0f, none, {"o.t"}},
        {13.1f, none, {}}},
       nullptr},
      {"offset: period minus offset",
       {{10.0f, set("o", "t", 0.5f, 0.5f), {}}, {10.01f, none, {"o.t"}}, {10.2f, none, {}}},
       nullptr},
      {"a 12 s stall resynchronises; it fires one update later, once",
       {{10.0f, set("o", "t", 0.5f), {}}, {10.6f, none, {"o.t"}}, {22.7f, none, {}}, {22.8f, none, {"o.t"}}},
       nullptr},
      {"lateness order: the later timer first",
       {{10.0f, [](ScriptManager& sm) { sm.SetTimer("a", "slow", 0.5f, 0.0f); sm.SetTimer("b", "fast", 0.3f, 0.0f); },
         {}},
        {10.6f, none, {"b.fast", "a.slow"}}},
       nullptr},
      {"a kill queued by an earlier handler stops a due timer; a set re-arms it",
       {{10.0f, [](ScriptManager& sm) { sm.SetTimer("a", "first", 0.2f, 0.0f); sm.SetTimer("a", "second", 0.4f, 0.0f); },
         {}},
        {10.5f, none, {"a.first"}},
        {10.6f, none, {}},
        {11.01f, none, {"a.second"}}},
       [](ScriptManager& sm, const std::string& fired) {
         if (fired == "a.first") {
           sm.KillTimer("a", "second");
           sm.SetTimer("a", "second", 0.5f, 0.0f);  // re-armed from 10.5: due 11.0
           sm.KillTimer("a", "first");
         }
       }},
      {"kill and set queued together apply in order",
       {{10.0f, set("o", "t", 1.0f), {}},
        {10.5f, [](ScriptManager& sm) { sm.KillTimer("o", "t"); sm.SetTimer("o", "t", 0.2f, 0.0f); }, {}},
        {10.71f, none, {"o.t"}}},
       nullptr},
      {"killing every timer of an object with an empty name",
       {{10.0f, [](ScriptManager& sm) { sm.SetTimer("o", "x", 0.1f, 0.0f); sm.SetTimer("o", "y", 0.1f, 0.0f); }, {}},
        {10.05f, [](ScriptManager& sm) { sm.KillTimer("o", ""); }, {}},
        {10.5f, none, {}}},
       nullptr},
  };
  for (const TimerCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptManager& sm = GetScriptManager();
    sm.ResetState();
    RecordingScriptSink sink;
    std::vector<std::string> fired;
    sink.onEvent = [&](const RecordedEvent& e) {
      fired.push_back(e.target + "." + e.event);
      if (c.onFire) c.onFire(sm, e.target + "." + e.event);
    };
    for (const TimerStep& step : c.steps) {
      fired.clear();
      step.before(sm);
      sm.Update(step.time);
      EXPECT_EQ(fired, step.fired) << "at " << step.time;
    }
  }
  EXPECT_EQ(GetScriptManager().FindTimers("o"), nullptr);
}

// Built-in modules: the test program adds `engine` before any test, as the
// program does before its interpreter starts.
PyObject* NoModule() { return nullptr; }

TEST(ScriptBuiltins, AddedBeforeTheStartImportedAtIt) {
  EXPECT_FALSE(ScriptManager::AddBuiltinModule("", &NoModule));
  EXPECT_FALSE(ScriptManager::AddBuiltinModule("t_missing_init", nullptr));
  // The start imports every added module before any script runs.
  ASSERT_TRUE(GetScriptManager().RunString("import sys\nassert 'engine' in sys.modules\n"));
  // Once the interpreter runs, a module added now could never be imported;
  // a taken name keeps its init.
  EXPECT_FALSE(ScriptManager::AddBuiltinModule("t_late", &NoModule));
  EXPECT_FALSE(ScriptManager::AddBuiltinModule("engine", &NoModule));
}

TEST(ScriptTimers, TimerDelta) {
  struct Case {
    float period, due, time;
    float elapsed, dueAfter;
  } cases[] = {
      {1.0f, 12.0f, 11.25f, 0.25f, 12.0f},  // a quarter into the period
      {1.0f, 12.0f, 12.0f, 1.0f, 12.0f},    // exactly due
      {1.0f, 12.0f, 17.0f, 1.0f, 12.0f},    // late, not yet resynchronised
      {1.0f, 12.0f, 23.0f, 1.0f, 23.0f},    // more than 10 s late: resynchronised
  };
  for (const Case& c : cases) {
    ScriptTimer timer{c.period, c.due};
    EXPECT_FLOAT_EQ(TimerDelta(&timer, c.time), c.elapsed) << c.time;
    EXPECT_FLOAT_EQ(timer.due, c.dueAfter) << c.time;
  }
}

TEST_F(ScriptHost, DeferredCallsRunAtTheEndOfTheNextUpdate) {
  RunScript(R"(
import engine
order = []
def later(*args):
    order.append(args)
    if args == (1,):
        engine.CallFunc(later, (2,))
engine.CallFunc(later, (1,))
engine.CallFunc(later)
)");
  EXPECT_EQ(EvalScript("order"), "[]");
  GetScriptManager().Update(1.0f);
  EXPECT_EQ(EvalScript("order"), "[(1,), ()]");
  GetScriptManager().Update(2.0f);
  EXPECT_EQ(EvalScript("order"), "[(1,), (), (2,)]");
}

TEST_F(ScriptHost, PacketsPauseAndResume) {
  RunScript(R"(
import engine
log = []
def step(name, result):
    log.append(name)
    return result
engine.StartPacket("p", [(step, ("a", 1)), (step, ("b", None)), (step, ("c", 0))])
)");
  ScriptManager& sm = GetScriptManager();
  EXPECT_EQ(EvalScript("log"), "['a']");
  EXPECT_EQ(sm.PacketSize("p"), 3u);
  sm.RunPacket("p");
  EXPECT_EQ(EvalScript("log"), "['a', 'b', 'c']");
  EXPECT_EQ(sm.PacketSize("p"), 0u);
  RunScript("engine.StartPacket('q', [])");
  EXPECT_EQ(sm.PacketSize("q"), 0u);
  EXPECT_EQ(EvalScript("engine.StartPacket('r', [(step,)])"), "<error: TypeError: StartPacket() expects a list of (callable, argument tuple) pairs>");
}

// An entry that returns a true integer ends the packet; its other entries
// stay stored but the scripts cannot run them: the next packet of that name
// replaces them unrun. A true value that is no integer does not stop it.
TEST_F(ScriptHost, AStoppedPacketsRestIsReplacedUnrun) {
  RunScript(R"(
import engine
log = []
def step(name, result):
    log.append(name)
    return result
engine.StartPacket("p", [(step, ("a", True)), (step, ("b", 0))])
engine.StartPacket("p", [(step, ("c", 0))])
engine.StartPacket("q", [(step, ("d", "yes")), (step, ("e", 0))])
)");
  EXPECT_EQ(EvalScript("log"), "['a', 'c', 'd', 'e']");
  EXPECT_EQ(GetScriptManager().PacketSize("p"), 0u);
}

// ---- The script part of saved games -------------------------------------------------

// The registry is the scripts' own: the script piece of a saved game holds
// only timers, and reading one leaves the registered objects as they are.
TEST_F(ScriptHost, SavedPiecesLeaveTheRegistryAlone) {
  RunScript(R"(
import engine
class Thing:
    def __init__(self, name):
        self._OName = name
    def Handler(self, event, values):
        return 3
engine.Register(Thing("kept"))
)");
  ScriptManager& sm = GetScriptManager();
  BinaryWriter saved;
  sm.WriteState(&saved);
  EXPECT_EQ(saved.bytes(), std::vector<uint8_t>(8, 0));
  RunScript("engine.Register(Thing('later'))\nengine.UnRegister(Thing('kept'))");
  BinaryReader in(saved.bytes());
  ASSERT_TRUE(sm.ReadState(&in));
  EXPECT_EQ(sm.CallHandler("kept", "Ping", ""), 0);
  EXPECT_EQ(sm.CallHandler("later", "Ping", ""), 3);
  EXPECT_EQ(EvalScript("sorted(engine.RootDict())"), "['later']");
}

TEST_F(ScriptHost, SavedPieceRoundTripsAndDamagedPiecesChangeNothing) {
  ScriptManager& sm = GetScriptManager();
  BinaryWriter empty;
  sm.WriteState(&empty);
  EXPECT_EQ(empty.bytes(), std::vector<uint8_t>(8, 0));

  sm.SetTimer("hero", "walk", 0.5f, 0.0f);
  sm.SetTimer("hero", "blink", 2.0f, 0.0f);
  sm.SetTimer("", "clock", 1.0f, 0.0f);
  sm.Update(3.0f);
  sm.KillTimer("hero", "blink");  // pending at save time
  BinaryWriter saved;
  sm.WriteState(&saved);

  sm.ResetState();
  BinaryReader in(saved.bytes());
  ASSERT_TRUE(sm.ReadState(&in));
  EXPECT_EQ(in.pos(), saved.size());
  BinaryWriter again;
  sm.WriteState(&again);
  EXPECT_EQ(again.bytes(), saved.bytes());
  ASSERT_NE(sm.FindTimers("hero"), nullptr);
  EXPECT_FLOAT_EQ(sm.FindTimers("hero")->at("walk").due, 3.5f);
  sm.Update(3.1f);  // the loaded request is applied
  EXPECT_EQ(sm.FindTimers("hero")->count("blink"), 0u);

  auto withName = [](uint32_t length) {
    BinaryWriter w;
    w.WriteU32(1);
    w.WriteU32(length);
    w.WriteBytes(std::string(length, 'n').data(), length);
    w.WriteU32(0);
    w.WriteU32(0);
    return w.bytes();
  };
  std::vector<uint8_t> truncated(saved.bytes().begin(), saved.bytes().end() - 3);
  std::vector<uint8_t> hugeCount = {0xFF, 0xFF, 0xFF, 0x7F};
  std::vector<uint8_t> negativeCount = {0xFF, 0xFF, 0xFF, 0xFF};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ok;
  } cases[] = {{"truncated", truncated, false},   {"count beyond the data", hugeCount, false},
               {"negative count", negativeCount, false}, {"255-byte name", withName(255), true},
               {"256-byte name", withName(256), false},  {"nothing at all", {}, false}};
  // Names the reader would refuse are left out when writing, so the rest of
  // the piece still reads back.
  sm.ResetState();
  const std::string longName(256, 'x');
  sm.SetTimer("hero", "walk", 0.5f, 0.0f);
  sm.SetTimer("hero", longName, 0.5f, 0.0f);
  sm.SetTimer(longName, "walk", 0.5f, 0.0f);
  sm.Update(1.0f);
  sm.SetTimer("hero", longName, 1.0f, 0.0f);
  sm.SetTimer("hero", "run", 1.0f, 0.0f);
  BinaryWriter withLong;
  sm.WriteState(&withLong);
  sm.ResetState();
  BinaryReader longIn(withLong.bytes());
  ASSERT_TRUE(sm.ReadState(&longIn));
  EXPECT_EQ(longIn.pos(), withLong.size());
  ASSERT_NE(sm.FindTimers("hero"), nullptr);
  EXPECT_EQ(sm.FindTimers("hero")->size(), 1u);
  EXPECT_EQ(sm.FindTimers(longName), nullptr);
  sm.Update(1.1f);  // the one request that fits
  EXPECT_EQ(sm.FindTimers("hero")->size(), 2u);
  EXPECT_EQ(sm.FindTimers("hero")->count("run"), 1u);

  for (const Case& c : cases) {
    sm.ResetState();
    sm.SetTimer("keep", "me", 1.0f, 0.0f);
    sm.Update(1.0f);
    BinaryReader r(c.bytes);
    EXPECT_EQ(sm.ReadState(&r), c.ok) << c.name;
    EXPECT_EQ(sm.FindTimers("keep") != nullptr, !c.ok) << c.name;
  }
}

}  // namespace
}  // namespace vodra

namespace vodra {
namespace {

TEST(ScriptHostDeathTest, ScriptErrorsEndTheProcessWithExitCode1) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  WriteScriptModule("t_raises", "def Init():\n    1 / 0\n");
  WriteScriptModule("t_bad_arg", "import engine\ndef Handler(event, values):\n    engine.SetTimer(1, 'b', 3)\n");
  EXPECT_EXIT(GetScriptManager().LoadModule("t_raises"), testing::ExitedWithCode(1),
              "Python error:\n.*line 2, in Init.*\n<class 'ZeroDivisionError'>\ndivision by zero");
  EXPECT_EXIT(
      {
        GetScriptManager().LoadModule("t_bad_arg");
        GetScriptManager().CallHandler("", "Click", "");
      },
      testing::ExitedWithCode(1), "Python error:\n.*\n<class 'TypeError'>\nSetTimer\\(\\) argument 1: str expected");
  EXPECT_EXIT(GetScriptManager().LoadModule("t_missing_module"), testing::ExitedWithCode(1),
              "Python error:\n.*ModuleNotFoundError");
  // Errors raised by a timer handler or a deferred call end the game in the update.
  WriteScriptModule("t_timer_raises", "def Handler(event, values):\n    raise KeyError(event)\n");
  EXPECT_EXIT(
      {
        GetScriptManager().LoadModule("t_timer_raises");
        GetScriptManager().SetTimer("", "Tick", 0.1f, 0.0f);
        GetScriptManager().Update(1.0f);
        GetScriptManager().Update(1.2f);
      },
      testing::ExitedWithCode(1), "Python error:\n.*\n<class 'KeyError'>\n'Tick'");
  EXPECT_EXIT(
      {
        RunScript("import engine\nengine.CallFunc(lambda: [][1])");
        GetScriptManager().Update(1.0f);
      },
      testing::ExitedWithCode(1), "Python error:\n.*\n<class 'IndexError'>\nlist index out of range");
  // A registered object without a Handler, and a save without engine_util.
  EXPECT_EXIT(
      {
        RunScript("import engine\nclass Mute:\n    _OName = 'mute'\nengine.Register(Mute())");
        GetScriptManager().CallHandler("mute", "Open", "");
      },
      testing::ExitedWithCode(1), "Python error:\n.*\n<class 'AttributeError'>\n.*Handler");
  EXPECT_EXIT(GetScriptManager().SaveState(std::tmpfile(), "unsaved"), testing::ExitedWithCode(1),
              "Python error:\n.*\n<class 'RuntimeError'>\nengine.Save needs the module engine_util \\(engine_util.py "
              "in the game's folder\\) defining Save\\(path\\).*; this game has no engine_util.py");
}

}  // namespace
}  // namespace vodra

namespace vodra {
namespace {

using ScriptSaves = ScriptHost;

std::string ReadAll(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
  }
  return out;
}

TEST_F(ScriptSaves, ScriptsAppendAfterThePieceAndReadFromItsEnd) {
  WriteScriptModule("engine_util", R"(
calls = []
def Save(path):
    calls.append("Save")
    with open(path, "ab") as f:
        f.write(b"SCRIPTS")
def Load(path, offset):
    with open(path, "rb") as f:
        calls.append(("Load", f.read()[offset:]))
)");
  WriteScriptModule("t_saves", "def Init():\n    pass\n");
  ScriptManager& sm = GetScriptManager();
  sm.LoadModule("t_saves");
  RunScript("import engine_util");

  char pattern[] = "/tmp/vodra_save_test_XXXXXX";
  const int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string path = pattern;

  sm.SetTimer("hero", "walk", 0.5f, 0.0f);
  sm.Update(1.0f);
  FILE* file = std::fopen(path.c_str(), "wb");
  std::fputs("HEAD", file);  // the engine's own part
  sm.SaveState(file, path);
  BinaryWriter piece;
  sm.WriteState(&piece);
  const std::string expected = "HEAD" + std::string(piece.bytes().begin(), piece.bytes().end()) + "SCRIPTS";
  EXPECT_EQ(ReadAll(path), expected);

  // The scripts write before the file is completed; a file that cannot be
  // completed fails the save, and one the engine cannot write to is not
  // handed to the scripts.
  const std::string other = path + ".unfinished";
  file = std::fopen(other.c_str(), "wb");
  EXPECT_FALSE(sm.SaveState(file, other, [&](FILE* f) {
    std::fclose(f);
    EXPECT_EQ(ReadAll(other), std::string(piece.bytes().begin(), piece.bytes().end()) + "SCRIPTS");
    return false;
  }));
  file = std::fopen(other.c_str(), "rb");  // read-only: the script part cannot be written
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(sm.SaveState(file, other));
  std::remove(other.c_str());
  EXPECT_EQ(EvalScript("engine_util.calls"), "['Save', 'Save']");

  sm.ResetState();
  file = std::fopen(path.c_str(), "rb");
  std::fseek(file, 4, SEEK_SET);
  EXPECT_TRUE(sm.LoadState(file, path, 1.0f));
  ASSERT_NE(sm.FindTimers("hero"), nullptr);
  EXPECT_EQ(EvalScript("engine_util.calls[-1]"), "('Load', b'SCRIPTS')");

  // A damaged piece: nothing changes and the scripts are not asked to load.
  FILE* bad = std::fopen(path.c_str(), "wb");
  std::fwrite("HEAD\xFF\xFF\xFF\x7F", 1, 8, bad);
  std::fclose(bad);
  bad = std::fopen(path.c_str(), "rb");
  std::fseek(bad, 4, SEEK_SET);
  EXPECT_FALSE(sm.LoadState(bad, path, 7.0f));
  EXPECT_NE(sm.FindTimers("hero"), nullptr);
  EXPECT_EQ(sm.scriptTime(), 1.0f);
  EXPECT_EQ(EvalScript("len(engine_util.calls)"), "3");
  std::remove(path.c_str());
}

// A game loaded by a timer's handler brings its own clock: a timer set after
// the load, in the same update, is due by the loaded game's time, not by the
// time the update began with (which would make it wait the whole distance).
TEST_F(ScriptSaves, ALoadInsideTheUpdateMovesTheScriptTime) {
  WriteScriptModule("engine_util", "def Save(path):\n    pass\ndef Load(path, offset):\n    pass\n");
  WriteScriptModule("t_clock", "def Init():\n    pass\n");
  ScriptManager& sm = GetScriptManager();
  sm.LoadModule("t_clock");
  RunScript("import engine_util");
  char pattern[] = "/tmp/vodra_clock_test_XXXXXX";
  const int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string path = pattern;

  // Saved at 10 s with a clock due at 10.5 s.
  sm.SetTimer("", "clock", 0.5f, 0.0f);
  sm.Update(10.0f);
  ASSERT_TRUE(sm.SaveState(std::fopen(path.c_str(), "wb"), path));

  // At 15 s the clock's handler loads that game and sets a timer of 1 s.
  struct Loader : ScriptEventSink {
    std::string path;
    int32_t OnEvent(const std::string&, const std::string& event, const std::vector<ScriptArg>&) override {
      if (event != "clock") return 0;
      EXPECT_TRUE(GetScriptManager().LoadState(std::fopen(path.c_str(), "rb"), path, 10.0f));
      GetScriptManager().SetTimer("", "next", 1.0f, 0.0f);
      return 0;
    }
  } loader;
  loader.path = path;
  ScriptManager::SetTestSink(&loader);
  sm.Update(15.0f);
  ScriptManager::SetTestSink(nullptr);
  EXPECT_EQ(sm.scriptTime(), 10.0f);
  std::map<std::string, ScriptTimer>* timers = sm.FindTimers("");
  ASSERT_NE(timers, nullptr);
  ASSERT_EQ(timers->count("next"), 1u);
  EXPECT_EQ(timers->at("next").due, 11.0f);
  EXPECT_EQ(timers->at("clock").due, 10.5f);  // as saved
  std::remove(path.c_str());
}

// File names cross in code page 1251 both ways: a name the engine hands
// the scripts opens the file of those bytes, and a str a script opens is the
// file the engine finds under the same cp1251 bytes.
TEST_F(ScriptSaves, NamesAreTheSameFileForEngineAndScripts) {
  WriteScriptModule("engine_util", R"(
def Save(path):
    with open(path, "ab") as f:
        f.write(b"SCRIPTS")
def Load(path, offset):
    pass
)");
  WriteScriptModule("t_names", "def Init():\n    pass\n");
  ScriptManager& sm = GetScriptManager();
  sm.LoadModule("t_names");
  RunScript("import engine_util");

  char pattern[] = "/tmp/vodra_names_test_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = std::string(pattern) + "/";
  // "\u0441\u043e\u0445\u0440" (four Cyrillic letters) in cp1251, and a byte the
  // code page leaves undefined.
  const std::string cyrillic = "\xF1\xEE\xF5\xF0";
  for (const std::string& name : {cyrillic, std::string("x\x98y")}) {
    const std::string path = dir + name + ".sav";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("HEAD", file);
    EXPECT_TRUE(sm.SaveState(file, path)) << name;
    BinaryWriter piece;
    sm.WriteState(&piece);
    EXPECT_EQ(ReadAll(path), "HEAD" + std::string(piece.bytes().begin(), piece.bytes().end()) + "SCRIPTS") << name;
    std::remove(path.c_str());
  }
  RunScript("with open('" + dir + "\\u0442\\u0435\\u0441\\u0442.txt', 'w') as f:\n    f.write('mine')\n");
  EXPECT_EQ(ReadAll(dir + "\xF2\xE5\xF1\xF2.txt"), "mine");
  EXPECT_EQ(EvalScript("__import__('sys').getfilesystemencoding()"), "'cp1251'");
  std::remove((dir + "\xF2\xE5\xF1\xF2.txt").c_str());
  rmdir(pattern);
}

}  // namespace
}  // namespace vodra
