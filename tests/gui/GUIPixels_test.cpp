// Interface controls drawn by the Direct3D renderer on the headless GL
// device: pictures through the sprite effect and panel text through the
// texture font land where their rectangles say.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Config.h"
#include "core/InputState.h"
#include "gui/GUIManager.h"
#include "platform/image/Image.h"
#include "render/D3DRenderer.h"
#include "render/MapView.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "support/RecordingScriptSink.h"

namespace vodra {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBlack = 0xFF000000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00, kYellow = 0xFFFFFF00;

// Pixel tests for Count: the colour itself, or any other.
auto Is(uint32_t colour) {
  return [colour](uint32_t p) { return p == colour; };
}
auto IsNot(uint32_t colour) {
  return [colour](uint32_t p) { return p != colour; };
}

class GUIPixelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConfig();
    ResetGUIManager();
    GetInputState() = InputState{};
    dir = fs::temp_directory_path() / ("vodra_guipx_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir / "Images");
    fs::copy(fs::path(VODRA_SOURCE_DIR) / "data/demo/Fx", dir / "Fx", fs::copy_options::recursive);
    GetConfig().dataDir = dir.string() + "/";
    // The panel's picture: blue. The button's: four 32 x 32 quadrants, green
    // (normal), yellow (hover), red and white.
    WriteDds("panel.dds", 64, 64, std::vector<uint32_t>(64 * 64, kBlue));
    std::vector<uint32_t> button(64 * 64);
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        button[static_cast<size_t>(y * 64 + x)] = y < 32 ? (x < 32 ? kGreen : kYellow) : (x < 32 ? 0xFFFF0000 : 0xFFFFFFFF);
      }
    }
    WriteDds("button.dds", 64, 64, button);

    renderer = std::make_unique<D3DRenderer>();
    ASSERT_TRUE(renderer->Init(nullptr, false, 800, 600, 32, true));
    ASSERT_EQ(renderer->screenWidth, 1024);
    ASSERT_EQ(renderer->screenHeight, 768);
    scene = std::make_unique<Scene>();
    scene->SetRenderer(renderer.get());
    scene->Init();  // loads the standard effects
    scene->MakeCurrent();
    ASSERT_NE(renderer->GetStandardEffect(StandardEffect::Gui), nullptr);
    gui = GetGUIManager();
  }
  void TearDown() override {
    ResetGUIManager();
    scene.reset();
    renderer.reset();
    fs::remove_all(dir);
  }

  void WriteDds(const std::string& name, uint32_t width, uint32_t height, const std::vector<uint32_t>& argb) {
    image::Image img = image::MakeImage(image::ImageType::Texture2D, image::Format::A8R8G8B8, width, height, 1, 1);
    ASSERT_TRUE(image::EncodeFromArgb(argb.data(), width, height, 1, image::Format::A8R8G8B8, &img.At(0, 0)));
    ASSERT_NO_FATAL_FAILURE(WriteDds(name, img));
  }
  void WriteDds(const std::string& name, const image::Image& img) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(image::WriteDds(img, &bytes));
    std::ofstream((dir / "Images" / name).string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // One frame of the GUI over a black screen; a map first, as the frame
  // draws it (the rest of the interface then passes over it).
  void Draw(MapView* map = nullptr) {
    d3d::Device* device = renderer->GetDevice();
    device->Clear(d3d::kClearTarget | d3d::kClearZBuffer | d3d::kClearStencil, kBlack, 1.0f, 0);
    device->BeginScene();
    if (map) {
      map->Draw();
      map->Hide();
    }
    gui->Render();
    if (map) map->Show();
    device->EndScene();
    ASSERT_TRUE(device->ReadPixels(d3d::Rect{0, 0, 1024, 768}, &screen));
  }
  uint32_t At(int x, int y) const { return screen[static_cast<size_t>(y) * 1024 + static_cast<size_t>(x)] | kBlack; }
  // Pixels in [x0, x1) x [y0, y1) for which `test` holds.
  template <typename Test>
  int Count(int x0, int y0, int x1, int y1, Test test) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += test(At(x, y));
    return n;
  }

  fs::path dir;
  std::unique_ptr<D3DRenderer> renderer;
  std::unique_ptr<Scene> scene;
  GUIManager* gui = nullptr;
  RecordingScriptSink sink;
  std::vector<uint32_t> screen;
};

