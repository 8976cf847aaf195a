#include <gtest/gtest.h>
#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "core/BinaryReader.h"
#include "core/Config.h"
#include "model/MeshObject.h"
#include "model/ModelServices.h"
#include "nav/PathGrid.h"
#include "physics/CollisionMesh.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "scene/World.h"
#include "support/RecordingScriptSink.h"
#include "support/TestMeshes.h"

namespace vodra {
namespace {

Matrix4 At(float x, float y, float z, float degreesZ = 0.0f) {
  Matrix4 m;
  Matrix4::RotationZ(&m, degreesZ * 3.14159265f / 180.0f);
  m(3, 0) = x;
  m(3, 1) = y;
  m(3, 2) = z;
  return m;
}

// A cube of half size 10 about the origin, owned by the test.
std::unique_ptr<MeshObject> Cube() { return std::unique_ptr<MeshObject>(MakeBoxMesh({-10, -10, -10}, {10, 10, 10})); }

// ---------------------------------------------------------------------------
// collision meshes

TEST(CollisionMeshTest, SegmentsThroughACube) {
  auto cube = Cube();
  CollisionMesh* mesh = GetCollisionMeshRegistry().GetMesh(cube.get());
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(GetCollisionMeshRegistry().GetMesh(cube.get()), mesh);  // built once

  float fractions[8];
  uint32_t count = 8;
  ASSERT_TRUE(RayQueryMesh(mesh, Matrix4(), {-20, 3, 1}, {20, 3, 1}, &count, fractions));
  ASSERT_EQ(count, 2u);
  std::vector<float> got(fractions, fractions + 2);
  std::sort(got.begin(), got.end());
  EXPECT_NEAR(got[0], 0.25f, 1e-4f);
  EXPECT_NEAR(got[1], 0.75f, 1e-4f);

  count = 1;  // room for one: one written
  EXPECT_TRUE(RayQueryMesh(mesh, Matrix4(), {-20, 3, 1}, {20, 3, 1}, &count, fractions));
  EXPECT_EQ(count, 1u);

  count = 8;  // a miss, and a segment without length
  EXPECT_FALSE(RayQueryMesh(mesh, Matrix4(), {-20, 30, 0}, {20, 30, 0}, &count, fractions));
  EXPECT_EQ(count, 0u);
  count = 8;
  EXPECT_FALSE(RayQueryMesh(mesh, Matrix4(), {-20, 0, 0}, {-20, 0, 0}, &count, fractions));
  EXPECT_EQ(count, 0u);

  // The mesh placed and scaled by its world matrix: twice as large, moved by 100.
  Matrix4 scaled;
  const Vec3 two{2, 2, 2};
  Matrix4::Scaling(&scaled, &two);
  scaled(3, 0) = 100.0f;
  count = 8;
  ASSERT_TRUE(RayQueryMesh(mesh, scaled, {60, 3, 1}, {140, 3, 1}, &count, fractions));
  ASSERT_EQ(count, 2u);
  got.assign(fractions, fractions + 2);
  std::sort(got.begin(), got.end());
  EXPECT_NEAR(got[0], 0.25f, 1e-4f);
  EXPECT_NEAR(got[1], 0.75f, 1e-4f);
}

TEST(CollisionMeshTest, OverlapsUnderRotation) {
  auto cubeA = Cube();
  auto cubeB = Cube();
  CollisionMesh* a = GetCollisionMeshRegistry().GetMesh(cubeA.get());
  CollisionMesh* b = GetCollisionMeshRegistry().GetMesh(cubeB.get());
  struct Case {
    float x, degrees;
    bool meshes;  // cube B at x, turned about z
    bool box;     // a box of half size 1 at x, turned about z
  };
  // Turned by 45 degrees a corner reaches 14.14 (cube) or 1.414 (box) from the centre.
  const Case cases[] = {
      {25.0f, 0.0f, false, false}, {25.0f, 45.0f, false, false}, {23.0f, 0.0f, false, false},
      {23.0f, 45.0f, true, false}, {11.5f, 45.0f, true, false},  {11.2f, 0.0f, true, false},
      {10.5f, 0.0f, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << " turned " << c.degrees);
    EXPECT_EQ(OverlapMeshes(a, Matrix4(), b, At(c.x, 0, 0, c.degrees)), c.meshes);
  }
  const Case boxes[] = {
      {11.5f, 0.0f, false, false}, {11.5f, 45.0f, false, false}, {11.2f, 45.0f, false, true},
      {11.2f, 0.0f, false, false}, {10.5f, 0.0f, false, true},
  };
  for (const Case& c : boxes) {
    SCOPED_TRACE(testing::Message() << "box at x " << c.x << " turned " << c.degrees);
    EXPECT_EQ(OverlapBoxMesh(a, Matrix4(), {0, 0, 0}, {1, 1, 1}, At(c.x, 0, 0, c.degrees)), c.box);
  }
  // A box beyond the numbers (an object moved to infinity) touches nothing,
  // where ODE would end the process on its lengths.
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(OverlapBoxMesh(a, Matrix4(), {0, 0, 0}, {nan, 1, 1}, At(0, 0, 0)));
  EXPECT_FALSE(OverlapBoxMesh(a, Matrix4(), {0, 0, 0}, {inf, 1, 1}, At(0, 0, 0)));
  EXPECT_FALSE(OverlapBoxMesh(a, Matrix4(), {0, 0, 0}, {1, 1, 1}, At(inf, 0, 0)));
  Matrix4 stretched = At(0, 0, 0);
  stretched.m[0] = inf;  // a scale of infinity times 0 in the lengths
  EXPECT_FALSE(OverlapBoxMesh(a, Matrix4(), {0, 0, 0}, {1, 1, 1}, stretched));
  // One mesh against itself in two places.
  EXPECT_TRUE(OverlapMeshes(a, Matrix4(), a, At(15, 0, 0)));
  EXPECT_FALSE(OverlapMeshes(a, Matrix4(), a, At(25, 0, 0)));
}

TEST(CollisionMeshTest, ARegistryEntryGoesWithItsMesh) {
  CollisionMeshRegistry& registry = GetCollisionMeshRegistry();
  const size_t before = registry.Size();
  {
    auto cube = Cube();
    ASSERT_NE(cube->AcquireCollisionMesh(), nullptr);
    EXPECT_EQ(registry.Size(), before + 1);
  }
  EXPECT_EQ(registry.Size(), before);
}

TEST(CollisionMeshTest, TerrainEditsRebuildTheCollisionMesh) {
  // Picking and physics must see the edited ground, not the old surface.
  GetCollisionMeshRegistry();  // installs itself as the meshes' source
  std::unique_ptr<MeshObject> ground(MakeTerrainMesh(11, 10.0f, false));
  auto surfaceAt = [&](float x, float y) {
    float fractions[4];
    uint32_t count = 4;
    CollisionMesh* mesh = ground->AcquireCollisionMesh();
    if (!mesh || !RayQueryMesh(mesh, Matrix4(), {x, y, 100}, {x, y, -100}, &count, fractions)) return -1000.0f;
    return 100.0f - 200.0f * *std::min_element(fractions, fractions + count);
  };
  EXPECT_NEAR(surfaceAt(50, 50), 0.0f, 1e-3f);
  ASSERT_GT(ground->ApplyTerrainBrush(Matrix4(), {50, 50, 0}, 40.0f, 10.0f, true, nullptr), 0);
  EXPECT_NEAR(surfaceAt(50, 50), 10.0f, 1e-3f);
  ASSERT_GT(ground->ApplyTerrainBrush(Matrix4(), {50, 50, 0}, 40.0f, 25.0f, false, nullptr), 0);
  EXPECT_NEAR(surfaceAt(50, 50), -15.0f, 1e-3f);
}

// ---------------------------------------------------------------------------
// the physics world

class PhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetWorldClasses() = WorldClasses{};
    ResetConfig();
    InstallPhysicsServices();
    GetPhysicsWorld()->Reset();
    world_ = std::make_unique<World>();
    world_->GetScene()->Init();
  }
  void TearDown() override {
    world_.reset();
    ResetPhysicsWorld();
    GetWorldClasses() = WorldClasses{};
  }

