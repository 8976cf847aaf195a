// Turning a level's meshes into GPU meshes: 2,000 meshes of 500 faces each
// through D3DRenderer::CreateMesh (welding, subsets, vertex-cache face order,
// index buffers) and FinishLevelGeometry, beside a reference that uploads
// the same face corners unwelded, one vertex per corner. Also reports the
// vertex-cache misses per face of a mesh before and after the face order.
//
// Run with SDL_VIDEODRIVER=offscreen where there is no display.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/Config.h"
#include "model/MeshObject.h"
#include "render/D3DRenderer.h"

namespace vodra {
namespace {

constexpr int kMeshes = 2000;
constexpr uint32_t kColumns = 25, kRows = 10;  // 25 x 10 quads: 500 faces

// A grid of quads lifted into a wave, with smooth normals, one material;
// faces in shuffled order so that the face order has work to do.
std::unique_ptr<MeshObject> GridMesh(int seed) {
  auto m = std::make_unique<MeshObject>();
  m->StartBuild();
  m->flags = MeshObject::kFlagLit;
  const uint32_t vx = kColumns + 1, vy = kRows + 1;
  m->SetVertexCount(static_cast<int32_t>(vx * vy));
  m->SetNormalCount(static_cast<int32_t>(vx * vy));
  m->SetTexCoordCount(static_cast<int32_t>(vx * vy));
  for (uint32_t y = 0; y < vy; ++y) {
    for (uint32_t x = 0; x < vx; ++x) {
      const float h = std::sin(static_cast<float>(x + seed) * 0.3f) * std::cos(static_cast<float>(y) * 0.4f);
      m->AddVertex({static_cast<float>(x), static_cast<float>(y), h});
      m->AddNormal({0.1f * h, -0.1f * h, 1.0f});
      m->AddTexCoord(static_cast<float>(x) / kColumns, static_cast<float>(y) / kRows);
    }
  }
  std::vector<MeshFace> faces;
  for (uint32_t y = 0; y < kRows; ++y) {
    for (uint32_t x = 0; x < kColumns; ++x) {
      const uint32_t a = y * vx + x, b = a + 1, c = a + vx, d = c + 1;
      MeshFace f;
      f.Init(a, b, c);
      faces.push_back(f);
      f.Init(b, d, c);
      faces.push_back(f);
    }
  }
  for (MeshFace& f : faces) {
    for (int c = 0; c < 3; ++c) {
      f.n[c] = f.v[c];
      f.tex[c * 2] = f.tex[c * 2 + 1] = f.v[c];
    }
  }
  std::mt19937 rng(static_cast<uint32_t>(seed));
  std::shuffle(faces.begin(), faces.end(), rng);
  m->SetFaceCount(static_cast<int32_t>(faces.size()));
  for (const MeshFace& f : faces) m->AddFace(f);
  m->EndBuild(false);
  return m;
}

struct Level {
  std::unique_ptr<D3DRenderer> renderer;
  std::vector<std::unique_ptr<MeshObject>> meshes;
  bool Build() {
    ResetConfig();
    renderer = std::make_unique<D3DRenderer>();
    if (!renderer->Init(nullptr, false, 1024, 768, 32, true)) return false;
    for (int i = 0; i < kMeshes; ++i) meshes.push_back(GridMesh(i));
    return true;
  }
};

Level& GetLevel() {
  static Level level;
  static bool built = level.Build();
  if (!built) std::fprintf(stderr, "mesh_bench: no device\n");
  return level;
}

void BM_CreateLevelMeshes(benchmark::State& state) {
  Level& level = GetLevel();
  if (!level.renderer) {
    state.SkipWithError("no device");
    return;
  }
  for (auto _ : state) {
    for (auto& m : level.meshes) {
      m->SetRendererMesh(-1);
      benchmark::DoNotOptimize(level.renderer->CreateMesh(m.get()));
    }
    level.renderer->FinishLevelGeometry();
    state.PauseTiming();
    state.counters["vertices_per_mesh"] = static_cast<double>(level.renderer->LayoutVertices(1).size() / 32) / kMeshes;
    level.renderer->ReleaseScene(false);
    state.ResumeTiming();
  }
  state.counters["meshes_per_s"] = benchmark::Counter(kMeshes, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CreateLevelMeshes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: each mesh's corners copied unwelded into one list, an index
// buffer of 0, 1, 2, ... per mesh, and one vertex buffer for the level.
void BM_ReferenceUploadCorners(benchmark::State& state) {
  Level& level = GetLevel();
  if (!level.renderer) {
    state.SkipWithError("no device");
    return;
  }
  d3d::Device* device = level.renderer->GetDevice();
  for (auto _ : state) {
    std::vector<float> list;
    std::vector<std::shared_ptr<d3d::IndexBuffer>> indexBuffers;
    for (auto& m : level.meshes) {
      const int32_t faces = m->faces.Count();
      for (int32_t f = 0; f < faces; ++f) {
        for (int c = 0; c < 3; ++c) {
          const Vec3& p = m->vertices[static_cast<int32_t>(m->faces[f].v[c])];
          const Vec3& n = m->normals[static_cast<int32_t>(m->faces[f].n[c])];
          const TexCoord& t = m->texCoords[static_cast<int32_t>(m->faces[f].tex[c * 2])];
          list.insert(list.end(), {p.x, p.y, p.z, n.x, n.y, n.z, t.u, t.v});
        }
      }
      auto ib = device->CreateIndexBuffer(static_cast<uint32_t>(faces) * 6, d3d::kUsageWriteOnly, false,
                                          d3d::Pool::Managed);
      void* data = nullptr;
      if (ib && ib->Lock(0, 0, &data, 0) == d3d::Result::Ok) {
        uint16_t* out = static_cast<uint16_t*>(data);
        for (int32_t i = 0; i < faces * 3; ++i) out[i] = static_cast<uint16_t>(i);
        ib->Unlock();
      }
      indexBuffers.push_back(ib);
    }
    auto vb = device->CreateVertexBuffer(static_cast<uint32_t>(list.size() * 4), d3d::kUsageWriteOnly, 0x112,
                                         d3d::Pool::Default);
    void* data = nullptr;
    if (vb && vb->Lock(0, 0, &data, 0) == d3d::Result::Ok) {
      std::memcpy(data, list.data(), list.size() * 4);
      vb->Unlock();
    }
    benchmark::DoNotOptimize(vb);
  }
}
BENCHMARK(BM_ReferenceUploadCorners)->Unit(benchmark::kMillisecond)->UseRealTime();

// Vertex-cache misses per face of one shuffled grid mesh, with a 16-entry
// FIFO cache, before and after the face order.
void BM_FaceOrderOfOneMesh(benchmark::State& state) {
  auto mesh = GridMesh(1);
  std::vector<uint32_t> shuffled;
  for (int32_t f = 0; f < mesh->faces.Count(); ++f) {
    for (int c = 0; c < 3; ++c) shuffled.push_back(mesh->faces[f].v[c]);
  }
  const int32_t faces = mesh->faces.Count();
  std::vector<uint32_t> ordered;
  for (auto _ : state) {
    ordered = shuffled;
    OptimizeFaceOrder(ordered.data(), 0, faces);
    benchmark::DoNotOptimize(ordered.data());
  }
  state.counters["misses_per_face_before"] = AverageCacheMissRatio(shuffled.data(), faces, 16);
  state.counters["misses_per_face_after"] = AverageCacheMissRatio(ordered.data(), faces, 16);
}
BENCHMARK(BM_FaceOrderOfOneMesh)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vodra
