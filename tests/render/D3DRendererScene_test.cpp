// The render queue and the frame of the Direct3D renderer: the queue's
// comparison and sort, queuing rules (draw distance, priorities, mirrors,
// capacity, stale values), then the scene pass on the headless GL device:
// multi-pass effects, the transparent pass, flares, highlight items, and
// whole frames read back.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Config.h"
#include "core/Logger.h"
#include "gui/GUIManager.h"
#include "model/MeshObject.h"
#include "model/ParticleSystem.h"
#include "platform/image/Image.h"
#include "render/D3DRenderer.h"
#include "ercwriter/TextureWriter.h"
#include "rlawriter/RlaWriter.h"
#include "scene/Camera.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "support/TestImages.h"
#include "support/TestMeshes.h"

namespace vodra {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Rules

RenderItem ItemOf(float priority, uint32_t key, float distance) {
  RenderItem item;
  item.priority = priority;
  item.key = key;
  item.distance = distance;
  return item;
}

TEST(RenderQueueRules, ComparisonValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    RenderItem a, b;
    int32_t nearFirst, farFirst;
  };
  const Case cases[] = {
      // priorities decide, truncated: 1.2 and 1.9 are equal and end it there
      {ItemOf(1.0f, 0, 0), ItemOf(3.0f, 0, 0), -2, -2},
      {ItemOf(1.2f, 5, 0), ItemOf(1.9f, 9, 500), 0, 0},
      {ItemOf(2.5f, 0, 0), ItemOf(1.0f, 0, 0), 1, 1},
      {ItemOf(10.0f, 0, 0), ItemOf(0.0f, 0, 0), 10, 10},
      // equal priorities: the key difference read as a signed 32-bit number
      {ItemOf(0, 5, 0), ItemOf(0, 3, 100), 2, 2},
      {ItemOf(0, 0, 0), ItemOf(0, 0xFFFFFFFFu, 0), 1, 1},
      {ItemOf(0, 0x20, 0), ItemOf(0, 0x10, 0), 16, 16},
      // then the distance, near first or far first, truncated
      {ItemOf(0, 7, 10.0f), ItemOf(0, 7, 30.0f), -20, 20},
      {ItemOf(0, 7, 10.0f), ItemOf(0, 7, 10.9f), 0, 0},
      {ItemOf(0, 7, 2.5f), ItemOf(0, 7, 0.0f), 2, -2},
      // values that cannot be truncated compare equal or clamp
      {ItemOf(0, 7, nan), ItemOf(0, 7, 3.0f), 0, 0},
      {ItemOf(0, 7, 1e20f), ItemOf(0, 7, 0.0f), std::numeric_limits<int32_t>::max(),
       std::numeric_limits<int32_t>::min() + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a.priority << "/" << c.a.key << "/" << c.a.distance << " vs "
                                    << c.b.priority << "/" << c.b.key << "/" << c.b.distance);
    EXPECT_EQ(d3drules::CompareRenderItems(c.a, c.b, false), c.nearFirst);
    EXPECT_EQ(d3drules::CompareRenderItems(c.a, c.b, true), c.farFirst);
  }
}

TEST(RenderQueueRules, MergeSortIsStableAndOrdersByPriorityKeyDistance) {
  // Whole-number priorities and distances at least 1 apart: the comparison
  // is then an exact order, and the sort must agree with a stable sort.
  std::mt19937 random(7);
  std::vector<RenderItem> items(997);
  for (size_t i = 0; i < items.size(); ++i) {
    items[i] = ItemOf(static_cast<float>(random() % 4), static_cast<uint32_t>(random() % 3) * 8,
                      static_cast<float>(random() % 20) * 2.0f);
  }
  for (bool farFirst : {false, true}) {
    std::vector<RenderItem*> view, scratch(items.size()), expected;
    for (RenderItem& item : items) view.push_back(&item);
    expected = view;
    std::stable_sort(expected.begin(), expected.end(), [&](const RenderItem* a, const RenderItem* b) {
      return d3drules::CompareRenderItems(*a, *b, farFirst) < 0;
    });
    d3drules::SortRenderItems(view.data(), scratch.data(), static_cast<int32_t>(view.size()), farFirst);
    EXPECT_EQ(view, expected) << farFirst;
  }
  // Where the comparison is no ordering at all (1.2 ~ 1.9 ~ 2.5, yet
  // 1.2 < 2.5) the sort still ends with every item once.
  std::vector<RenderItem> loose = {ItemOf(2.5f, 0, 0), ItemOf(1.9f, 0, 0), ItemOf(1.2f, 0, 0),
                                   ItemOf(1.9f, 0, 0)};
  std::vector<RenderItem*> view, scratch(4);
  for (RenderItem& item : loose) view.push_back(&item);
  d3drules::SortRenderItems(view.data(), scratch.data(), 4, false);
  std::vector<RenderItem*> sorted = view;
  std::sort(sorted.begin(), sorted.end());
  std::vector<RenderItem*> all;
  for (RenderItem& item : loose) all.push_back(&item);
  EXPECT_EQ(sorted, all);
}

TEST(RenderQueueRules, LookAtAndPerspectiveMapTheAxis) {
  // Looking along +y from (0, -10, 0): a point 5 ahead lands at the centre,
  // at depth 0 on the near plane and 1 on the far one.
  const Matrix4 view = d3drules::LookAtRH({0, -10, 0}, {0, 0, 0}, {0, 0, 1});
  const Matrix4 projection = d3drules::PerspectiveFovRH(1.0f, 4.0f / 3.0f, 1.0f, 100.0f);
  Matrix4 vp;
  Matrix4::Multiply(&vp, &view, &projection);
  auto project = [&](Vec3 p, float* out) {
    float q[4];
    for (int c = 0; c < 4; ++c) q[c] = p.x * vp.m[c] + p.y * vp.m[4 + c] + p.z * vp.m[8 + c] + vp.m[12 + c];
    for (int c = 0; c < 3; ++c) out[c] = q[c] / q[3];
  };
  float a[3], b[3], c[3], up[3];
  project({0, -9, 0}, a);
  project({0, 90, 0}, b);
  project({0, -5, 0}, c);
  project({0, -5, 1}, up);
  EXPECT_NEAR(a[2], 0.0f, 1e-5f);
  EXPECT_NEAR(b[2], 1.0f, 1e-5f);
  EXPECT_NEAR(c[0], 0.0f, 1e-6f);
  EXPECT_NEAR(c[1], 0.0f, 1e-6f);
  EXPECT_GT(up[1], 0.0f);  // z up is up on the screen
}

// ---------------------------------------------------------------------------
// On the device

constexpr int kSize = 64;

// Flat colour from "mtlColor[0]"; `passes` passes. Positions go through
// "WorldViewProject" unchanged otherwise.
std::string FlatEffect(int passes, const char* priority = nullptr) {
  std::string fx =
      "float4x4 WorldViewProject;\n"
      "float4 mtlColor[3];\n";
  if (priority) fx += std::string("int draw_priority = ") + priority + ";\n";
  fx +=
      "float4 VS(float4 p : POSITION) : POSITION { return mul(p, WorldViewProject); }\n"
      "float4 PS() : COLOR0 { return mtlColor[0]; }\n"
      "technique T {\n";
  for (int i = 0; i < passes; ++i) {
    fx += "  pass P" + std::to_string(i) +
          " { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); }\n";
  }
  return fx + "}\n";
}

class SceneRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConfig();
    dir = fs::temp_directory_path() / ("vodra_scene_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir / "Images");
    fs::copy(fs::path(VODRA_SOURCE_DIR) / "data/demo/Fx", dir / "Fx", fs::copy_options::recursive);
    GetConfig().dataDir = dir.string() + "/";
    GetConfig().fog = false;
    WriteText("Fx/one.fx", FlatEffect(1));
    WriteText("Fx/two.fx", FlatEffect(2));
    WriteText("Fx/three.fx", FlatEffect(3));
    WriteText("Fx/five.fx", FlatEffect(1, "5"));
    // The lookup texture the standard effects load with.
    image::Image tab = image::MakeImage(image::ImageType::Texture2D, image::Format::A8R8G8B8, 4, 4, 1, 1);
    std::vector<uint32_t> texels(16, 0xFF808080);
    ASSERT_TRUE(image::EncodeFromArgb(texels.data(), 4, 4, 1, image::Format::A8R8G8B8, &tab.At(0, 0)));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(image::WriteDds(tab, &bytes));
    std::ofstream((dir / "Images/tab.dds").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    renderer = std::make_unique<D3DRenderer>();
    ASSERT_TRUE(renderer->Init(nullptr, true, kSize, kSize, 32, true));
    device = renderer->GetDevice();
    device->SetViewport(d3d::Viewport{0, 0, kSize, kSize, 0.0f, 1.0f});
    scene = std::make_unique<Scene>();
    scene->MakeCurrent();
    scene->SetRenderer(renderer.get());
    scene->Init();  // the root frame, and the standard effects
    camera = new Camera();
    scene->AddCamera(camera, true);
    camera->SetWorldPosition({0, 0, 0});
    // Material 0 red, 1 green, 2 blue (opaque), 3 half transparent.
    for (int i = 0; i < 4; ++i) {
      RenderStateRecord rs;
      for (int c = 0; c < 3; ++c) rs.colours[0][c] = (c == i || i == 3) ? 1.0f : 0.0f;
      rs.value = i == 3 ? 0.5f : 0.0f;
      scene->AddRenderState(rs);
    }
  }
  void TearDown() override {
    scene.reset();
    renderer.reset();
    fs::remove_all(dir);
  }

  void WriteText(const std::string& name, const std::string& text) { std::ofstream((dir / name).string()) << text; }
  std::string Fx(const char* name) { return GetConfig().dataDir + "Fx\\" + name; }

  // A frame under the root drawing a clip-space quad with `effect`.
  Frame* QuadFrame(const char* name, const char* effect, float x0, float y0, float x1, float y1, float z = 0.5f,
                   int32_t material = 0) {
    Frame* f = new Frame(scene->GetRoot());
    f->SetName(name);
    MeshObject* mesh = MakeClipQuad(x0, y0, x1, y1, z, material);
    mesh->SetRendererMesh(renderer->CreateMesh(mesh));
    f->SetModel(mesh);
    f->matrices.Allocate(1);
    f->matrices.Add(Matrix4());
    EXPECT_TRUE(renderer->FindOrLoadEffect(mesh->GetRendererMesh(), Fx(effect).c_str()));
    return f;
  }
  // A white 4 x 4 texture in the scene's table; its record, or -1.
  int32_t LoadWhiteTexture() {
    image::Image white = image::MakeImage(image::ImageType::Texture2D, image::Format::A8R8G8B8, 4, 4, 1, 1);
    std::vector<uint32_t> texels(16, 0xFFFFFFFF);
    std::vector<uint8_t> bytes;
    if (!image::EncodeFromArgb(texels.data(), 4, 4, 1, image::Format::A8R8G8B8, &white.At(0, 0)) ||
        !image::WriteDds(white, &bytes)) {
      ADD_FAILURE() << "the white texture was not written";
      return -1;
    }
    return scene->LoadTextureFromMemory("white.dds", bytes.data(), static_cast<int32_t>(bytes.size()), false);
  }
  // A frame under the root with a particle system of 300 white particles of
  // `size` ("particles"), all at the frame's place (a tiny spread), added up.
  void AddParticleFrame(float size, Frame** out) {
    const int32_t texture = LoadWhiteTexture();
    ASSERT_GE(texture, 0);
    auto* system = new ParticleSystem(300, scene.get());
    scene->GetRenderState(scene->RenderStateCount() - 1)->textures[0] = texture;
    Frame* f = new Frame(scene->GetRoot());
    f->SetName("particles");
    f->SetModel(system);
    f->matrices.Allocate(1);
    f->matrices.Add(Matrix4());
    f->extraMatrix = std::make_unique<Matrix4>();
    (*f->extraMatrix)(0, 0) = 0.001f;  // spread
    (*f->extraMatrix)(0, 1) = size;
    ASSERT_TRUE(renderer->FindOrLoadEffect(system->GetRendererMesh(), Fx("particles.fx").c_str()));
    *out = f;
  }
  int32_t Queue(Frame* f, float x = 0, float y = 0, float z = 0) {
    Matrix4 world;
    world.m[12] = x, world.m[13] = y, world.m[14] = z;
    return renderer->AddRenderItem(f->GetModel()->GetRendererMesh(), world, 0, f, nullptr, nullptr);
  }
  uint32_t Pixel(int x, int y) {
    std::vector<uint32_t> out;
    EXPECT_TRUE(device->ReadPixels(d3d::Rect{x, y, x + 1, y + 1}, &out));
    return out.empty() ? 0 : out[0];
  }
  // One DrawScene call: whether it asked for more and the subsets it drew.
  std::pair<bool, int32_t> Pass(int32_t set, int32_t pass) {
    renderer->ResetDrawCounters();
    const bool more = renderer->DrawScene(set, pass);
    return {more, renderer->DrawnSubsets()};
  }

  fs::path dir;
  std::unique_ptr<D3DRenderer> renderer;
  d3d::Device* device = nullptr;
  std::unique_ptr<Scene> scene;
  Camera* camera = nullptr;
};

// Draw distance and priority as one table: what is queued, with which
// priority, for a frame's "draw_distance", "draw_priority", its effect's
// "draw_priority" and a mirror.
TEST_F(SceneRendererTest, DrawDistanceAndPriorities) {
  Frame* plain = QuadFrame("plain", "one.fx", -1, -1, 1, 1);
  Frame* fivefx = QuadFrame("fivefx", "five.fx", -1, -1, 1, 1);
  MirrorPlane mirror((const float[]){0, 0, 1}, (const float[]){0, 0, 0}, 0.25f);
  struct Case {
    Frame* frame;
    float drawDistance;
    int32_t drawPriority;
    float cameraDistance;
    bool viaMirror;
    bool queued;
    float priority;
  };
  const Case cases[] = {
      {plain, 500.0f, 0, 400.0f, false, false, 0},  // nearer than its draw distance
      {plain, 500.0f, 0, 500.0f, false, true, 0},   // drawn from 500 on
      {plain, 500.0f, 0, 900.0f, false, true, 0},
      {plain, -1.0f, 0, 10.0f, false, true, 0},     // unset: always
      {plain, 0.0f, 0, 10.0f, false, true, 0},
      {plain, -1.0f, 3, 10.0f, false, true, 3.0f},  // the frame's priority
      {fivefx, -1.0f, 0, 10.0f, false, true, 5.0f}, // 0 takes the effect's
      {fivefx, -1.0f, 2, 10.0f, false, true, 2.0f}, // the frame's wins over it
      {plain, -1.0f, 3, 10.0f, true, true, 10.0f},  // a mirror item: 10 whatever
      {fivefx, -1.0f, 0, 10.0f, true, true, 10.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frame->GetFullName() << " distance " << c.drawDistance << " priority "
                                    << c.drawPriority << " at " << c.cameraDistance << " mirror " << c.viaMirror);
    renderer->ClearQueue();
    c.frame->drawDistance = c.drawDistance;
    c.frame->drawPriority = c.drawPriority;
    Matrix4 world;
    world.m[13] = c.cameraDistance;
    const float extra[4] = {0.25f, 0, 0, 0};
    const int32_t item = renderer->AddRenderItem(c.frame->GetModel()->GetRendererMesh(), world, 0, c.frame,
                                                 c.viaMirror ? &mirror : nullptr, c.viaMirror ? extra : nullptr);
    ASSERT_EQ(item >= 0, c.queued);
    if (!c.queued) continue;
    const RenderItem* r = renderer->Item(item);
    EXPECT_EQ(r->priority, c.priority);
    EXPECT_FLOAT_EQ(r->distance, c.cameraDistance);
    EXPECT_EQ(r->mirror, c.viaMirror ? &mirror : nullptr);
    EXPECT_EQ(r->key, MeshObject::kFlagLit);
    EXPECT_FLOAT_EQ(c.frame->matrices.Data()[0].m[13], c.cameraDistance);  // the world matrix is kept
  }
}

