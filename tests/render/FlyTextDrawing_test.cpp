// A fly text drawn by the Direct3D renderer with its "flytext" effect on the
// headless GL device, frame after frame: its glyphs rise and fade. The map
// view drawn frame after frame as the frame loop runs it: the world's update
// (blinking markers), then the frame, which draws the map, hides it for the
// rest of the interface and shows it again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "core/Config.h"
#include "core/Logger.h"
#include "ercwriter/TextureWriter.h"
#include "gui/GUIManager.h"
#include "render/D3DRenderer.h"
#include "render/FlyText.h"
#include "render/MapView.h"
#include "render/TextureFont.h"
#include "scene/Camera.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "scene/World.h"
#include "support/TestImages.h"

namespace vodra {
namespace {

namespace fs = std::filesystem;

class FlyTextDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConfig();
    dir = fs::temp_directory_path() / ("vodra_flypx_" + std::to_string(::getpid()));
    fs::create_directories(dir / "Images");
    fs::copy(fs::path(VODRA_SOURCE_DIR) / "data/demo/Fx", dir / "Fx", fs::copy_options::recursive);
    GetConfig().dataDir = dir.string() + "/";
    renderer = std::make_unique<D3DRenderer>();
    ASSERT_TRUE(renderer->Init(nullptr, false, 800, 600, 32, true));
    app = std::make_unique<GameApplication>();
    SetApplication(app.get());
    world = new GameWorld();
    app->SetWorld(world);
    world->GetScene()->SetRenderer(renderer.get());
    world->GetScene()->Init();
    world->GetScene()->MakeCurrent();
    InstallFlyTextServices();
  }
  void TearDown() override {
    SetApplication(nullptr);
    app.reset();  // the world and its meshes before the renderer
    renderer.reset();
    fs::remove_all(dir);
  }

  // Draws the frame's mesh as the scene pass does for one item: matrices,
  // the frame's colour rows as "UserParam0".."UserParam3", every subset.
  void DrawItem(Frame* frame) {
    d3d::Device* device = renderer->GetDevice();
    device->Clear(d3d::kClearTarget | d3d::kClearZBuffer | d3d::kClearStencil, 0xFF000000, 1.0f, 0);
    const int32_t mesh = frame->GetModel()->GetRendererMesh();
    EffectRecord* record = renderer->GetMeshEffect(mesh);
    const MeshRecord* meshRecord = renderer->GetMeshRecord(mesh);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(meshRecord, nullptr);
    RenderItem item;
    item.mesh = mesh;
    item.frame = frame;
    renderer->SetCurrentEffect(record);
    renderer->SetupItemMatrices(item, record);
    ASSERT_TRUE(frame->extraMatrix);
    for (int row = 0; row < 4; ++row) {
      D3DRenderer::TrySetEffectValue(record, record->handles[kFxUserParam0 + row], &(*frame->extraMatrix)(row, 0),
                                     16);
    }
    ASSERT_TRUE(renderer->BindMeshStreams(mesh));
    device->BeginScene();
    uint32_t passes = 0;
    ASSERT_TRUE(record->effect->Begin(&passes));
    ASSERT_TRUE(record->effect->BeginPass(0));
    for (const auto* list : {&meshRecord->opaque, &meshRecord->transparent}) {
      for (const SubsetRecord& s : *list) renderer->DrawSubset(meshRecord->firstVertex, s, s.firstFace, s.faceCount, item);
    }
    record->effect->EndPass();
    record->effect->End();
    device->EndScene();
  }

  // The lit pixels' lowest row (screen y grows downwards) and their
  // brightest green.
  struct Lit {
    int count = 0;
    int bottom = -1;
    int brightest = 0;
  };
  Lit Measure() {
    std::vector<uint32_t> s;
    EXPECT_TRUE(renderer->GetDevice()->ReadPixels(d3d::Rect{0, 0, 1024, 768}, &s));
    Lit lit;
    for (int y = 0; y < 768; ++y) {
      for (int x = 0; x < 1024; ++x) {
        const int g = static_cast<int>((s[static_cast<size_t>(y * 1024 + x)] >> 8) & 0xFF);
        if (g < 8) continue;
        ++lit.count;
        lit.bottom = std::max(lit.bottom, y);
        lit.brightest = std::max(lit.brightest, g);
      }
    }
    return lit;
  }