// A picture answers the mouse only where it is fully opaque: alpha 255 hits,
// 254 and 0 do not (the picture's pixel under the mouse, through the
// rectangle shown).
TEST_F(GUIPixelsTest, OnlyOpaquePixelsOfAPictureAreHit) {
  // A DXT5 picture whose blocks' alpha is 255 over x 0..31, 254 over 32..47
  // and 0 over 48..63.
  image::Image img = image::MakeImage(image::ImageType::Texture2D, image::Format::DXT5, 64, 64, 1, 1);
  std::vector<uint8_t>& blocks = img.At(0, 0).bytes;
  ASSERT_EQ(blocks.size(), 16u * 16u * 16u);
  for (size_t b = 0; b < 16 * 16; ++b) {
    const size_t column = b % 16;
    blocks[b * 16] = column < 8 ? 0xFF : (column < 12 ? 0xFE : 0x00);
  }
  ASSERT_NO_FATAL_FAILURE(WriteDds("holes.dds", img));
  // 128 x 64 pixels at (100, 100) showing the picture's right half twice as
  // wide: the left 64 pixels are alpha 254, the right 64 alpha 0.
  const float rightHalf[4] = {32, 0, 64, 64};
  const float whole[4] = {0, 0, 64, 64};
  const int32_t wide = gui->CreatePanel(-1, 100, 100, 128, 64, "holes.dds", rightHalf);
  const int32_t plain = gui->CreatePanel(-1, 300, 100, 64, 64, "holes.dds", whole);
  ASSERT_GT(wide, 0);
  ASSERT_GT(plain, 0);
  for (int32_t id : {wide, plain}) gui->Find(id)->SetActiveTree(true, true, true);
  struct Case {
    int32_t id;
    int x, y;
    bool hit;
  };
  for (const Case& c : {Case{plain, 310, 130, true}, Case{plain, 340, 130, false}, Case{plain, 355, 130, false},
                        Case{wide, 120, 130, false}, Case{wide, 200, 130, false}}) {
    InputState& in = GetInputState();
    in.mouseX = in.prevX = c.x;
    in.mouseY = in.prevY = c.y;
    EXPECT_EQ(gui->Find(c.id)->HitTest(), c.hit) << c.x << "," << c.y;
  }
}

