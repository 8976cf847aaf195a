// 500 box bodies in a 25 x 20 layout over a path-grid floor, released in
// five waves of 100, one a second, and stepped for 10 simulated seconds at
// 60 frames a second (the static-box pool under every awake body, contacts,
// resting). Waves keep the awake bodies within what the pool of 200 static
// boxes can hold up. Reported: simulated seconds per wall-clock second, and
// the share of bodies at rest at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "core/Config.h"
#include "model/MeshObject.h"
#include "model/ModelServices.h"
#include "nav/PathGrid.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "scene/World.h"

namespace vodra {
namespace {

void BM_Physics500BodiesTenSeconds(benchmark::State& state) {
  InstallPhysicsServices();
  for (auto _ : state) {
    state.PauseTiming();
    GetPhysicsWorld()->Reset();
    auto world = std::make_unique<World>();
    std::vector<PhysicsObject*> bodies;
    world->GetScene()->Init();
    PathGrid* grid = world->GetPathGrid();
    grid->Resize(200, 160, 10.0f, 0.0f, 0.0f, 170.0f);
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 200; ++x) {
        grid->Cell(x, y).layers = 1;
        grid->Cell(x, y).height[0] = 0.0f;
      }
    for (int i = 0; i < 500; ++i) {
      Frame* f = new Frame(world->GetScene()->GetRoot());
      f->SetName("crate");
      f->SetModel(MakeBoxMesh({-10, -10, -10}, {10, 10, 10}));
      f->SetPosition(40.0f + 75.0f * (i % 25), 40.0f + 75.0f * (i / 25), 50.0f + 7.0f * (i % 7));
      f->ComputeWorldMatrix(nullptr, true);
      auto* o = new PhysicsObject(10.0f);
      GetPhysicsWorld()->Activate(f, o);
      GetPhysicsWorld()->SetDActive(o, false, true);
      world->AddObject(o);
      bodies.push_back(o);
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < 600; ++frame) {
      if (frame % 60 == 0 && frame / 60 < 5) {
        for (int i = 0; i < 100; ++i) GetPhysicsWorld()->SetDActive(bodies[(frame / 60) * 100 + i], true, true);
      }
      GetPhysicsWorld()->Step(1.0f / 60.0f, grid);
      for (int32_t k = 0; k < world->Count(); ++k)
        if (AttachableObject* o = world->ObjectAt(k)) o->Update(frame / 60.0f);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["simulated_per_wall"] = 10.0 / wall;
    state.counters["resting_share"] = 1.0 - static_cast<double>(GetPhysicsWorld()->AwakeCount()) / 500.0;
    state.PauseTiming();
    world.reset();
    state.ResumeTiming();
  }
  ResetPhysicsWorld();
}
BENCHMARK(BM_Physics500BodiesTenSeconds)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vodra