  // The world's one fly text (font "Arial 20"), seen from -y with z up at 8
  // pixels a unit: its quads stand in the x-z plane from the origin, which
  // shows left of the screen's centre (and, with `low`, low on the screen).
  FlyText* SideViewedText(Frame** frame, bool low) {
    world->CreateFlyTexts("Arial 20", 1);
    *frame = world->GetScene()->FindFrameByName("flytext0");
    EXPECT_NE(*frame, nullptr);
    if (!*frame) return nullptr;
    Matrix4 view, projection;
    const float v[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, -100, 1};
    std::copy(v, v + 16, view.m);
    projection(0, 0) = 8.0f * 2.0f / 1024.0f;
    projection(1, 1) = 8.0f * 2.0f / 768.0f;
    projection(2, 2) = -0.001f;  // view depth 100 -> 0.1
    projection(3, 0) = -0.5f;
    if (low) projection(3, 1) = -0.6f;
    renderer->SetViewProjection(view, projection);
    return dynamic_cast<FlyText*>((*frame)->GetController());
  }

  fs::path dir;
  std::unique_ptr<D3DRenderer> renderer;
  std::unique_ptr<GameApplication> app;
  GameWorld* world = nullptr;  // owned by the application
};

TEST_F(FlyTextDrawingTest, AFlyTextRisesAndFadesOverItsFrames) {
  Frame* frame = nullptr;
  FlyText* text = SideViewedText(&frame, true);
  ASSERT_NE(text, nullptr);

  FlyTextStart start;
  start.duration = 2.0f;
  start.colours[0][1] = start.colours[0][3] = 1.0f;  // green, opaque
  app->gameTime = 10.0f;
  world->StartFlyText("888", start);
  ASSERT_EQ(text->Text(), "888");
  // Progress 0, 0.25, 0.5, 0.75: up 40 units (320 pixels) over the whole
  // run; opacity 1 - (1 - (t - 1)^2) = (t - 1)^2.
  struct Step {
    float now;
    float rise;     // pixels above the first frame's
    float opacity;
  };
  const Step steps[] = {{10.0f, 0, 1.0f}, {10.5f, 80, 0.5625f}, {11.0f, 160, 0.25f}, {11.5f, 240, 0.0625f}};
  Lit first;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.now);
    text->Update(step.now);
    ASSERT_NO_FATAL_FAILURE(DrawItem(frame));
    const Lit lit = Measure();
    ASSERT_GT(lit.count, 50);
    if (step.now == 10.0f) first = lit;
    EXPECT_NEAR(first.bottom - lit.bottom, step.rise, 3);
    EXPECT_NEAR(lit.brightest, 255 * step.opacity, 12);
  }
  // Past its duration the text hides its frame and stops.
  text->Update(12.1f);
  EXPECT_TRUE(frame->IsHidden());
  EXPECT_FALSE(text->IsActive());
}

// The letters of a word stand as close as the font sets them: each starts
// where the one before it ends (its advance), not a glyph rectangle with
// its blank margins further on. On screen the ink of "Beep" is as wide as
// the font's own measure of the word (4 pixels a texel here), and no gap
// between its letters is wider than a few texels.
TEST_F(FlyTextDrawingTest, AWordsLettersStandAtTheirAdvances) {
  Frame* frame = nullptr;
  FlyText* text = SideViewedText(&frame, false);  // 4 pixels a texel: the quads are half size
  ASSERT_NE(text, nullptr);
  FlyTextStart start;
  start.duration = 2.0f;
  start.colours[0][1] = start.colours[0][3] = 1.0f;
  app->gameTime = 10.0f;
  world->StartFlyText("Beep", start);
  text->Update(10.0f);
  ASSERT_NO_FATAL_FAILURE(DrawItem(frame));

  std::vector<uint32_t> s;
  ASSERT_TRUE(renderer->GetDevice()->ReadPixels(d3d::Rect{0, 0, 1024, 768}, &s));
  std::vector<bool> inked(1024, false);
  for (int y = 0; y < 768; ++y)
    for (int x = 0; x < 1024; ++x) inked[x] = inked[x] || ((s[static_cast<size_t>(y * 1024 + x)] >> 8) & 0xFF) >= 64;
  const int left = static_cast<int>(std::find(inked.begin(), inked.end(), true) - inked.begin());
  const int right = 1023 - static_cast<int>(std::find(inked.rbegin(), inked.rend(), true) - inked.rbegin());
  ASSERT_LT(left, right);
  int widestGap = 0;
  for (int x = left, gap = 0; x <= right; ++x) {
    gap = inked[x] ? 0 : gap + 1;
    widestGap = std::max(widestGap, gap);
  }
  EXPECT_LE(widestGap, 4 * 3);

  TextureFont font("Arial", 20, 0);
  ASSERT_EQ(font.BuildAtlas(0), kFontOk);
  int32_t width = 0, height = 0;
  ASSERT_EQ(font.GetTextExtent("Beep", &width, &height), kFontOk);
  EXPECT_NEAR(right - left + 1, 4 * width, 4 * 4);
}