TEST_F(GUIPixelsTest, PanelTextAndButtonsAppearWhereTheirRectanglesSay) {
  // A panel of 300 x 150 pixels at (100, 100) showing its whole 64 x 64
  // picture: its children's coordinates are picture pixels, 4.6875 x 2.34375
  // screen pixels each.
  const float whole[4] = {0, 0, 64, 64};
  const int32_t panelId = gui->CreatePanel(-1, 100, 100, 300, 150, "panel.dds", whole);
  ASSERT_GT(panelId, 0);
  auto* panel = static_cast<GUIPanel*>(gui->Find(panelId));
  // A line of white text at picture pixel (10, 10): screen (146.875, 123.4375).
  panel->AddText(10, 10, "Hello", 12, 1, 1, 1, 0);
  // A button inside the panel at (32, 32), 16 x 8 picture pixels: screen
  // (250, 175), 75 x 18.75 pixels; and one on the root at (600, 400), 120 x 40.
  const float normal[4] = {0, 0, 32, 32}, hover[4] = {32, 0, 64, 32}, pressed[4] = {0, 32, 32, 64};
  const int32_t innerId = gui->CreateButton(panelId, 32, 32, 16, 8, "button.dds", normal, hover, pressed);
  const int32_t outerId = gui->CreateButton(-1, 600, 400, 120, 40, "button.dds", normal, hover, pressed);
  ASSERT_GT(innerId, 0);
  ASSERT_GT(outerId, 0);
  gui->Find(panelId)->SetActiveTree(true, true, true);
  gui->Find(outerId)->SetActiveTree(true, true, true);
  ASSERT_NO_FATAL_FAILURE(Draw());

  // The panel: blue exactly over its rectangle, except where its text and
  // its button are.
  int32_t textW = 0, textH = 0;
  ASSERT_TRUE(renderer->MeasureText(12, false, "Hello", &textW, &textH));
  const int tx = 146, ty = 123;
  for (auto [x, y] : {std::pair{100, 100}, std::pair{399, 100}, std::pair{100, 249}, std::pair{399, 249},
                      std::pair{380, 230}}) {
    EXPECT_EQ(At(x, y), kBlue) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{99, 150}, std::pair{400, 150}, std::pair{200, 99}, std::pair{200, 250}}) {
    EXPECT_EQ(At(x, y), kBlack) << x << "," << y;
  }
  // The text: bright pixels inside its box, none elsewhere.
  auto white = [](uint32_t p) { return (p & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && ((p >> 16) & 0xFF) > 0xC0; };
  EXPECT_GT(Count(tx, ty, tx + textW + 2, ty + textH + 2, white), 30);
  EXPECT_EQ(Count(0, 0, 1024, 768, white), Count(tx - 2, ty - 2, tx + textW + 4, ty + textH + 4, white));
  // The inner button: over columns 250..324 and rows 175..193 exactly,
  // green inside (its edges blend with the picture's next quadrants).
  EXPECT_EQ(Count(250, 175, 325, 194, IsNot(kBlue)), 75 * 19);
  EXPECT_EQ(Count(249, 174, 326, 195, IsNot(kBlue)), 75 * 19);
  EXPECT_EQ(At(287, 184), kGreen);
  // The outer button: 120 x 40 pixels at (600, 400), green inside; nothing
  // else outside the panel.
  EXPECT_EQ(Count(600, 400, 720, 440, IsNot(kBlack)), 120 * 40);
  EXPECT_EQ(At(660, 420), kGreen);
  EXPECT_EQ(Count(0, 0, 1024, 768, IsNot(kBlack)), 300 * 150 + 120 * 40);

  // Hovering shows the hover picture; hiding the panel hides its button too.
  static_cast<GUIButton*>(gui->Find(outerId))->OnMouseOver();
  gui->Find(panelId)->SetActiveTree(false, true, true);
  ASSERT_NO_FATAL_FAILURE(Draw());
  EXPECT_EQ(At(660, 420), kYellow);
  EXPECT_EQ(Count(0, 0, 1024, 768, IsNot(kBlack)), 120 * 40);
}

