// Start-up to exit: the engine on a game whose Init calls InitConfig (the
// renderer, its device and fonts) and then ExitApplication, beside the floor
// any program pays for the same window: bench/floor/bare_gl_window, a bare
// SDL2 program that makes a window with an OpenGL 3.3 context, clears it and
// presents. They run as child processes, in turn, headless, from a temporary
// game folder with a runtime folder of their own.
//
// The engine lowers its main thread to the idle priority once its window
// exists; on a loaded machine that alone can triple its wall time. So the
// floor runs twice: once lowering its thread at the same point ("--idle",
// the like-for-like reference), once at normal priority.
//
// Counters: the median wall time of each from process start to exit (ms),
// ratio = engine / floor at the same priority (target: at most 1.5) and
// ratio_to_normal_priority_floor.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchStats.h"

extern char** environ;

namespace {

using vodra::bench::Median;

constexpr const char* kInitScript = R"(import engine


def Init():
    engine.InitConfig("Data\\", "Models\\")
    engine.ExitApplication()


def Handler(event, args):
    return 0
)";

struct Scratch {
  std::filesystem::path root;
  std::vector<std::string> env;
  Scratch() {
    char pattern[] = "/tmp/vodra_startup_bench_XXXXXX";
    root = mkdtemp(pattern) ? pattern : "/tmp";
    std::filesystem::create_directories(root / "game");
    std::filesystem::create_directories(root / "run");
    std::ofstream(root / "game" / "init.py") << kInitScript;
    for (char** e = environ; *e; ++e) {
      const std::string item = *e;
      if (item.rfind("XDG_RUNTIME_DIR=", 0) == 0 || item.rfind("SDL_VIDEODRIVER=", 0) == 0 ||
          item.rfind("ALSOFT_DRIVERS=", 0) == 0 || item.rfind("DISPLAY=", 0) == 0 ||
          item.rfind("WAYLAND_DISPLAY=", 0) == 0) {
        continue;
      }
      env.push_back(item);
    }
    env.push_back("XDG_RUNTIME_DIR=" + (root / "run").string());
    env.push_back("SDL_VIDEODRIVER=offscreen");
    env.push_back("ALSOFT_DRIVERS=null");
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

// Wall time of one run in milliseconds; negative when it failed.
double RunOnce(const char* program, const Scratch& scratch, const char* option = nullptr) {
  std::vector<char*> envp;
  for (const std::string& e : scratch.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program), const_cast<char*>(option), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, (scratch.root / "game").c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1.0;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1.0;
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

void BM_StartupToExitBesideBareWindow(benchmark::State& state) {
  Scratch scratch;
  // One unmeasured run of each loads the libraries into the page cache.
  if (RunOnce(VODRA_FLOOR_PROGRAM, scratch) < 0 || RunOnce(VODRA_ENGINE_PROGRAM, scratch) < 0) {
    state.SkipWithError("a program did not run to a clean exit");
    return;
  }
  std::vector<double> engine, floor, normalFloor;
  int turn = 0;
  for (auto _ : state) {
    // Rotate the order, so that none always follows another.
    double e = 0, f = 0, n = 0;
    for (int k = 0; k < 3; ++k) {
      switch ((turn + k) % 3) {
        case 0: e = RunOnce(VODRA_ENGINE_PROGRAM, scratch); break;
        case 1: f = RunOnce(VODRA_FLOOR_PROGRAM, scratch, "--idle"); break;
        default: n = RunOnce(VODRA_FLOOR_PROGRAM, scratch); break;
      }
    }
    ++turn;
    if (e < 0 || f < 0 || n < 0) {
      state.SkipWithError("a program did not run to a clean exit");
      return;
    }
    engine.push_back(e);
    floor.push_back(f);
    normalFloor.push_back(n);
    state.SetIterationTime(e / 1000.0);
  }
  const double engineMs = Median(engine), floorMs = Median(floor), normalMs = Median(normalFloor);
  state.counters["engine_ms"] = engineMs;
  state.counters["bare_window_ms"] = floorMs;
  state.counters["bare_window_normal_priority_ms"] = normalMs;
  state.counters["ratio"] = floorMs > 0 ? engineMs / floorMs : 0.0;
  state.counters["ratio_to_normal_priority_floor"] = normalMs > 0 ? engineMs / normalMs : 0.0;
}
BENCHMARK(BM_StartupToExitBesideBareWindow)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace
