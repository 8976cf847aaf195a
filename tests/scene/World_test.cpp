/*
 * Tests the world's object table and what the level, save and grid code does to it. The table
 * fills up to kCapacity, keeps null slots on removal, and keeps or deletes objects by kind on a
 * level change. Levels are loaded and populated through the hook functions in WorldClasses, and
 * frames and objects are saved and read back in one stream. The path grid's occupancy and maps,
 * terrain hits, and ray tests through mesh edges are also checked. Probe objects write updates and
 * deletions to a shared log, so order and lifetime can be checked, and the fixture resets the
 * hooks and config around each test.
 */
#include "scene/World.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/BinaryReader.h"
#include "core/Config.h"
#include "model/MeshObject.h"
#include "model/ModelServices.h"
#include "render/MapView.h"
#include "scene/Camera.h"
#include "scene/Frame.h"
#include "scene/Model.h"
#include "scene/PickRay.h"
#include "scene/Scene.h"
#include "support/RayMeshes.h"

namespace vodra {
namespace {

// A world object of any kind that records its updates and its deletion.
class Probe : public AttachableObject {
 public:
  // The kind is written straight into the base's kind_, so one class can stand in for any object
  // kind; the log is optional.
  explicit Probe(uint32_t kind, std::vector<std::string>* log = nullptr) : log_(log) { kind_ = kind; }
  // Writing "deleted" plus the name is how the tests count which objects a level change destroyed.
  ~Probe() override {
    if (log_) log_->push_back(std::string("deleted ") + GetFullName());
  }
  bool Update(float) override {
    if (log_) log_->push_back(std::string("update ") + GetFullName());
    return true;
  }

