// Whole frames of the Direct3D renderer on the headless GL device
// (1024 x 768, llvmpipe), through the effect path of the scene pass:
//
// - the reference scene other engines can draw too: 1,000 spheres of radius
//   20 (10 or 16 segments: 200 or 512 faces), each its own frame and mesh,
//   at x, height in [-2000, 2000) and depth in [0, 4000) from the engine's
//   seeded generator, one 64 x 64 texture, four point lights of range 3000
//   at x = -1500, -500, 500, 1500 (height 0, 1000 ahead), linear fog from
//   500 to 5000, far plane 100,000, seen by two cameras: the near view
//   (1,000 units back, the camera's 40-degree field of view: 444 spheres in
//   view) and the all-in-view one (3,000 units back, 72 degrees set the way
//   SetCameraParams({"FOV": 72.0}) sets it: nearly all 1,000). Beside it, as the reference of the same run, the same
//   spheres drawn by the device's built-in pipeline with one draw each and
//   nothing else (the floor a frame cannot go below);
// - a generated level of 1,000 frames (grid meshes of 100 to 500 faces,
//   four lights, fog) read from an .erc file;
// - the reference spheres (10 segments) over a full-screen background
//   picture with its depth, beside the same frame without a picture in the
//   same run: a depth behind every sphere (the whole cost of the picture's
//   colour and depth, nothing hidden), and a depth whose left half is
//   painted nearer than every sphere (what a painted room does).
//
// Every timed frame is the same work: the renderer's frame (or the floor's
// draws) and a one-pixel read-back that waits for the frame, after a
// warm-up that compiles every program the frame needs. The effect path and
// its floor are also timed side by side in one run (BM_SpheresEffectPathToFloor):
// alternating blocks of frames, so that the machine's other work weighs on
// both alike, the ratio taken per block pair; game_frame_bench times the
// same scene pass and floor the same way beside the whole game frame.
//
// Counters: frames per second (wall clock: llvmpipe draws on threads of its
// own), items queued and draw calls per frame, the allocations of the queue
// and its sorts per frame (a counting operator new, outside the timed
// frames; it must stay 0), and the load average.
//
// Run with SDL_VIDEODRIVER=offscreen where there is no display; Release
// build for figures.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "ReferenceScene.h"
#include "commands/SceneBackEnds.h"
#include "core/Config.h"
#include "core/Random.h"
#include "platform/image/Image.h"
#include "rlawriter/RlaWriter.h"
#include "ercwriter/ErcWriter.h"
#include "ercwriter/TextureWriter.h"
#include "model/ErcReader.h"
#include "model/MeshObject.h"
#include "render/D3DRenderer.h"
#include "scene/Camera.h"
#include "scene/Frame.h"
#include "scene/Scene.h"

// ---------------------------------------------------------------------------
// Counting allocator

