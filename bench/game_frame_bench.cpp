// The whole game frame: the application object with its real device, frame
// loop and script host runs a game on the reference scene of frame_bench
// (1,000 spheres of 200 faces, each its own frame and mesh, one 64 x 64
// texture, four point lights of range 3000, linear fog from 500 to 5000,
// 1024 x 768, llvmpipe). The game is a level file of those spheres and an
// init script (InitConfig, LoadLevel, FlushLoadLevel, SetCamera,
// SetCameraParams, SetFog) whose timer fires every frame. Two cameras, one
// game: the init script's near view (1,000 units back, 40 degrees, 444
// spheres in view) and all in view (3,000 units back, 72 degrees, nearly
// all 1,000).
//
// Beside it, in the same process and on the same renderer, scene and
// spheres, in alternating blocks so that the machine's other work weighs on
// each alike:
//   scene_pass: the renderer's frame alone, waited for (frame_bench's
//               BM_SpheresEffectPath on this scene);
//   floor:      the same spheres drawn by the device's built-in pipeline,
//               one draw each and nothing else (frame_bench's floor);
//   *_unflushed: all three again with the device handing its queued drawing to
//               the driver only at the read-back (SetDrawsPerFlush(0)).
//
// Counters: the median over blocks of each one's time per frame (ms), of
// the main thread's processor time per frame (thread_cpu_ms) and of the
// whole process's, the rasteriser's threads included (process_cpu_ms); the
// ratios game / scene_pass, scene_pass / floor and game / floor (the
// median of each block pair's ratio), the main thread's share of each one's
// frame (its processor time over the wall time), items queued per frame,
// the load average before and after, and the game frame's steps in ms per frame (the median over the
// game blocks of each step's wall time; "other" is the rest of the frame:
// message pump, timing, frame count). Medians, because on a loaded machine
// a block now and then waits for the rasteriser's threads far longer.
//
// Run with SDL_VIDEODRIVER=offscreen where there is no display; Release
// build for figures.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "ReferenceScene.h"
#include "app/Application.h"
#include "app/Entry.h"
#include "core/Config.h"
#include "core/FrameSteps.h"
#include "ercwriter/ErcWriter.h"
#include "model/MeshObject.h"
#include "render/D3DRenderer.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "commands/EngineModule.h"
#include "commands/SceneBackEnds.h"

namespace vodra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSegments = 10;  // 200 faces
constexpr int kWarmUpFrames = 60;
constexpr int kBlockFrames = 20;

constexpr const char* kInitScript = R"(import engine

ticks = 0


def Init():
    engine.InitConfig("", "", "1024x768x32", 1, 0, 1)
    engine.LoadLevel("spheres.erc")
    engine.FlushLoadLevel(1)
    engine.SetCamera((0.0, -1000.0, 0.0))
    engine.SetCameraParams({"FOV": 40.0})
    engine.SetFog(1, 500.0, 5000.0, (0.6, 0.6, 0.6))
    engine.SetTimer("", "Tick", 1)


def Handler(event, args):
    global ticks
    if event == "Tick":
        ticks += 1
    return 0
)";

// The reference sphere (frame_bench's) as a level's mesh node.
ercw::MeshNode Sphere(const std::string& name, int segments, float radius) {
  const bench::SphereShape shape = bench::MakeSphereShape(segments);
  ercw::MeshNode node;
  node.name = name;
  for (size_t i = 0; i < shape.directions.size(); ++i) {
    const Vec3& d = shape.directions[i];
    node.vertices.push_back({d.x * radius, d.y * radius, d.z * radius});
    node.normals.push_back({d.x, d.y, d.z});
    // The reader turns v over.
    node.texCoords.push_back({shape.texCoords[i].first, -shape.texCoords[i].second});
  }
  for (const auto& tri : shape.faces) {
    ercw::Face f;
    f.v = f.t1 = f.t2 = f.n = tri;
    node.faces.push_back(f);
  }
  return node;
}