 private:
  std::vector<std::string>* log_;
};

// Makes a named probe on the heap. Once added to a world the world owns it; a rejected one stays
// with the caller.
Probe* Named(uint32_t kind, const char* name, std::vector<std::string>* log = nullptr) {
  Probe* p = new Probe(kind, log);
  p->SetName(name);
  return p;
}

// Resets the world's class table around each test.
class WorldTest : public ::testing::Test {
 protected:
  // Both the hook table and the config are reset before and after each test, so hooks or data
  // paths set by one test cannot reach another.
  void SetUp() override {
    GetWorldClasses() = WorldClasses{};
    ResetConfig();
  }
  void TearDown() override {
    GetWorldClasses() = WorldClasses{};
    ResetConfig();
  }
};

// Adding the same object twice returns its existing index 0 and leaves the count at 1. The
// remaining slots up to kCapacity take indices in order, and then one more add returns -1.
TEST_F(WorldTest, AddObjectIsIdempotentAndTheTableHoldsFiveThousand) {
  World world;
  Probe* first = Named(2, "first");
  EXPECT_EQ(world.AddObject(first), 0);
  EXPECT_EQ(world.AddObject(first), 0);
  EXPECT_EQ(world.Count(), 1);
  for (int i = 1; i < World::kCapacity; ++i) ASSERT_EQ(world.AddObject(new Probe(2)), i);
  Probe* extra = Named(2, "extra");
  EXPECT_EQ(world.AddObject(extra), -1);
  EXPECT_EQ(world.Count(), World::kCapacity);
  // A rejected object is not owned by the world, so the test deletes it itself.
  delete extra;

  // The lookup finds "first" under the name "FIRST", so names are matched without regard to case.
  EXPECT_EQ(world.FindObjectByName("FIRST"), first);
  // Removing by a null frame removes nothing, so the count stays at capacity.
  world.RemoveObject(nullptr);
  EXPECT_EQ(world.Count(), World::kCapacity);
}

// Objects are found by frame and kind, and removed by frame. Removal leaves a null slot rather
// than moving later entries, so Count still reports 2 and the name search passes over the empty
// slot.
TEST_F(WorldTest, RemoveObjectLeavesANullEntryThatSearchesSkip) {
  World world;
  world.GetScene()->Init();
  Frame* a = new Frame(world.GetScene()->GetRoot());
  Frame* b = new Frame(world.GetScene()->GetRoot());
  Probe* pa = Named(2, "same");
  Probe* pb = Named(4, "same");
  pa->SetParent(a, false, true);
  pb->SetParent(b, false, true);
  world.AddObject(pa);
  world.AddObject(pb);
  EXPECT_EQ(world.FindObjectById(b, 4), pb);
  // The frame matches but the kind does not, so nothing is found.
  EXPECT_EQ(world.FindObjectById(b, 2), nullptr);
  world.RemoveObject(a);
  EXPECT_EQ(world.Count(), 2);
  EXPECT_EQ(world.ObjectAt(0), nullptr);
  EXPECT_EQ(world.FindObjectByName("same"), pb);
}

// Of the kinds given, only 3, 8 and 9 survive ClearLevel, in their original order (indices 1, 3,
// 6, 9). The six others are deleted, which the log records.
TEST_F(WorldTest, ClearLevelKeepsAnimationsMapViewAndPlayerInOrder) {
  std::vector<std::string> log;
  World world;
  const uint32_t kinds[] = {1, 3, 2, 8, 4, 5, 9, 6, 7, 3};
  std::vector<Probe*> probes;
  for (size_t i = 0; i < std::size(kinds); ++i) {
    probes.push_back(Named(kinds[i], ("k" + std::to_string(kinds[i]) + "_" + std::to_string(i)).c_str(), &log));
    world.AddObject(probes.back());
  }
  world.ClearLevel();
  ASSERT_EQ(world.Count(), 4);
  EXPECT_EQ(world.ObjectAt(0), probes[1]);
  EXPECT_EQ(world.ObjectAt(1), probes[3]);
  EXPECT_EQ(world.ObjectAt(2), probes[6]);
  EXPECT_EQ(world.ObjectAt(3), probes[9]);
  EXPECT_EQ(log.size(), 6u);  // the six cleared ones were deleted
  // A kept object added again keeps its place.
  EXPECT_EQ(world.AddObject(probes[6]), 2);
  EXPECT_EQ(world.Count(), 4);

  log.clear();
  world.Update(1.0f);
  // Update calls each object in table order.
  EXPECT_EQ(log, (std::vector<std::string>{"update k3_1", "update k8_3", "update k9_6", "update k3_9"}));
}

// A level reader that builds a small tree: "Sky", a nested "walker_frame",
// the player's target, an animation frame, a dynamic obstacle.
bool ReadTestLevel(Scene* scene, const std::string& path) {
  // Any path containing "missing" fails, which lets a test make a level load fail.
  if (path.find("missing") != std::string::npos) return false;
  // New frames go first under their parent, so the root's children end up in the reverse order of
  // creation.
  Frame* root = scene->GetRoot();
  Frame* ground = new Frame(root);
  ground->SetName("ground");
  Frame* walker = new Frame(ground);
  walker->SetName("walker_frame");
  Frame* sky = new Frame(root);
  sky->SetName("Sky");
  sky->SetActive(false);
  Frame* target = new Frame(root);
  target->SetName("f~target~cyl");
  Frame* anim = new Frame(root);
  anim->SetName("a~ANIMATION~spin");
  Frame* hero = new Frame(root);
  hero->SetName("~actioner~hero");
  Frame* tpl = new Frame(root);
  tpl->SetName("t~actioner~template");
  return true;
}

TEST_F(WorldTest, LoadAndFlushBuildTheLevel) {
  WorldClasses& classes = GetWorldClasses();
  // The hooks record which frames got an animation or an actioner; each made object attaches to
  // its frame as controller.
  classes.readLevelFile = ReadTestLevel;
  std::vector<std::string> made;
  classes.animation = [&](Frame* f) -> AttachableObject* {
    made.push_back(std::string("animation ") + f->GetFullName());
    Probe* p = new Probe(3);
    p->SetParent(f, false, true);
    return p;
  };
  classes.actioner = [&](Frame* f) -> AttachableObject* {
    made.push_back(std::string("actioner ") + f->GetFullName());
    Probe* p = new Probe(2);
    p->SetParent(f, false, true);
    return p;
  };
  // The camera made by LoadLevel takes its start position from the config, so x must be 5.
  GetConfig().cameraStart[0] = 5.0f;
  GameWorld world;
  world.GetScene()->Init();
  ASSERT_TRUE(world.LoadLevel("level.erc"));
  ASSERT_NE(world.GetScene()->GetCurrentCamera(), nullptr);
  EXPECT_EQ(world.GetScene()->GetCurrentCamera()->GetPosition().x, 5.0f);
  // After the flush, Sky is the root's first child, switched on and drawn at priority -1000. The
  // nested walker_frame follows it directly with clipping off, and the target frame is in target
  // group 1.
  ASSERT_TRUE(world.FlushLoadLevel(true));

  Frame* root = world.GetScene()->GetRoot();
  ASSERT_NE(root->GetFirstChild(), nullptr);
  EXPECT_STREQ(root->GetFirstChild()->GetFullName(), "Sky");
  EXPECT_TRUE(root->GetFirstChild()->IsActive());
  EXPECT_EQ(root->GetFirstChild()->drawPriority, -1000);
  ASSERT_NE(root->GetFirstChild()->GetNextSibling(), nullptr);
  EXPECT_STREQ(root->GetFirstChild()->GetNextSibling()->GetFullName(), "walker_frame");
  EXPECT_EQ(root->GetFirstChild()->GetNextSibling()->clipDisable, 1);
  EXPECT_EQ(root->FindChild("f~target~cyl", true)->targetGroup, 1u);
  // Only the animation frame and the hero get objects; the "t~" template frame gets no actioner.
  EXPECT_EQ(made, (std::vector<std::string>{"animation a~ANIMATION~spin", "actioner ~actioner~hero"}));
  EXPECT_EQ(world.Count(), 2);

  // A level that cannot be read: false, and still a camera; the previous
  // level's objects went with its frames, its animation too.
  EXPECT_FALSE(world.LoadLevel("missing.erc"));
  EXPECT_NE(world.GetScene()->GetCurrentCamera(), nullptr);
  EXPECT_EQ(world.Count(), 0);
}

TEST_F(WorldTest, LevelLoadsAndAGameLoadLeaveNoDanglingPointers) {
  WorldClasses& classes = GetWorldClasses();
  classes.readLevelFile = ReadTestLevel;
  // Actioners are named after their frame, and newObjectOfKind gives the loader a probe of any
  // saved kind.
  classes.actioner = [](Frame* f) -> AttachableObject* {
    Probe* p = new Probe(2);
    p->SetName(f->GetFullName());
    p->SetParent(f, false, true);
    return p;
  };
  classes.newObjectOfKind = [](uint32_t kind) -> AttachableObject* { return new Probe(kind); };

  GameWorld world;
  world.GetScene()->Init();
  // The player, kept for the whole run, and each level's animation hold
  // level frames.
  Probe* player = Named(9, "Player");
  world.AddObject(player);
  Probe* animation = nullptr;
  world.GetPathGrid()->Resize(10, 10, 100.0f, 0.0f, 0.0f, 170.0f);

  for (int level = 0; level < 2; ++level) {
    ASSERT_TRUE(world.LoadLevel("level.erc"));
    ASSERT_TRUE(world.FlushLoadLevel(false));
    Frame* hero = world.GetScene()->GetRoot()->FindChild("~actioner~hero", true);
    ASSERT_NE(hero, nullptr);
    // The player and the animation attach to level frames without controlling them; the next level
    // load must not leave them pointing at deleted frames.
    player->SetParent(hero, false, false);
    animation = Named(3, "anim");
    ASSERT_GE(world.AddObject(animation), 0);
    animation->SetParent(world.GetScene()->GetRoot()->FindChild("ground", true), false, false);
    world.GetScene()->GetCurrentCamera()->SetTarget(hero);
    // Each level also puts the hero into cell (1, 1) of the grid, which the later load must clear.
    world.GetPathGrid()->AddOccupant(&world.GetPathGrid()->Cell(1, 1), hero);
    world.Update(0.1f);
  }
  // Re-adding the player returns its slot 0, and the count is three: the player, this level's
  // actioner and this level's animation.
  EXPECT_EQ(world.AddObject(player), 0);  // never added twice
  EXPECT_EQ(world.Count(), 3);

  BinaryWriter out;
  // The scene's frames are written before the world's objects and read back in the same order. The
  // reader must end exactly at the last byte.
  ASSERT_TRUE(world.GetScene()->Save(out));
  ASSERT_TRUE(world.Save(out));
  BinaryReader in(out.bytes());
  ASSERT_TRUE(world.GetScene()->LoadFrames(in));
  ASSERT_TRUE(world.Load(in));
  EXPECT_TRUE(in.AtEnd());

  // After the game load, objects whose frames were replaced are detached, and the grid no longer
  // holds the old hero.
  EXPECT_EQ(player->GetFrame(), nullptr);
  EXPECT_EQ(animation->GetFrame(), nullptr);
  EXPECT_FALSE(world.GetPathGrid()->HasOccupant(1, 1));
  Frame* heroFrame = world.GetScene()->GetRoot()->FindChild("~actioner~hero", true);
  ASSERT_NE(heroFrame, nullptr);
  // The actioner is built again by newObjectOfKind and becomes its frame's controller once more.
  AttachableObject* hero = world.FindObjectById(heroFrame, 2);
  ASSERT_NE(hero, nullptr);
  EXPECT_EQ(heroFrame->GetController(), hero);
  EXPECT_EQ(world.Count(), 3);
  world.Update(0.2f);
  // And once more through a level change after the game load: the player
  // alone stays.
  ASSERT_TRUE(world.LoadLevel("level.erc"));
  EXPECT_EQ(world.Count(), 1);
  EXPECT_EQ(world.ObjectAt(0), player);
}

// A model that is a box in its own space.
class BoxModel : public Model {
 public:
  // Each of the two corners is transformed and returned as min and max; under the translation used
  // below this gives the box's world bounds.
  BoxModel(const Vec3& min, const Vec3& max) : min_(min), max_(max) {}
  bool GetTransformedBounds(const Matrix4& m, Vec3* min, Vec3* max) const override {
    Vec3 a, b;
    Matrix4::TransformPoint(&a, &m, &min_);
    Matrix4::TransformPoint(&b, &m, &max_);
    *min = a;
    *max = b;
    return true;
  }