// A control with a scissor rectangle shows itself and its children only
// inside that rectangle; the controls drawn after it are not clipped.
TEST_F(GUIPixelsTest, AScissoredControlShowsOnlyInsideItsRectangle) {
  // The panel covers (100, 100)-(400, 250); its scissor (150, 120)-(250, 200)
  // cuts it on every side. Its button, at picture pixel (20, 30), covers
  // screen x 193.75..268.75: it crosses the scissor's right edge.
  const float whole[4] = {0, 0, 64, 64};
  const float normal[4] = {0, 0, 32, 32}, hover[4] = {32, 0, 64, 32}, pressed[4] = {0, 32, 32, 64};
  // The newest control is drawn first: the button made before the panel is
  // drawn after it.
  const int32_t afterId = gui->CreateButton(-1, 600, 400, 120, 40, "button.dds", normal, hover, pressed);
  const int32_t panelId = gui->CreatePanel(-1, 100, 100, 300, 150, "panel.dds", whole);
  const int32_t innerId = gui->CreateButton(panelId, 20, 30, 16, 8, "button.dds", normal, hover, pressed);
  ASSERT_GT(panelId, 0);
  ASSERT_GT(innerId, 0);
  ASSERT_GT(afterId, 0);
  gui->Find(panelId)->SetActiveTree(true, true, true);
  gui->Find(afterId)->SetActiveTree(true, true, true);
  auto* panel = static_cast<GUIImage*>(gui->Find(panelId));
  panel->SetScissor(150, 120, 250, 200);
  ASSERT_NO_FATAL_FAILURE(Draw());

  // Exactly the scissor rectangle of the panel, and the whole later button.
  EXPECT_EQ(Count(150, 120, 250, 200, IsNot(kBlack)), 100 * 80);
  EXPECT_EQ(Count(600, 400, 720, 440, IsNot(kBlack)), 120 * 40);
  EXPECT_EQ(Count(0, 0, 1024, 768, IsNot(kBlack)), 100 * 80 + 120 * 40);
  // The inner button shows up to the scissor's edge and no further.
  EXPECT_GT(Count(200, 172, 250, 186, Is(kGreen)), 40 * 10);
  EXPECT_EQ(At(249, 180), kGreen);
  EXPECT_EQ(At(250, 180), kBlack);
  EXPECT_EQ(At(150, 120), kBlue);
  EXPECT_EQ(At(149, 120), kBlack);
  EXPECT_EQ(At(150, 119), kBlack);
  EXPECT_EQ(At(249, 199), kBlue);
  EXPECT_EQ(At(249, 200), kBlack);

  // Without its scissor the panel is whole again.
  panel->ClearScissor();
  ASSERT_NO_FATAL_FAILURE(Draw());
  EXPECT_EQ(Count(0, 0, 1024, 768, IsNot(kBlack)), 300 * 150 + 120 * 40);
}