  // A floor of cells at height 0 over (0..200, 0..200).
  PathGrid* Floor() {
    PathGrid* grid = world_->GetPathGrid();
    grid->Resize(20, 20, 10.0f, 0.0f, 0.0f, 170.0f);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) {
        grid->Cell(x, y).layers = 1;
        grid->Cell(x, y).height[0] = 0.0f;
      }
    return grid;
  }

  // A frame with a cube of half size `half` at (x, y, z).
  Frame* CubeFrame(const char* name, float x, float y, float z, float half = 10.0f) {
    Frame* f = new Frame(world_->GetScene()->GetRoot());
    f->SetName(name);
    f->SetModel(MakeBoxMesh({-half, -half, -half}, {half, half, half}));
    f->SetPosition(x, y, z);
    f->ComputeWorldMatrix(nullptr, true);
    return f;
  }

  PhysicsObject* Body(PhysicsObject* o, Frame* frame) {
    GetPhysicsWorld()->Activate(frame, o);
    GetPhysicsWorld()->SetDActive(o, true, true);
    world_->AddObject(o);
    return o;
  }

  // Steps the physics world and updates the objects, `seconds` at 60 frames a second.
  void Run(float seconds, PathGrid* grid) {
    const int frames = static_cast<int>(std::lround(seconds * 60.0f));
    for (int i = 0; i < frames; ++i) {
      GetPhysicsWorld()->Step(1.0f / 60.0f, grid);
      for (int32_t k = 0; k < world_->Count(); ++k)
        if (AttachableObject* o = world_->ObjectAt(k)) o->Update(i / 60.0f);
    }
  }

  std::unique_ptr<World> world_;
};

