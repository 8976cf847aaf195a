// Ray queries on a large terrain: the scene's pick tree (the static
// geometry's ray query of sight tests and shots) beside the frame tree's own
// ray test, which tries every face, over the same segments in the same run.
// The terrain is 257 x 257 vertices 40 units apart (131,072 faces) with
// rolling hills; the segments are sight lines from a standing eye to points
// up to 3,000 units away and shots from above down to the ground. Reports
// microseconds per query of both, their ratio (tree / every face), the cost
// of making the tree, and the machine's load average over the last minute.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "BenchStats.h"
#include "model/MeshObject.h"
#include "scene/Frame.h"
#include "scene/Scene.h"

namespace vodra {
namespace {

constexpr int kSide = 257;
constexpr float kSpacing = 40.0f;
constexpr int kQueries = 400;

MeshObject* HillTerrain() {
  auto* mesh = new MeshObject();
  mesh->StartBuild();
  mesh->SetVertexCount(kSide * kSide);
  mesh->SetNormalCount(1);
  mesh->AddNormal(Vec3{0, 0, 1});
  mesh->SetTexCoordCount(1);
  mesh->AddTexCoord(0, 0);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const float h = 120.0f * std::sin(static_cast<float>(x) * 0.11f) * std::cos(static_cast<float>(y) * 0.07f);
      mesh->AddVertex(Vec3{kSpacing * static_cast<float>(x), kSpacing * static_cast<float>(y), h});
    }
  }
  mesh->SetFaceCount(2 * (kSide - 1) * (kSide - 1));
  for (int y = 0; y + 1 < kSide; ++y) {
    for (int x = 0; x + 1 < kSide; ++x) {
      const auto at = [](int i, int j) { return static_cast<uint32_t>(j * kSide + i); };
      MeshFace f;
      f.Init(at(x, y), at(x + 1, y), at(x + 1, y + 1));
      mesh->AddFace(f);
      f.Init(at(x, y), at(x + 1, y + 1), at(x, y + 1));
      mesh->AddFace(f);
    }
  }
  mesh->EndBuild(false);
  return mesh;
}

struct Segment {
  Vec3 a, b;
};

std::vector<Segment> Segments() {
  std::mt19937 random(5);
  const float size = kSpacing * (kSide - 1);
  auto at = [&](float lo, float hi) { return lo + (hi - lo) * static_cast<float>(random() % 100000) / 100000.0f; };
  std::vector<Segment> out;
  for (int i = 0; i < kQueries; ++i) {
    const Vec3 eye{at(500, size - 500), at(500, size - 500), 300.0f};
    if (i % 2) {
      const float angle = at(0, 6.2831853f), reach = at(500, 3000);
      out.push_back({eye, {eye.x + reach * std::cos(angle), eye.y + reach * std::sin(angle), at(-150, 250)}});
    } else {
      out.push_back({{eye.x, eye.y, 2000.0f}, {eye.x + at(-100, 100), eye.y + at(-100, 100), -1000.0f}});
    }
  }
  return out;
}

double MicrosecondsPerQuery(const std::vector<Segment>& segments, int rounds, bool (*query)(const Segment&)) {
  const auto start = std::chrono::steady_clock::now();
  int hits = 0;
  for (int r = 0; r < rounds; ++r) {
    for (const Segment& s : segments) hits += query(s) ? 1 : 0;
  }
  benchmark::DoNotOptimize(hits);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return seconds * 1e6 / (static_cast<double>(segments.size()) * rounds);
}

Scene* g_scene = nullptr;

bool TreeQuery(const Segment& s) {
  StaticPickHit hit;
  return g_scene->PickTreeQuery(s.a, s.b, nullptr, &hit);
}

bool EveryFaceQuery(const Segment& s) {
  FrameRayHit hit;
  return g_scene->GetRoot()->RayTest(s.a, s.b, &hit);
}

void BM_RayQueryOnLargeTerrain(benchmark::State& state) {
  Scene scene;
  scene.Init();
  g_scene = &scene;
  Frame* ground = new Frame(scene.GetRoot());
  ground->SetName("terrain");
  ground->SetModel(HillTerrain());
  scene.GetRoot()->ComputeWorldMatrix(nullptr, true);
  const std::vector<Segment> segments = Segments();

  double tree = 0.0, everyFace = 0.0, buildMs = 0.0;
  for (auto _ : state) {
    // The first query makes the tree; a moved ground makes it again.
    ground->SetPosition(0, 0, ground->GetPosition().z + 1.0f);
    scene.GetRoot()->UpdateWorldMatrix(nullptr, true);
    const auto start = std::chrono::steady_clock::now();
    scene.HasPickTree();
    buildMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    tree = MicrosecondsPerQuery(segments, 20, TreeQuery);
    everyFace = MicrosecondsPerQuery(segments, 1, EveryFaceQuery);
  }
  state.counters["tree_us"] = tree;
  state.counters["every_face_us"] = everyFace;
  state.counters["ratio"] = tree / everyFace;
  state.counters["build_ms"] = buildMs;
  state.counters["faces"] = static_cast<double>(2 * (kSide - 1) * (kSide - 1));
  state.counters["load_1min"] = bench::LoadAverage();
  g_scene = nullptr;
}
BENCHMARK(BM_RayQueryOnLargeTerrain)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vodra