 private:
  Vec3 min_, max_;
};

TEST_F(WorldTest, DynamicFramesOccupyTheGridUntilTheyMoveOrGo) {
  World world;
  world.GetScene()->Init();
  PathGrid* grid = world.GetPathGrid();
  // A 10 by 10 grid of 10-unit cells, with every cell given one layer, so occupancy can be set
  // anywhere.
  grid->Resize(10, 10, 10.0f, 0.0f, 0.0f, 170.0f);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) grid->Cell(x, y).layers = 1;
  Frame* crate = new Frame(world.GetScene()->GetRoot());
  crate->SetName("d~crate~c1");
  crate->SetModel(new BoxModel(Vec3{-4.0f, -4.0f, 0.0f}, Vec3{4.0f, 4.0f, 10.0f}));
  crate->SetPosition(50.0f, 50.0f, 0.0f);
  world.GetScene()->GetRoot()->ComputeWorldMatrix(nullptr, true);
  // Flushing the level places frames named as dynamic ("d~") on the cells their bounds touch.
  ASSERT_TRUE(world.FlushLoadLevel(false));
  // The box 46..54 touches the cells whose test boxes reach into it.
  EXPECT_TRUE(grid->HasOccupant(4, 4));
  EXPECT_FALSE(grid->HasOccupant(2, 2));
  int32_t x, y, layer;
  // The point (49, 49) lies in an occupied cell, and the call with true passed returns false
  // there.
  EXPECT_FALSE(grid->LocatePoint(Vec3{49.0f, 49.0f, 0.0f}, &x, &y, &layer, true));