TEST_F(PhysicsTest, StepsAreWholeAndTheOvershootIsCarried) {
  PhysicsWorld* physics = GetPhysicsWorld();
  struct Case {
    float carry, dt;
    int steps;
    float carryAfter;
  };
  const Case cases[] = {
      {0.0f, 0.00005f, 0, 0.0f},  // too short: nothing, the carry kept
      {0.003f, 0.012f, 2, 0.001f},
      {0.0f, 0.005f, 1, 0.0f},
      {0.0f, 0.0051f, 2, 0.0049f},
      {0.0f, 0.1f, 20, 0.0f},
      // A time scale in the millions: the steps stop at the limit (float
      // time would otherwise stop growing and never reach dt).
      {0.0f, 1e30f, PhysicsWorld::kMaxSteps, 0.0f},
      {0.002f, std::numeric_limits<float>::infinity(), PhysicsWorld::kMaxSteps, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "carry " << c.carry << " dt " << c.dt);
    physics->SetTimeCarry(c.carry);
    physics->Step(c.dt, nullptr);
    EXPECT_EQ(physics->LastStepCount(), c.steps);
    EXPECT_NEAR(physics->TimeCarry(), c.carryAfter, 1e-5f);
  }
}

// "XBody" picks the shape (any case), "XDensity" the density; the mass
// follows the model's 20-unit box. A hit pushes the body along its
// direction and wakes it.
TEST_F(PhysicsTest, PropertiesShapeTheBodyAndAHitPushesIt) {
  struct Case {
    const char* properties;
    int geomClass;
    double mass;
  };
  const double box = 20.0 * 20.0 * 20.0, sphere = 4.0 / 3.0 * 3.14159265358979 * 1000.0;
  const Case cases[] = {
      {"", dBoxClass, box},
      {"XDensity=2.5\r\n", dBoxClass, 2.5 * box},
      {"XBody=Sphere\r\nXDensity=0.5\r\n", dSphereClass, 0.5 * sphere},
      {"XBody=CYLINDER\r\n", dCylinderClass, box},
      {"XDensity=-3\r\n", dBoxClass, box},  // not a density: 1 stands
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.properties);
    ++n;
    Frame* f = CubeFrame(("body" + std::to_string(n)).c_str(), 1000.0f * static_cast<float>(n), 0, 500);
    f->ApplyDrawSettings(c.properties, std::strlen(c.properties));
    PhysicsObject* o = Body(new PhysicsObject(1.0f), f);
    ASSERT_NE(o->Geom(), nullptr);
    EXPECT_EQ(dGeomGetClass(o->Geom()), c.geomClass);
    dMass mass;
    dBodyGetMass(o->Body(), &mass);
    EXPECT_NEAR(mass.mass, c.mass, c.mass * 1e-4);
  }

  // A resting body hit along +x moves along +x and is awake again.
  Frame* crate = CubeFrame("hit", -2000, 0, 500);
  PhysicsObject* o = Body(new PhysicsObject(1.0f), crate);
  GetPhysicsWorld()->SetDActive(o, false, true);
  ASSERT_FALSE(GetPhysicsWorld()->IsAwake(o));
  const HitInfo hit{{-2000, 0, 500}, {1, 0, 0}};
  o->AddHit(1.0f, &hit);
  EXPECT_TRUE(GetPhysicsWorld()->IsAwake(o));
  GetPhysicsWorld()->Step(PhysicsWorld::kStep, nullptr);
  const Vec3 v = o->LinearVelocity();
  EXPECT_GT(v.x, 1000.0f);
  EXPECT_NEAR(v.y, 0.0f, 1e-3f);
}

