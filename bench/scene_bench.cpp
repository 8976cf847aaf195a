// Frame-tree costs per frame of a level of 5,000 frames: the world update
// with relighting of moved frames, the culling and render passes, and the
// scene's saved piece.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "core/BinaryReader.h"
#include "render/NullRenderer.h"
#include "scene/Camera.h"
#include "scene/Frame.h"
#include "scene/Light.h"
#include "scene/Model.h"
#include "scene/Scene.h"

namespace vodra {
namespace {

// A model whose box spans -5 to 5 on each axis; GetTransformedBounds only widens *mn and *mx by
// its eight transformed corners, so callers must seed them, and it always reports bounds.
class BenchBox : public Model {
 public:
  int32_t GetRendererMesh() const override { return 0; }
  bool GetTransformedBounds(const Matrix4& m, Vec3* mn, Vec3* mx) const override {
    for (int i = 0; i < 8; ++i) {
      // Bits 0, 1 and 2 of i pick the x, y and z sign; i = 5 gives the corner (5, -5, 5).
      const Vec3 c{(i & 1) ? 5.0f : -5.0f, (i & 2) ? 5.0f : -5.0f, (i & 4) ? 5.0f : -5.0f};
      Vec3 p;
      Matrix4::TransformPoint(&p, &m, &c);
      *mn = Vec3{std::min(mn->x, p.x), std::min(mn->y, p.y), std::min(mn->z, p.z)};
      *mx = Vec3{std::max(mx->x, p.x), std::max(mx->y, p.y), std::max(mx->z, p.z)};
    }
    return true;
  }
};

struct Level {
  Level() {
    scene.SetRenderer(&renderer);
    scene.Init();
    Camera* camera = new Camera(0);
    scene.AddCamera(camera, true);
    for (int i = 0; i < 40; ++i) {
      LightRec l;
      // The first light has type 0 and the other 39 type 1, set 250 apart along x.
      l.type = i == 0 ? 0 : 1;
      l.position = Vec3{static_cast<float>(i * 250), 0, 100};
      l.outerRadius = 800;
      l.innerRadius = 200;
      l.colour1[0] = 1;
      scene.AddLight(l);
    }
    // 500 objects of 10 frames each (a body and nine parts).
    for (int o = 0; o < 500; ++o) {
      Frame* body = new Frame(scene.GetRoot());
      body->SetModel(new BenchBox());
      // Bodies lie on a grid of 25 columns, 400 apart; o = 27 sits at (800, 400, 0).
      body->SetPosition(static_cast<float>((o % 25) * 400), static_cast<float>((o / 25) * 400), 0);
      bodies.push_back(body);
      for (int p = 0; p < 9; ++p) {
        Frame* part = new Frame(body);
        part->SetModel(new BenchBox());
        part->SetPosition(static_cast<float>(p * 10), 0, 0);
      }
    }
    // World matrices and the frustum are built once before any timing, so each benchmark starts
    // from a placed level.
    scene.GetRoot()->UpdateWorldMatrix(nullptr, false);
    scene.BuildFrustum();
  }
  NullRenderer renderer;
  Scene scene;
  std::vector<Frame*> bodies;
};

void BM_WorldUpdateAfterMovingEveryObject(benchmark::State& state) {
  Level level;
  float x = 0;
  for (auto _ : state) {
    x += 1.0f;
    // Every body moves 1 along x per iteration and keeps its y, so every frame's world matrix
    // changes.
    for (Frame* body : level.bodies) body->SetPosition(x, body->GetPosition().y, 0);
    level.scene.GetRoot()->UpdateWorldMatrix(nullptr, true);
  }
  // 500 bodies of 10 frames each make 5,000 frames per iteration.
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_WorldUpdateAfterMovingEveryObject)->Unit(benchmark::kMillisecond);

void BM_CullAndRenderPass(benchmark::State& state) {
  Level level;
  for (auto _ : state) {
    level.scene.GetRoot()->Cull();
    level.scene.GetRoot()->RenderPass(-1, nullptr, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_CullAndRenderPass)->Unit(benchmark::kMicrosecond);

void BM_SaveAndLoadFrames(benchmark::State& state) {
  Level level;
  for (auto _ : state) {
    BinaryWriter out;
    level.scene.Save(out);
    BinaryReader in(out.bytes());
    // The load's result is kept live, so the save and load round trip cannot be dropped.
    benchmark::DoNotOptimize(level.scene.LoadFrames(in));
  }
}
BENCHMARK(BM_SaveAndLoadFrames)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vodra