// Every field of a queued item is written, whatever the slot held in an
// earlier frame; the queue refuses its 10,001st item; SetItemMatrix only
// reaches items of this frame.
TEST_F(SceneRendererTest, QueueSlotsStartCleanAndTheQueueHasRoom) {
  Frame* mapped = QuadFrame("mapped", "one.fx", -1, -1, 1, 1);
  Frame* plain = QuadFrame("plain", "one.fx", -1, -1, 1, 1);
  mapped->lightMap = 4;
  const int32_t mesh = mapped->GetModel()->GetRendererMesh();
  const float extra[4] = {1, 2, 3, 4};
  ASSERT_EQ(renderer->AddRenderItem(mesh, Matrix4(), 0, mapped, nullptr, extra), 0);
  EXPECT_EQ(renderer->Item(0)->lightMap, 4);
  EXPECT_EQ(renderer->Item(0)->extra[3], 4.0f);
  renderer->ClearQueue();
  ASSERT_EQ(Queue(plain), 0);
  EXPECT_EQ(renderer->Item(0)->lightMap, -1);
  EXPECT_EQ(renderer->Item(0)->extra[0], -1.0f);
  EXPECT_EQ(renderer->Item(0)->group, -1);

  EXPECT_EQ(renderer->SetItemMatrix(0, Matrix4(), 0), 0);
  EXPECT_EQ(renderer->SetItemMatrix(1, Matrix4(), 0), -1);  // the count itself
  EXPECT_EQ(renderer->SetItemMatrix(-1, Matrix4(), 0), -1);
  EXPECT_EQ(renderer->SetItemMatrix(0, Matrix4(), 5), -1);  // beyond the frame's matrices

  renderer->ClearQueue();
  for (int32_t i = 0; i < Renderer::kMaxRenderItems; ++i) ASSERT_EQ(Queue(plain), i);
  EXPECT_EQ(Queue(plain), -1);
  EXPECT_EQ(renderer->ItemCount(), Renderer::kMaxRenderItems);
  renderer->ClearQueue();
}

// Multi-pass effects: every item is drawn once in each pass of its own
// effect, whether its effect's items lie together in the queue or not, and
// the passes end.
TEST_F(SceneRendererTest, MultiPassEffectsDrawEachPassOnceAndEnd) {
  Frame* a1 = QuadFrame("a1", "two.fx", -1, -1, 1, 1);
  Frame* b = QuadFrame("b", "one.fx", -1, -1, 1, 1);
  Frame* a2 = QuadFrame("a2", "two.fx", -1, -1, 1, 1);
  Frame* c = QuadFrame("c", "three.fx", -1, -1, 1, 1);
  // Consecutive: a1, a2 by priority; then not: a1, b, a2.
  struct Case {
    int32_t pa1, pb, pa2, pc;
    std::vector<std::pair<bool, int32_t>> passes;
  };
  const Case cases[] = {
      {0, 5, 0, 9, {{true, 4}, {true, 3}, {false, 1}}},  // a1 a2 b c; then a1 a2 c; then c
      {0, 1, 2, 9, {{true, 4}, {true, 3}, {false, 1}}},  // a1 b a2 c
      {0, 1, 2, -1, {{true, 4}, {true, 3}, {false, 1}}}, // c a1 b a2
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.pa1 << " " << k.pb << " " << k.pa2 << " " << k.pc);
    renderer->ClearQueue();
    a1->drawPriority = k.pa1, b->drawPriority = k.pb, a2->drawPriority = k.pa2, c->drawPriority = k.pc;
    for (Frame* f : {a1, b, a2, c}) ASSERT_GE(Queue(f), 0);
    renderer->SortQueue(false);
    for (size_t p = 0; p < k.passes.size(); ++p) EXPECT_EQ(Pass(0, static_cast<int32_t>(p)), k.passes[p]) << p;
    // The transparent set has nothing of these.
    EXPECT_EQ(Pass(1, 0), std::make_pair(false, 0));
    // The whole protocol ends, with 4 + 3 + 1 subsets drawn.
    renderer->ResetDrawCounters();
    renderer->DrawQueuedSet(0, false);
    EXPECT_EQ(renderer->DrawnSubsets(), 8);
  }
  renderer->ClearQueue();
}

// Opacity: an item with opacity 0.5 and only opaque subsets is drawn in the
// transparent pass only, after every opaque item, far to near.
TEST_F(SceneRendererTest, HalfOpacityDrawsOnlyInTheTransparentPass) {
  Frame* back = QuadFrame("back", "one.fx", -1, -1, 1, 1, 0.9f, 1);       // green, far
  Frame* faded = QuadFrame("faded", "one.fx", -1, -1, 0, 1, 0.2f, 0);     // red, nearest
  Frame* glass = QuadFrame("glass", "one.fx", -1, -1, 0, 1, 0.5f, 3);     // transparent subsets
  faded->opacity = 0.5f;
  ASSERT_GE(Queue(back, 0, 100, 0), 0);
  ASSERT_GE(Queue(faded, 0, 10, 0), 0);
  ASSERT_GE(Queue(glass, 0, 50, 0), 0);
  renderer->SortQueue(false);
  EXPECT_EQ(Pass(0, 0), std::make_pair(false, 1));  // only "back"
  renderer->SortQueue(true);
  EXPECT_EQ(renderer->SortView()[0]->frame, back);  // far first
  EXPECT_EQ(renderer->SortView()[1]->frame, glass);
  EXPECT_EQ(renderer->SortView()[2]->frame, faded);
  EXPECT_EQ(Pass(1, 0), std::make_pair(false, 2));  // "glass" and "faded"
  renderer->ClearQueue();
}