  // Moving it and recomputing its bounds takes it off its old cells.
  crate->SetPosition(20.0f, 80.0f, 0.0f);
  // Moving alone is not enough: the world matrix and bounds must be recomputed to take the crate
  // off cells (4, 4).
  crate->ComputeWorldMatrix(nullptr, false);
  crate->RecomputeBounds(false);
  EXPECT_FALSE(grid->HasOccupant(4, 4));

  // Placing it again puts it on its new cells, and deleting the frame takes it off them.
  world.GetPathGrid()->PlaceDynamicObject(crate, true);
  EXPECT_TRUE(grid->HasOccupant(1, 7));
  delete crate;
  EXPECT_FALSE(grid->HasOccupant(1, 7));
}

TEST_F(WorldTest, PopulateMakesParticleViewsAndPhysicsObjects) {
  WorldClasses& classes = GetWorldClasses();
  std::vector<std::string> effects;
  classes.particleSystem = [&](const char* effect, int32_t count) -> Model* {
    effects.push_back(std::string(effect) + " " + std::to_string(count));
    return new Model();
  };
  std::vector<float> densities;
  classes.physics = [&](Frame* f, float density) -> AttachableObject* {
    densities.push_back(density);
    Probe* p = new Probe(7);
    p->SetParent(f, false, true);
    return p;
  };
  GameWorld world;
  world.GetScene()->Init();
  Frame* root = world.GetScene()->GetRoot();
  Frame* smoke = new Frame(root);
  smoke->SetName("~PARTICLE~smoke");
  Frame* fire = new Frame(root);
  fire->SetName("~particle~fire");
  const char props[] = "fx_name=fire_fx\r\n";
  // The size minus one leaves out the string's terminating NUL.
  fire->ApplyDrawSettings(props, sizeof props - 1);
  Frame* box = new Frame(root);
  box->SetName("~PHYSICS~box");
  box->SetModel(new Model());
  Frame* ghost = new Frame(root);
  ghost->SetName("~PHYSICS~ghost");  // no model: no body
  // Populate makes a particle view for each particle frame, and a physics body only for physics
  // frames with a model.
  ASSERT_TRUE(world.Populate());

  // The smoke frame has no effect name and gets "particles"; the fire frame takes "fire_fx" from
  // its draw settings. Both are made with 300 particles.
  EXPECT_EQ(effects, (std::vector<std::string>{"particles 300", "fire_fx 300"}));
  for (Frame* f : {smoke, fire}) {
    EXPECT_EQ(f->clipDisable, 1);
    // Each particle frame gets clipping off, one matrix and a "PartView" child holding its own
    // model.
    EXPECT_EQ(f->matrices.Count(), 1);
    Frame* view = f->FindChild("PartView", false);
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->GetModel(), nullptr);
  }
  EXPECT_NE(smoke->FindChild("PartView", false)->GetModel(), fire->FindChild("PartView", false)->GetModel());
  // Only the box gets a body, with density 10; the ghost without a model gets none, so the world
  // holds one object.
  EXPECT_EQ(densities, (std::vector<float>{10.0f}));
  EXPECT_EQ(world.FindObjectById(box, 7)->GetFrame(), box);
  EXPECT_EQ(world.Count(), 1);
}

