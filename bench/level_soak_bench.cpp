// A long game's level changes: the demo level and a generated level loaded
// alternately 200 times in one process through the script commands
// (engine.LoadLevel, then engine.FlushLoadLevel with collision meshes), on a
// GameApplication with the null renderer. Reports the resident memory after
// the 10th and the 200th change and its growth between them (at most 5 %),
// and the time per change beside the time the level reader alone takes for
// the same two files (a fresh scene each), as a ratio.
//
// Data (written into a temporary directory): the demo level with its model,
// textures and 20 x 20 path grid; a generated level of 40 meshes of 2,000
// faces with a 128 x 128 path grid.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/Application.h"
#include "commands/EngineModule.h"
#include "core/Config.h"
#include "ercwriter/DemoLevel.h"
#include "model/ErcReader.h"
#include "model/ModelServices.h"
#include "nav/PathGrid.h"
#include "render/NullRenderer.h"
#include "scene/Scene.h"
#include "scripthost/ScriptManager.h"

namespace vodra {
namespace {

constexpr int kChanges = 200;
constexpr const char* kGeneratedLevel = "generated.erc";

long ResidentKb() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  long pages = 0, resident = 0;
  const int n = std::fscanf(f, "%ld %ld", &pages, &resident);
  std::fclose(f);
  return n == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

bool WriteGrid(const std::string& path, int32_t cells, float cellSize, float origin) {
  PathGrid grid;
  grid.Resize(cells, cells, cellSize, origin, origin, 0.0f);
  for (int32_t y = 0; y < cells; ++y)
    for (int32_t x = 0; x < cells; ++x) grid.Cell(x, y).layers = 1;
  grid.ComputeBlocked();
  return grid.SaveTo(path);
}

// The data directory with both levels, with a trailing '/'; empty on failure.
std::string WriteLevels() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vodra_soak_XXXXXX").string();
  if (!mkdtemp(pattern.data())) return {};
  const std::string dir = pattern + "/";
  const bool ok = ercw::WriteDemoLevel(dir) && WriteGrid(dir + "demo.map", 20, 100.0f, -1000.0f) &&
                  ercw::MakeLargeLevel(40, 2000).Save(dir + kGeneratedLevel) &&
                  WriteGrid(dir + "generated.map", 128, 40.0f, 0.0f);
  return ok ? dir : std::string();
}

bool ChangeLevel(const char* level) {
  return GetScriptManager().RunString(std::string("import engine\n") + "engine.LoadLevel('" + level +
                                      "', 0.0)\nengine.FlushLoadLevel(1)\n");
}

void BM_LevelChangeSoak(benchmark::State& state) {
  const std::string dir = WriteLevels();
  if (dir.empty()) {
    state.SkipWithError("could not write the levels");
    return;
  }
  RegisterEngineModule();
  ResetConfig();
  GetConfig().log = false;
  GetConfig().dataDir = dir;
  InstallModelServices();
  GameApplication app;
  SetApplication(&app);
  app.CreateRenderer(1);
  const char* levels[2] = {ercw::kDemoLevelFile, kGeneratedLevel};

  long after10 = 0, after200 = 0;
  size_t frames = 0;
  double changeSeconds = 0.0, referenceSeconds = 0.0;
  bool ok = true;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kChanges && ok; ++i) {
      // Each change must have put its own level in place.
      ok = ChangeLevel(levels[i % 2]) && app.GetScene() &&
           app.GetScene()->FindFrameByName(i % 2 ? "mesh0000" : "terrain") != nullptr;
      if (i + 1 == 10) after10 = ResidentKb();
    }
    changeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    after200 = ResidentKb();
    frames = app.GetScene() ? app.GetScene()->Frames().size() : 0;

    // The reference: the level reader alone, each file into a fresh scene.
    NullRenderer renderer;
    const auto refStart = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
      Scene scene;
      scene.MakeCurrent();
      scene.SetRenderer(&renderer);
      scene.Init();
      ErcReader reader(&scene);
      ok = reader.Load((dir + levels[i % 2]).c_str(), false, true) && ok;
    }
    referenceSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - refStart).count() / 20.0;
    if (Scene* scene = app.GetScene()) scene->MakeCurrent();
  }
  SetApplication(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (!ok) {
    state.SkipWithError("a level change failed");
    return;
  }
  const double perChange = changeSeconds / kChanges;
  state.counters["rss_after_10_MB"] = static_cast<double>(after10) / 1024.0;
  state.counters["rss_after_200_MB"] = static_cast<double>(after200) / 1024.0;
  state.counters["growth_pct"] = after10 > 0 ? 100.0 * static_cast<double>(after200 - after10) / after10 : 0.0;
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["ms_per_change"] = perChange * 1000.0;
  state.counters["ms_per_reader_load"] = referenceSeconds * 1000.0;
  state.counters["change_per_load"] = referenceSeconds > 0 ? perChange / referenceSeconds : 0.0;
}
BENCHMARK(BM_LevelChangeSoak)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vodra
