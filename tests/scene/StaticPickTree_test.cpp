// The scene's pick tree: which frames are static geometry, answers equal to
// the frames' own ray test over the same geometry, a copy that follows every
// change of that geometry (and only then is made again), and the object a
// sight test looks at left out.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/MeshObject.h"
#include "model/ModelServices.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "scene/SceneObject.h"
#include "support/RecordingRenderer.h"
#include "support/TestMeshes.h"

namespace vodra {
namespace {

// A world object that drives its frame (an actioner, an animation...).
class Driver : public AttachableObject {
 public:
  // Passing true as the last argument makes the driver its frame's controller, as the
  // non-controlling case in the World tests shows; that is what keeps a driven frame, or any frame
  // below one, out of the pick tree.
  explicit Driver(Frame* frame) { SetParent(frame, false, true); }
  // Returns true and does nothing else: the driver only has to exist on the frame, not move it.
  bool Update(float) override { return true; }
};

struct ScenePickTree : ::testing::Test {
  // The scene gets its recording renderer before Init, so the scene is fully set up before any
  // frame is added to its root.
  void SetUp() override {
    scene.SetRenderer(&renderer);
    scene.Init();
  }
  // A new frame hangs under the given parent or else the scene's root. With no mesh it stays a
  // plain holder frame. The tree owns the frame, and the tests remove it with delete.
  Frame* Add(const char* name, Vec3 p, MeshObject* mesh, Frame* parent = nullptr) {
    Frame* f = new Frame(parent ? parent : scene.GetRoot());
    f->SetName(name);
    f->SetPosition(p.x, p.y, p.z);
    if (mesh) f->SetModel(mesh);
    return f;
  }
  // The height hit straight down from (x, y, 1000), or -1000 for no hit.
  float Down(float x = 0, float y = 0, const Frame* ignore = nullptr, Frame** frame = nullptr) {
    // The segment runs from z 1000 down to z -1000. The frame out-parameter is written only on a
    // hit, so callers set it beforehand.
    StaticPickHit hit;
    if (!scene.PickTreeQuery({x, y, 1000}, {x, y, -1000}, ignore, &hit)) return -1000.0f;
    if (frame) *frame = hit.frame;
    return hit.point.z;
  }