// The game's folder: script, level, texture and the standard effects.
bool WriteGame(const fs::path& dir) {
  if (!bench::WriteReferenceData(dir)) return false;
  std::ofstream(dir / "init.py") << kInitScript;

  ercw::ErcWriter level;
  level.Textures({ercw::Texture{"tex64.dds", 0}});
  ercw::Material material;
  material.name = "spheres";
  material.textures[0] = 0;
  level.Materials({material});
  // frame_bench's places.
  const std::vector<Vec3> places = bench::SpherePlaces();
  std::vector<ercw::MeshNode> nodes;
  for (size_t i = 0; i < places.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "sphere%04zu", i);
    ercw::MeshNode node = Sphere(name, kSegments, 20.0f);
    node.id = static_cast<uint32_t>(i + 1);
    node.transform.position = {places[i].x, places[i].y, places[i].z};
    nodes.push_back(std::move(node));
  }
  level.Meshes(nodes);
  std::vector<ercw::Light> lights;
  const float xs[4] = {-1500.0f, -500.0f, 500.0f, 1500.0f};
  for (int i = 0; i < 4; ++i) {
    ercw::Light l;
    l.type = ercw::kLightSecondType;
    l.name = "light" + std::to_string(i);
    l.transform.position = {xs[i], 0.0f, 0.0f};
    l.colour = {0.4f, 0.4f, 0.4f};
    l.paramA = 3000.0f;
    lights.push_back(l);
  }
  level.Lights(lights);
  return level.Save((dir / "spheres.erc").string());
}

// The program's start up to its message loop, as WinMain does it (without
// the single-instance lock).
bool StartGame() {
  RegisterEngineModule();
  if (!MyRegisterClass() || !win::Initialize()) return false;
  InstallGameServices();
  return InitInstance(win::SW_SHOWNORMAL) && GetApplication() && GetRenderer();
}

// One pass of the message loop: a message when there is one, else a frame.
bool LoopOnce() {
  win::Window* window = GetMainWindow();
  win::Msg msg;
  if (!win::PeekMessage(&msg, window, false)) {
    Application* app = GetApplication();
    return app && app->Frame();
  }
  if (win::GetMessage(&msg, window) != 1) return false;
  win::TranslateMessage(&msg);
  win::DispatchMessage(&msg);
  return true;
}

using bench::LoadAverage;
using bench::Median;
using bench::ProcessCpuMs;
using bench::ThreadCpuMs;