TEST_F(PhysicsTest, ABoxComesToRestOnTheGridAndWakesWhenHit) {
  PathGrid* grid = Floor();
  Frame* crate = CubeFrame("crate", 100, 100, 60);
  PhysicsObject* a = Body(new PhysicsObject(10.0f), crate);
  Run(3.0f, grid);
  EXPECT_NEAR(crate->GetWorldPosition().z, 10.0f, 1.0f);  // the cube's bottom on the floor
  EXPECT_TRUE(GetPhysicsWorld()->IsResting(a));
  EXPECT_FALSE(a->IsAwake());

  // A second box knocked into the first: the resting one wakes and moves.
  Frame* top = CubeFrame("top", 55, 100, 12);
  PhysicsObject* b = Body(new PhysicsObject(10.0f), top);
  b->Throw({55, 100, 12}, {160, 100, 12}, 400.0f);
  Run(1.0f, grid);
  EXPECT_GT(crate->GetWorldPosition().x, 101.0f);
  Run(4.0f, grid);
  EXPECT_TRUE(GetPhysicsWorld()->IsResting(a));
  EXPECT_TRUE(GetPhysicsWorld()->IsResting(b));
  EXPECT_NE(GetPhysicsWorld()->StatusText().find(" active 0, contacts"), std::string::npos);
}

TEST_F(PhysicsTest, ACollidingObjectReportsTheEnvironmentAndPassesThrough) {
  PathGrid* grid = Floor();
  RecordingScriptSink sink;
  Frame* ball = CubeFrame("f~ball~b1", 100, 100, 30, 5.0f);
  Body(new CollidingPhysicsObject(10.0f), ball);
  Run(1.0f, grid);
  ASSERT_GT(sink.Count("Collision"), 0);
  const RecordedEvent& e = sink.events[0];
  EXPECT_EQ(e.target, "f~ball~b1");
  ASSERT_EQ(e.args.size(), 1u);
  EXPECT_EQ(std::get<std::string>(e.args[0]), "StaticEnvironment");
  EXPECT_LT(ball->GetWorldPosition().z, -50.0f);  // no contact joints: it fell through
}

// An application whose world is the test's (it never owns it): objects find
// the world's path grid through it.
class WorldApplication : public GameApplication {
 public:
  explicit WorldApplication(World* world) {
    world_ = world;
    SetApplication(this);
  }
  ~WorldApplication() override {
    SetApplication(nullptr);
    world_ = nullptr;
  }
};

// Over the footprint of an object on the grid, a colliding object reports
// it with the distance between the two ("sf").
TEST_F(PhysicsTest, ACollidingObjectReportsTheObjectWhoseFootprintItCrosses) {
  WorldApplication app(world_.get());
  PathGrid* grid = Floor();
  Frame* house = CubeFrame("o~house~h", 150, 100, 0, 20.0f);
  ASSERT_TRUE(grid->MarkFootprint(house));
  ASSERT_EQ(grid->ObjectIdAt(150, 100), house);
  RecordingScriptSink sink;
  Frame* ball = CubeFrame("f~ball~b2", 150, 100, 300, 5.0f);
  Body(new CollidingPhysicsObject(10.0f), ball);
  GetPhysicsWorld()->Step(PhysicsWorld::kStep, grid);
  world_->Update(0.0f);
  const RecordedEvent* seen = nullptr;
  for (const RecordedEvent& e : sink.events) {
    if (e.event == "Collision" && e.args.size() == 2) seen = &e;
  }
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->target, "f~ball~b2");
  EXPECT_EQ(std::get<std::string>(seen->args[0]), "o~house~h");
  const Vec3 a = ball->GetWorldPosition(), b = house->GetWorldPosition();
  EXPECT_NEAR(std::get<double>(seen->args[1]), std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                                                         (a.z - b.z) * (a.z - b.z)),
              0.01);
  EXPECT_GT(std::get<double>(seen->args[1]), 250.0);
}

TEST_F(PhysicsTest, AThrowArrivesOnTimeAndSpeedZeroIsIgnored) {
  Frame* stone = CubeFrame("stone", 0, 0, 0, 1.0f);
  PhysicsObject* o = Body(new PhysicsObject(10.0f), stone);
  GetPhysicsWorld()->SetDActive(o, false, true);
  o->Throw({0, 0, 0}, {1000, 0, 0}, 0.0f);
  EXPECT_FALSE(o->IsAwake());
  o->Throw({0, 0, 0}, {0, 0, 0}, 500.0f);
  EXPECT_FALSE(o->IsAwake());

  o->Throw({0, 0, 0}, {1000, 0, 0}, 500.0f);
  EXPECT_TRUE(GetPhysicsWorld()->IsAwake(o));
  for (int i = 0; i < 400; ++i) GetPhysicsWorld()->Step(0.005f, nullptr);  // 2 s
  o->Update(0.0f);
  const Vec3 p = stone->GetWorldPosition();
  EXPECT_NEAR(p.x, 1000.0f, 1.0f);
  EXPECT_NEAR(p.z, 0.0f, 10.0f);
}

TEST_F(PhysicsTest, FlatModelsVerticalFlightsAndDeletedObjectsStaySound) {
  PathGrid* grid = Floor();
  // A model without thickness still gets a body with mass, and falls.
  Frame* sheet = new Frame(world_->GetScene()->GetRoot());
  sheet->SetName("sheet");
  sheet->SetModel(MakeBoxMesh({-10, -10, 0}, {10, 10, 0}));
  sheet->SetPosition(50, 50, 80);
  sheet->ComputeWorldMatrix(nullptr, true);
  PhysicsObject* flat = Body(new PhysicsObject(10.0f), sheet);
  ASSERT_NE(flat->Body(), nullptr);
  ASSERT_NE(flat->Geom(), nullptr);

  // Thrown straight up, a colliding object keeps its facing: the motion
  // gives no horizontal axis to turn to.
  Frame* dart = CubeFrame("f~dart~d1", 150, 150, 20, 2.0f);
  PhysicsObject* up = Body(new CollidingPhysicsObject(10.0f), dart);
  up->Throw({150, 150, 20}, {150, 150, 520}, 500.0f);
  Run(0.5f, grid);
  const Matrix4& m = dart->world;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(m(r, c), r == c ? 1.0f : 0.0f) << r << "," << c;
  EXPECT_GT(dart->GetWorldPosition().z, 100.0f);
  EXPECT_TRUE(std::isfinite(sheet->GetWorldPosition().z));
  EXPECT_LT(sheet->GetWorldPosition().z, 80.0f);

  // Deleting an awake object takes it out of the world's sets and the
  // space; the steps and a reset afterwards touch nothing freed.
  world_->RemoveObject(sheet);
  EXPECT_EQ(GetPhysicsWorld()->AwakeCount(), 1u);
  Run(0.5f, grid);
  GetPhysicsWorld()->Reset();
  world_->RemoveObject(dart);
  Run(0.1f, grid);
}

TEST_F(PhysicsTest, AHandlerMayDeleteAndCreatePhysicsObjects) {
  PathGrid* grid = Floor();
  RecordingScriptSink sink;
  Frame* ball = CubeFrame("f~ball~b1", 100, 100, 40, 5.0f);
  Frame* crate = CubeFrame("crate", 100, 100, 10);
  Body(new CollidingPhysicsObject(10.0f), ball);
  PhysicsObject* victim = Body(new PhysicsObject(10.0f), crate);
  int created = 0;
  sink.onEvent = [&](const RecordedEvent& e) {
    if (e.event != "Collision") return;
    if (victim) {
      world_->RemoveObject(crate);  // deletes the crate's object
      victim = nullptr;
    }
    if (created < 3) {
      ++created;
      Frame* f = CubeFrame("spawn", 150, 150, 50 + 30.0f * created);
      Body(new PhysicsObject(10.0f), f);
    }
  };
  Run(2.0f, grid);
  EXPECT_EQ(victim, nullptr);
  EXPECT_GT(created, 0);
}

TEST_F(PhysicsTest, SavedMidFlightItContinuesWithItsVelocityAndKind) {
  Frame* stone = CubeFrame("f~stone~s1", 0, 0, 0, 1.0f);
  PhysicsObject* o = Body(new CollidingPhysicsObject(10.0f), stone);
  o->Throw({0, 0, 0}, {1000, 0, 0}, 500.0f);
  for (int i = 0; i < 100; ++i) GetPhysicsWorld()->Step(0.005f, nullptr);
  o->Update(0.0f);
  const Vec3 velocity = o->LinearVelocity();
  Frame* plain = CubeFrame("plain", 300, 0, 0);
  Body(new PhysicsObject(10.0f), plain);

  BinaryWriter out;
  ASSERT_TRUE(world_->GetScene()->Save(out));
  ASSERT_TRUE(world_->Save(out));
  GetPhysicsWorld()->Reset();
  BinaryReader in(out.bytes());
  ASSERT_TRUE(world_->GetScene()->LoadFrames(in));
  ASSERT_TRUE(world_->Load(in));

  Frame* loaded = world_->GetScene()->GetRoot()->FindChild("f~stone~s1", true);
  ASSERT_NE(loaded, nullptr);
  auto* back = dynamic_cast<PhysicsObject*>(loaded->GetController());
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->ReportsCollisions());
  EXPECT_TRUE(GetPhysicsWorld()->IsAwake(back));
  const Vec3 v = back->LinearVelocity();
  EXPECT_NEAR(v.x, velocity.x, 1e-3f);
  EXPECT_NEAR(v.z, velocity.z, 1e-3f);
  Frame* plainBack = world_->GetScene()->GetRoot()->FindChild("plain", true);
  ASSERT_NE(plainBack, nullptr);
  auto* plainObject = dynamic_cast<PhysicsObject*>(plainBack->GetController());
  ASSERT_NE(plainObject, nullptr);
  EXPECT_FALSE(plainObject->ReportsCollisions());

  // A damaged record fails cleanly.
  for (size_t cut : {out.size() - 1, out.size() - 20}) {
    BinaryReader part(out.bytes().data(), cut);
    world_->GetScene()->LoadFrames(part);
    EXPECT_FALSE(world_->Load(part) && part.AtEnd());
  }
}

// The world's update steps the bodies by the frame time times the game
// speed: at speed 0 a falling body stays where it is; at speed 1 it falls.
TEST_F(PhysicsTest, TheWorldUpdateStepsBodiesAtTheGameSpeed) {
  WorldApplication app(world_.get());
  app.frameTime = 1.0f / 60.0f;
  Frame* crate = CubeFrame("s~PHYSICS~crate", 50, 50, 500);
  AttachableObject* o = GetWorldClasses().physics(crate, 10.0f);
  ASSERT_NE(o, nullptr);
  world_->AddObject(o);
  auto run = [&](float speed) {
    GetConfig().timeScale = speed;
    for (int i = 0; i < 30; ++i) world_->Update(static_cast<float>(i) / 60.0f);
    crate->ComputeWorldMatrix(nullptr, false);
    return crate->GetWorldPosition().z;
  };
  EXPECT_EQ(run(0.0f), 500.0f);
  EXPECT_LT(run(1.0f), 499.0f);
}

TEST_F(PhysicsTest, LevelPhysicsFramesFallToTheFloor) {
  PathGrid* grid = Floor();
  Frame* crate = CubeFrame("s~PHYSICS~crate", 50, 50, 100);
  ASSERT_TRUE(GetWorldClasses().physics);
  AttachableObject* o = GetWorldClasses().physics(crate, 10.0f);
  ASSERT_NE(o, nullptr);
  world_->AddObject(o);
  EXPECT_TRUE(GetPhysicsWorld()->IsAwake(static_cast<PhysicsObject*>(o)));
  Run(3.0f, grid);
  EXPECT_NEAR(crate->GetWorldPosition().z, 10.0f, 1.0f);
}

}  // namespace
}  // namespace vodra