// "flare" is drawn without depth test or writes; the depth states are back
// for the items after it.
TEST_F(SceneRendererTest, FlaresIgnoreDepthAndRestoreIt) {
  Frame* flare = QuadFrame("Flare", "one.fx", -1, -1, 0, 1, 0.5f, 0);   // left half, red
  Frame* after = QuadFrame("after", "one.fx", 0, -1, 1, 1, 0.5f, 1);    // right half, green
  after->drawPriority = 1;
  ASSERT_GE(Queue(flare), 0);
  ASSERT_GE(Queue(after), 0);
  // Depth cleared to 0: only what ignores the depth test shows.
  device->Clear(d3d::kClearTarget | d3d::kClearZBuffer, 0xFF000000, 0.0f, 0);
  renderer->SortQueue(false);
  EXPECT_EQ(Pass(0, 0).second, 2);
  EXPECT_EQ(Pixel(16, 32) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(Pixel(48, 32) & 0xFFFFFF, 0u);
  EXPECT_EQ(device->GetRenderState(d3d::RS::ZEnable), 1u);
  EXPECT_EQ(device->GetRenderState(d3d::RS::ZWriteEnable), 1u);
  EXPECT_EQ(device->GetRenderState(d3d::RS::ZFunc), static_cast<uint32_t>(d3d::kCmpLessEqual));
  renderer->ClearQueue();
}

// A whole frame: the clear colour where nothing is drawn, the items where
// they are, "target" items only in the three highlight passes, and an empty
// queue afterwards.
TEST_F(SceneRendererTest, FrameDrawsItemsOverTheClearColourAndTargetsOnlyInHighlights) {
  // Items of the frame tree are placed by their world matrices: a quad a
  // little ahead of the camera (which looks along +y from the origin).
  Frame* box = QuadFrame("box", "one.fx", -1, -1, 1, 1, 0.0f, 0);
  Frame* target = QuadFrame("x~target~mark", "one.fx", -1, -1, 1, 1, 0.0f, 2);
  // Quads stand in the x-z plane 100 ahead: a rotation of +90 degrees
  // about x takes their plane's y to z.
  for (Frame* f : {box, target}) {
    Matrix4 local;
    Matrix4::RotationX(&local, 1.5707964f);
    local.m[12] = 0.0f, local.m[13] = 100.0f, local.m[14] = 0.0f;
    f->SetMatrix(local.m);
  }
  box->Scale(10.0f);
  target->Scale(10.0f);
  std::vector<int32_t> highlightPasses;
  int32_t highlighted = 0;
  renderer->onHighlightPass = [&](const RenderItem* const* items, int32_t count, int32_t pass) {
    highlightPasses.push_back(pass);
    highlighted = count;
    EXPECT_EQ(items[0]->frame, target);
  };
  renderer->RenderFrame(false);
  EXPECT_EQ(renderer->LastFrameItems(), 2);
  EXPECT_EQ(renderer->ItemCount(), 0);
  EXPECT_EQ(highlightPasses, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(highlighted, 1);
  EXPECT_EQ(renderer->DrawnSubsets(), 1);  // the box alone in the scene passes
  EXPECT_EQ(Pixel(32, 32) & 0xFFFFFF, 0xFF0000u);  // red box, the blue target never drawn
  EXPECT_EQ(Pixel(1, 1), 0xFFA5B2BFu);
  EXPECT_EQ(Pixel(62, 62), 0xFFA5B2BFu);
}

// A frame's group (its kind, passed down to the children that share its
// model) reaches its items on the normal drawing path and draws every subset
// with that material; a frame without a group keeps its own material.
TEST_F(SceneRendererTest, FrameGroupReplacesTheMaterialInAWholeFrame) {
  // Two red (material 0) quads side by side, 100 ahead in the x-z plane.
  Frame* left = QuadFrame("left", "one.fx", -1, -1, 0, 1, 0.0f, 0);
  Frame* right = QuadFrame("right", "one.fx", 0, -1, 1, 1, 0.0f, 0);
  for (Frame* f : {left, right}) {
    Matrix4 local;
    Matrix4::RotationX(&local, 1.5707964f);
    local.m[12] = 0.0f, local.m[13] = 100.0f, local.m[14] = 0.0f;
    f->SetMatrix(local.m);
    f->Scale(20.0f);
  }
  struct Case {
    int32_t leftGroup, rightGroup;
    uint32_t leftColour, rightColour;
  };
  const Case cases[] = {
      {-1, -1, 0xFF0000u, 0xFF0000u},  // no group: the mesh's own material
      {-1, 2, 0xFF0000u, 0x0000FFu},   // group 2: blue
      {1, 0, 0x00FF00u, 0xFF0000u},    // group 1: green; group 0 is material 0 itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.leftGroup << " " << c.rightGroup);
    left->SetKind(c.leftGroup, true);
    right->SetKind(c.rightGroup, true);
    renderer->RenderFrame(false);
    EXPECT_EQ(renderer->LastFrameItems(), 2);
    EXPECT_EQ(Pixel(20, 32) & 0xFFFFFF, c.leftColour);
    EXPECT_EQ(Pixel(44, 32) & 0xFFFFFF, c.rightColour);
  }
}

// A mirror plane under a quad: the quad's reflected copy is drawn where
// the reflection falls, below the plane, in the quad's colour; nothing is
// drawn between the two.
TEST_F(SceneRendererTest, AMirrorShowsAQuadAboveItWhereItsReflectionFalls) {
  // A white texture for the quad's material (green), which the mirrored
  // copy's standard effect multiplies by the material's colour and the
  // ambient light (full).
  const int32_t texture = LoadWhiteTexture();
  ASSERT_GE(texture, 0);
  RenderStateRecord green;
  green.colours[0][0] = green.colours[0][2] = 0.0f;
  green.textures[0] = texture;
  const int32_t material = scene->AddRenderState(green);
  for (float& c : renderer->ambient) c = 1.0f;

  // The quad stands upright 100 ahead of the camera, from 10 to 20 above
  // the camera's height; the mirror is the plane 2 below that height.
  Frame* quad = QuadFrame("sign", "one.fx", -1, -1, 1, 1, 0.0f, material);
  Matrix4 local;
  Matrix4::RotationX(&local, 1.5707964f);
  local.m[12] = 0.0f, local.m[13] = 100.0f, local.m[14] = 15.0f;
  quad->SetMatrix(local.m);
  quad->Scale(5.0f);
  const float up[3] = {0, 0, 1}, below[3] = {0, 0, -2};
  auto mirror = std::make_unique<MirrorPlane>(up, below, 0.0f);
  mirror->frames.push_back(quad);
  renderer->Mirrors().push_back(std::move(mirror));

  renderer->RenderFrame(false);
  EXPECT_EQ(renderer->LastFrameItems(), 2);  // the quad and its reflection
  // Rows of the picture (40 degrees high: 36.4 units above and below the
  // middle at 100 ahead): the quad (z 10 to 20) at rows 14 to 23, the mirror
  // plane (z -2) at row 34, the reflection (z -24 to -14) at rows 44 to 53.
  EXPECT_EQ(Pixel(32, 19) & 0xFFFFFF, 0x00FF00u) << "the quad itself";
  EXPECT_EQ(Pixel(32, 49) & 0xFFFFFF, 0x00FF00u) << "its reflection";
  EXPECT_EQ(Pixel(32, 34), 0xFFA5B2BFu) << "between the quad and its reflection";
}

// The depth pass into the shadow map: items with the lit standard effects
// are queued and drawn with "shadowmap", and the device's target, depth
// surface and viewport are back as they were for the frame that follows.
TEST_F(SceneRendererTest, DepthPassDrawsIntoTheShadowMapAndRestoresTheTarget) {
  ASSERT_TRUE(renderer->RenderShadowmap(true));
  Frame* lit = QuadFrame("lit", "std_light.fx", -1, -1, 1, 1, 0.0f, 0);
  Frame* flat = QuadFrame("flat", "one.fx", -1, -1, 1, 1, 0.0f, 1);
  for (Frame* f : {lit, flat}) {
    Matrix4 local;
    Matrix4::RotationX(&local, 1.5707964f);
    for (int i = 0; i < 12; ++i) local.m[i] *= (i % 4 == 3) ? 1.0f : 10.0f;
    local.m[13] = 100.0f;
    f->SetMatrix(local.m);
  }
  auto target = device->GetRenderTarget();
  const d3d::Viewport viewport = device->GetViewport();
  renderer->SetRenderMode(1);
  renderer->RenderToTexture();
  renderer->SetRenderMode(0);
  EXPECT_EQ(renderer->ShadowPassItems(), 2);
  EXPECT_EQ(renderer->ItemCount(), 0);
  EXPECT_EQ(device->GetRenderTarget(), target);
  EXPECT_EQ(device->GetViewport().width, viewport.width);
  EXPECT_EQ(device->GetViewport().height, viewport.height);
  renderer->RenderFrame(false);
  EXPECT_EQ(renderer->LastFrameItems(), 2);
  EXPECT_EQ(Pixel(1, 1), 0xFFA5B2BFu);
  EXPECT_NE(Pixel(32, 32), 0xFFA5B2BFu);
  ASSERT_TRUE(renderer->RenderShadowmap(false));
}

// What the depth pass leaves in the shadow map: the lit items' depth (as the
// light sees them) where they lie, the clear white everywhere else, and
// nothing of the items whose effect is not a lit one. Two floor tiles under
// the camera, seen from the light straight above: one on the left, one on
// the right.
TEST_F(SceneRendererTest, DepthPassWritesTheLitItemsDepthIntoTheShadowMap) {
  ASSERT_TRUE(renderer->RenderShadowmap(true));
  std::shared_ptr<d3d::Texture> map = renderer->ShadowMapTexture();
  ASSERT_NE(map, nullptr);
  const int n = static_cast<int>(map->Width(0));
  // A short view volume, so that the tiles cover a good part of the map.
  renderer->nearClip = 10.0f;
  renderer->farClip = 200.0f;
  // A tile 20 units square, 100 ahead at (x, z).
  auto place = [](Frame* f, float x, float z) {
    Matrix4 local;
    local.m[5] = local.m[10] = -1.0f;  // turned over: the winding the light view keeps
    local.m[12] = x, local.m[13] = 100.0f, local.m[14] = z;
    f->SetMatrix(local.m);
    f->Scale(10.0f);
  };
  auto tile = [&](const char* name, const char* effect, int32_t material, float x) {
    Frame* f = QuadFrame(name, effect, -1, -1, 1, 1, 0.0f, material);
    place(f, x, -10.0f);
    return f;
  };
  // Texels the pass wrote (not the clear white), with the map read back.
  struct Map {
    std::vector<uint32_t> texels;
    int64_t written = 0;
    double meanColumn = 0, meanRow = 0, meanDepth = 0;
  };
  auto depthPass = [&]() {
    renderer->SetRenderMode(1);
    renderer->RenderToTexture();
    renderer->SetRenderMode(0);
    Map out;
    std::shared_ptr<d3d::Surface> back = device->GetRenderTarget();
    EXPECT_EQ(device->SetRenderTarget(0, map->GetSurfaceLevel(0)), d3d::Result::Ok);
    EXPECT_TRUE(device->ReadPixels(d3d::Rect{0, 0, n, n}, &out.texels));
    EXPECT_EQ(device->SetRenderTarget(0, back), d3d::Result::Ok);
    if (out.texels.size() != static_cast<size_t>(n) * static_cast<size_t>(n)) return out;
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        const uint32_t t = out.texels[static_cast<size_t>(y) * static_cast<size_t>(n) + static_cast<size_t>(x)];
        if (t == 0xFFFFFFFFu) continue;
        ++out.written;
        out.meanColumn += x;
        out.meanRow += y;
        out.meanDepth += ((t >> 16) & 0xFF) / 255.0 + ((t >> 8) & 0xFF) / (255.0 * 256.0);
        // A depth: opaque, the red channel short of white, never a
        // material's flat colour.
        if ((t >> 24) != 0xFF || ((t >> 16) & 0xFF) == 0xFF) {
          ADD_FAILURE() << "texel " << x << "," << y << " holds 0x" << std::hex << t;
          return out;
        }
      }
    }
    if (out.written > 0) {
      out.meanColumn /= static_cast<double>(out.written);
      out.meanRow /= static_cast<double>(out.written);
      out.meanDepth /= static_cast<double>(out.written);
    }
    // The last row and column keep the clear value.
    for (int i = 0; i < n; ++i) {
      const size_t last = static_cast<size_t>(n - 1);
      EXPECT_EQ(out.texels[last * static_cast<size_t>(n) + static_cast<size_t>(i)], 0xFFFFFFFFu) << i;
      EXPECT_EQ(out.texels[static_cast<size_t>(i) * static_cast<size_t>(n) + last], 0xFFFFFFFFu) << i;
    }
    return out;
  };

  // Nothing queued: the map is clear.
  const Map empty = depthPass();
  EXPECT_EQ(empty.written, 0);

  Frame* left = tile("left", "std_light.fx", 0, -18.0f);
  const Map leftOnly = depthPass();
  EXPECT_EQ(renderer->ShadowPassItems(), 1);
  // Written, but only a part of the map: where the tile is.
  EXPECT_GT(leftOnly.written, 100);
  EXPECT_LT(leftOnly.written, static_cast<int64_t>(n) * n / 4);

  // The same lit tile on the right lands elsewhere in the map.
  place(left, 18.0f, -10.0f);
  const Map rightOnly = depthPass();
  EXPECT_GT(rightOnly.written, 100);
  EXPECT_GT(std::hypot(rightOnly.meanColumn - leftOnly.meanColumn, rightOnly.meanRow - leftOnly.meanRow), n / 20.0);

  // Lower down, further from the light: deeper in the map.
  place(left, 18.0f, -30.0f);
  const Map lower = depthPass();
  EXPECT_GT(lower.written, 100);
  EXPECT_GT(lower.meanDepth, rightOnly.meanDepth + 0.005);
  place(left, 18.0f, -10.0f);

  // A tile with a flat (unlit) effect where the lit one was draws nothing
  // into the map.
  tile("flat", "one.fx", 1, -18.0f);
  const Map withFlat = depthPass();
  EXPECT_EQ(renderer->ShadowPassItems(), 2);
  EXPECT_EQ(withFlat.written, rightOnly.written);
  EXPECT_TRUE(withFlat.texels == rightOnly.texels);
  ASSERT_TRUE(renderer->RenderShadowmap(false));
}