// The game, started once for the process by the first benchmark that needs
// it; its folder goes when the program ends (the game itself is left as it
// is, like the engine leaves its interpreter).
struct GameProcess {
  fs::path dir, kept;
  bool tried = false, started = false;
  ~GameProcess() {
    std::error_code ec;
    if (!kept.empty()) fs::current_path(kept, ec);
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

// The game started, or an error text.
const char* EnsureGame() {
  static GameProcess game;
  if (game.tried) return game.started ? nullptr : "the game did not start";
  game.tried = true;
  std::error_code ec;
  game.kept = fs::current_path(ec);
  game.dir = fs::temp_directory_path() / ("vodra_game_frame_bench_" + std::to_string(::getpid()));
  if (!WriteGame(game.dir)) return "cannot write the game";
  fs::current_path(game.dir, ec);
  game.started = StartGame();
  return game.started ? nullptr : "the game did not start";
}

// The cameras: Arg 0 the init script's view (1,000 units back, a 40-degree
// field of view, about 444 spheres in view); Arg 1 all in view (3,000 units
// back, 72 degrees, nearly all 1,000), set the way SetCamera and
// SetCameraParams({"FOV": 72.0}) set them.
struct CameraView {
  float y, fov;
};
constexpr CameraView kCameras[] = {{-1000.0f, 40.0f}, {-3000.0f, 72.0f}};

void BM_GameFrameBesideScenePass(benchmark::State& state) {
  const double loadBefore = LoadAverage();
  if (const char* error = EnsureGame()) {
    state.SkipWithError(error);
    return;
  }
  const CameraView& view = kCameras[state.range(0)];
  if (!ApiSetCamera(Vec3{0.0f, view.y, 0.0f}) || !ApiSetCameraFov(view.fov)) {
    state.SkipWithError("no camera");
    return;
  }
  auto* renderer = static_cast<D3DRenderer*>(GetRenderer());
  d3d::Device* device = renderer->GetDevice();
  Scene* scene = Scene::Current();
  std::vector<uint32_t> pixel;

  // The floor's draws: every sphere's mesh with its world matrix.
  std::vector<std::pair<int32_t, Matrix4>> spheres;
  {
    std::vector<Frame*> frames;
    scene->GetRoot()->CollectChildren(&frames, true, true, false);
    for (Frame* f : frames) {
      MeshObject* mesh = f->GetModel() ? f->GetModel()->AsMesh() : nullptr;
      if (mesh && mesh->GetRendererMesh() >= 0) spheres.emplace_back(mesh->GetRendererMesh(), f->world);
    }
  }

  for (int i = 0; i < kWarmUpFrames; ++i) {
    if (!LoopOnce()) {
      state.SkipWithError("the game ended");
      return;
    }
  }
  device->ReadPixels(d3d::Rect{0, 0, 1, 1}, &pixel);

  FrameStepTimes steps;
  constexpr int kSteps = static_cast<int>(FrameStep::Count);
  std::vector<double> stepMs[kSteps], otherMs;
  std::vector<double> game, pass, floor, gameRatio, floorRatio, gameFloorRatio, gameCpu, passCpu, floorCpu;
  std::vector<double> gameUnflushed, passUnflushed, floorUnflushed;
  std::vector<double> gameProcessCpu, passProcessCpu, floorProcessCpu;
  // The floor's frames, each waited for.
  auto DrawFloor = [&]() {
    for (int i = 0; i < kBlockFrames; ++i) bench::DrawFloorFrame(renderer, spheres, &pixel);
  };
  int64_t items = 0, passFrames = 0;
  for (auto _ : state) {
    // The game, through its message loop.
    SetFrameStepTimes(&steps);
    const int64_t before = steps.frames;
    const FrameStepTimes stepsBefore = steps;
    double cpu = ThreadCpuMs(), processCpu = ProcessCpuMs();
    auto start = Clock::now();
    while (steps.frames - before < kBlockFrames) {
      if (!LoopOnce()) {
        SetFrameStepTimes(nullptr);
        state.SkipWithError("the game ended");
        return;
      }
    }
    device->ReadPixels(d3d::Rect{0, 0, 1, 1}, &pixel);
    const double g = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kBlockFrames;
    gameCpu.push_back((ThreadCpuMs() - cpu) / kBlockFrames);
    gameProcessCpu.push_back((ProcessCpuMs() - processCpu) / kBlockFrames);
    SetFrameStepTimes(nullptr);
    double blockSteps = 0.0;
    for (int i = 0; i < kSteps; ++i) {
      const double ms = (steps.seconds[i] - stepsBefore.seconds[i]) * 1000.0 / kBlockFrames;
      stepMs[i].push_back(ms);
      blockSteps += ms;
    }
    otherMs.push_back(g - blockSteps);

    // The renderer's frame alone, each waited for.
    cpu = ThreadCpuMs();
    processCpu = ProcessCpuMs();
    start = Clock::now();
    for (int i = 0; i < kBlockFrames; ++i) {
      renderer->RenderFrame(false);
      items += renderer->LastFrameItems();
      device->ReadPixels(d3d::Rect{0, 0, 1, 1}, &pixel);
    }
    const double p = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kBlockFrames;
    passCpu.push_back((ThreadCpuMs() - cpu) / kBlockFrames);
    passProcessCpu.push_back((ProcessCpuMs() - processCpu) / kBlockFrames);
    passFrames += kBlockFrames;

    // The floor.
    cpu = ThreadCpuMs();
    processCpu = ProcessCpuMs();
    start = Clock::now();
    DrawFloor();
    const double f = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kBlockFrames;
    floorCpu.push_back((ThreadCpuMs() - cpu) / kBlockFrames);
    floorProcessCpu.push_back((ProcessCpuMs() - processCpu) / kBlockFrames);

    // All three again with the drawing handed to the driver only at the
    // present or the read-back.
    device->SetDrawsPerFlush(0);
    {
      FrameStepTimes unflushedSteps;
      SetFrameStepTimes(&unflushedSteps);
      start = Clock::now();
      while (unflushedSteps.frames < kBlockFrames) {
        if (!LoopOnce()) break;
      }
      device->ReadPixels(d3d::Rect{0, 0, 1, 1}, &pixel);
      SetFrameStepTimes(nullptr);
      gameUnflushed.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kBlockFrames);
    }
    start = Clock::now();
    for (int i = 0; i < kBlockFrames; ++i) {
      renderer->RenderFrame(false);
      device->ReadPixels(d3d::Rect{0, 0, 1, 1}, &pixel);
    }
    passUnflushed.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kBlockFrames);
    start = Clock::now();
    DrawFloor();
    floorUnflushed.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kBlockFrames);
    device->SetDrawsPerFlush(d3d::kDefaultDrawsPerFlush);

