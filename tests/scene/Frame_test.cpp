#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/BinaryReader.h"
#include "core/Config.h"
#include "model/MeshObject.h"
#include "scene/Camera.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "SceneTestUtil.h"
#include "support/RecordingRenderer.h"
#include "support/TestMeshes.h"

namespace vodra {
namespace {

Vec3 WorldTranslation(const Frame& f) { return Vec3{f.world.m[12], f.world.m[13], f.world.m[14]}; }

void ExpectVec(const Vec3& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-3f);
  EXPECT_NEAR(v.y, y, 1e-3f);
  EXPECT_NEAR(v.z, z, 1e-3f);
}

TEST(FrameTest, WorldMatricesFollowTheMiddleFrame) {
  Scene scene;
  scene.Init();
  Frame* a = new Frame(scene.GetRoot());
  Frame* b = new Frame(a);
  Frame* c = new Frame(b);
  a->SetPosition(10, 0, 0);
  a->RotateZ(static_cast<float>(M_PI / 2));
  b->SetPosition(0, 20, 0);
  c->SetPosition(0, 0, 5);
  scene.GetRoot()->UpdateWorldMatrix(nullptr, true);
  ExpectVec(WorldTranslation(*c), -10, 0, 5);

  b->SetPosition(0, 30, 0);
  EXPECT_TRUE(b->IsMoved());
  EXPECT_TRUE(c->IsMoved());
  EXPECT_FALSE(a->IsMoved());
  scene.GetRoot()->UpdateWorldMatrix(nullptr, true);
  ExpectVec(WorldTranslation(*b), -20, 0, 0);
  ExpectVec(WorldTranslation(*c), -20, 0, 5);
  ExpectVec(c->GetWorldPosition(), -20, 0, 5);
  EXPECT_FALSE(c->IsMoved());

  // A frame updated on its own still gets its true world matrix.
  c->SetPosition(1, 0, 0);
  c->UpdateWorldMatrix(nullptr, false);
  ExpectVec(WorldTranslation(*c), -20, 1, 0);
}

// Each scale factor stretches the frame along its own axis, before the
// rotation turns it: a frame three times longer along its x and turned a
// quarter about z is three units long along the world's y axis.
TEST(FrameTest, ScaleStretchesTheFramesOwnAxesBeforeItTurns) {
  const float h = std::sqrt(0.5f);
  struct Case {
    const char* what;
    Quaternion rotation;
    Vec3 scale;
    Vec3 axis[3];  // world images of the frame's x, y and z
  };
  const Case cases[] = {
      {"3x along x, a quarter turn about z", {0, 0, h, h}, {3, 1, 1}, {{0, -3, 0}, {1, 0, 0}, {0, 0, 1}}},
      {"half along z, a quarter turn about x", {h, 0, 0, h}, {1, 1, 0.5f}, {{1, 0, 0}, {0, 0, -1}, {0, 0.5f, 0}}},
      {"2x along y, 4x along z, unturned", {0, 0, 0, 1}, {1, 2, 4}, {{1, 0, 0}, {0, 2, 0}, {0, 0, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    scene.Init();
    Frame* f = new Frame(scene.GetRoot());
    f->SetTransformParts(Vec3{10, 20, 30}, c.rotation, c.scale);
    scene.GetRoot()->UpdateWorldMatrix(nullptr, true);
    for (int row = 0; row < 3; ++row) {
      SCOPED_TRACE(row);
      ExpectVec(Vec3{f->world(row, 0), f->world(row, 1), f->world(row, 2)}, c.axis[row].x, c.axis[row].y,
                c.axis[row].z);
    }
    ExpectVec(WorldTranslation(*f), 10, 20, 30);
    // The frame's own (1, 1, 1) corner lands at the sum of its stretched axes.
    const Vec3 corner{1, 1, 1};
    Vec3 out;
    Matrix4::TransformPoint(&out, &f->world, &corner);
    ExpectVec(out, 10 + c.axis[0].x + c.axis[1].x + c.axis[2].x, 20 + c.axis[0].y + c.axis[1].y + c.axis[2].y,
              30 + c.axis[0].z + c.axis[1].z + c.axis[2].z);
  }
}

TEST(FrameTest, TreeLinksAndSearch) {
  Scene scene;
  scene.Init();
  Frame* root = scene.GetRoot();
  Frame* a = new Frame(root);
  a->SetName("t~door~one");
  Frame* b = new Frame(root);
  b->SetName("t~door~two");
  Frame* c = new Frame(b);
  c->SetName("x~lamp~Deep");
  // Children are kept newest first.
  EXPECT_EQ(root->GetFirstChild(), b);
  EXPECT_EQ(root->FindChild("X~LAMP~deep", true), c);
  EXPECT_EQ(root->FindChild("x~lamp~deep", false), nullptr);
  EXPECT_EQ(root->FindByNameParts("m", "DOOR", "one"), b);
  EXPECT_EQ(root->FindByNameParts("mi", "door", "ONE"), a);
  root->AddChild(nullptr, false);
  c->AddChild(b, false);  // would make a cycle: refused
  EXPECT_EQ(b->GetParent(), root);
  a->AddChild(c, false);
  EXPECT_EQ(c->GetParent(), a);
  EXPECT_EQ(b->GetFirstChild(), nullptr);
  EXPECT_FALSE(b->RemoveChild(c));
  EXPECT_TRUE(a->RemoveChild(c));
  EXPECT_EQ(c->GetParent(), nullptr);
  EXPECT_TRUE(c->EndsWith("Deep"));
  EXPECT_FALSE(c->EndsWith("deep"));
  delete c;
  EXPECT_EQ(scene.Frames().size(), 3u);
}

TEST(FrameTest, UserPropertiesAndDrawSettings) {
  Scene scene;
  Frame f(nullptr, &scene);
  char value[8];
  EXPECT_FALSE(f.GetUserProperty("x", value, sizeof value));
  const std::string text =
      "draw_distance=500\r\nclip_disable=0\r\nlight10=lamp\r\nclip_dst=250.5\r\nlong=abcdefghijk\r\nlast=tail";
  f.ApplyDrawSettings(text.c_str(), text.size());
  struct {
    const char* key;
    const char* expected;  // null: not found
  } cases[] = {
      {"light1", "lamp"},      // first occurrence as a substring
      {"last", "tail"},        // runs to the end of the text
      {"long", "abcdefg"},     // cut to the buffer
      {"draw_distance", "500"},
      {"missing", nullptr},
  };
  for (const auto& c : cases) {
    const bool found = f.GetUserProperty(c.key, value, sizeof value);
    EXPECT_EQ(found, c.expected != nullptr) << c.key;
    if (found && c.expected) {
      EXPECT_STREQ(value, c.expected) << c.key;
    }
  }
  EXPECT_FLOAT_EQ(f.drawDistance, 500.0f);
  EXPECT_EQ(f.clipDisable, 1);  // presence counts, not the value
  EXPECT_FLOAT_EQ(f.clipDistance, 250.5f);
  EXPECT_EQ(f.drawPriority, 0);
  const std::string other = "draw_priority=3";
  f.ApplyDrawSettings(other.c_str(), other.size());
  EXPECT_EQ(f.clipDisable, 0);
  EXPECT_FLOAT_EQ(f.drawDistance, -1.0f);
  EXPECT_EQ(f.drawPriority, 3);
}

TEST(FrameTest, EffectParametersBecomeBlocks) {
  struct {
    const char* text;
    const char* name;
    std::vector<float> floats;
  } cases[] = {
      {"fxp_a=1,2", "a", {1.0f}},
      {"fxp_a=1,2;", "a", {1.0f, 2.0f}},
      {"fxp_tint=1,0.5,0.25;", "tint", {1.0f, 0.5f, 0.25f}},
      {"x=1\r\nfxp_b=3 4;5\r\nfxp_c=7;", "b", {3.0f, 4.0f}},
      {"fxp_d=", "d", {}},
  };
  for (const auto& c : cases) {
    Scene scene;
    Frame f(nullptr, &scene);
    f.ApplyDrawSettings(c.text, strlen(c.text));
    const NamedData* block = f.GetNamedData(c.name);
    ASSERT_NE(block, nullptr) << c.text;
    ASSERT_EQ(block->size(), c.floats.size() * 4) << c.text;
    for (size_t i = 0; i < c.floats.size(); ++i) {
      float v;
      memcpy(&v, block->data.data() + 4 * i, 4);
      EXPECT_FLOAT_EQ(v, c.floats[i]) << c.text;
    }
  }
}

TEST(FrameTest, NamedDataLimits) {
  Scene scene;
  RecordingRenderer renderer;
  scene.SetRenderer(&renderer);
  Frame f(nullptr, &scene);
  const float v = 1.0f;
  for (int i = 0; i < Frame::kMaxNamedData; ++i) {
    EXPECT_FALSE(f.SetNamedData(("p" + std::to_string(i)).c_str(), &v, 4));
  }
  EXPECT_FALSE(f.SetNamedData("extra", &v, 4));
  EXPECT_EQ(f.NamedDataCount(), Frame::kMaxNamedData);
  EXPECT_EQ(f.GetNamedData("extra"), nullptr);
  EXPECT_TRUE(f.SetNamedData("P7", &v, 4));  // replaces, ignoring case
  std::vector<uint8_t> big(NamedData::kMaxSize + 1);
  EXPECT_FALSE(f.SetNamedData("p0", big.data(), static_cast<uint32_t>(big.size())));
  EXPECT_EQ(f.GetNamedData("p0")->size(), 4u);
  EXPECT_EQ(f.SetNamedData(std::string(300, 'n').c_str(), &v, 4), false);
}

TEST(FrameTest, ModelReferenceCounts) {
  Scene scene;
  scene.Init();
  int deleted = 0;
  auto* m1 = new BoxModel({-1, -1, -1}, {1, 1, 1}, -1, &deleted);
  auto* m2 = new BoxModel({-1, -1, -1}, {1, 1, 1}, -1, &deleted);
  Frame* a = new Frame(scene.GetRoot());
  a->SetName("a~box~one");
  Frame* b = new Frame(scene.GetRoot());
  a->SetModel(m1);
  EXPECT_EQ(m1->refCount, 1);
  EXPECT_STREQ(m1->GetFullName(), "a~box~one");
  EXPECT_EQ(scene.FindFrame("a~box~one"), m1);
  a->SetModel(m1);  // the same model again changes nothing
  EXPECT_EQ(m1->refCount, 1);
  EXPECT_EQ(deleted, 0);
  b->SetModel(m1);
  EXPECT_EQ(m1->refCount, 2);
  a->SetModel(m2);
  b->SetModel(m2);  // m1 reaches 0: deleted and unregistered
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(scene.FindFrame("a~box~one"), m2);  // m2 took the same name
  EXPECT_EQ(scene.Models().size(), 1u);
  EXPECT_EQ(m2->refCount, 2);
  scene.Clear();  // m2 is deleted once, by the scene
  EXPECT_EQ(deleted, 2);
  EXPECT_TRUE(scene.Models().empty());
}

struct CullFixture : ::testing::Test {
  void SetUp() override {
    scene.SetRenderer(&renderer);
    scene.Init();
    camera = new Camera(0);
    scene.AddCamera(camera, true);
    camera->SetWorldPosition(Vec3{0, 0, 0});
    // A box frustum: -1000 < x, y, z < 1000.
    FrustumPlane planes[6];
    const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int i = 0; i < 6; ++i) {
      planes[i].normal = normals[i];
      planes[i].d = 1000.0f;
    }
    scene.SetFrustum(planes, Vec3{-1000, -1000, -1000}, Vec3{1000, 1000, 1000});
  }
  Frame* Box(Frame* parent, const char* name, float x, int32_t mesh) {
    Frame* f = new Frame(parent);
    f->SetName(name);
    f->SetModel(new BoxModel({-5, -5, -5}, {5, 5, 5}, mesh));
    f->SetPosition(x, 0, 0);
    return f;
  }
  void Pass() {
    scene.GetRoot()->UpdateWorldMatrix(nullptr, false);
    scene.GetRoot()->RecomputeBounds(true);
    scene.GetRoot()->Cull();
    renderer.ClearCalls();
    scene.GetRoot()->RenderPass(-1, nullptr, nullptr);
  }
  RecordingRenderer renderer;
  Scene scene;
  Camera* camera = nullptr;
};

TEST_F(CullFixture, ClipDistanceAndFrustum) {
  Frame* near = Box(scene.GetRoot(), "a~box~near", 50, 1);
  Frame* clipped = Box(scene.GetRoot(), "a~box~clipped", 150, 2);
  clipped->ApplyDrawSettings("clip_dst=100", 12);
  Frame* child = Box(clipped, "a~box~child", -140, 3);  // near the camera, but under a clipped parent
  Frame* empty = new Frame(clipped);                     // no model of its own
  Frame* grandchild = Box(empty, "a~box~grandchild", -140, 8);
  Frame* outside = Box(scene.GetRoot(), "a~box~outside", 5000, 4);
  Frame* actor = Box(scene.GetRoot(), "a~actioner~hero", 5000, 5);
  Frame* actorChild = Box(actor, "a~box~held", -5000, 6);
  Frame* forced = Box(scene.GetRoot(), "a~box~forced", 8000, 7);
  forced->ApplyDrawSettings("clip_disable=1", 14);
  Pass();
  EXPECT_TRUE(near->IsInView());
  EXPECT_FALSE(clipped->IsInView());
  EXPECT_FALSE(child->IsInView());
  EXPECT_FALSE(grandchild->IsInView());
  EXPECT_FALSE(outside->IsInView());
  EXPECT_FALSE(actorChild->IsInView());  // an actioner decides for its subtree
  EXPECT_TRUE(forced->IsInView());       // never culled
  std::vector<int32_t> meshes;
  for (const RecordedItem& item : renderer.items) meshes.push_back(item.mesh);
  EXPECT_EQ(meshes, (std::vector<int32_t>{7, 1}));

  // Moving the clipped frame within range brings it and its child back.
  clipped->SetPosition(90, 0, 0);
  Pass();
  EXPECT_TRUE(clipped->IsInView());
  EXPECT_TRUE(child->IsInView());
  EXPECT_TRUE(empty->IsInView());
  EXPECT_TRUE(grandchild->IsInView());
  EXPECT_EQ(renderer.items.size(), 5u);  // forced, near, clipped, child, grandchild
}

TEST_F(CullFixture, BonesAddMatricesToTheirSkinnedItem) {
  Frame* body = Box(scene.GetRoot(), "a~body~b", 0, 9);
  body->AddFlags(Frame::kFlagSkinned, false);
  body->tag = 0;
  Frame* bone = Box(body, "a~bone~b1", 10, 9);
  bone->AddFlags(Frame::kFlagSkinned, false);
  bone->tag = 3;
  body->SetHidden(false, false);
  Pass();
  ASSERT_EQ(renderer.items.size(), 1u);
  EXPECT_EQ(renderer.items[0].frame, body);
  ASSERT_EQ(renderer.items[0].matrices.count(3), 1u);
  EXPECT_FLOAT_EQ(renderer.items[0].matrices[3].m[12], 10.0f);
  // Hidden frames are skipped with their subtree.
  body->SetHidden(true, false);
  Pass();
  EXPECT_TRUE(renderer.items.empty());
}

TEST_F(CullFixture, HelpersParticlesAndInactiveFrames) {
  scene.SetDefaultBox(new BoxModel({-30, -30, -30}, {30, 30, 30}, 11));
  Frame* empty = new Frame(scene.GetRoot());
  empty->SetPosition(5000, 0, 0);  // outside the frustum
  Frame* fire = Box(scene.GetRoot(), "~particle~fire", 5000, 12);
  Frame* sleeper = Box(scene.GetRoot(), "a~box~sleeper", 50, 13);
  Frame* inner = Box(sleeper, "a~box~inner", 0, 14);
  scene.GetRoot()->ShowHelpers(true);
  EXPECT_EQ(empty->GetModel(), scene.GetDefaultBox());
  EXPECT_EQ(empty->matrices.Count(), 1);
  EXPECT_EQ(scene.GetRoot()->GetModel(), nullptr);  // the root shows no helper
  Pass();
  EXPECT_TRUE(empty->IsInView());  // helpers and particles are never culled
  EXPECT_TRUE(fire->IsInView());
  auto meshes = [this] {
    std::vector<int32_t> out;
    for (const RecordedItem& item : renderer.items) out.push_back(item.mesh);
    return out;
  };
  EXPECT_EQ(meshes(), (std::vector<int32_t>{13, 14, 12, 11}));

  // An inactive frame ends both passes for its subtree.
  inner->SetPosition(5000, 0, 0);
  sleeper->SetActive(false);
  Pass();
  EXPECT_TRUE(inner->IsInView());  // not reached by the culling pass
  EXPECT_EQ(meshes(), (std::vector<int32_t>{12, 11}));

  scene.GetRoot()->ShowHelpers(false);
  EXPECT_EQ(empty->GetModel(), nullptr);
  ASSERT_NE(scene.GetDefaultBox(), nullptr);  // the scene keeps its own reference
  EXPECT_EQ(scene.GetDefaultBox()->refCount, 1);
}

TEST(FrameTest, TruncatedOrMalformedRecordsFail) {
  Scene scene;
  Frame f(nullptr, &scene);
  f.SetName("a~box~one");
  f.SetNamedData("tint", "abcd", 4);
  f.extraMatrix = std::make_unique<Matrix4>();
  BinaryWriter out;
  f.Save(out);
  const std::vector<uint8_t>& bytes = out.bytes();
  std::vector<Frame*> order;
  for (size_t n = 0; n < bytes.size(); ++n) {
    Frame g(nullptr, &scene);
    BinaryReader in(bytes.data(), n);
    EXPECT_FALSE(g.Load(in, order)) << n;
    EXPECT_STREQ(g.GetFullName(), "EmptyFrame") << n;
  }
  Frame g(nullptr, &scene);
  Model* kept = new BoxModel({-1, -1, -1}, {1, 1, 1});
  g.SetModel(kept);
  BinaryReader whole(bytes);
  EXPECT_TRUE(g.Load(whole, order));
  EXPECT_EQ(whole.remaining(), 0u);
  EXPECT_EQ(g.GetModel(), kept);  // a record without a model name leaves the model alone
  EXPECT_EQ(g.GetParent(), nullptr);  // parent id 0xFFFFFFFF

  // A name longer than the buffer, or a block beyond 2048 bytes, fails cleanly.
  auto patched = [&](size_t offset, uint32_t value) {
    std::vector<uint8_t> copy = bytes;
    memcpy(copy.data() + offset, &value, 4);
    Frame h(nullptr, &scene);
    BinaryReader in(copy);
    return h.Load(in, order);
  };
  EXPECT_FALSE(patched(4, 300));                      // full-name length
  EXPECT_FALSE(patched(bytes.size() - 4 - 4, 5000));  // the block's size
  EXPECT_TRUE(patched(0, 12345));                     // unknown parent: no parent
}

// The helper box is a display aid: a frame showing it is saved as an empty
// frame, and a record of an older save that names the box loads as one.
TEST(FrameTest, TheHelperBoxIsNoModelInSavedRecords) {
  Scene scene;
  scene.Init();
  auto* box = new BoxModel({-30, -30, -30}, {30, 30, 30});
  box->SetName("default_box");
  scene.SetDefaultBox(box);
  Frame* spot = new Frame(scene.GetRoot());
  spot->SetName("x~marker~spot");
  scene.GetRoot()->ShowHelpers(true);
  ASSERT_EQ(spot->GetModel(), box);
  auto modelName = [](const BinaryWriter& record) {
    BinaryReader in(record.bytes());
    std::string text;
    in.U32();  // parent
    for (int i = 0; i < 5; ++i) in.ReadString32(&text);  // four name parts, then the model
    return text;
  };
  BinaryWriter saved;
  ASSERT_TRUE(spot->Save(saved));
  EXPECT_EQ(modelName(saved), "");

  // An older save: the record names the box.
  Scene older;
  older.Init();
  Frame* old = new Frame(older.GetRoot());
  old->SetName("x~marker~spot");
  auto* named = new BoxModel({-30, -30, -30}, {30, 30, 30});
  old->SetModel(named);
  named->SetName("default_box");
  BinaryWriter record;
  ASSERT_TRUE(old->Save(record));
  ASSERT_EQ(modelName(record), "default_box");
  std::vector<Frame*> order;
  Frame loaded(nullptr, &scene);
  BinaryReader in(record.bytes());
  ASSERT_TRUE(loaded.Load(in, order));
  EXPECT_EQ(loaded.GetModel(), nullptr);
  EXPECT_EQ(box->refCount, 2);  // the scene's and the shown helper's
}

TEST(FrameTest, UfxRoundTrip) {
  const std::string dir = std::string(VODRA_BINARY_DIR) + "/ufx_test";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/lamp.ufx";
  Scene scene;
  Frame f(nullptr, &scene);
  f.SetName("x~lamp~one");
  EXPECT_FALSE(f.WriteUfxFile(path, ""));  // nothing to write
  const float tint[3] = {1.0f, 0.5f, 0.25f};
  f.SetNamedData("tint", tint, sizeof tint);
  f.SetNamedData("empty", nullptr, 0);
  ASSERT_TRUE(f.WriteUfxFile(path, ""));

  Frame g(nullptr, &scene);
  ASSERT_TRUE(g.ReadUfxFile(path));
  ASSERT_EQ(g.NamedDataCount(), 2);
  EXPECT_EQ(g.NamedDataAt(0).name, "tint");
  EXPECT_EQ(g.NamedDataAt(0).data, f.NamedDataAt(0).data);
  EXPECT_EQ(g.NamedDataAt(1).size(), 0u);
  ASSERT_TRUE(g.WriteUfxFile(dir + "/again.ufx", ""));
  std::vector<uint8_t> first, second;
  ReadWholeFile(path, &first);
  ReadWholeFile(dir + "/again.ufx", &second);
  // Same blocks, only the frame's own name differs ("EmptyFrame" vs "x~lamp~one").
  EXPECT_EQ(std::vector<uint8_t>(first.end() - 40, first.end()), std::vector<uint8_t>(second.end() - 40, second.end()));

  // A truncated file changes nothing.
  first.resize(first.size() - 3);
  ASSERT_TRUE(WriteFileAtomically(dir + "/short.ufx", first));
  Frame h(nullptr, &scene);
  EXPECT_FALSE(h.ReadUfxFile(dir + "/short.ufx"));
  EXPECT_EQ(h.NamedDataCount(), 0);
  EXPECT_FALSE(h.ReadUfxFile(dir + "/missing.ufx"));
}

// The effect-settings file lives at <data dir><model dir><name>.ufx.
TEST(FrameTest, UfxFileFollowsTheSettings) {
  Config& config = GetConfig();
  const std::string savedData = config.dataDir, savedModels = config.modelDir;
  const std::string dir = std::string(VODRA_BINARY_DIR) + "/ufx_settings/";
  std::filesystem::create_directories(dir + "Models");
  config.dataDir = dir;
  config.modelDir = "models\\";  // matched without case
  Scene scene;
  Frame f(nullptr, &scene);
  f.SetName("x~lamp~one");
  EXPECT_FALSE(f.WriteUfx("Lamp", ""));  // no named data: nothing written
  const float glow = 2.0f;
  f.SetNamedData("glow", &glow, 4);
  const std::string long300(300, 'p'), long254(254, 'p');  // a parent name is cut like a frame name
  struct {
    const char* parent;
    const char* stored;
  } cases[] = {{"", "main_frame"}, {"x~room~r", "x~room~r"}, {long300.c_str(), long254.c_str()}};
  for (const auto& c : cases) {
    ASSERT_TRUE(f.WriteUfx("Lamp", c.parent));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(dir + "Models/Lamp.ufx", &bytes));
    BinaryReader in(bytes);
    std::string name, parent;
    ASSERT_TRUE(in.ReadString32(&name) && in.ReadString32(&parent));
    EXPECT_EQ(name, "x~lamp~one");
    EXPECT_EQ(parent, c.stored);
  }
  Frame g(nullptr, &scene);
  ASSERT_TRUE(g.ReadUfx("LAMP"));
  ASSERT_NE(g.GetNamedData("glow"), nullptr);
  EXPECT_EQ(g.GetNamedData("glow")->data, f.GetNamedData("glow")->data);
  EXPECT_FALSE(g.ReadUfx("none"));
  config.dataDir = savedData;
  config.modelDir = savedModels;
}

// A user box from the floor at z 0 to z 100, on a frame standing at
// (200, 300, 40): strictly inside in x and y once widened by the margin,
// floor and top included.
TEST(FrameTest, PointsInTheUserBoxIncludeItsFloorAndTop) {
  Scene scene;
  scene.Init();
  Frame* crate = new Frame(scene.GetRoot());
  EXPECT_TRUE(crate->IsPointInUserBoundBox(Vec3{1e6f, 0, 0}, 0.0f));  // no box: everywhere
  crate->SetPosition(200, 300, 40);
  crate->SetUserBoundBox(-50, -50, 0, 50, 50, 100);
  crate->ComputeWorldMatrix(nullptr, true);
  struct Case {
    Vec3 point;
    float margin;
    bool inside;
  };
  const Case cases[] = {
      {{200, 300, 40}, 0.0f, true},    // on the floor
      {{200, 300, 140}, 0.0f, true},   // on the top
      {{200, 300, 90}, 0.0f, true},
      {{200, 300, 39}, 0.0f, false},   // under the floor
      {{200, 300, 141}, 0.0f, false},  // over the top
      {{155, 300, 40}, 0.0f, true},
      {{150, 300, 40}, 0.0f, false},   // on a side: outside
      {{145, 300, 40}, 10.0f, true},   // widened by the margin in x
      {{200, 355, 40}, 10.0f, true},   // and in y
      {{140, 300, 40}, 10.0f, false},
      {{200, 300, 30}, 10.0f, false},  // but not in z
  };
  for (const Case& c : cases) {
    EXPECT_EQ(crate->IsPointInUserBoundBox(c.point, c.margin), c.inside)
        << c.point.x << ", " << c.point.y << ", " << c.point.z << " margin " << c.margin;
  }
  // Its world bounds follow a move as soon as the world matrix does.
  crate->SetPosition(-100, 0, 5);
  crate->ComputeWorldMatrix(nullptr, true);
  Vec3 min, max;
  crate->GetLocalBounds(&min, &max);
  ExpectVec(min, -150, -50, 5);
  ExpectVec(max, -50, 50, 105);
}

// door -> [panel_a -> [handle (animation), x], frame_b]: the nested
// animation frame ends only its own level of the walk (handle and the
// siblings after it); the door's later children are still collected.
TEST(FrameTest, CollectAnimationsStopsOnlyTheNestedLevel) {
  Scene scene;
  scene.Init();
  Frame* door = new Frame(scene.GetRoot());
  door->SetName("x~animation~door");
  // Children are linked newest first: create them last to first.
  Frame* frameB = new Frame(door);
  frameB->SetName("frame_b");
  Frame* panelA = new Frame(door);
  panelA->SetName("panel_a");
  Frame* x = new Frame(panelA);
  x->SetName("x");
  Frame* handle = new Frame(panelA);
  handle->SetName("h~animation~handle");
  Frame* knob = new Frame(handle);
  knob->SetName("knob");
  Frame* frameC = new Frame(frameB);
  frameC->SetName("frame_c");
  std::vector<Frame*> out;
  door->CollectAnimations(&out);
  EXPECT_EQ(out, (std::vector<Frame*>{panelA, frameB, frameC}));
}

TEST(FrameTest, CollectorsAndClone) {
  Scene scene;
  scene.Init();
  Frame* model = new Frame(scene.GetRoot());
  Frame* t1 = new Frame(model);
  t1->SetName("a~target~t1");
  t1->targetGroup = 1;
  Frame* anim = new Frame(model);
  anim->SetName("a~animation~run");
  Frame* bone = new Frame(model);
  bone->SetName("a~bone~b");
  bone->SetUserBoundBox(-1, -1, -1, 1, 1, 1);
  // Child order is newest first: bone, anim, t1.
  std::vector<Frame*> out;
  model->CollectAnimations(&out);
  EXPECT_EQ(out, (std::vector<Frame*>{bone}));
  out.clear();
  model->CollectTargets(1, &out);
  EXPECT_EQ(out, (std::vector<Frame*>{t1}));
  out.clear();
  model->CollectWithUserBoundBox(&out);
  EXPECT_EQ(out, (std::vector<Frame*>{bone}));
  out.clear();
  scene.GetRoot()->CollectByType("TARGET", &out);
  EXPECT_EQ(out, (std::vector<Frame*>{t1}));

  Frame* copy = new Frame(scene.GetRoot());
  model->SetName("x~thing~m");
  model->ApplyDrawSettings("hidden=1", 8);
  model->CloneInto(copy);
  EXPECT_STREQ(copy->GetFullName(), "x~thing~m");
  std::vector<Frame*> children;
  copy->CollectChildren(&children, false, false, false);
  ASSERT_EQ(children.size(), 3u);
  EXPECT_STREQ(children[0]->GetFullName(), "a~bone~b");
  EXPECT_STREQ(children[2]->GetFullName(), "a~target~t1");
  EXPECT_FALSE(copy->IsActive());
  EXPECT_FALSE(children[1]->IsActive());

  // A copy inside the frame's own tree copies what was there before it.
  Frame* inner = new Frame(model);
  model->CloneInto(inner);
  children.clear();
  inner->CollectChildren(&children, false, false, false);
  EXPECT_EQ(children.size(), 3u);
  children.clear();
  model->CollectChildren(&children, false, false, false);
  EXPECT_EQ(children.size(), 4u);
}

}  // namespace
}  // namespace vodra

