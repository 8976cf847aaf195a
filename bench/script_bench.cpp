// Cost of the script boundary: one event from the engine into a script
// handler, and one call of an engine command from a script.
#include <benchmark/benchmark.h>

#include "script/host/ScriptManager.h"

namespace {

void SetUpScripts() {
  static bool done = false;
  if (done) return;
  done = true;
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

}  // namespace
