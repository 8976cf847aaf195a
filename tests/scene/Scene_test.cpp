#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/BinaryReader.h"
#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "SceneTestUtil.h"
#include "support/RecordingRenderer.h"

namespace vodra {
namespace {

struct SceneFixture : ::testing::Test {
  void SetUp() override {
    scene.SetRenderer(&renderer);
    scene.Init();
  }
  // The scene's piece of a saved game.
  std::vector<uint8_t> Save() {
    BinaryWriter out;
    EXPECT_TRUE(scene.Save(out));
    return out.bytes();
  }
  RecordingRenderer renderer;
  Scene scene;
};

// A level with two root-level frames, models, named data, lights, a camera
// with a target and a target-window frame.
struct SavedLevel : SceneFixture {
  void SetUp() override {
    SceneFixture::SetUp();
    camera = new Camera(0);
    scene.AddCamera(camera, true);
    camera->SetPitchYaw(-20.0f, 30.0f);
    camera->SetWorldPosition(Vec3{1, 2, 3});
    Frame* root = scene.GetRoot();
    a = new Frame(root);
    a->SetName("m~crate~a");
    a->SetModel(new BoxModel({-1, -1, -1}, {1, 1, 1}, 0));
    a->SetPosition(10, 0, 0);
    Frame* a1 = new Frame(a);
    a1->SetName("x~lamp~a1");
    const char* props = "draw_distance=300\r\nfxp_tint=1,0.5;\r\n";
    a1->ApplyDrawSettings(props, strlen(props));
    a1->SetUserBoundBox(-2, -2, -2, 2, 2, 2);
    Frame* a2 = new Frame(a);
    a2->SetName("x~target~a2");
    a2->extraMatrix = std::make_unique<Matrix4>();
    a2->extraMatrix->m[3] = 9;
    a2->SetModel(a->GetModel());
    other = new Frame(nullptr, &scene);  // a second root-level frame
    other->SetName("x~island~b");
    Frame* b1 = new Frame(other);
    b1->SetName("x~rock~b1");
    b1->SetPosition(0, 0, 5);
    LightRec sun;
    sun.SetName("sun");
    sun.direction = Vec3{0, 0, -1};
    sun.colour1[0] = 1;
    scene.AddLight(sun);
    LightRec lamp;
    lamp.type = 1;
    lamp.SetName("lamp");
    lamp.owner = a1;
    lamp.outerRadius = 100;
    scene.AddLight(lamp);
    scene.SetTargetWindowFrame(b1);
    camera->SetTarget(a2);
    Settle();
  }
  void Settle() {
    for (Frame* f : std::vector<Frame*>(scene.Frames())) {
      if (f->GetParent()) continue;
      f->UpdateWorldMatrix(nullptr, false);
      f->RecomputeBounds(true);
      f->UpdateBounds();
    }
  }
  Camera* camera = nullptr;
  Frame* a = nullptr;
  Frame* other = nullptr;
};

TEST_F(SavedLevel, SaveLoadSaveIsByteIdentical) {
  const std::vector<uint8_t> first = Save();
  // Save order: the first root-level frame's whole subtree, then the second's.
  std::vector<std::string> order;
  for (Frame* f : scene.SaveOrder()) order.push_back(f->GetFullName());
  EXPECT_EQ(order, (std::vector<std::string>{"main_frame", "m~crate~a", "x~target~a2", "x~lamp~a1", "x~island~b",
                                             "x~rock~b1"}));
  Model* model = a->GetModel();

  BinaryReader in(first);
  ASSERT_TRUE(scene.LoadFrames(in));
  EXPECT_EQ(in.remaining(), 0u);
  Frame* loadedA = scene.GetRoot()->FindChild("m~crate~a", true);
  ASSERT_NE(loadedA, nullptr);
  EXPECT_EQ(loadedA->GetModel(), model);  // found again by name
  EXPECT_EQ(scene.GetRoot()->GetFullName(), std::string("main_frame"));
  EXPECT_EQ(scene.LightCount(), 2);
  EXPECT_EQ(scene.LightAt(1)->owner, scene.GetRoot()->FindChild("x~lamp~a1", true));
  EXPECT_STREQ(scene.GetTargetWindowFrame()->GetFullName(), "x~rock~b1");
  // The piece ends with the target window's id (x~rock~b1 is frame 5); the
  // camera's target is not saved, and loading cleared it with the old frames.
  ASSERT_GE(first.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(first.end() - 4, first.end()), (std::vector<uint8_t>{5, 0, 0, 0}));
  EXPECT_EQ(camera->GetTarget(), nullptr);
  EXPECT_FLOAT_EQ(camera->GetPitch(), -20.0f);
  const NamedData* tint = scene.GetRoot()->FindChild("x~lamp~a1", true)->GetNamedData("tint");
  ASSERT_NE(tint, nullptr);
  EXPECT_EQ(tint->size(), 8u);

  EXPECT_EQ(Save(), first);
}

// Empty frames show the default box after a load while the scene shows
// helpers, and not once it has stopped, whatever the piece was saved with.
TEST_F(SavedLevel, HelperBoxesFollowTheSceneAcrossALoad) {
  auto* box = new BoxModel({-30, -30, -30}, {30, 30, 30}, 11);
  box->SetName("default_box");
  scene.SetDefaultBox(box);
  scene.ShowHelpers(true);
  Settle();
  const std::vector<uint8_t> first = Save();
  BinaryReader in(first);
  ASSERT_TRUE(scene.LoadFrames(in));
  Frame* lamp = scene.GetRoot()->FindChild("x~lamp~a1", true);
  ASSERT_NE(lamp, nullptr);
  EXPECT_EQ(lamp->GetModel(), box);
  EXPECT_EQ(Save(), first);
  scene.ShowHelpers(false);
  BinaryReader again(first);
  ASSERT_TRUE(scene.LoadFrames(again));
  lamp = scene.GetRoot()->FindChild("x~lamp~a1", true);
  ASSERT_NE(lamp, nullptr);
  EXPECT_EQ(lamp->GetModel(), nullptr);
}

// Frames keep their property texts through a saved game, and a piece of
// the older layout (records without property texts, the count's top bit
// clear) still loads, its frames without property texts.
TEST_F(SavedLevel, PropertyTextsComeBackAndOlderPiecesStillLoad) {
  const std::vector<uint8_t> first = Save();
  BinaryReader in(first);
  ASSERT_TRUE(scene.LoadFrames(in));
  Frame* lamp = scene.GetRoot()->FindChild("x~lamp~a1", true);
  ASSERT_NE(lamp, nullptr);
  EXPECT_EQ(lamp->GetPropertyText(), "draw_distance=300\r\nfxp_tint=1,0.5;\r\n");
  EXPECT_TRUE(lamp->HasProperties());
  std::string value;
  EXPECT_TRUE(lamp->GetUserProperty("draw_distance", &value, 80));
  EXPECT_EQ(value, "300");
  ASSERT_NE(scene.FindFrameByName("x~rock~b1"), nullptr);
  EXPECT_FALSE(scene.FindFrameByName("x~rock~b1")->HasProperties());

  BinaryWriter old;
  camera->Save(old, 0);
  scene.BuildSaveOrder();
  old.WriteU32(static_cast<uint32_t>(scene.SaveOrder().size()));
  for (Frame* f : scene.SaveOrder()) f->Save(old, nullptr, false);
  old.WriteU32(0);  // no lights
  old.WriteU32(0xFFFFFFFFu);  // no target window
  BinaryReader oldIn(old.bytes());
  ASSERT_TRUE(scene.LoadFrames(oldIn));
  EXPECT_EQ(oldIn.remaining(), 0u);
  EXPECT_EQ(scene.Frames().size(), 6u);
  lamp = scene.GetRoot()->FindChild("x~lamp~a1", true);
  ASSERT_NE(lamp, nullptr);
  EXPECT_EQ(lamp->GetPropertyText(), "");
  EXPECT_EQ(lamp->drawDistance, 300.0f);  // the settings themselves are in every record
}

TEST_F(SavedLevel, TruncatedOrBadPiecesFailWithoutACrash) {
  const std::vector<uint8_t> bytes = Save();
  for (size_t n = 0; n < bytes.size(); n += 7) {
    BinaryReader in(bytes.data(), n);
    EXPECT_FALSE(scene.LoadFrames(in)) << n;
    ASSERT_NE(scene.GetRoot(), nullptr) << n;
  }
  // A frame count beyond the bytes left.
  std::vector<uint8_t> bad = bytes;
  const uint32_t huge = 0x7FFFFFFF;
  memcpy(bad.data() + Camera::kRecordSize, &huge, 4);
  BinaryReader badIn(bad);
  EXPECT_FALSE(scene.LoadFrames(badIn));
  // The good piece still loads afterwards.
  BinaryReader in(bytes);
  EXPECT_TRUE(scene.LoadFrames(in));
  EXPECT_EQ(scene.Frames().size(), 6u);
}

TEST_F(SceneFixture, TexturesAndRenderStates) {
  EXPECT_EQ(scene.LoadTexture("Images\\wall.dds", false), 0);
  EXPECT_EQ(scene.LoadTexture("Images\\floor.dds", true), 1);
  EXPECT_EQ(scene.FindTexture("wall.dds"), 0);
  EXPECT_EQ(scene.FindTexture("WALL.DDS"), 0);
  EXPECT_EQ(scene.FindTexture("Other\\Wall.dds"), 0);
  EXPECT_EQ(scene.FindTexture("roof.dds"), -1);
  EXPECT_EQ(scene.LoadTexture("Images\\WALL.dds", false), 0);  // shared record
  EXPECT_EQ(renderer.Count("LoadTexture"), 2);
  renderer.failTextures = true;
  EXPECT_EQ(scene.LoadTexture("Images\\missing.dds", false), -1);
  EXPECT_EQ(scene.TextureCount(), 2);
  renderer.failTextures = false;
  EXPECT_EQ(scene.ReloadTexture("roof.dds"), -1);
  EXPECT_EQ(scene.ReloadTexture("floor.dds"), 1);
  const float p[2] = {0, 0};
  EXPECT_EQ(scene.BindTexture(0, p), -1);  // not kept for probing
  EXPECT_EQ(scene.LoadTexture(std::string(300, 'x').c_str(), false), -1);

  RenderStateRecord r1;
  r1.textures[0] = 3;
  RenderStateRecord r2 = r1;
  r2.colours[0][0] = 0.25f;
  RenderStateRecord plain;
  EXPECT_EQ(scene.AddRenderState(r1), 0);
  EXPECT_EQ(scene.AddRenderState(r2), 0);  // colours are not compared
  EXPECT_EQ(scene.AddRenderState(plain), 1);
  EXPECT_EQ(scene.AddRenderState(plain), 2);  // untextured records are always appended
}

// After a device reset every record is made again the way it was made first;
// font atlases are rasterised again from their description.
TEST_F(SceneFixture, ReloadTexturesFontsAndTracks) {
  const uint8_t image[4] = {1, 2, 3, 4};
  EXPECT_EQ(scene.LoadTexture("Images\\wall.dds", true), 0);
  EXPECT_EQ(scene.LoadTextureFromMemory("Images\\kept.png", image, 4, false), 1);
  uint8_t glyphs[16];
  EXPECT_EQ(scene.LoadFontTexture("Arial 12", glyphs, sizeof glyphs), 2);
  EXPECT_EQ(scene.LoadFontTexture("Arial 12", glyphs, sizeof glyphs), 3);  // each caller gets its glyph table
  EXPECT_TRUE(scene.GetTexture(2)->hasAlpha);
  EXPECT_EQ(scene.UpdateTextureFromMemory("kept.png", image, 3), 1);  // the record keeps the new image
  renderer.ClearCalls();
  scene.ReloadTextures();
  EXPECT_EQ(renderer.calls, (std::vector<std::string>{"LoadTexture(Images\\wall.dds,1,-1)=4",
                                                      "CreateTextureFromMemory(3,0,-1)=5",
                                                      "CreateFont(Arial 12,0)=6", "CreateFont(Arial 12,0)=7"}));
  EXPECT_EQ(scene.GetTexture(0)->id, 4);
  EXPECT_EQ(scene.GetTexture(3)->id, 7);

  auto* walk = new Track;
  walk->name = "walk";
  auto* run = new Track;
  run->name = "run";
  EXPECT_EQ(scene.RegisterTrack(walk), 0);
  EXPECT_EQ(scene.RegisterTrack(run), 1);
  EXPECT_EQ(scene.FindTrack("run"), run);
  EXPECT_EQ(scene.FindTrack("RUN"), nullptr);  // track names compare exactly
  scene.Clear();
  EXPECT_EQ(scene.TrackCount(), 0);
  EXPECT_EQ(scene.TextureCount(), 0);
}

TEST_F(SceneFixture, CamerasAndClear) {
  for (int i = 0; i < Scene::kMaxCameras; ++i) EXPECT_EQ(scene.AddCamera(new Camera(0), i == 0), i);
  Camera* eleventh = new Camera(0);
  eleventh->SetName("extra");
  EXPECT_EQ(scene.AddCamera(eleventh, true), -1);
  EXPECT_EQ(scene.GetCurrentCamera(), eleventh);  // current, and owned by the scene
  EXPECT_EQ(scene.FindCamera("EXTRA"), nullptr);
  // Adding a held camera again neither moves nor takes it twice.
  Camera* third = scene.CameraAt(2);
  EXPECT_EQ(scene.AddCamera(third, true), 2);
  EXPECT_EQ(scene.GetCurrentCamera(), third);
  EXPECT_EQ(scene.AddCamera(eleventh, false), -1);
  EXPECT_EQ(scene.CameraCount(), Scene::kMaxCameras);
  scene.Clear();
  EXPECT_EQ(scene.GetCurrentCamera(), nullptr);
  EXPECT_EQ(scene.CameraCount(), 0);
  ASSERT_NE(scene.GetRoot(), nullptr);
  EXPECT_STREQ(scene.GetRoot()->GetFullName(), "main_frame");
  EXPECT_EQ(scene.Frames().size(), 1u);
  EXPECT_EQ(renderer.CallsOf("ReleaseScene"), (std::vector<std::string>{"ReleaseScene(1)"}));
}

struct CountingHooks : SceneHooks {
  void OnFrameDeleted(Frame* frame) override { deleted.push_back(frame); }
  std::vector<Frame*> deleted;
};

TEST_F(SceneFixture, DeletedFramesAreForgotten) {
  CountingHooks hooks;
  scene.SetHooks(&hooks);
  Camera* camera = new Camera(0);
  scene.AddCamera(camera, true);
  Frame* parent = new Frame(scene.GetRoot());
  Frame* child = new Frame(parent);
  camera->SetTarget(child);
  scene.SetTargetWindowFrame(child);
  const float n[3] = {0, 0, 1}, p[3] = {0, 0, 0};
  renderer.Mirrors().push_back(std::make_unique<MirrorPlane>(n, p, 0.5f));
  renderer.Mirrors()[0]->frames.push_back(child);
  scene.BuildSaveOrder();
  delete parent;
  EXPECT_EQ(camera->GetTarget(), nullptr);
  EXPECT_EQ(scene.GetTargetWindowFrame(), nullptr);
  EXPECT_TRUE(renderer.Mirrors()[0]->frames.empty());
  EXPECT_EQ(scene.FrameById(2), nullptr);
  EXPECT_EQ(hooks.deleted, (std::vector<Frame*>{child, parent}));
  EXPECT_EQ(scene.Frames().size(), 1u);
  scene.SetHooks(nullptr);
}

// Frames that share a name: a model and its copy under another parent (the
// copy made later, as CloneModel makes one), two children of one name, two
// parentless frames of one name.
struct PlacedLevel : SceneFixture {
  void SetUp() override {
    SceneFixture::SetUp();
    Frame* root = scene.GetRoot();
    mill = Add(root, "x~animation~windmill");
    Add(mill, "windmill_tower");
    Add(mill, "windmill_sail");
    gate = Add(root, "x~trigger~gate");  // linked in front of the mill
    copy = Add(gate, "x~animation~windmill");
    Add(copy, "windmill_tower");
    copySail = Add(copy, "windmill_sail");
    Add(root, "PartView");
    Add(root, "PartView");
    for (int i = 0; i < 2; ++i) Add(Parentless("island"), "rock");
  }
  Frame* Add(Frame* parent, const char* name) {
    Frame* f = new Frame(parent);
    f->SetName(name);
    return f;
  }
  Frame* Parentless(const char* name) {
    Frame* f = new Frame(nullptr, &scene);
    f->SetName(name);
    return f;
  }
  Frame* mill = nullptr;
  Frame* gate = nullptr;
  Frame* copy = nullptr;
  Frame* copySail = nullptr;
};

// The place a frame had in the game finds the frame the saved game holds
// at that frame's position, also when frames were made in front of it
// since the save (fly texts, a model loaded), another copy of a model was
// made, a frame elsewhere was deleted, or frames share its name.
TEST_F(PlacedLevel, APlaceFindsTheSameFrameAfterAReloadWhateverWasMadeSince) {
  const std::vector<uint8_t> saved = Save();
  const std::vector<Frame*> order = scene.SaveOrder();
  Frame* root = scene.GetRoot();
  for (const char* name : {"flytext0", "flytext1", "m~crate~loaded"}) Add(root, name);
  Add(gate, "x~animation~windmill");
  Add(root, "PartView");
  Parentless("island");
  Frame* gone = copy->FindChild("windmill_tower", false);
  ASSERT_NE(gone, nullptr);
  std::vector<FramePlace> places;
  for (Frame* f : order) places.push_back(f == gone ? FramePlace() : scene.PlaceOf(f));
  delete gone;
  // The frames made since stand in front of the saved ones: their save-order
  // positions are not those of the file any more.
  scene.BuildSaveOrder();
  EXPECT_NE(mill->identifier, std::find(order.begin(), order.end(), mill) - order.begin());

  BinaryReader in(saved);
  ASSERT_TRUE(scene.LoadFrames(in));
  for (size_t i = 0; i < order.size(); ++i) {
    if (places[i].Empty()) continue;
    SCOPED_TRACE("frame " + std::to_string(i) + " " + places[i].steps.back().first);
    EXPECT_EQ(scene.FindPlace(places[i]), scene.FrameById(static_cast<int32_t>(i)));
  }
}

TEST_F(PlacedLevel, WhatHasNoPlaceFindsNothing) {
  EXPECT_TRUE(scene.PlaceOf(nullptr).Empty());
  EXPECT_EQ(scene.FindPlace(FramePlace()), nullptr);
  Scene other;
  Frame* stranger = new Frame(nullptr, &other);
  EXPECT_TRUE(scene.PlaceOf(stranger).Empty());
  delete stranger;
  scene.MakeCurrent();
  const FramePlace sail = scene.PlaceOf(copySail);
  ASSERT_EQ(sail.steps.size(), 4u);  // main_frame, the gate, the copy, its sail
  EXPECT_EQ(scene.FindPlace(sail), copySail);
  struct Case {
    const char* what;
    size_t step;
    std::string name;
    int32_t rank;
  } cases[] = {
      {"a rank past the frames of that name", 2, "x~animation~windmill", 1},
      {"a negative rank", 2, "x~animation~windmill", -1},
      {"a name not at that level", 3, "windmill_mast", 0},
      {"another parentless frame", 0, "nowhere", 0},
  };
  for (const Case& c : cases) {
    FramePlace place = sail;
    place.steps[c.step] = {c.name, c.rank};
    EXPECT_EQ(scene.FindPlace(place), nullptr) << c.what;
  }
}

// Around a load, the cameras keep to the frames at their targets' places
// and the mirrors reflect the frames at their frames' places; a camera
// without a target, and a mirror made after the notes, are left alone.
TEST_F(PlacedLevel, CamerasAndMirrorsFindTheirFramesAgainAfterAReload) {
  auto* level = new Camera(1);
  level->SetName("main_camera");
  scene.AddCamera(level, false);
  auto* own = new Camera(0);
  scene.AddCamera(own, true);
  level->SetTarget(copySail);
  const float n[3] = {0, 0, 1}, p[3] = {0, 0, 0};
  renderer.Mirrors().push_back(std::make_unique<MirrorPlane>(n, p, 0.5f));
  renderer.Mirrors()[0]->frames = {copy, mill};
  const std::vector<uint8_t> saved = Save();
  const int32_t sailId = copySail->identifier, copyId = copy->identifier, millId = mill->identifier;

  scene.NoteFramePlaces();
  renderer.Mirrors().push_back(std::make_unique<MirrorPlane>(n, p, 0.5f));
  BinaryReader in(saved);
  ASSERT_TRUE(scene.LoadFrames(in));
  ASSERT_EQ(level->GetTarget(), nullptr);
  scene.FindFramesAgain();
  EXPECT_EQ(level->GetTarget(), scene.FrameById(sailId));
  EXPECT_EQ(own->GetTarget(), nullptr);
  EXPECT_EQ(renderer.Mirrors()[0]->frames, (std::vector<Frame*>{scene.FrameById(copyId), scene.FrameById(millId)}));
  EXPECT_TRUE(renderer.Mirrors()[1]->frames.empty());
  // A second read (a refused load put back) binds by the same notes.
  BinaryReader again(saved);
  ASSERT_TRUE(scene.LoadFrames(again));
  scene.FindFramesAgain();
  EXPECT_EQ(level->GetTarget(), scene.FrameById(sailId));
}

TEST_F(SceneFixture, FrustumFromTheCamera) {
  // View looking down +y from the origin and a D3D-style perspective projection.
  Camera* camera = new Camera(0);
  scene.AddCamera(camera, true);
  camera->SetWorldPosition(Vec3{0, 0, 0});
  renderer.nearClip = 10.0f;
  renderer.farClip = 1000.0f;
  renderer.screenWidth = 800;
  renderer.screenHeight = 600;
  // Left-handed look-at along +y with z up, and a 40-degree perspective.
  Matrix4& v = renderer.view;
  const float rows[16] = {-1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  memcpy(v.m, rows, sizeof rows);
  const float ys = 1.0f / std::tan(40.0f * 3.14159265f / 360.0f), xs = ys * 600.0f / 800.0f;
  const float zn = 10.0f, zf = 1000.0f;
  Matrix4& pr = renderer.projection;
  const float proj[16] = {xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, -zn * zf / (zf - zn), 0};
  memcpy(pr.m, proj, sizeof proj);
  scene.BuildFrustum();
  EXPECT_TRUE(scene.BoxInFrustum(Vec3{-5, 100, -5}, Vec3{5, 110, 5}));
  EXPECT_FALSE(scene.BoxInFrustum(Vec3{-5, -110, -5}, Vec3{5, -100, 5}));  // behind
  EXPECT_FALSE(scene.BoxInFrustum(Vec3{-5, 2000, -5}, Vec3{5, 2010, 5}));  // beyond far
  EXPECT_FALSE(scene.BoxInFrustum(Vec3{900, 100, -5}, Vec3{910, 110, 5}));  // far to the side
}

}  // namespace
}  // namespace vodra