  RecordingRenderer renderer;
  Scene scene;
  // Drivers must outlive the query they influence; clearing the vector ends them before the frame
  // is checked again.
  std::vector<std::unique_ptr<Driver>> drivers;
};

// First a plain shelf at 50 over a floor at 0 is hit, then its deletion must expose the floor;
// then each case puts a floor mesh at 50 that one property must keep out of the tree.
TEST_F(ScenePickTree, OnlyStaticGeometryStandsInTheWay) {
  Add("x~ground~floor", {0, 0, 0}, MakeFloorMesh());
  Frame* plain = Add("x~shelf~plain", {0, 0, 50}, MakeFloorMesh());
  EXPECT_FLOAT_EQ(Down(), 50.0f);
  // Once a query has been answered the scene reports that it holds a pick tree.
  EXPECT_TRUE(scene.HasPickTree());
  delete plain;
  // Deleting the shelf frame must drop it from the tree, so the floor at 0 is hit again.
  EXPECT_FLOAT_EQ(Down(), 0.0f);

  struct Case {
    const char* what;
    std::string name;
    bool driven, parentDriven, inactive, parentInactive, mirror, bone, defaultBox;
  };
  const Case cases[] = {
      {"driven by a world object", "x~prop~a", true, false, false, false, false, false, false},
      {"below a driven frame", "x~prop~b", false, true, false, false, false, false, false},
      {"dynamic", "d~crate~c", false, false, false, false, false, false, false},
      {"inactive", "x~prop~d", false, false, true, false, false, false, false},
      {"below an inactive frame", "x~prop~e", false, false, false, true, false, false, false},
      {"a mirror", "x~glass~f", false, false, false, false, true, false, false},
      {"a bone", "x~bone~g", false, false, false, false, false, true, false},
      {"the default box", "x~helper~h", false, false, false, false, false, false, true},
      {"a particle frame's view", "PartView", false, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the particle case gets a holder named as a particle frame, so that its child "PartView"
    // is that frame's view; every other case uses a plain holder.
    Frame* holder = Add(c.what == std::string("a particle frame's view") ? "x~particle~smoke" : "x~holder~h",
                        {0, 0, 0}, nullptr);
    MeshObject* mesh = MakeFloorMesh();
    // In the default-box case the frame starts without a model. The same mesh is made the scene's
    // default box first and only then set as the model.
    Frame* blocker = Add(c.name.c_str(), {0, 0, 50}, c.defaultBox ? nullptr : mesh, holder);
    if (c.defaultBox) {
      scene.SetDefaultBox(mesh);
      blocker->SetModel(mesh);
    }
    if (c.driven) drivers.push_back(std::make_unique<Driver>(blocker));
    if (c.parentDriven) drivers.push_back(std::make_unique<Driver>(holder));
    if (c.inactive) blocker->SetActive(false);
    if (c.parentInactive) holder->SetActive(false);
    if (c.mirror) blocker->mirror = 1;
    if (c.bone) blocker->flags |= Frame::kFlagSkinned;
    // Whatever keeps the blocker out, the ray must pass it at 50 and reach the floor at 0.
    EXPECT_FLOAT_EQ(Down(), 0.0f);
    // The same frame, once nothing keeps it out, stands in the way.
    drivers.clear();
    // The holder's controller is cleared directly as well, so the parent-driven case does not rely
    // on the driver's destruction alone.
    holder->SetController(nullptr, true);
    holder->SetActive(true);
    blocker->SetActive(true);
    blocker->mirror = 0;
    blocker->flags &= ~Frame::kFlagSkinned;
    // Dynamic frames ("d" prefix), particle views and the default box stay out by name or model
    // alone, so only the other cases must now be hit at 50.
    if (!c.defaultBox && c.name[0] != 'd' && c.name != "PartView") {
      EXPECT_FLOAT_EQ(Down(), 50.0f);
    }
    // The default box is reset and the holder, with its blocker, is deleted, so each case starts
    // again from the floor alone.
    if (c.defaultBox) scene.SetDefaultBox(nullptr);
    delete holder;
  }
}

// A bumpy terrain in a turned, scaled and moved frame, with boxes on it:
// every segment, short or long, finds what the frames' own ray test finds.
TEST_F(ScenePickTree, AnswersAsTheFramesOwnRayTest) {
  // A 33 by 33 terrain is built; its heights are then made bumpy from a fixed seed, so every run
  // gets the same surface.
  MeshObject* terrain = MakeTerrainMesh(33, 40.0f, false);
  std::mt19937 random(11);
  for (int32_t i = 0; i < terrain->vertices.Count(); ++i) terrain->vertices[i].z = static_cast<float>(random() % 200);
  for (int32_t i = 0; i < terrain->faces.Count(); ++i) {
    // After the z values change, each face plane is computed again; otherwise the ray tests would
    // still use the flat planes.
    terrain->faces[i].ComputePlane(terrain->vertices.Data(), static_cast<size_t>(terrain->vertices.Count()));
  }
  // Marks the cached collision geometry stale, so both answers are built from the edited vertices.
  terrain->InvalidateCollisionMesh();
  Frame* ground = Add("terrain", {-500, -300, -20}, terrain);
  Matrix4 turn;
  Matrix4::RotationZ(&turn, 0.4f);
  // The 0.4 radian turn is set as the whole matrix, then the position is given again and the frame
  // is scaled by 1.5, so the terrain is turned, moved and scaled at once.
  ground->SetMatrix(turn.m);
  ground->SetPosition(-500, -300, -20);
  ground->Scale(1.5f);
  Frame* boxes = Add("x~boxes~all", {0, 0, 0}, nullptr);
  for (int i = 0; i < 12; ++i) {
    Add(("x~crate~" + std::to_string(i)).c_str(),
        {static_cast<float>(random() % 1500) - 600, static_cast<float>(random() % 1500) - 400, 150},
        MakeBoxMesh({-30, -30, -30}, {30, 30, 60}), boxes);
  }
  Frame* root = scene.GetRoot();
  // World matrices are computed for the whole tree before any query, so the frames' own ray test
  // sees the placed geometry.
  root->ComputeWorldMatrix(nullptr, true);

  // Returns a value in [lo, hi) in 100000 steps. For example, coordinate(250, 900) with a draw of
  // 50000 gives 250 + 650 * 0.5 = 575.
  auto coordinate = [&random](float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(random() % 100000) / 100000.0f;
  };
  int hits = 0;
  for (int i = 0; i < 400; ++i) {
    const Vec3 a{coordinate(-800, 1200), coordinate(-600, 1400), coordinate(250, 900)};
    // Odd passes use a short reach of 200, even passes one of 3000, so both short and long
    // segments are compared.
    const float reach = i % 2 ? 200.0f : 3000.0f;  // one piece, or many
    const Vec3 b{a.x + coordinate(-reach, reach), a.y + coordinate(-reach, reach), coordinate(-300, 100)};
    SCOPED_TRACE(testing::Message() << i);
    FrameRayHit expected;
    // The frames' own ray test gives the reference answer that the pick tree must match in hit,
    // frame, distance, height and normal.
    const bool want = root->RayTest(a, b, &expected);
    StaticPickHit got;
    ASSERT_EQ(scene.PickTreeQuery(a, b, nullptr, &got), want);
    if (!want) continue;
    ++hits;
    EXPECT_NEAR(got.distance, expected.distance, 0.05f);
    EXPECT_EQ(got.frame, expected.frame);
    EXPECT_NEAR(got.point.z, expected.point.z, 0.05f);
    EXPECT_NEAR(got.normal.z, expected.normal.z, 1e-3f);
  }
  // At least 100 of the 400 segments must hit, so the comparison is not met only by segments that
  // miss.
  EXPECT_GT(hits, 100);
  EXPECT_EQ(scene.PickTreeState().Builds(), 1);  // nothing changed between the queries
}

TEST_F(ScenePickTree, TheCopyFollowsEveryChangeOfTheGeometry) {
  MeshObject* ground = MakeTerrainMesh(3, 10.0f, false);
  Frame* floor = Add("terrain", {-10, -10, 0}, ground);
  EXPECT_FLOAT_EQ(Down(), 0.0f);
  EXPECT_FLOAT_EQ(Down(), 0.0f);
  // A second identical query reuses the tree, so there is still one build.
  EXPECT_EQ(scene.PickTreeState().Builds(), 1);

  // Each change that follows must cause a rebuild.
  floor->SetPosition(-10, -10, 7);  // moved
  EXPECT_FLOAT_EQ(Down(), 7.0f);
  for (int32_t i = 0; i < ground->vertices.Count(); ++i) ground->vertices[i].z = 3.0f;  // the terrain raised
  for (int32_t i = 0; i < ground->faces.Count(); ++i) ground->faces[i].ComputePlane(ground->vertices.Data(), 9);
  ground->InvalidateCollisionMesh();
  // The mesh is raised to 3 inside a frame at 7, so the hit is at 10.
  EXPECT_FLOAT_EQ(Down(), 10.0f);
  Frame* lid = Add("x~lid~l", {0, 0, 40}, MakeFloorMesh());  // added
  EXPECT_FLOAT_EQ(Down(), 40.0f);
  lid->SetActive(false);  // switched off
  EXPECT_FLOAT_EQ(Down(), 10.0f);
  lid->SetActive(true);
  EXPECT_FLOAT_EQ(Down(), 40.0f);
  delete lid;  // deleted
  EXPECT_FLOAT_EQ(Down(), 10.0f);
  // Six changes follow the first build (moved, raised, added, switched off, switched on, deleted),
  // giving 7 builds in all.
  EXPECT_EQ(scene.PickTreeState().Builds(), 7);

  // Clearing the scene leaves nothing to hit and no tree.
  scene.Clear();
  EXPECT_FLOAT_EQ(Down(), -1000.0f);
  EXPECT_FALSE(scene.HasPickTree());
}

TEST_F(ScenePickTree, TheObjectLookedAtIsLeftOut) {
  Frame* floor = Add("x~ground~floor", {0, 0, 0}, MakeFloorMesh());
  Frame* crate = Add("x~crate~c", {0, 0, 50}, MakeFloorMesh());
  // The lid is 30 above the crate at 50, so it lies at 80 in the world and is the first hit.
  Frame* lid = Add("x~crate~lid", {0, 0, 30}, MakeFloorMesh(), crate);  // at 80
  Frame* other = Add("x~shelf~s", {0, 0, 20}, MakeFloorMesh());
  Frame* found = nullptr;
  EXPECT_FLOAT_EQ(Down(0, 0, nullptr, &found), 80.0f);
  EXPECT_EQ(found, lid);
  // Leaving out the crate leaves out its child lid too, so the shelf at 20 is hit.
  EXPECT_FLOAT_EQ(Down(0, 0, crate, &found), 20.0f);  // the crate and its lid
  EXPECT_EQ(found, other);
  // Leaving out only the lid leaves the crate at 50 in the way.
  EXPECT_FLOAT_EQ(Down(0, 0, lid, &found), 50.0f);
  EXPECT_EQ(found, crate);
  // Leaving out frames below the lid changes nothing: the lid at 80 is still hit.
  EXPECT_FLOAT_EQ(Down(0, 0, other), 80.0f);
  EXPECT_FLOAT_EQ(Down(0, 0, floor), 80.0f);
  delete other;
  // With the shelf deleted and the crate left out, only the floor at 0 remains.
  EXPECT_FLOAT_EQ(Down(0, 0, crate, &found), 0.0f);
  EXPECT_EQ(found, floor);
}

}  // namespace
}  // namespace vodra