    game.push_back(g);
    pass.push_back(p);
    floor.push_back(f);
    gameRatio.push_back(g / p);
    floorRatio.push_back(p / f);
    gameFloorRatio.push_back(g / f);
    state.SetIterationTime((g + p + f + gameUnflushed.back() + passUnflushed.back() + floorUnflushed.back()) *
                           kBlockFrames / 1000.0);
  }

  state.counters["game_ms"] = Median(game);
  state.counters["scene_pass_ms"] = Median(pass);
  state.counters["floor_ms"] = Median(floor);
  state.counters["game_thread_cpu_ms"] = Median(gameCpu);
  state.counters["scene_pass_thread_cpu_ms"] = Median(passCpu);
  state.counters["floor_thread_cpu_ms"] = Median(floorCpu);
  // The main thread's share of the frame: its processor time over the wall
  // time (near 1 when the frame waits on that one thread).
  state.counters["game_main_thread_share"] = Median(gameCpu) / Median(game);
  state.counters["scene_pass_main_thread_share"] = Median(passCpu) / Median(pass);
  state.counters["floor_main_thread_share"] = Median(floorCpu) / Median(floor);
  state.counters["game_process_cpu_ms"] = Median(gameProcessCpu);
  state.counters["scene_pass_process_cpu_ms"] = Median(passProcessCpu);
  state.counters["floor_process_cpu_ms"] = Median(floorProcessCpu);
  state.counters["game_unflushed_ms"] = Median(gameUnflushed);
  state.counters["scene_pass_unflushed_ms"] = Median(passUnflushed);
  state.counters["floor_unflushed_ms"] = Median(floorUnflushed);
  state.counters["game_to_scene_pass"] = Median(gameRatio);
  state.counters["scene_pass_to_floor"] = Median(floorRatio);
  state.counters["game_to_floor"] = Median(gameFloorRatio);
  state.counters["items"] = passFrames ? static_cast<double>(items) / static_cast<double>(passFrames) : 0.0;
  const char* names[] = {"scripts", "world", "input", "scene", "interface", "present", "sound"};
  for (int i = 0; i < kSteps; ++i) state.counters[std::string("step_") + names[i] + "_ms"] = Median(stepMs[i]);
  state.counters["step_other_ms"] = Median(otherMs);
  state.counters["load_before"] = loadBefore;
  state.counters["load_after"] = LoadAverage();
}
BENCHMARK(BM_GameFrameBesideScenePass)->ArgName("all_in_view")->Arg(0)->Arg(1)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vodra