namespace {
std::atomic<uint64_t> g_allocations{0};

// The counting operators allocate with malloc; the release stays out of line
// so that the compiler does not pair an inlined free with an operator new.
// Every form that releases with free is replaced, the nothrow ones too
// (std::stable_sort's buffer): the sanitizer's own would not match.
void* Allocate(std::size_t n) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace vodra {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kWidth = 1024, kHeight = 768;
constexpr int kWarmUpFrames = 30;
constexpr int kBlockFrames = 20;
using Clock = std::chrono::steady_clock;

using bench::LoadAverage;
using bench::Median;
using bench::ProcessCpuMs;
using bench::ThreadCpuMs;

// The reference sphere of `segments` segments as a lit mesh of the given
// radius and material.
MeshObject* Sphere(int segments, float radius, int32_t material) {
  const bench::SphereShape shape = bench::MakeSphereShape(segments);
  auto* m = new MeshObject();
  m->StartBuild();
  m->flags = MeshObject::kFlagLit;
  const auto vertices = static_cast<int32_t>(shape.directions.size());
  m->SetVertexCount(vertices);
  m->SetNormalCount(vertices);
  m->SetTexCoordCount(vertices);
  for (int32_t i = 0; i < vertices; ++i) {
    const Vec3& d = shape.directions[static_cast<size_t>(i)];
    m->AddVertex({d.x * radius, d.y * radius, d.z * radius});
    m->AddNormal(d);
    m->AddTexCoord(shape.texCoords[static_cast<size_t>(i)].first, shape.texCoords[static_cast<size_t>(i)].second);
  }
  m->SetFaceCount(static_cast<int32_t>(shape.faces.size()));
  for (const auto& tri : shape.faces) {
    MeshFace f;
    f.Init(tri[0], tri[1], tri[2]);
    for (int k = 0; k < 3; ++k) {
      f.tex[k * 2] = f.tex[k * 2 + 1] = tri[k];
      f.n[k] = tri[k];
    }
    f.sortKey = material;
    m->AddFace(f);
  }
  m->EndBuild(false);
  return m;
}

// The renderer, a scene with the standard effects, the camera, fog and the
// reference scene's lights; data in a temporary directory.
struct FrameScene {
  fs::path dir;
  std::unique_ptr<D3DRenderer> renderer;
  std::unique_ptr<Scene> scene;
  int32_t material = -1;
  LightRec lights[4];

  bool Build() {
    dir = fs::temp_directory_path() / ("vodra_frame_bench_" + std::to_string(::getpid()));
    if (!bench::WriteReferenceData(dir)) return false;
    ResetConfig();
    Config& config = GetConfig();
    config.dataDir = dir.string() + "/";
    config.fog = true;
    renderer = std::make_unique<D3DRenderer>();
    if (!renderer->Init(nullptr, true, kWidth, kHeight, 32, true)) return false;
    renderer->fogStart = 500.0f;
    renderer->fogEnd = 5000.0f;
    renderer->fogColour[0] = renderer->fogColour[1] = renderer->fogColour[2] = 0.6f;
    renderer->SetFog(true);
    scene = std::make_unique<Scene>();
    scene->MakeCurrent();
    scene->SetRenderer(renderer.get());
    scene->Init();
    auto* camera = new Camera(0);  // looks along +y
    scene->AddCamera(camera, true);
    camera->SetWorldPosition({0.0f, -1000.0f, 0.0f});  // the near view
    RenderStateRecord rs;
    rs.textures[0] = scene->LoadTexture((config.dataDir + "Images\\tex64.dds").c_str(), false);
    rs.value = 1.0f;  // opaque, as a level's material without transparency (the texture has alpha)
    material = scene->AddRenderState(rs);
    const float xs[4] = {-1500.0f, -500.0f, 500.0f, 1500.0f};
    for (int i = 0; i < 4; ++i) {
      lights[i].type = 1;
      lights[i].position = {xs[i], 0.0f, 0.0f};  // 1000 ahead of the camera
      for (int c = 0; c < 3; ++c) lights[i].colour1[c] = 0.4f;
      lights[i].intensity = 1.0f;
      lights[i].outerRadius = 3000.0f;
    }
    return material >= 0;
  }

  // The all-in-view camera: 3,000 units back, a 72-degree field of view.
  bool ViewAll() {
    return ApiSetCamera(Vec3{0.0f, -3000.0f, 0.0f}) && ApiSetCameraFov(72.0f);
  }

  // A frame under the root drawing `mesh` at `p` with the four lights.
  void Place(MeshObject* mesh, const Vec3& p, const char* effect) {
    Frame* f = new Frame(scene->GetRoot());
    mesh->SetRendererMesh(renderer->CreateMesh(mesh));
    f->SetModel(mesh);
    f->matrices.Allocate(1);
    f->matrices.Add(Matrix4());
    f->SetPosition(p.x, p.y, p.z);
    for (int i = 0; i < 4; ++i) f->lights[i] = lights[i];
    renderer->FindOrLoadEffect(mesh->GetRendererMesh(), (GetConfig().dataDir + "Fx\\" + effect).c_str());
  }

  // The reference scene's spheres of `segments` segments, at the seeded
  // generator's places; each mesh with its world matrix.
  std::vector<std::pair<int32_t, Matrix4>> PlaceSpheres(int segments) {
    std::vector<std::pair<int32_t, Matrix4>> placed;
    for (const Vec3& p : bench::SpherePlaces()) {
      MeshObject* mesh = Sphere(segments, 20.0f, material);
      Place(mesh, p, "std_light.fx");
      Matrix4 world;
      world.m[12] = p.x, world.m[13] = p.y, world.m[14] = p.z;
      placed.emplace_back(mesh->GetRendererMesh(), world);
    }
    renderer->FinishLevelGeometry();
    renderer->RenderFrame(false);  // first uploads
    return placed;
  }

  // The scene before the renderer, then the data (also when a benchmark
  // stops early).
  ~FrameScene() {
    scene.reset();
    renderer.reset();
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }

  // One frame of the renderer, waited for.
  void PassFrame() {
    renderer->RenderFrame(false);
    renderer->GetDevice()->ReadPixels(d3d::Rect{0, 0, 1, 1}, &pixel);
  }

  // The floor's frame: the placed spheres, one built-in-pipeline draw each
  // with its world matrix, no effect, no queue; waited for.
  void FloorFrame(const std::vector<std::pair<int32_t, Matrix4>>& draws) {
    bench::DrawFloorFrame(renderer.get(), draws, &pixel);
  }

  // The queue and its two sorts on their own, outside the timed frames:
  // allocations per frame.
  double QueueAllocations() {
    constexpr int kFrames = 8;
    const uint64_t before = g_allocations.load();
    for (int i = 0; i < kFrames; ++i) {
      renderer->ClearQueue();
      scene->GetRoot()->RenderPass(-1, nullptr, nullptr);
      renderer->SortQueue(false);
      renderer->SortQueue(true);
      renderer->ClearQueue();
    }
    return static_cast<double>(g_allocations.load() - before) / kFrames;
  }

  // Frame by frame until the state's time is up, after the warm-up;
  // counters per frame.
  void Run(benchmark::State& state) {
    d3d::Device* device = renderer->GetDevice();
    for (int i = 0; i < kWarmUpFrames; ++i) PassFrame();
    const double loadBefore = LoadAverage();
    int64_t frames = 0, items = 0, draws = 0;
    for (auto _ : state) {
      device->ResetStats();
      PassFrame();
      draws += device->Stats().drawCalls;
      items += renderer->LastFrameItems();
      ++frames;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["items"] = static_cast<double>(items) / static_cast<double>(frames);
    state.counters["draws"] = static_cast<double>(draws) / static_cast<double>(frames);
    state.counters["queue_allocs"] = QueueAllocations();
    state.counters["load_before"] = loadBefore;
    state.counters["load_after"] = LoadAverage();
  }

  std::vector<uint32_t> pixel;
};

void BM_SpheresEffectPath(benchmark::State& state) {
  FrameScene s;
  if (!s.Build()) {
    state.SkipWithError("no device");
    return;
  }
  const int segments = static_cast<int>(state.range(0));
  if (state.range(1) != 0 && !s.ViewAll()) {
    state.SkipWithError("no camera");
    return;
  }
  s.PlaceSpheres(segments);
  s.Run(state);
  state.counters["faces"] = 2.0 * segments * segments;
}
// Sphere segments (10 or 16) and camera (0 the near view, 1 all in view).
void SphereArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"segments", "all_in_view"})->ArgsProduct({{10, 16}, {0, 1}});
}
BENCHMARK(BM_SpheresEffectPath)->Apply(SphereArgs)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The background picture's cost: Arg 0 the reference spheres alone; Arg 1
// the same frame over a 1024 x 768 picture whose depth lies behind every
// sphere; Arg 2 the left half of that picture nearer than every sphere;
// Arg 3 as Arg 2 with the near clip distance changed every frame, so that
// every frame draws the picture's depth anew (what the first frame after a
// new picture or a device reset does).
void BM_SpheresOverBackgroundPicture(benchmark::State& state) {
  FrameScene s;
  if (!s.Build()) {
    state.SkipWithError("no device");
    return;
  }
  s.PlaceSpheres(10);
  if (state.range(0) != 0) {
    fs::create_directories(s.dir / "Background");
    image::Image picture = image::MakeImage(image::ImageType::Texture2D, image::Format::X8R8G8B8, kWidth, kHeight, 1, 1);
    std::vector<uint32_t> texels(static_cast<size_t>(kWidth) * kHeight, 0xFF336699);
    std::vector<uint8_t> bytes;
    rlawriter::RlaImage rla;
    rla.width = kWidth;
    rla.height = kHeight;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        rla.depth.push_back(state.range(0) >= 2 && x < kWidth / 2 ? -500.0f : -50000.0f);
      }
    }
    if (!image::EncodeFromArgb(texels.data(), kWidth, kHeight, 1, image::Format::X8R8G8B8, &picture.At(0, 0)) ||
        !image::WriteDds(picture, &bytes) || !ercw::WriteBytesFile((s.dir / "Background/hall.dds").string(), bytes) ||
        !ercw::WriteBytesFile((s.dir / "Background/hall.rla").string(), rlawriter::WriteRla(rla)) ||
        !s.renderer->SetBackgroundPicture("hall.dds", 10.0f, 100000.0f)) {
      state.SkipWithError("no background picture");
      return;
    }
    s.renderer->RenderFrame(false);  // the depth drawn once
  }
  if (state.range(0) == 3) {
    std::vector<uint32_t> pixel;
    int64_t frames = 0;
    for (auto _ : state) {
      s.renderer->nearClip = (frames % 2) ? 10.0f : 11.0f;
      s.renderer->RenderFrame(false);
      s.renderer->GetDevice()->ReadPixels(d3d::Rect{0, 0, 1, 1}, &pixel);  // waits for the frame
      ++frames;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  } else {
    s.Run(state);
  }
  state.counters["picture"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_SpheresOverBackgroundPicture)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The floor: the same spheres, one built-in-pipeline draw each with its
// world matrix, no effect, no queue.
void BM_SpheresBuiltInPipelineFloor(benchmark::State& state) {
  FrameScene s;
  if (!s.Build()) {
    state.SkipWithError("no device");
    return;
  }
  if (state.range(1) != 0 && !s.ViewAll()) {
    state.SkipWithError("no camera");
    return;
  }
  const std::vector<std::pair<int32_t, Matrix4>> draws = s.PlaceSpheres(static_cast<int>(state.range(0)));
  for (int i = 0; i < kWarmUpFrames; ++i) s.FloorFrame(draws);
  const double loadBefore = LoadAverage();
  int64_t frames = 0;
  for (auto _ : state) {
    s.FloorFrame(draws);
    ++frames;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["load_before"] = loadBefore;
  state.counters["load_after"] = LoadAverage();
}
BENCHMARK(BM_SpheresBuiltInPipelineFloor)->Apply(SphereArgs)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The effect path beside its floor in one run: alternating blocks of frames
// on the same renderer and spheres; the medians of each one's time per frame
// and of the block pairs' ratios (effect path / floor), the load before and
// after. The iteration's time is the pair of blocks.
void BM_SpheresEffectPathToFloor(benchmark::State& state) {
  FrameScene s;
  if (!s.Build()) {
    state.SkipWithError("no device");
    return;
  }
  const int segments = static_cast<int>(state.range(0));
  if (state.range(1) != 0 && !s.ViewAll()) {
    state.SkipWithError("no camera");
    return;
  }
  const std::vector<std::pair<int32_t, Matrix4>> draws = s.PlaceSpheres(segments);
  for (int i = 0; i < kWarmUpFrames; ++i) {
    s.PassFrame();
    s.FloorFrame(draws);
  }
  const double loadBefore = LoadAverage();
  std::vector<double> path, floor, ratio, pathCpu, floorCpu, cpuRatio, pathThread, floorThread;
  for (auto _ : state) {
    double cpu = ProcessCpuMs(), thread = ThreadCpuMs();
    auto start = Clock::now();
    for (int i = 0; i < kBlockFrames; ++i) s.PassFrame();
    const double p = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kBlockFrames;
    const double pc = (ProcessCpuMs() - cpu) / kBlockFrames;
    pathThread.push_back((ThreadCpuMs() - thread) / kBlockFrames);
    cpu = ProcessCpuMs();
    thread = ThreadCpuMs();
    start = Clock::now();
    for (int i = 0; i < kBlockFrames; ++i) s.FloorFrame(draws);
    const double f = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kBlockFrames;
    const double fc = (ProcessCpuMs() - cpu) / kBlockFrames;
    floorThread.push_back((ThreadCpuMs() - thread) / kBlockFrames);
    pathCpu.push_back(pc);
    floorCpu.push_back(fc);
    cpuRatio.push_back(pc / fc);
    path.push_back(p);
    floor.push_back(f);
    ratio.push_back(p / f);
    state.SetIterationTime((p + f) * kBlockFrames / 1000.0);
  }
  state.counters["effect_path_ms"] = Median(path);
  state.counters["floor_ms"] = Median(floor);
  state.counters["effect_path_to_floor"] = Median(ratio);
  state.counters["effect_path_process_cpu_ms"] = Median(pathCpu);
  state.counters["floor_process_cpu_ms"] = Median(floorCpu);
  state.counters["effect_path_to_floor_process_cpu"] = Median(cpuRatio);
  state.counters["effect_path_thread_cpu_ms"] = Median(pathThread);
  state.counters["floor_thread_cpu_ms"] = Median(floorThread);
  // The main thread's share of the frame: its processor time over the wall
  // time (near 1 when the frame waits on that one thread).
  state.counters["effect_path_main_thread_share"] = Median(pathThread) / Median(path);
  state.counters["floor_main_thread_share"] = Median(floorThread) / Median(floor);
  state.counters["faces"] = 2.0 * segments * segments;
  state.counters["load_before"] = loadBefore;
  state.counters["load_after"] = LoadAverage();
}
BENCHMARK(BM_SpheresEffectPathToFloor)->Apply(SphereArgs)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

// A generated level of 1,000 frames read from its file: grid meshes of 100
// to 500 faces spread over 20 x 50 places ahead of the camera, lit by four
// lights, with fog.
void BM_GeneratedLevel(benchmark::State& state) {
  FrameScene s;
  if (!s.Build()) {
    state.SkipWithError("no device");
    return;
  }
  ercw::ErcWriter level;
  ercw::Texture texture{"tex64.dds", 0};
  level.Textures({texture});
  ercw::Material material;
  material.name = "bench";
  material.textures[0] = 0;
  level.Materials({material});
  std::vector<ercw::MeshNode> nodes;
  Random random(777);
  for (int i = 0; i < 1000; ++i) {
    const int faces = 100 + (random.Next() % 201) * 2;  // 100 to 500
    int cellsX = 5;
    const int cellsY = faces / 2 / cellsX;
    char name[32];
    std::snprintf(name, sizeof name, "mesh%04d", i);
    ercw::MeshNode node = ercw::MakeGrid(name, cellsX, cellsY, 8.0f, 0.0f, 0);
    ercw::FlipWinding(&node);
    node.id = static_cast<uint32_t>(i + 1);
    node.transform.position = {static_cast<float>(i % 20) * 200.0f - 2000.0f, static_cast<float>(i / 20) * 100.0f,
                               -300.0f};
    nodes.push_back(std::move(node));
  }
  level.Meshes(nodes);
  std::vector<ercw::Light> lights;
  for (int i = 0; i < 4; ++i) {
    ercw::Light l;
    l.type = ercw::kLightSecondType;
    l.name = "light" + std::to_string(i);
    l.transform.position = {-1500.0f + 1000.0f * static_cast<float>(i), 1000.0f, 500.0f};
    l.paramA = 3000.0f;  // range
    lights.push_back(l);
  }
  level.Lights(lights);
  if (!level.Save((s.dir / "level.erc").string())) {
    state.SkipWithError("cannot write the level");
    return;
  }
  bool loaded = false;
  {
    ErcReader reader(s.scene.get());  // gone before the scene
    loaded = reader.Load((GetConfig().dataDir + "level.erc").c_str(), false, false);
  }
  if (!loaded) {
    state.SkipWithError("cannot read the level");
    return;
  }
  s.scene->GetRoot()->RelightRecursive(true);
  s.renderer->FinishLevelGeometry();
  s.renderer->RenderFrame(false);
  s.Run(state);
}
BENCHMARK(BM_GeneratedLevel)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace
}  // namespace vodra