namespace vodra {
namespace {

TEST(FrameRayTest, NearestHitOverTheSubtree) {
  Scene scene;
  scene.Init();
  Frame* low = new Frame(scene.GetRoot());
  low->SetModel(MakeFloorMesh());
  Frame* high = new Frame(scene.GetRoot());
  high->SetName("a~floor~high");
  high->SetModel(MakeFloorMesh());
  high->SetPosition(0, 0, 50);
  Frame* mirror = new Frame(scene.GetRoot());
  mirror->SetModel(MakeFloorMesh());
  mirror->SetPosition(0, 0, 80);
  mirror->mirror = 1;
  scene.GetRoot()->UpdateWorldMatrix(nullptr, false);
  FrameRayHit hit;
  ASSERT_TRUE(scene.GetRoot()->RayTest(Vec3{1, 2, 100}, Vec3{1, 2, -100}, &hit));
  EXPECT_EQ(hit.frame, high);
  EXPECT_NEAR(hit.distance, 50.0f, 1e-3f);
  EXPECT_NEAR(hit.point.z, 50.0f, 1e-3f);
  EXPECT_NEAR(std::fabs(hit.normal.z), 1.0f, 1e-3f);
  high->SetActive(false);
  FrameRayHit second;
  ASSERT_TRUE(scene.GetRoot()->RayTest(Vec3{1, 2, 100}, Vec3{1, 2, -100}, &second));
  EXPECT_EQ(second.frame, low);
  FrameRayHit none;
  EXPECT_FALSE(scene.GetRoot()->RayTest(Vec3{50, 50, 100}, Vec3{50, 50, -100}, &none));
  EXPECT_EQ(none.frame, nullptr);
}

}  // namespace
}  // namespace vodra