// A panel's texts are drawn after its scissor is switched off again: the
// scissor clips its picture, and its text outside the scissor still shows
// whole.
TEST_F(GUIPixelsTest, AScissorLeavesThePanelsTextsWhole) {
  const float whole[4] = {0, 0, 64, 64};
  const int32_t panelId = gui->CreatePanel(-1, 100, 100, 300, 150, "panel.dds", whole);
  ASSERT_GT(panelId, 0);
  auto* panel = static_cast<GUIPanel*>(gui->Find(panelId));
  panel->AddText(10, 10, "Hello", 12, 1, 1, 1, 0);  // at screen (146.875, 123.4375)
  panel->SetActiveTree(true, true, true);
  auto white = [](uint32_t p) { return (p & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && ((p >> 16) & 0xFF) > 0xC0; };
  ASSERT_NO_FATAL_FAILURE(Draw());
  const int text = Count(0, 0, 1024, 768, white);
  ASSERT_GT(text, 30);
  int32_t textW = 0, textH = 0;
  ASSERT_TRUE(renderer->MeasureText(12, false, "Hello", &textW, &textH));
  ASSERT_LT(146 + textW + 4, 300);
  // The scissor holds the panel's right part only, away from the text.
  panel->SetScissor(300, 100, 400, 250);
  ASSERT_NO_FATAL_FAILURE(Draw());
  EXPECT_EQ(Count(0, 0, 1024, 768, white), text);
  EXPECT_EQ(Count(0, 0, 1024, 768, Is(kBlue)), 100 * 150);
}

// A picture drawn at its own size shows each texel on exactly one pixel, on
// a panel, a button, a panel inside a scaled panel, the map and the map's
// marker: checkerboards whose texels all differ (red by column, green by
// row, blue on alternate texels; none black) come out texel for texel. The scaled panel
// around one of them is still filtered: its pixels blend neighbouring texels.
TEST_F(GUIPixelsTest, PicturesAtTheirOwnSizeShowEachTexelOnOnePixel) {
  auto checker = [](int x, int y) {
    return 0xFF000000u | static_cast<uint32_t>(x * 4 + 3) << 16 | static_cast<uint32_t>(y * 4) << 8 |
           ((x + y) % 2 ? 0xFFu : 0u);
  };
  auto marker = [](int x, int y) {
    return 0xFF000000u | static_cast<uint32_t>(255 - x * 16) << 16 | static_cast<uint32_t>(y * 16) << 8 |
           ((x + y) % 2 ? 0x80u : 0x20u);
  };
  std::vector<uint32_t> texels, markerTexels;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) texels.push_back(checker(x, y));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) markerTexels.push_back(marker(x, y));
  WriteDds("checker.dds", 64, 64, texels);
  WriteDds("marker.dds", 16, 16, markerTexels);

  const float whole[4] = {0, 0, 64, 64};
  const float normal[4] = {32, 0, 64, 32}, hover[4] = {0, 32, 32, 64}, pressed[4] = {32, 32, 64, 64};
  const float middle[4] = {16, 16, 48, 48};
  const int32_t panelId = gui->CreatePanel(-1, 100, 100, 64, 64, "checker.dds", whole);
  const int32_t buttonId = gui->CreateButton(-1, 200, 100, 32, 32, "checker.dds", normal, hover, pressed);
  // A panel twice its picture's size; its child shows 32 x 32 texels on 16 x
  // 16 of the parent's picture pixels: 32 x 32 screen pixels at (316, 116).
  const int32_t scaledId = gui->CreatePanel(-1, 300, 100, 128, 128, "checker.dds", whole);
  const int32_t childId = gui->CreatePanel(scaledId, 8, 8, 16, 16, "checker.dds", middle);
  for (int32_t id : {panelId, buttonId, scaledId, childId}) ASSERT_GT(id, 0);
  for (int32_t id : {panelId, buttonId, scaledId}) gui->Find(id)->SetActiveTree(true, true, true);
  // The map: world 0..1000 x 0..500 on its 64 x 64 picture at (500, 100); a
  // marker on the world's middle, centred on the map's (532, 132).
  MapView map("checker.dds", 0, 0, 0, 500, 1000, 0, 500, 100, 64, 64);
  ASSERT_TRUE(map.valid());
  Frame* centre = new Frame(scene->GetRoot());
  centre->SetPosition(500, 250, 0);
  centre->ComputeWorldMatrix(nullptr, true);
  ASSERT_EQ(map.AddMarker(centre), 0);
  map.Update(0.0f);
  ASSERT_NO_FATAL_FAILURE(Draw(&map));

  struct Case {
    const char* name;
    int left, top, width, height;  // on the screen
    int u0, v0;                    // the texel at the top-left
    bool isMarker;
  };
  const Case cases[] = {
      {"panel", 100, 100, 64, 64, 0, 0, false},
      {"button", 200, 100, 32, 32, 32, 0, false},
      {"panel inside a scaled panel", 316, 116, 32, 32, 16, 16, false},
      {"map, around its marker", 500, 100, 64, 24, 0, 0, false},
      {"marker", 524, 124, 16, 16, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int wrong = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const uint32_t want = c.isMarker ? marker(c.u0 + x, c.v0 + y) : checker(c.u0 + x, c.v0 + y);
        const uint32_t got = At(c.left + x, c.top + y);
        if (got != want && wrong++ < 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " not " << want;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  // The scaled panel, left of its child: blended texels.
  int blended = 0;
  for (int y = 100; y < 228; ++y) {
    for (int x = 300; x < 316; ++x) {
      const uint32_t blue = At(x, y) & 0xFF;
      blended += blue > 0x10 && blue < 0xF0;
    }
  }
  EXPECT_GT(blended, 16 * 128 / 2);
  EXPECT_EQ(Count(0, 0, 1024, 768, IsNot(kBlack)), 64 * 64 + 32 * 32 + 128 * 128 + 64 * 64);
}

}  // namespace
}  // namespace vodra