TEST_F(WorldTest, StartFlyTextTakesAFinishedOneOrTheFurthestAlong) {
  WorldClasses& classes = GetWorldClasses();
  std::map<AttachableObject*, float> progress;
  AttachableObject* started = nullptr;
  // Each fly text reports the progress set in the map, and the start hook records which one was
  // chosen.
  classes.flyTextProgress = [&](AttachableObject* o) { return progress[o]; };
  classes.startFlyText = [&](AttachableObject* o, const char*, const FlyTextStart&) { started = o; };
  World world;
  Probe* a = Named(5, "a");
  Probe* b = Named(5, "b");
  Probe* c = Named(5, "c");
  for (Probe* p : {a, b, c}) world.AddObject(p);
  struct Case {
    float pa, pb, pc;
    AttachableObject* expected;
  } cases[] = {
      {0.0f, 0.0f, 0.0f, nullptr},  // all running from the start: none
      {0.2f, 0.7f, 0.5f, b},        // the furthest along
      {0.2f, 2.0f, 1.5f, b},        // the first finished one (never started counts as finished)
      {0.9f, 0.3f, 1.2f, c},
  };
  for (const Case& k : cases) {
    progress[a] = k.pa;
    progress[b] = k.pb;
    progress[c] = k.pc;
    started = nullptr;
    // Per the cases, no fly text is taken when all report 0. Otherwise the first one at 1 or more
    // is taken, and if none has reached 1, the one furthest along.
    world.StartFlyText("text", FlyTextStart{});
    EXPECT_EQ(started, k.expected) << k.pa << " " << k.pb << " " << k.pc;
  }
}

TEST_F(WorldTest, FlushBuildsCollisionMeshesOfControlledFramesWhenAsked) {
  struct Source : CollisionMeshSource {
    // Returns a non-null pointer for every mesh; the test only checks whether a frame got one.
    CollisionMesh* GetMesh(MeshObject*) override { return reinterpret_cast<CollisionMesh*>(this); }
  } source;
  // The source is installed before the world exists and removed after the inner scope has
  // destroyed it.
  SetCollisionMeshSource(&source);
  {
    GameWorld world;
    world.GetScene()->Init();
    Frame* root = world.GetScene()->GetRoot();
    Frame* crate = new Frame(root);
    crate->SetName("crate");
    crate->SetModel(MakeBoxMesh(Vec3{0, 0, 0}, Vec3{10, 10, 10}));
    Probe* controller = Named(4, "follower");
    controller->SetParent(crate, false, true);
    crate->SetController(controller, false);
    world.AddObject(controller);
    Frame* wall = new Frame(root);
    wall->SetName("wall");
    wall->SetModel(MakeBoxMesh(Vec3{0, 0, 0}, Vec3{10, 10, 10}));

    ASSERT_TRUE(world.FlushLoadLevel(false));
    // Without true, the flush builds no collision mesh even for a controlled frame.
    EXPECT_FALSE(crate->HasCollisionMesh(false));
    ASSERT_TRUE(world.FlushLoadLevel(true));
    EXPECT_TRUE(crate->HasCollisionMesh(false));
    // The wall has no controller, so it gets no mesh even when meshes are asked for.
    EXPECT_FALSE(wall->HasCollisionMesh(false));  // no controller
  }
  SetCollisionMeshSource(nullptr);
}

TEST_F(WorldTest, GridBuiltFromGeometryStandsOnTheTopSurface) {
  // No map file can exist under this directory, so LoadMap must build the grid from the scene's
  // geometry.
  GetConfig().dataDir = "/nonexistent/vodra/";
  World world;
  world.GetScene()->Init();
  // Sixty stacked slabs: 120 faces under every cell, the top one at z 595.
  // A new frame becomes its parent's first child: the top slab is made
  // first and so comes last in the tree.
  Frame* tower = new Frame(world.GetScene()->GetRoot());
  tower->SetName("s~tower");
  for (int i = 59; i >= 0; --i) {
    Frame* slab = new Frame(tower);
    // Slab i is 5 thick at z 10·i, so slab 59 has its top at 595.
    slab->SetModel(MakeBoxMesh(Vec3{0, 0, 10.0f * i}, Vec3{200, 200, 10.0f * i + 5}));
  }
  PathGrid* grid = world.GetPathGrid();
  // A 200-wide tower with cell size 100 gives a 2 by 2 grid.
  ASSERT_TRUE(grid->LoadMap("tower", 100));
  ASSERT_EQ(grid->Width(), 2);
  ASSERT_EQ(grid->Height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(grid->Cell(x, y).layers, 1);
      EXPECT_NEAR(grid->Cell(x, y).height[0], 595.0f, 0.01f);
    }
  // A map that is neither a file nor a frame fails and leaves the grid as it was.
  EXPECT_FALSE(grid->LoadMap("nothing", 100));  // no file, no frame: unchanged
  EXPECT_EQ(grid->Width(), 2);
}

// A box whose faces wind as a level file's drawn faces do: each face's
// plane normal points out of the box.
MeshObject* OutwardBox(const Vec3& min, const Vec3& max) {
  // The face takes corners 0, 2, 1 of each kBoxTriangles entry, reversing the stored order so that
  // plane normals point out. All vertices share one normal and one texture coordinate.
  auto* box = new MeshObject();
  box->StartBuild();
  Vec3 corners[8];
  MeshObject::BoxCorners(min, max, corners);
  box->SetVertexCount(8);
  for (const Vec3& c : corners) box->AddVertex(c);
  box->SetNormalCount(1);
  box->AddNormal({0, 0, 1});
  box->SetTexCoordCount(1);
  box->AddTexCoord(0, 0);
  box->SetFaceCount(12);
  for (const auto& f : MeshObject::kBoxTriangles) {
    MeshFace face;
    face.Init(f[0], f[2], f[1]);
    box->AddFace(face);
  }
  box->EndBuild(false);
  return box;
}