class MapViewDrawingTest : public FlyTextDrawingTest {
 protected:
  void SetUp() override {
    ResetGUIManager();
    ResetLogger();
    FlyTextDrawingTest::SetUp();
    app->frameTime = 0.05f;
    world->GetScene()->AddCamera(new Camera(), true);
  }
  void TearDown() override {
    ResetGUIManager();
    FlyTextDrawingTest::TearDown();
  }

  void WritePicture(const std::string& name, uint32_t argb) {
    ASSERT_TRUE(ercw::WriteBytesFile((dir / "Images" / name).string(), MakeSolidPicture("dds", argb, 16, 16)));
  }
  // A map of the world 0..1000 x 0..500 at (100, 100), 200 x 100 pixels, with
  // one marker on an object in the middle of it.
  MapView* AddMap(const char* picture) {
    auto* view = new MapView(picture, 0, 0, 0, 500, 1000, 0, 100, 100, 200, 100);
    EXPECT_TRUE(view->valid());
    world->AddObject(view);
    Frame* object = new Frame(world->GetScene()->GetRoot());
    object->SetPosition(500, 250, 0);
    object->ComputeWorldMatrix(nullptr, true);
    EXPECT_EQ(view->AddMarker(object), 0);
    return view;
  }
  // One pass of the frame loop's drawing part.
  void Frames(int count) {
    for (int i = 0; i < count; ++i) {
      world->Update(0.0f);
      renderer->RenderFrame(false);
    }
  }
  uint32_t Pixel(int x, int y) {
    std::vector<uint32_t> out;
    EXPECT_TRUE(renderer->GetDevice()->ReadPixels(d3d::Rect{x, y, x + 1, y + 1}, &out));
    return out.empty() ? 0 : out[0];
  }
  // Lines of the log that name `text`.
  static int LogLinesNaming(const std::string& text) {
    std::ifstream log("game.log");
    int count = 0;
    for (std::string line; std::getline(log, line);) count += line.find(text) != std::string::npos;
    return count;
  }
};

// A missing map or marker picture is reported when the panel is made, not
// at every frame or blink: over 200 frames (30 blinks) the log names each
// picture once (a line or two of reasons). The map still blinks its marker.
TEST_F(MapViewDrawingTest, AMissingPictureIsReportedOnce) {
  MapView* view = AddMap("nomap.dds");
  Frames(200);
  for (const char* picture : {"nomap.dds", "marker.dds"}) {
    EXPECT_GE(LogLinesNaming(picture), 1) << picture;
    EXPECT_LE(LogLinesNaming(picture), 3) << picture;
  }
  EXPECT_TRUE(view->IsVisible());
  bool shown = false, hidden = false;
  for (int i = 0; i < 20; ++i) {
    Frames(1);
    (view->MarkerShown(0) ? shown : hidden) = true;
  }
  EXPECT_TRUE(shown && hidden);
}

// A map whose pictures exist is drawn at every frame: hiding it for the rest
// of the interface and showing it again keeps its picture.
TEST_F(MapViewDrawingTest, TheMapIsDrawnAtEveryFrame) {
  WritePicture("map.dds", 0xFFFF0000);
  WritePicture("marker.dds", 0xFF0000FF);
  AddMap("map.dds");
  for (int i = 0; i < 50; ++i) {
    Frames(1);
    const uint32_t p = Pixel(120, 120);
    ASSERT_TRUE(((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 50 && (p & 0xFF) < 50)
        << "frame " << i << std::hex << " 0x" << p;
  }
  EXPECT_EQ(LogLinesNaming("map.dds"), 0);
}

}  // namespace
}  // namespace vodra