// The light the depth pass casts shadows along: the scene's first light when
// it is global, else the scene's shadow direction (SetShadowDir). The
// projection read back after the pass maps the camera's volume into a view
// whose depth axis is that direction: VP x ShadowProject has it as its third
// column.
// What the scripts set reaches a drawn frame's effect by parameter name:
// SetRenderParam's "RenderParam<i>", SetFog's five values as "MapRange"
// and the third value of "FogRange", SetAmbient's "Ambient", and the
// values FXParameters stores on the frame under their own key.
TEST_F(SceneRendererTest, ScriptValuesReachTheEffectByParameterName) {
  WriteText("Fx/params.fx",
            "float4x4 WorldViewProject;\n"
            "float4 mtlColor[3];\n"
            "float4 RenderParam2;\n"
            "float4 MapRange;\n"
            "float4 FogRange;\n"
            "float3 Ambient;\n"
            "float4 tint;\n"
            "float4 VS(float4 p : POSITION) : POSITION { return mul(p, WorldViewProject); }\n"
            "float4 PS() : COLOR0 {\n"
            "  return mtlColor[0] + 0.0 * (RenderParam2 + MapRange + FogRange + tint + float4(Ambient, 0));\n"
            "}\n"
            "technique T { pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n");
  Frame* lamp = QuadFrame("lamp", "params.fx", -1, -1, 1, 1, 0.0f, 0);
  Matrix4 local;
  Matrix4::RotationX(&local, 1.5707964f);
  local.m[13] = 100.0f;
  lamp->SetMatrix(local.m);
  lamp->Scale(10.0f);
  const float param[4] = {1, 2, 3, 4}, tint[4] = {0.5f, 0.25f, 0.125f, 1};
  ASSERT_TRUE(renderer->SetRenderParam(2, param));
  renderer->ambient[0] = 0.1f, renderer->ambient[1] = 0.2f, renderer->ambient[2] = 0.3f;
  renderer->fogStart = 100.0f;
  renderer->fogEnd = 900.0f;
  const float five[5] = {5, 6, 7, 8, 9};
  std::copy(five, five + 4, renderer->mapRange);
  renderer->fogFourth = five[4];
  renderer->SetFog(true);
  GetConfig().fog = true;  // the settings' fog switch, on in a game
  lamp->SetNamedData("tint", tint, sizeof(tint));
  renderer->RenderFrame(false);
  ASSERT_EQ(renderer->LastFrameItems(), 1);

  const int32_t mesh = lamp->GetModel()->GetRendererMesh();
  const auto value = [&](const char* name, size_t count) {
    float out[16] = {};
    uint32_t bytes = sizeof(out);
    EXPECT_TRUE(renderer->GetMeshEffectParam(mesh, name, out, &bytes)) << name;
    return std::vector<float>(out, out + count);
  };
  EXPECT_EQ(value("RenderParam2", 4), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(value("MapRange", 4), (std::vector<float>{5, 6, 7, 8}));
  EXPECT_EQ(value("FogRange", 4)[2], 9.0f);
  EXPECT_EQ(value("Ambient", 3), (std::vector<float>{0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(value("tint", 4), (std::vector<float>(tint, tint + 4)));
}

TEST_F(SceneRendererTest, ShadowProjectionFollowsTheShadowDirection) {
  ASSERT_TRUE(renderer->RenderShadowmap(true));
  renderer->nearClip = 10.0f;
  renderer->farClip = 2000.0f;
  const Vec3 down{0, 0, -1}, slanted{0, 3, -4}, sideways{1, 0, -1};
  struct Case {
    const char* what;
    int firstLightType;  // -1: no light
    Vec3 lightDirection;
    Vec3 shadowDirection;
    Vec3 expected;
  };
  const Case cases[] = {
      {"no light, default", -1, {}, down, down},
      {"no light, slanted", -1, {}, slanted, slanted},
      {"no light, sideways", -1, {}, sideways, sideways},
      {"a global first light wins", 0, sideways, slanted, sideways},
      {"a local first light does not", 1, sideways, slanted, slanted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scene->SetLightCount(0);
    if (c.firstLightType >= 0) {
      LightRec light;
      light.type = static_cast<uint32_t>(c.firstLightType);
      light.direction = c.lightDirection;
      ASSERT_EQ(scene->AddLight(light), 0);
    }
    scene->shadowDirection = c.shadowDirection;
    renderer->SetRenderMode(1);
    renderer->RenderToTexture();
    renderer->SetRenderMode(0);
    Matrix4 vp, light;
    const Matrix4 view = renderer->GetMatrixB(), projection = renderer->GetMatrixA();
    Matrix4::Multiply(&vp, &view, &projection);
    Matrix4::Multiply(&light, &vp, &renderer->ShadowProjection());
    Vec3 expected = c.expected;
    Vec3Normalize(&expected);
    EXPECT_NEAR(light.m[2], expected.x, 1e-3f);
    EXPECT_NEAR(light.m[6], expected.y, 1e-3f);
    EXPECT_NEAR(light.m[10], expected.z, 1e-3f);
  }
  ASSERT_TRUE(renderer->RenderShadowmap(false));
}

// The background picture with depth: its colour is the frame's backdrop and
// its depth reaches the effects as "tex3" (11-bit codes, red the low byte,
// the top bits of green the high bits), so an effect that compares hides
// what lies behind the painted scenery. Here a wall painted 1,000 ahead: a
// quad 500 ahead shows, one 2,000 ahead does not.
TEST_F(SceneRendererTest, BackgroundDepthHidesWhatLiesBehindThePicture) {
  WriteText("Fx/occluded.fx",
            "float4x4 WorldViewProject;\n"
            "float4 mtlColor[3];\n"
            "texture tex3;\n"
            "sampler Depth = sampler_state { Texture = <tex3>; MinFilter = Point; MagFilter = Point;\n"
            "  MipFilter = None; AddressU = Clamp; AddressV = Clamp; };\n"
            "struct Out { float4 pos : POSITION; float4 clipPos : TEXCOORD0; };\n"
            "Out VS(float4 p : POSITION) { Out o; o.pos = mul(p, WorldViewProject); o.clipPos = o.pos; return o; }\n"
            "float4 PS(float4 c : TEXCOORD0) : COLOR0 {\n"
            "  float2 uv = float2(c.x / c.w * 0.5 + 0.5, 0.5 - c.y / c.w * 0.5);\n"
            "  float4 t = tex2D(Depth, uv);\n"
            "  float code = floor(t.r * 255.0 + 0.5) + floor(t.g * 255.0 / 32.0 + 0.5) * 256.0;\n"
            "  clip(code / 2048.0 - c.z / c.w);\n"
            "  return mtlColor[0];\n"
            "}\n"
            "technique T { pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n");
  fs::create_directories(dir / "Background");
  image::Image picture = image::MakeImage(image::ImageType::Texture2D, image::Format::X8R8G8B8, kSize, kSize, 1, 1);
  std::vector<uint32_t> texels(kSize * kSize, 0xFF336699);
  ASSERT_TRUE(image::EncodeFromArgb(texels.data(), kSize, kSize, 1, image::Format::X8R8G8B8, &picture.At(0, 0)));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(image::WriteDds(picture, &bytes));
  std::ofstream((dir / "Background/wall.dds").string(), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  rlawriter::RlaImage rla;
  rla.width = rla.height = kSize;
  rla.depth.assign(kSize * kSize, -1000.0f);
  const std::vector<uint8_t> rlaBytes = rlawriter::WriteRla(rla);
  std::ofstream((dir / "Background/wall.rla").string(), std::ios::binary)
      .write(reinterpret_cast<const char*>(rlaBytes.data()), static_cast<std::streamsize>(rlaBytes.size()));
  ASSERT_TRUE(renderer->SetBackgroundPicture("wall.dds", 10.0f, 10000.0f));

  // Quads standing in the x-z plane: red 500 ahead on the left, green 2,000
  // ahead on the right, each a fifth of the view wide.
  Frame* nearQuad = QuadFrame("near", "occluded.fx", -1, -1, 1, 1, 0.0f, 0);
  Frame* farQuad = QuadFrame("far", "occluded.fx", -1, -1, 1, 1, 0.0f, 1);
  const struct {
    Frame* frame;
    float x, y, size;
  } places[] = {{nearQuad, -100.0f, 500.0f, 50.0f}, {farQuad, 400.0f, 2000.0f, 200.0f}};
  for (const auto& p : places) {
    Matrix4 local;
    Matrix4::RotationX(&local, 1.5707964f);
    for (int i = 0; i < 12; ++i) local.m[i] *= (i % 4 == 3) ? 1.0f : p.size;
    local.m[12] = p.x, local.m[13] = p.y, local.m[14] = 0.0f;
    p.frame->SetMatrix(local.m);
  }
  renderer->RenderFrame(false);
  EXPECT_EQ(renderer->LastFrameItems(), 2);
  EXPECT_EQ(Pixel(14, 32), 0xFFFF0000u);  // in front of the wall
  EXPECT_EQ(Pixel(50, 32), 0xFF336699u);  // behind it: the picture
  EXPECT_EQ(Pixel(32, 5), 0xFF336699u);
  // The effect holds the depth texture: a device reset still goes through,
  // and the next frame hands it the new one.
  ASSERT_TRUE(renderer->ResetDevice());
  renderer->RenderFrame(false);
  EXPECT_EQ(Pixel(14, 32), 0xFFFF0000u);
  EXPECT_EQ(Pixel(50, 32), 0xFF336699u);

  // Without the picture the texture is far everywhere: both show.
  ASSERT_TRUE(renderer->SetBackgroundPicture("", 10.0f, 10000.0f));
  renderer->RenderFrame(false);
  EXPECT_EQ(Pixel(14, 32), 0xFFFF0000u);
  EXPECT_EQ(Pixel(50, 32), 0xFF00FF00u);
  EXPECT_EQ(Pixel(32, 5), 0xFFA5B2BFu);
}

// A particle is a square of the effect's size around its place: the four
// corners of its quad go round the square, so that its two triangles
// together fill it, with nothing drawn beyond it.
TEST_F(SceneRendererTest, ParticlesDrawAsFilledSquares) {
  Frame* f = nullptr;
  ASSERT_NO_FATAL_FAILURE(AddParticleFrame(200.0f, &f));  // half the square's side
  Matrix4 place;
  place.m[13] = 1000.0f;  // straight ahead of the camera
  f->SetMatrix(place.m);
  renderer->RenderFrame(false);

  // 200 units at 1,000 ahead are about 17.6 pixels: the square spans the
  // screen's middle +-17; its quarter points lie 9 pixels from the middle.
  constexpr uint32_t kClear = 0xFFA5B2BF;
  constexpr int kMid = kSize / 2;
  const struct {
    int dx, dy;
    bool drawn;
  } points[] = {
      {-9, -9, true}, {9, -9, true}, {-9, 9, true}, {9, 9, true},     // the quarter points
      {0, 0, true},   {13, 0, true}, {-13, 0, true}, {0, 13, true}, {0, -13, true},  // towards each side
      {-24, 0, false}, {24, 0, false}, {0, -24, false}, {0, 24, false},              // beyond the square
  };
  for (const auto& p : points) {
    const uint32_t pixel = Pixel(kMid + p.dx, kMid + p.dy);
    if (p.drawn) {
      EXPECT_NE(pixel, kClear) << p.dx << "," << p.dy;
    } else {
      EXPECT_EQ(pixel, kClear) << p.dx << "," << p.dy;
    }
  }
}

// The background picture's depth in the depth buffer: items drawn with the
// engine's own effects (lit, skinned, particles) are hidden where the
// painted scenery is nearer than they are and drawn where it is farther,
// pixel by pixel, whatever the effect; through a device reset, a second
// picture, a picture without depth and a picture stretched to the screen.
class BackgroundOcclusionTest : public SceneRendererTest {
 protected:
  static constexpr uint32_t kPicture = 0xFF336699;
  // A picture of one colour, `size` pixels square; with `edge` >= 0 an RLA
  // beside it, 200 ahead (nearer than the items) left of column `edge` and
  // 5,000 ahead (farther) from it on, or the other way round with `nearRight`.
  void WriteBackground(const std::string& name, int32_t size, int32_t edge, bool nearRight = false) {
    fs::create_directories(dir / "Background");
    image::Image picture = image::MakeImage(image::ImageType::Texture2D, image::Format::X8R8G8B8,
                                            static_cast<uint32_t>(size), static_cast<uint32_t>(size), 1, 1);
    std::vector<uint32_t> texels(static_cast<size_t>(size * size), kPicture);
    ASSERT_TRUE(image::EncodeFromArgb(texels.data(), static_cast<uint32_t>(size), static_cast<uint32_t>(size), 1,
                                      image::Format::X8R8G8B8, &picture.At(0, 0)));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(image::WriteDds(picture, &bytes));
    WriteBytes("Background/" + name + ".dds", bytes);
    fs::remove(dir / "Background" / (name + ".rla"));
    if (edge < 0) return;
    rlawriter::RlaImage rla;
    rla.width = rla.height = size;
    for (int32_t y = 0; y < size; ++y) {
      for (int32_t x = 0; x < size; ++x) rla.depth.push_back(((x < edge) != nearRight) ? -200.0f : -5000.0f);
    }
    WriteBytes("Background/" + name + ".rla", rlawriter::WriteRla(rla));
  }
  void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream((dir / name).string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Places a frame 1,000 ahead of the camera (which looks along +y, z up),
  // `z` up: 90 units are about 8 pixels.
  static void Place(Frame* f, float z, bool standUp) {
    Matrix4 local;
    if (standUp) Matrix4::RotationX(&local, 1.5707964f);
    for (int i = 0; i < 12; ++i) local.m[i] *= (i % 4 == 3) ? 1.0f : 90.0f;
    local.m[12] = 0.0f, local.m[13] = 1000.0f, local.m[14] = z;
    f->SetMatrix(local.m);
  }
  // A lit quad with the engine's "std_light".
  void AddLitQuad(float z) { Place(QuadFrame("lit", "std_light.fx", -1, -1, 1, 1, 0.0f, 0), z, true); }
  // A skinned quad with "std_lightskin": its vertices follow bone 0 of the
  // palette, the frame's own matrix (the frame has two).
  void AddSkinnedQuad(float z) {
    auto* m = new MeshObject();
    m->StartBuild();
    m->flags = MeshObject::kFlagLit;
    m->SetVertexCount(4);
    for (Vec3 p : {Vec3{-1, 0, -1}, Vec3{-1, 0, 1}, Vec3{1, 0, 1}, Vec3{1, 0, -1}}) m->AddVertex(p);
    m->SetNormalCount(1);
    m->AddNormal({0, -1, 0});
    m->SetTexCoordCount(1);
    m->AddTexCoord(0, 0);
    m->SetFaceCount(2);  // facing the camera
    MeshFace face;
    face.Init(0, 2, 1);
    m->AddFace(face);
    face.Init(0, 3, 2);
    m->AddFace(face);
    m->SetSkinRecordCount(4);
    SkinRecord skin;
    skin.weights[0] = 1.0f;
    skin.bones[0] = 0;
    for (int i = 0; i < 4; ++i) m->AddSkinRecord(skin);
    const uint32_t palette[] = {2, 0, 1, 0};
    m->SetBoneGroupCapacity(4);
    for (uint32_t p : palette) m->AddBoneGroupEntry(p);
    m->EndBuild(false);
    m->SetRendererMesh(renderer->CreateMesh(m));
    ASSERT_TRUE(renderer->FinishLevelGeometry());
    Frame* f = new Frame(scene->GetRoot());
    f->SetName("skinned");
    f->flags |= 1;
    f->SetModel(m);
    f->matrices.Allocate(2);
    for (int i = 0; i < 2; ++i) f->matrices.Add(Matrix4());
    EXPECT_TRUE(renderer->FindOrLoadEffect(m->GetRendererMesh(), Fx("std_lightskin.fx").c_str()));
    Place(f, z, false);
  }
  // A particle system with "particles": 300 particles of 90 units, all at
  // the frame's place, white, added up to full white.
  void AddParticles(float z) {
    Frame* f = nullptr;
    ASSERT_NO_FATAL_FAILURE(AddParticleFrame(90.0f, &f));
    Place(f, z, false);
  }

  // The rows of the three items, and a column well left and well right of
  // the screen's middle.
  static constexpr int kRows[3] = {12, 32, 59};
  static constexpr int kLeft = 27, kRight = 37;
  void AddItems() {
    AddLitQuad(230.0f);
    AddSkinnedQuad(0.0f);
    AddParticles(-230.0f);
  }
  // Each item shows the picture where `hiddenLeft` / `hiddenRight` says it
  // is hidden, and is drawn (neither picture nor clear colour) elsewhere.
  void ExpectItems(bool hiddenLeft, bool hiddenRight) {
    renderer->RenderFrame(false);
    const char* names[3] = {"lit", "skinned", "particles"};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(names[i]);
      for (const auto& [x, hidden] : {std::pair{kLeft, hiddenLeft}, std::pair{kRight, hiddenRight}}) {
        const uint32_t p = Pixel(x, kRows[i]);
        if (hidden) {
          EXPECT_EQ(p, kPicture) << x;
        } else {
          EXPECT_NE(p, kPicture) << x;
          EXPECT_NE(p, 0xFFA5B2BFu) << x;
        }
      }
    }
    // Beside the items, the picture.
    EXPECT_EQ(Pixel(5, 32), kPicture);
  }
};

TEST_F(BackgroundOcclusionTest, StandardEffectsAreHiddenWhereThePaintedSceneryIsNearer) {
  AddItems();
  WriteBackground("hall", kSize, kSize / 2);
  WriteBackground("flipped", kSize, kSize / 2, true);
  WriteBackground("open", kSize, -1);
  WriteBackground("small", 16, 8);

  ASSERT_TRUE(renderer->SetBackgroundPicture("hall.dds", 10.0f, 10000.0f));
  ExpectItems(true, false);
  EXPECT_EQ(renderer->LastFrameItems(), 3);
  ExpectItems(true, false);  // the kept depth, copied back

  // With shadow maps on (the depth pass first, as the frame loop has it).
  GetConfig().shadowMap = true;
  ASSERT_TRUE(renderer->RenderShadowmap(true));
  renderer->SetRenderMode(1);
  renderer->RenderToTexture();
  renderer->SetRenderMode(0);
  ExpectItems(true, false);
  ASSERT_TRUE(renderer->RenderShadowmap(false));
  GetConfig().shadowMap = false;

  // Debug drawing stays on top of the painted scenery: the items' boxes
  // show over the near half, where the items themselves are hidden.
  auto debugPixels = [&] {
    int count = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize / 2 - 1; ++x) count += Pixel(x, y) != kPicture;
    }
    return count;
  };
  renderer->RenderFrame(false);
  EXPECT_EQ(debugPixels(), 0);
  GetConfig().showBoundingBoxes = true;
  renderer->RenderFrame(false);
  EXPECT_GT(debugPixels(), 0);
  GetConfig().showBoundingBoxes = false;

  // A device reset, minimising and the switch to a window make every
  // surface anew: the next frame is right. (The scene makes its textures
  // again after each reset, as the application has it.)
  D3DRenderer::SetSceneTextureReloader([this](Renderer*) { scene->ReloadTextures(); });
  struct ReloaderOff {
    ~ReloaderOff() { D3DRenderer::SetSceneTextureReloader(nullptr); }
  } reloaderOff;
  ASSERT_TRUE(renderer->ResetDevice());
  ExpectItems(true, false);
  renderer->MinimizeWindow(false);
  ASSERT_TRUE(renderer->Minimised());
  renderer->MinimizeWindow(true);
  ASSERT_FALSE(renderer->Minimised());
  ExpectItems(true, false);
  renderer->ToggleFullScreen(false);
  ASSERT_FALSE(renderer->Lost());
  ExpectItems(true, false);

  // A second picture replaces the depth at once.
  ASSERT_TRUE(renderer->SetBackgroundPicture("flipped.dds", 10.0f, 10000.0f));
  ExpectItems(false, true);

  // Without depth beside the picture nothing is hidden.
  ASSERT_TRUE(renderer->SetBackgroundPicture("open.dds", 10.0f, 10000.0f));
  ExpectItems(false, false);

  // A picture smaller than the screen: its depth is stretched with its
  // colour (picture column 8 is screen column 32).
  ASSERT_TRUE(renderer->SetBackgroundPicture("small.dds", 10.0f, 10000.0f));
  ExpectItems(true, false);

  // Other clip distances move the items' depth and the picture's alike.
  ASSERT_TRUE(renderer->SetBackgroundPicture("hall.dds", 100.0f, 20000.0f));
  ExpectItems(true, false);

  // No picture: nothing hidden, the clear colour behind.
  ASSERT_TRUE(renderer->SetBackgroundPicture("", 10.0f, 10000.0f));
  renderer->RenderFrame(false);
  EXPECT_EQ(Pixel(5, 32), 0xFFA5B2BFu);
  for (int row : kRows) {
    EXPECT_NE(Pixel(kLeft, row), 0xFFA5B2BFu) << row;
    EXPECT_NE(Pixel(kRight, row), 0xFFA5B2BFu) << row;
  }
}

// An effect that names its own textures ("texname0" and "texname4", default
// pool like every scene texture) through every way the device is made anew:
// a reset, minimising and restoring, the switches to a window and back. Each
// time the frame looks as before: the effect's two pictures (red from tex0,
// blue from tex4), an interface panel (green), the standard effects and
// fonts. A switch the device refuses (something else holds a default-pool
// resource) is reported, keeps the presentation, and the game draws on.
TEST_F(SceneRendererTest, EffectsWithTheirOwnTexturesComeThroughResetsAndSwitches) {
  for (const auto& [name, argb] : {std::pair{"red.dds", 0xFFFF0000u}, std::pair{"blue.dds", 0xFF0000FFu},
                                    std::pair{"green.dds", 0xFF00FF00u}}) {
    ASSERT_TRUE(ercw::WriteBytesFile((dir / "Images" / name).string(), MakeSolidPicture("dds", argb, 4, 4)));
  }
  WriteText("Fx/named.fx",
            "bool cull_none;\n"
            "string texname0 = \"red.dds\";\ntexture tex0;\n"
            "string texname4 = \"blue.dds\";\ntexture tex4;\n"
            "sampler s0 = sampler_state { Texture = <tex0>; };\n"
            "sampler s4 = sampler_state { Texture = <tex4>; };\n"
            "float4x4 WorldViewProject;\n"
            "float4 VS(float4 p : POSITION) : POSITION { return mul(p, WorldViewProject); }\n"
            "float4 PS() : COLOR0 { return float4(tex2D(s0, 0.5).r, 0, tex2D(s4, 0.5).b, 1); }\n"
            "technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n");
  D3DRenderer::SetSceneTextureReloader([this](Renderer*) { scene->ReloadTextures(); });
  struct Restore {
    ~Restore() {
      D3DRenderer::SetSceneTextureReloader(nullptr);
      ResetGUIManager();
    }
  } restore;
  ResetGUIManager();
  ResetLogger();
  // The quad on the right half, 100 ahead in the x-z plane (material 0 has
  // no texture of its own, so "tex0" keeps the effect's picture); the panel
  // in the top-left corner.
  Frame* quad = QuadFrame("named", "named.fx", 0.0f, -1.0f, 1.0f, 1.0f);
  Matrix4 local;
  Matrix4::RotationX(&local, 1.5707964f);
  local.m[13] = 100.0f;
  quad->SetMatrix(local.m);
  quad->Scale(20.0f);
  const float whole[4] = {0, 0, 4, 4};
  GUIElement* panel = GetGUIManager()->Find(GetGUIManager()->CreatePanel(-1, 0, 0, 16, 16, "green.dds", whole));
  ASSERT_NE(panel, nullptr);
  panel->SetActiveTree(true, false, true);

  const uint32_t kPurple = 0xFFFF00FFu, kGreen = 0xFF00FF00u;
  auto expectFrame = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_FALSE(renderer->Lost());
    EXPECT_FALSE(renderer->Minimised());
    renderer->RenderFrame(false);
    EXPECT_EQ(Pixel(44, 32), kPurple);
    EXPECT_EQ(Pixel(4, 4), kGreen);
    EXPECT_EQ(Pixel(4, 48), 0xFFA5B2BFu);  // the clear colour beside them
    for (int i = 0; i < static_cast<int>(StandardEffect::Count); ++i) {
      EXPECT_NE(renderer->GetStandardEffect(static_cast<StandardEffect>(i)), nullptr) << i;
    }
    EXPECT_NE(renderer->GetFont(0, false), nullptr);
  };
  expectFrame("at first");
  ASSERT_TRUE(renderer->ResetDevice());
  expectFrame("after a reset");
  renderer->MinimizeWindow(false);
  ASSERT_TRUE(renderer->Minimised());
  renderer->MinimizeWindow(true);
  expectFrame("after minimising and restoring");
  renderer->ToggleFullScreen(false);
  EXPECT_TRUE(device->GetPresentParams().windowed);
  expectFrame("in a window");
  renderer->ToggleFullScreen(true);
  EXPECT_FALSE(device->GetPresentParams().windowed);
  expectFrame("full screen again");

  std::ifstream before("game.log");
  const std::string quiet((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
  EXPECT_EQ(quiet.find("Reset refused"), std::string::npos) << quiet;
  EXPECT_EQ(quiet.find("SwitchFullScreen"), std::string::npos) << quiet;

  // Something holds a default-pool texture: the device refuses, and the
  // switch changes nothing (the game's mirrors stay too).
  std::shared_ptr<d3d::Texture> holder = device->CreateTexture(4, 4, 1, 0, d3d::Format::A8R8G8B8, d3d::Pool::Default);
  ASSERT_NE(holder, nullptr);
  const float up[3] = {0, 0, 1}, below[3] = {0, 0, -1000};
  renderer->Mirrors().push_back(std::make_unique<MirrorPlane>(up, below, 0.0f));
  renderer->ToggleFullScreen(false);
  EXPECT_FALSE(device->GetPresentParams().windowed);
  EXPECT_EQ(renderer->Mirrors().size(), 1u);
  expectFrame("after a refused switch");
  EXPECT_FALSE(renderer->ResetDevice());
  expectFrame("after a refused reset");
  std::ifstream after("game.log");
  const std::string refused((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>());
  EXPECT_NE(refused.find("SwitchFullScreen: the device refused the switch to a window"), std::string::npos)
      << refused;
  holder.reset();
  renderer->ToggleFullScreen(false);
  EXPECT_TRUE(device->GetPresentParams().windowed);
  EXPECT_TRUE(renderer->Mirrors().empty());  // a switch that happens clears them
  expectFrame("in a window at last");
}

}  // namespace
}  // namespace vodra