// The probe's heights are world heights whatever the scale of the frames
// the mesh hangs under, and so are the grid's. A face is marked as facing
// down by the way it faces in the world: a slab turned upside down or
// mirrored still has its floor on top.
TEST_F(WorldTest, ProbeHeightsAreWorldHeightsUnderScaledFrames) {
  GetConfig().dataDir = "/nonexistent/vodra/";
  struct Case {
    const char* what;
    float parentScale, parentZ, scale, z;
    float boxBottom, boxTop;
    float worldBottom, worldTop;
    // The quaternion (1, 0, 0, 0) is a half turn about x; the default (0, 0, 0, 1) is no turn.
    float qx = 0.0f, qw = 1.0f;  // a half turn about x turns the slab over
    Vec3 mirror{1, 1, 1};        // signs of the floor frame's scale
  };
  const Case cases[] = {
      {"unscaled", 1.0f, 0.0f, 1.0f, 0.0f, -5.0f, 0.0f, -5.0f, 0.0f},
      {"scaled by 2", 1.0f, 0.0f, 2.0f, 0.0f, -5.0f, 0.0f, -10.0f, 0.0f},
      {"scaled by 2 and raised", 1.0f, 0.0f, 2.0f, 30.0f, -5.0f, 0.0f, 20.0f, 30.0f},
      {"under a scaled parent", 0.5f, 40.0f, 4.0f, 0.0f, 0.0f, 10.0f, 40.0f, 60.0f},
      {"upside down", 1.0f, 0.0f, 1.0f, 30.0f, -10.0f, 0.0f, 30.0f, 40.0f, 1.0f, 0.0f},
      {"upside down under a scaled parent", 2.0f, 10.0f, 1.0f, 30.0f, -10.0f, 0.0f, 70.0f, 90.0f, 1.0f, 0.0f},
      {"mirrored in z", 1.0f, 0.0f, 1.0f, 30.0f, -10.0f, 0.0f, 30.0f, 40.0f, 0.0f, 1.0f, Vec3{1, 1, -1}},
      {"mirrored in x", 1.0f, 0.0f, 1.0f, 0.0f, -5.0f, 0.0f, -5.0f, 0.0f, 0.0f, 1.0f, Vec3{-1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    world.GetScene()->Init();
    Frame* parent = new Frame(world.GetScene()->GetRoot());
    parent->SetName("s~parent");
    parent->SetTransform(0, 0, c.parentZ, 0, 0, 0, 1, c.parentScale, c.parentScale, c.parentScale);
    Frame* floor = new Frame(parent);
    floor->SetName("s~floor");
    floor->SetTransform(0, 0, c.z, c.qx, 0, 0, c.qw, c.scale * c.mirror.x, c.scale * c.mirror.y,
                        c.scale * c.mirror.z);
    // Off-centre, so that no probe below runs along a diagonal edge.
    floor->SetModel(OutwardBox(Vec3{-100, -80, c.boxBottom}, Vec3{100, 120, c.boxTop}));
    world.GetScene()->GetRoot()->ComputeWorldMatrix(nullptr, true);

    std::vector<TerrainHit> hits;
    // A vertical segment through the slab crosses both faces; hits come lowest first, the
    // underside marked down.
    world.CollectTerrainHits(nullptr, Vec3{13, 41, 100000.0f}, Vec3{13, 41, -100000.0f}, &hits);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_NEAR(hits[0].height, c.worldBottom, 0.05f);
    EXPECT_NEAR(hits[1].height, c.worldTop, 0.05f);
    EXPECT_EQ(hits[0].down, 1);  // the underside
    EXPECT_EQ(hits[1].down, 0);  // the floor

    PathGrid* grid = world.GetPathGrid();
    // Building the grid from the geometry keeps only the upward face as the single layer, at the
    // world top.
    ASSERT_TRUE(grid->LoadMap("floor", 10));
    ASSERT_GT(grid->Width(), 0);
    EXPECT_EQ(grid->Cell(0, 0).layers, 1);
    EXPECT_NEAR(grid->Cell(0, 0).height[0], c.worldTop, 0.05f);

    // Probed: the underside is passed over, the top is the floor.
    grid->Resize(1, 1, 10.0f, 8.0f, 36.0f, 170.0f);
    grid->ProbeCell(0, 0, nullptr, 1);
    EXPECT_EQ(grid->Cell(0, 0).layers, 1);
    EXPECT_NEAR(grid->Cell(0, 0).height[0], c.worldTop, 0.05f);
  }
}

// Rays exactly through corners and shared edges of a mesh in a moved frame:
// the frames' ray test (picks, the terrain brush, sight along a segment),
// the scene's pick tree and the probes of the path grid all meet the
// surface there, the probes once.
TEST_F(WorldTest, RaysThroughSharedEdgesAndCornersMeetTheSurface) {
  // The mesh is moved away from the origin so that any mix-up between local and world coordinates
  // would miss.
  const Vec3 shift{-500.0f, 250.0f, 30.0f};
  for (const RayMesh& shape : WatertightTestMeshes()) {
    SCOPED_TRACE(shape.what);
    World world;
    Scene* scene = world.GetScene();
    scene->Init();
    Frame* land = new Frame(scene->GetRoot());
    land->SetName("x~ground~land");
    land->SetPosition(shift.x, shift.y, shift.z);
    land->SetModel(BuildRayMesh(shape));
    scene->GetRoot()->ComputeWorldMatrix(nullptr, true);
    for (const RayThroughMesh& local : RaysThroughSharedPlaces(shape)) {
      const Vec3 start{local.start.x + shift.x, local.start.y + shift.y, local.start.z + shift.z};
      const Vec3 end{local.end.x + shift.x, local.end.y + shift.y, local.end.z + shift.z};
      const Vec3 point{local.point.x + shift.x, local.point.y + shift.y, local.point.z + shift.z};
      Vec3 d{end.x - start.x, end.y - start.y, end.z - start.z};
      // Half the segment's length plus 0.5 is the bound the hit distance is checked against.
      const float there = Vec3Length(&d) * 0.5f;
      Vec3Normalize(&d);

      FrameRayHit hit;
      ASSERT_TRUE(scene->GetRoot()->RayTest(start, end, &hit)) << local.what;
      EXPECT_EQ(hit.frame, land) << local.what;
      EXPECT_LT(hit.distance, there + 0.5f) << local.what;
      float fraction = 0.0f;
      EXPECT_TRUE(world.RayFraction(scene->GetRoot(), start, end, &fraction)) << local.what;

      StaticPickHit picked;
      ASSERT_TRUE(scene->PickTreeQuery(start, end, nullptr, &picked)) << local.what;
      EXPECT_EQ(picked.frame, land) << local.what;

      // Only vertical rays go on to the terrain search and the terrain hits; the probes must count
      // the shared edge or corner as one hit, not one per face.
      if (d.x == 0.0f && d.y == 0.0f) {
        Vec3 target;
        std::vector<Frame*> terrain;
        const Vec3 above{point.x, point.y, point.z + 1000.0f};
        ASSERT_TRUE(FindTerrainUnderRay(scene->GetRoot(), above, d, &target, &terrain)) << local.what;
        EXPECT_NEAR(target.z, point.z, 0.05f) << local.what;
        std::vector<TerrainHit> hits;
        world.CollectTerrainHits(nullptr, Vec3{point.x, point.y, 100000.0f}, Vec3{point.x, point.y, -100000.0f},
                                 &hits);
        ASSERT_EQ(hits.size(), 1u) << local.what;
        EXPECT_NEAR(hits[0].height, point.z, 0.05f) << local.what;
      }
    }
  }
}

TEST_F(WorldTest, ALevelWithoutAMapStartsWithAnEmptyGrid) {
  namespace fs = std::filesystem;
  // A directory named with the process id keeps parallel runs apart; it is removed at the end.
  const fs::path dir = fs::temp_directory_path() / ("vodra_world_map_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  GetConfig().dataDir = dir.string() + "/";
  GetWorldClasses().readLevelFile = ReadTestLevel;
  {
    PathGrid map;
    map.Resize(4, 3, 100.0f, 0.0f, 0.0f, 170.0f);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) map.Cell(x, y).layers = 1;
    // Only "one" gets a map, a 4 by 3 grid with one layer per cell.
    ASSERT_TRUE(map.SaveTo((dir / "one.map").string()));
  }
  GameWorld world;
  world.GetScene()->Init();
  PathGrid* grid = world.GetPathGrid();
  // The default level is set to the level being loaded each time.
  GetConfig().defaultLevel = "one.erc";
  ASSERT_TRUE(world.LoadLevel("one.erc"));
  ASSERT_EQ(grid->Width(), 4);
  EXPECT_TRUE(grid->UseWaypoints());
  // A stone and an occupant are added so the next level change can be seen clearing them.
  grid->AddStone("rock", Vec3{150.0f, 150.0f, 0.0f}, 100.0f, 100.0f, Vec3{1, 0, 0});
  ASSERT_TRUE(world.FlushLoadLevel(false));
  Frame* hero = world.GetScene()->GetRoot()->FindChild("~actioner~hero", true);
  grid->AddOccupant(&grid->Cell(1, 1), hero);

  GetConfig().defaultLevel = "two.erc";
  // A level with no map leaves an empty grid: no cells, no stones, no waypoints, no test body, and
  // no point can be located.
  ASSERT_TRUE(world.LoadLevel("two.erc"));
  EXPECT_EQ(grid->Width(), 0);
  EXPECT_FALSE(grid->HasCells());
  EXPECT_EQ(grid->StoneCount(), 0);
  EXPECT_FALSE(grid->UseWaypoints());
  EXPECT_EQ(grid->TestBody(), nullptr);
  int32_t x, y, layer;
  EXPECT_FALSE(grid->LocatePoint(Vec3{150.0f, 150.0f, 0.0f}, &x, &y, &layer, false));

  // And back to a level with a map.
  GetConfig().defaultLevel = "one.erc";
  // Going back to the level with a map reloads it, without the old occupant.
  ASSERT_TRUE(world.LoadLevel("one.erc"));
  EXPECT_EQ(grid->Width(), 4);
  EXPECT_FALSE(grid->HasOccupant(1, 1));
  fs::remove_all(dir);
}

TEST_F(WorldTest, SavedObjectsComeBackInOrderOnTheirFrames) {
  GetWorldClasses().newObjectOfKind = [](uint32_t kind) -> AttachableObject* { return new Probe(kind); };
  World world;
  world.GetScene()->Init();
  Frame* root = world.GetScene()->GetRoot();
  // A fly text, an interpolator that does not control its frame (not saved),
  // an actioner, a fly text without a frame (dropped on load), a physics object.
  const struct {
    uint32_t kind;
    const char* frame;
    bool controls;
  } objects[] = {{5, "text", true}, {1, "path", false}, {2, "hero", true}, {5, nullptr, false}, {7, "crate", true}};
  for (const auto& o : objects) {
    Frame* f = nullptr;
    if (o.frame) {
      f = new Frame(root);
      f->SetName(o.frame);
    }
    Probe* p = new Probe(o.kind);
    // The last argument says whether the object controls its frame; a null frame leaves the fly
    // text without one.
    p->SetParent(f, false, o.controls);
    world.AddObject(p);
  }
  BinaryWriter out;
  ASSERT_TRUE(world.GetScene()->Save(out));
  ASSERT_TRUE(world.Save(out));
  BinaryReader in(out.bytes());
  ASSERT_TRUE(world.GetScene()->LoadFrames(in));
  ASSERT_TRUE(world.Load(in));
  EXPECT_TRUE(in.AtEnd());

  const struct {
    uint32_t kind;
    const char* frame;
  } expected[] = {{5, "text"}, {2, "hero"}, {7, "crate"}};
  ASSERT_EQ(world.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    AttachableObject* o = world.ObjectAt(i);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetKind(), expected[i].kind);
    Frame* f = world.GetScene()->GetRoot()->FindChild(expected[i].frame, true);
    ASSERT_NE(f, nullptr) << expected[i].frame;
    EXPECT_EQ(o->GetFrame(), f) << expected[i].frame;
  }
}

TEST_F(WorldTest, MalformedSavedPiecesFailTheLoad) {
  InstallMapViewServices();
  World world;
  world.GetScene()->Init();
  // Builds a byte stream from 32-bit words; the first word is read as the object count.
  auto piece = [](std::initializer_list<int32_t> words) {
    BinaryWriter w;
    for (int32_t v : words) w.WriteI32(v);
    return w.bytes();
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"count above the table", piece({5001})},
      {"count beyond the bytes", piece({3, 2})},
      {"unknown kind", piece({1, 42})},
      {"kind without a reader", piece({1, 2})},
      {"map view record cut short", piece({1, 8, 0})},
      {"negative count", piece({-1})},
  };
  for (const Case& c : cases) {
    BinaryReader in(c.bytes);
    EXPECT_FALSE(world.Load(in)) << c.what;
  }
  // A count of zero is a valid, empty save.
  const std::vector<uint8_t> none = piece({0});
  BinaryReader empty(none);
  EXPECT_TRUE(world.Load(empty));
}

// A game saved while a map view existed loads into a game that has made
// none yet: the map view's record is read and dropped, and what follows it
// is read as usual.
TEST_F(WorldTest, AMapViewRecordWithoutAMapViewIsReadAndDropped) {
  InstallMapViewServices();
  World world;
  world.GetScene()->Init();
  BinaryWriter w;
  // Two records of the map-view kind, each a flag byte and a 32-bit word. Both must be consumed so
  // the reader ends exactly at the last byte, and neither adds an object.
  w.WriteI32(2);
  w.WriteI32(static_cast<int32_t>(kKindMapView));
  w.WriteU8(1);
  w.WriteU32(0xFFFFFFFFu);
  w.WriteI32(static_cast<int32_t>(kKindMapView));  // a second record, as a save of two would hold
  w.WriteU8(0);
  w.WriteU32(0);
  BinaryReader in(w.bytes());
  EXPECT_TRUE(world.Load(in));
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(world.Count(), 0);
}

}  // namespace
}  // namespace vodra
