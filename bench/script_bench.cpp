// Cost of the script boundary: one event from the engine into a script
// handler, and calls of engine commands from a script, each beside a
// built-in function of the interpreter measured in the same run.
#include <benchmark/benchmark.h>

#include <Python.h>

#include <chrono>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "commands/EngineModule.h"
#include "scripthost/ScriptManager.h"

namespace {

using vodra::bench::Median;

void SetUpScripts() {
  static bool done = false;
  if (done) return;
  done = true;
  vodra::RegisterEngineModule();
  vodra::GetScriptManager().RunString(R"(
import sys, types, engine
m = types.ModuleType("bench_init")
exec("def Handler(event, values):\n    return len(values)\n", m.__dict__)
sys.modules["bench_init"] = m
def calls(n):
    for _ in range(n):
        engine.GetTimerTime("hero", "walk")
)");
  vodra::GetScriptManager().LoadModule("bench_init");
}

void BM_EventIntoScripts(benchmark::State& state) {
  SetUpScripts();
  vodra::ScriptManager& sm = vodra::GetScriptManager();
  for (auto _ : state) benchmark::DoNotOptimize(sm.CallHandler("", "MouseMove", "ii", 10, 20));
}
BENCHMARK(BM_EventIntoScripts);

void BM_EngineCommandFromScripts(benchmark::State& state) {
  SetUpScripts();
  vodra::ScriptManager& sm = vodra::GetScriptManager();
  for (auto _ : state) sm.RunString("calls(1000)");
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_EngineCommandFromScripts);

// ---- A command beside a built-in --------------------------------------------
//
// Each iteration times a loop of kBatch calls of the command and a loop of
// kBatch calls of the reference, in alternating order, as a script would
// write them (a module global looked up, the call, the result dropped).
// Counters: the median nanoseconds per call of each over all batches and
// their ratio.

constexpr int kBatch = 2000;

struct Pair {
  const char* command;    // the statement timed
  const char* reference;  // the built-in beside it
};

// A compiled loop `for _ in range(n): <statement>` as a function of n.
PyObject* MakeLoop(const char* statement) {
  const std::string source = std::string("import engine\ndef loop(n):\n    for _ in range(n):\n        ") + statement +
                             "\n";
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyObject* r = PyRun_String(source.c_str(), Py_file_input, globals, globals);
  if (r == nullptr) {
    PyErr_Print();
    Py_DECREF(globals);
    return nullptr;
  }
  Py_DECREF(r);
  PyObject* loop = PyDict_GetItemString(globals, "loop");
  Py_XINCREF(loop);
  Py_DECREF(globals);
  return loop;
}

// Nanoseconds per call of one batch; negative when the loop raised.
double TimeBatch(PyObject* loop, PyObject* count) {
  const auto start = std::chrono::steady_clock::now();
  PyObject* r = PyObject_CallOneArg(loop, count);
  const auto end = std::chrono::steady_clock::now();
  if (r == nullptr) {
    PyErr_Print();
    return -1.0;
  }
  Py_DECREF(r);
  return std::chrono::duration<double, std::nano>(end - start).count() / kBatch;
}

void CommandBesideReference(benchmark::State& state, Pair pair) {
  SetUpScripts();
  vodra::ScriptLock lock;
  PyObject* command = MakeLoop(pair.command);
  PyObject* reference = MakeLoop(pair.reference);
  PyObject* count = PyLong_FromLong(kBatch);
  if (command == nullptr || reference == nullptr) {
    state.SkipWithError("the loops did not compile");
    return;
  }
  // Warm both up (caches, the interpreter's specialised instructions).
  TimeBatch(command, count);
  TimeBatch(reference, count);
  std::vector<double> commandNs, referenceNs;
  bool commandFirst = false;
  for (auto _ : state) {
    commandFirst = !commandFirst;
    const double a = commandFirst ? TimeBatch(command, count) : TimeBatch(reference, count);
    const double b = commandFirst ? TimeBatch(reference, count) : TimeBatch(command, count);
    if (a < 0 || b < 0) {
      state.SkipWithError("a call raised");
      break;
    }
    commandNs.push_back(commandFirst ? a : b);
    referenceNs.push_back(commandFirst ? b : a);
  }
  Py_DECREF(count);
  Py_DECREF(command);
  Py_DECREF(reference);
  const double c = Median(commandNs), r = Median(referenceNs);
  state.counters["command_ns"] = c;
  state.counters["reference_ns"] = r;
  state.counters["ratio"] = r > 0 ? c / r : 0.0;
  state.SetItemsProcessed(state.iterations() * kBatch * 2);
}

// Two short text arguments beside divmod(7, 2) (target: at most 3x).
BENCHMARK_CAPTURE(CommandBesideReference, GetTimerTime_two_texts_vs_divmod,
                  Pair{"engine.GetTimerTime('x', 'y')", "divmod(7, 2)"});
// One text argument and a default beside len("x").
BENCHMARK_CAPTURE(CommandBesideReference, GetFrameCount_one_text_vs_len, Pair{"engine.GetFrameCount('x')", "len('x')"});
// Cyrillic text (the table's upper half) beside divmod(7, 2).
BENCHMARK_CAPTURE(CommandBesideReference, GetTimerTime_cyrillic_vs_divmod,
                  Pair{"engine.GetTimerTime('\\u0433\\u0435\\u0440\\u043e\\u0439', '\\u0448\\u0430\\u0433')",
                       "divmod(7, 2)"});
// No arguments beside abs(1) (target: at most 2x).
BENCHMARK_CAPTURE(CommandBesideReference, GetScreenSize_no_arguments_vs_abs, Pair{"engine.GetScreenSize()", "abs(1)"});

}  // namespace
