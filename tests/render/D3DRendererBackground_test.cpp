// The background picture with depth: depth codes, the RLA beside a picture,
// the picture surface, the depth texture and picks, on the headless GL device.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/Config.h"
#include "platform/image/Image.h"
#include "render/D3DRenderer.h"
#include "rlawriter/RlaWriter.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

namespace vodra {
namespace {

namespace fs = std::filesystem;

// A right-handed perspective projection (row vectors) with the clip
// distances zn and zf, not scaled across the view.
Matrix4 ProjectionFor(float zn, float zf) {
  Matrix4 p;
  p(2, 2) = zf / (zn - zf);
  p(2, 3) = -1.0f;
  p(3, 2) = zn * zf / (zn - zf);
  p(3, 3) = 0.0f;
  return p;
}

TEST(BackgroundRules, DepthCodes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float v;
    uint32_t code11, code8;
  };
  for (const Case& c : {Case{0.0f, 0, 0}, Case{0.5f, 1024, 128}, Case{0.9999f, 2047, 255}, Case{1.0f, 2047, 255},
                        Case{2.0f, 2047, 255}, Case{nan, 2047, 255}, Case{-0.25f, 0, 0},
                        Case{-std::numeric_limits<float>::infinity(), 0, 0}, Case{0.25f, 512, 64}}) {
    EXPECT_EQ(d3drules::BackgroundDepthCode11(c.v), c.code11) << c.v;
    EXPECT_EQ(d3drules::BackgroundDepthCode8(c.v), c.code8) << c.v;
  }
  struct Packing {
    uint32_t code;
    uint8_t low, high;
  };
  for (const Packing& p : {Packing{0, 0, 0}, Packing{2047, 0xFF, 0xE0}, Packing{1024, 0x00, 0x80},
                           Packing{0x2AB, 0xAB, 0x40}, Packing{0x5FF, 0xFF, 0xA0}}) {
    uint8_t low = 1, high = 1;
    d3drules::PackBackgroundDepthCode(p.code, &low, &high);
    EXPECT_EQ(low, p.low) << p.code;
    EXPECT_EQ(high, p.high) << p.code;
  }
  // The depth-buffer value: the near plane gives 0, the far plane 1.
  EXPECT_NEAR(d3drules::BackgroundPerspectiveDepth(-250.0f, 250.0f, 10000.0f), 0.0f, 1e-6f);
  EXPECT_NEAR(d3drules::BackgroundPerspectiveDepth(-10000.0f, 250.0f, 10000.0f), 1.0f, 1e-6f);
  EXPECT_LT(d3drules::BackgroundPerspectiveDepth(-100.0f, 250.0f, 10000.0f), 0.0f);  // nearer than near
}

TEST(BackgroundRules, RlaBesideThePicture) {
  struct Case {
    const char* picture;
    const char* rla;
  };
  for (const Case& c : {Case{"data\\Background\\room.png", "data\\Background\\room.rla"},
                        Case{"data\\Background\\room.v2.dds", "data\\Background\\room.v2.rla"},
                        Case{"game.v2\\Background\\room", "game.v2\\Background\\room.rla"},
                        Case{"/tmp/game.v2/Background/room", "/tmp/game.v2/Background/room.rla"},
                        Case{"room", "room.rla"}}) {
    EXPECT_EQ(d3drules::BackgroundRlaPath(c.picture), c.rla);
  }
}

class BackgroundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConfig();
    dir = fs::temp_directory_path() / ("vodra_bg_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir / "Background");
    GetConfig().dataDir = dir.string() + "/";
    renderer = std::make_unique<D3DRenderer>();
    ASSERT_TRUE(renderer->Init(nullptr, false, 800, 600, 32, true));
    ASSERT_EQ(renderer->screenWidth, 1024);
    ASSERT_EQ(renderer->screenHeight, 768);
  }
  void TearDown() override {
    renderer.reset();
    fs::remove_all(dir);
  }

  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream((dir / "Background" / name).string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // A picture of one colour, of the screen's size unless told.
  void WritePicture(const std::string& name, uint32_t argb, uint32_t width = 1024, uint32_t height = 768) {
    image::Image img = image::MakeImage(image::ImageType::Texture2D, image::Format::X8R8G8B8, width, height, 1, 1);
    std::vector<uint32_t> texels(size_t{width} * height, argb);
    ASSERT_TRUE(image::EncodeFromArgb(texels.data(), width, height, 1, image::Format::X8R8G8B8, &img.At(0, 0)));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(image::WriteDds(img, &bytes));
    WriteFile(name, bytes);
  }
  // The two code bytes (red = low, green = high bits) of a depth texel, and
  // the blue and alpha bytes.
  uint32_t Code(int32_t x, int32_t row) {
    auto texture = renderer->BackgroundDepthTexture();
    EXPECT_NE(texture, nullptr);
    if (!texture) return 0xFFFFFFFF;
    const uint8_t* t = texture->LevelData(0) + (static_cast<size_t>(row) * texture->Width() + static_cast<size_t>(x)) * 4;
    EXPECT_EQ(t[0], 0);  // blue
    EXPECT_EQ(t[3], 0);  // alpha
    return t[2] | static_cast<uint32_t>(t[1] & 0xE0) << 3;
  }
  uint32_t Pixel(int x, int y) {
    std::vector<uint32_t> out;
    EXPECT_TRUE(renderer->GetDevice()->ReadPixels(d3d::Rect{x, y, x + 1, y + 1}, &out));
    return out.empty() ? 0 : out[0];
  }

  fs::path dir;
  std::unique_ptr<D3DRenderer> renderer;
};

TEST_F(BackgroundTest, PictureWithDepthFillsTheTextureAndAnswersPicks) {
  WritePicture("hall.dds", 0xFF336699);
  // A screen-sized depth: the top 384 rows at 500, the rest at 5000, the
  // first 100 columns nearer than the near plane.
  rlawriter::RlaImage rla;
  rla.width = 1024;
  rla.height = 768;
  for (int32_t y = 0; y < 768; ++y) {
    for (int32_t x = 0; x < 1024; ++x) rla.depth.push_back(x < 100 ? -100.0f : y < 384 ? -500.0f : -5000.0f);
  }
  WriteFile("hall.rla", rlawriter::WriteRla(rla));
  ASSERT_TRUE(renderer->SetBackgroundPicture("hall.dds", 250.0f, 10000.0f));
  EXPECT_EQ(renderer->nearClip, 250.0f);
  EXPECT_EQ(renderer->farClip, 10000.0f);
  EXPECT_TRUE(renderer->HasBackgroundPicture());

  // Codes: 500 -> (1 - 0.5) x 10000 / 9750 -> 1050; 5000 -> 1995; nearer
  // than near -> 0. Texel row r shows picture row 767 r / 1023.
  struct Case {
    int32_t x, row;
    uint32_t code;
  };
  for (const Case& c : {Case{500, 0, 1050}, Case{1023, 512, 1050}, Case{500, 513, 1995}, Case{500, 1023, 1995},
                        Case{0, 0, 0}, Case{99, 1023, 0}, Case{100, 1023, 1995}}) {
    EXPECT_EQ(Code(c.x, c.row), c.code) << c.x << "," << c.row;
  }
  float depth = 0.0f;
  ASSERT_TRUE(renderer->GetBackgroundDepth(500, 383, &depth));
  EXPECT_EQ(depth, 500.0f);
  ASSERT_TRUE(renderer->GetBackgroundDepth(1023, 767, &depth));
  EXPECT_EQ(depth, 5000.0f);

  // The frame's background step copies the picture onto the back buffer.
  renderer->GetDevice()->Clear(d3d::kClearTarget, 0xFF000000, 1.0f, 0);
  ASSERT_TRUE(renderer->DrawBackgroundPicture());
  EXPECT_EQ(Pixel(0, 0), 0xFF336699u);
  EXPECT_EQ(Pixel(1023, 767), 0xFF336699u);

  // An empty name drops the picture, so nothing is hidden any more, but
  // picks keep the last picture's depth.
  EXPECT_TRUE(renderer->SetBackgroundPicture("", 1.0f, 2.0f));
  EXPECT_EQ(renderer->nearClip, 250.0f);  // the clip distances stay
  EXPECT_EQ(renderer->farClip, 10000.0f);
  EXPECT_FALSE(renderer->HasBackgroundPicture());
  EXPECT_FALSE(renderer->DrawBackgroundPicture());
  EXPECT_FALSE(renderer->PutBackgroundDepth(Matrix4()));
  ASSERT_TRUE(renderer->GetBackgroundDepth(500, 383, &depth));
  EXPECT_EQ(depth, 500.0f);
  EXPECT_EQ(Code(500, 0), 2047u);  // the kept texture hides nothing any more
  EXPECT_EQ(Code(0, 0), 2047u);
}

TEST_F(BackgroundTest, SmallOrMissingDepthIsClampedOrFar) {
  WritePicture("small.dds", 0xFF808080);
  // A depth smaller than the screen: its last row and column repeat.
  rlawriter::RlaImage rla;
  rla.width = 8;
  rla.height = 6;
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 8; ++x) rla.depth.push_back(x == 7 ? -5000.0f : -500.0f);
  }
  WriteFile("small.rla", rlawriter::WriteRla(rla));
  ASSERT_TRUE(renderer->SetBackgroundPicture("small.dds", 250.0f, 10000.0f));
  EXPECT_EQ(Code(6, 1023), 1050u);
  EXPECT_EQ(Code(7, 0), 1995u);
  EXPECT_EQ(Code(1023, 1023), 1995u);
  float depth = 0.0f;
  EXPECT_TRUE(renderer->GetBackgroundDepth(7, 5, &depth));
  EXPECT_EQ(depth, 5000.0f);
  EXPECT_FALSE(renderer->GetBackgroundDepth(8, 0, &depth));

  // No RLA beside the picture: far everywhere, no depth for picks; an RLA
  // without depth ('Z') likewise.
  WritePicture("open.dds", 0xFF808080);
  WritePicture("flat.dds", 0xFF808080);
  rlawriter::RlaImage flat;
  flat.width = 4;
  flat.height = 4;
  flat.program = "paint (RGB)";
  WriteFile("flat.rla", rlawriter::WriteRla(flat));
  for (const char* name : {"open.dds", "flat.dds"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(renderer->SetBackgroundPicture(name, 250.0f, 10000.0f));
    EXPECT_FALSE(renderer->GetBackgroundDepth(0, 0, &depth));
    for (const auto& [x, row] : {std::pair{0, 0}, std::pair{1023, 1023}, std::pair{512, 700}}) {
      EXPECT_EQ(Code(x, row), 2047u);
    }
  }

  // A picture that does not load fails and keeps the clip distances and depth.
  renderer->SetBackgroundPicture("small.dds", 250.0f, 10000.0f);
  EXPECT_FALSE(renderer->SetBackgroundPicture("missing.dds", 1.0f, 2.0f));
  EXPECT_EQ(renderer->nearClip, 250.0f);
  EXPECT_TRUE(renderer->GetBackgroundDepth(7, 5, &depth));
}

// A picture that cannot be shown changes nothing of the frame: before the
// first good picture the frame keeps its clear colour (no picture surface is
// made for it), after one the frame keeps showing that one. A good picture
// after failed ones shows.
TEST_F(BackgroundTest, APictureThatFailsLeavesTheFrameAsItWas) {
  Scene scene;
  scene.MakeCurrent();
  scene.SetRenderer(renderer.get());
  scene.Init();
  scene.AddCamera(new Camera(), true);
  constexpr uint32_t kClear = 0xFFA5B2BFu;
  auto frame = [&]() {
    renderer->RenderFrame(false);
    return std::vector<uint32_t>{Pixel(0, 0), Pixel(512, 384), Pixel(1023, 767)};
  };
  const std::vector<uint32_t> clear(3, kClear);
  ASSERT_EQ(frame(), clear);

  WriteFile("garbage.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
  WritePicture("hall.dds", 0xFF336699);
  for (const char* bad : {"missing.dds", "garbage.png"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(renderer->SetBackgroundPicture(bad, 250.0f, 10000.0f));
    EXPECT_FALSE(renderer->HasBackgroundPicture());
    EXPECT_EQ(renderer->BackgroundName(), "");
    EXPECT_FALSE(renderer->DrawBackgroundPicture());
    EXPECT_EQ(frame(), clear);
    EXPECT_EQ(frame(), clear);
  }

  ASSERT_TRUE(renderer->SetBackgroundPicture("hall.dds", 250.0f, 10000.0f));
  const std::vector<uint32_t> hall(3, 0xFF336699u);
  EXPECT_EQ(frame(), hall);
  EXPECT_FALSE(renderer->SetBackgroundPicture("missing.dds", 250.0f, 10000.0f));
  EXPECT_EQ(renderer->BackgroundName(), "hall.dds");
  EXPECT_EQ(frame(), hall);
}

// With shadow maps on, each picture pixel nearer than the far plane gets its
// place in the shadow map and its depth as the light sees it; the overlay
// darkens exactly those pixels where the shadow map holds something nearer.
TEST_F(BackgroundTest, ShadowOverlayDarkensThePictureWhereTheShadowMapIsNearer) {
  fs::copy(fs::path(VODRA_SOURCE_DIR) / "data/demo/Fx", dir / "Fx", fs::copy_options::recursive);
  renderer->LoadStandardEffects();
  GetConfig().shadowMap = true;
  ASSERT_TRUE(renderer->RenderShadowmap(true));
  // No scene camera: the view and projection last set up stay. The eye at
  // (0, -1000, 200) looks along +y with z up; 40 degrees, near 250, far 10000.
  Matrix4 view;
  const float v[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, -200, -1000, 1};
  std::memcpy(view.m, v, sizeof(v));
  const float ys = 1.0f / std::tan(20.0f * 0.0174533f), zn = 250.0f, zf = 10000.0f;
  Matrix4 projection = ProjectionFor(zn, zf);
  projection(0, 0) = ys * 768.0f / 1024.0f;
  projection(1, 1) = ys;
  renderer->SetViewProjection(view, projection);

  // The left half of the picture 500 away, the right half beyond the far plane.
  WritePicture("yard.dds", 0xFF808080);
  rlawriter::RlaImage rla;
  rla.width = 1024;
  rla.height = 768;
  for (int32_t y = 0; y < 768; ++y) {
    for (int32_t x = 0; x < 1024; ++x) rla.depth.push_back(x < 512 ? -500.0f : -200000.0f);
  }
  WriteFile("yard.rla", rlawriter::WriteRla(rla));
  ASSERT_TRUE(renderer->SetBackgroundPicture("yard.dds", zn, zf));

  auto coordinates = renderer->ShadowCoordinateTexture();
  auto depth = renderer->BackgroundDepthTexture();
  ASSERT_NE(coordinates, nullptr);
  ASSERT_NE(depth, nullptr);
  auto texel = [](const std::shared_ptr<d3d::Texture>& t, int32_t x, int32_t row) {
    const uint8_t* p = t->LevelData(0) + (static_cast<size_t>(row) * t->Width() + static_cast<size_t>(x)) * 4;
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
  };
  auto code = [](uint8_t low, uint8_t high) { return low | static_cast<uint32_t>(high & 0xE0) << 3; };
  for (int32_t row : {0, 400, 1023}) {
    SCOPED_TRACE(row);
    // Beyond the far plane: no coordinates, no light depth, the depth code far.
    EXPECT_EQ(texel(coordinates, 800, row), 0u);
    EXPECT_EQ(texel(depth, 800, row) & 0xFF0000FFu, 0u);
    // In front: coordinates inside the map, a light depth, the depth code kept.
    const uint32_t c = texel(coordinates, 100, row), d = texel(depth, 100, row);
    EXPECT_NE(c, 0u);
    EXPECT_GT(code(d & 0xFF, d >> 24), 0u);
    EXPECT_EQ(code((d >> 16) & 0xFF, (d >> 8) & 0xFF), 1050u);
  }
  // The shadow-map column follows the screen column.
  const uint32_t c0 = texel(coordinates, 20, 500), c1 = texel(coordinates, 480, 500);
  EXPECT_NE(code((c0 >> 16) & 0xFF, (c0 >> 8) & 0xFF), code((c1 >> 16) & 0xFF, (c1 >> 8) & 0xFF));

  d3d::Device* device = renderer->GetDevice();
  auto frame = [&](uint32_t shadowMapColour) {
    // The whole map (without the screen-sized depth surface, which would
    // limit the clear to its own size).
    std::shared_ptr<d3d::Surface> back = device->GetRenderTarget(), depthSurface = device->GetDepthStencilSurface();
    EXPECT_EQ(device->SetRenderTarget(0, renderer->ShadowMapTexture()->GetSurfaceLevel(0)), d3d::Result::Ok);
    device->SetDepthStencilSurface(nullptr);
    device->Clear(d3d::kClearTarget, shadowMapColour, 1.0f, 0);
    EXPECT_EQ(device->SetRenderTarget(0, back), d3d::Result::Ok);
    device->SetDepthStencilSurface(depthSurface);
    device->Clear(d3d::kClearTarget | d3d::kClearZBuffer | d3d::kClearStencil, 0xFF000000, 1.0f, 0);
    EXPECT_TRUE(renderer->DrawBackgroundPicture());
    device->BeginScene();
    const bool drawn = renderer->DrawShadowOverlay();
    device->EndScene();
    return drawn;
  };
  auto grey = [&](int x, int y, int level) {
    const uint32_t p = Pixel(x, y);
    for (int shift : {0, 8, 16}) EXPECT_NEAR(static_cast<int>((p >> shift) & 0xFF), level, 2) << x << "," << y;
  };
  // Everything in the map nearer the light: the near half darkened by half.
  ASSERT_TRUE(frame(0xFF000000));
  for (int y : {0, 300, 767}) {
    grey(0, y, 0x40);
    grey(511, y, 0x40);
    grey(512, y, 0x80);
    grey(1023, y, 0x80);
  }
  // Nothing nearer the light: the picture as it is.
  ASSERT_TRUE(frame(0xFFFFFFFF));
  grey(100, 300, 0x80);
  // The highlight quads still use the stencil afterwards.
  EffectRecord* plane = renderer->GetStandardEffect(StandardEffect::ShadowPlane);
  ASSERT_NE(plane, nullptr);
  int32_t stencil = 0;
  EXPECT_TRUE(plane->effect->GetInt(plane->effect->GetParameterByName("HighlightStencil"), &stencil));
  EXPECT_EQ(stencil, 1);
  // With the option off there is no overlay, and a picture set meanwhile
  // gets its coordinates when the option comes on.
  GetConfig().shadowMap = false;
  EXPECT_FALSE(renderer->DrawShadowOverlay());
  ASSERT_TRUE(renderer->SetBackgroundPicture("yard.dds", zn, zf));
  EXPECT_EQ(renderer->ShadowCoordinateTexture(), nullptr);
  GetConfig().shadowMap = true;
  ASSERT_TRUE(frame(0xFF000000));
  grey(100, 300, 0x40);
  grey(900, 300, 0x80);
  // Without a picture there is no overlay.
  ASSERT_TRUE(renderer->SetBackgroundPicture("", zn, zf));
  EXPECT_FALSE(renderer->DrawShadowOverlay());
}

// The depth step of the frame: the picture's depth goes into the device
// depth buffer for the projection given, so that anything drawn afterwards
// with depth testing is hidden where the painted scenery is nearer. A
// screen-wide red plane 1,000 ahead, drawn after the step, shows only where
// the picture lies farther; the same after a device reset, a second
// picture and a change of projection; a picture smaller than the screen
// hides by its own pixels, as its stretched colour shows them.
TEST_F(BackgroundTest, DepthStepHidesWhatLiesBehindThePaintedScenery) {
  d3d::Device* device = renderer->GetDevice();
  // The plane at eye distance 1,000 as the pipeline puts it.
  auto frame = [&](const Matrix4& projection) {
    device = renderer->GetDevice();
    device->Clear(d3d::kClearTarget | d3d::kClearZBuffer | d3d::kClearStencil, 0xFF000000, 1.0f, 0);
    const bool put = renderer->PutBackgroundDepth(projection);
    EXPECT_TRUE(renderer->DrawBackgroundPicture());
    const float z = d3drules::BackgroundDeviceDepth(-1000.0f, projection.m);
    struct V {
      float x, y, z, rhw;
      uint32_t colour;
    } quad[4] = {{-0.5f, -0.5f, z, 1, 0xFFFF0000}, {1023.5f, -0.5f, z, 1, 0xFFFF0000},
                 {-0.5f, 767.5f, z, 1, 0xFFFF0000}, {1023.5f, 767.5f, z, 1, 0xFFFF0000}};
    device->SetProgram(0);
    device->SetTexture(0, nullptr);
    device->SetFVF(d3d::kFvfXyzRhw | d3d::kFvfDiffuse);
    device->SetRenderState(d3d::RS::ZEnable, 1);
    device->SetRenderState(d3d::RS::ZFunc, d3d::kCmpLessEqual);
    device->SetRenderState(d3d::RS::CullMode, d3d::kCullNone);
    device->SetTextureStageState(0, d3d::TSS::ColorOp, d3d::kTopSelectArg1);
    device->SetTextureStageState(0, d3d::TSS::ColorArg1, d3d::kTaDiffuse);
    device->BeginScene();
    EXPECT_EQ(device->DrawPrimitiveUP(d3d::PrimitiveType::TriangleStrip, 2, quad, sizeof(V)), d3d::Result::Ok);
    device->EndScene();
    return put;
  };
  // Red where the plane shows, the picture where it is hidden.
  auto expect = [&](std::initializer_list<std::pair<int, bool>> columns) {
    for (const auto& [x, hidden] : columns) {
      for (int y : {0, 400, 767}) EXPECT_EQ(Pixel(x, y), hidden ? 0xFF336699u : 0xFFFF0000u) << x << "," << y;
    }
  };
  // Near (500) left of column 512, far (5,000) from it on; `flip` the other way.
  auto writeRla = [&](const std::string& name, int32_t width, int32_t height, bool flip) {
    rlawriter::RlaImage rla;
    rla.width = width;
    rla.height = height;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) rla.depth.push_back(((x < width / 2) != flip) ? -500.0f : -5000.0f);
    }
    WriteFile(name, rlawriter::WriteRla(rla));
  };
  WritePicture("hall.dds", 0xFF336699);
  writeRla("hall.rla", 1024, 768, false);
  WritePicture("flip.dds", 0xFF336699);
  writeRla("flip.rla", 1024, 768, true);
  WritePicture("small.dds", 0xFF336699, 64, 48);
  writeRla("small.rla", 64, 48, false);
  WritePicture("plain.dds", 0xFF336699);

  const Matrix4 projection = ProjectionFor(250.0f, 10000.0f);
  ASSERT_TRUE(renderer->SetBackgroundPicture("hall.dds", 250.0f, 10000.0f));
  EXPECT_TRUE(renderer->BackgroundDepthPending());
  ASSERT_TRUE(frame(projection));
  EXPECT_FALSE(renderer->BackgroundDepthPending());
  expect({{0, true}, {511, true}, {512, false}, {1023, false}});
  ASSERT_TRUE(frame(projection));  // copied back from the kept surface
  expect({{0, true}, {511, true}, {512, false}, {1023, false}});

  // Another projection: drawn anew for it.
  const Matrix4 wide = ProjectionFor(100.0f, 20000.0f);
  ASSERT_TRUE(frame(wide));
  expect({{511, true}, {512, false}});

  ASSERT_TRUE(renderer->ResetDevice());
  EXPECT_TRUE(renderer->BackgroundDepthPending());
  ASSERT_TRUE(frame(projection));
  expect({{0, true}, {511, true}, {512, false}, {1023, false}});

  ASSERT_TRUE(renderer->SetBackgroundPicture("flip.dds", 250.0f, 10000.0f));
  ASSERT_TRUE(frame(projection));
  expect({{0, false}, {511, false}, {512, true}, {1023, true}});

  // A 64 x 48 picture: picture column 32 starts at screen column 512.
  ASSERT_TRUE(renderer->SetBackgroundPicture("small.dds", 250.0f, 10000.0f));
  ASSERT_TRUE(frame(projection));
  expect({{0, true}, {100, true}, {511, true}, {512, false}, {1023, false}});
  float depth = 0.0f;
  ASSERT_TRUE(renderer->BackgroundDepthAtScreen(511, 767, &depth));
  EXPECT_EQ(depth, -500.0f);
  ASSERT_TRUE(renderer->BackgroundDepthAtScreen(512, 0, &depth));
  EXPECT_EQ(depth, -5000.0f);
  EXPECT_EQ(Code(511, 1023), 1050u);
  EXPECT_EQ(Code(512, 0), 1995u);

  // No depth beside the picture, or no picture: nothing hidden.
  ASSERT_TRUE(renderer->SetBackgroundPicture("plain.dds", 250.0f, 10000.0f));
  EXPECT_FALSE(frame(projection));
  expect({{0, false}, {1023, false}});
  ASSERT_TRUE(renderer->SetBackgroundPicture("hall.dds", 250.0f, 10000.0f));
  ASSERT_TRUE(renderer->SetBackgroundPicture("", 250.0f, 10000.0f));
  EXPECT_FALSE(renderer->PutBackgroundDepth(projection));
}

TEST(BackgroundRules, StretchedPixelsAndDeviceDepth) {
  struct Case {
    int32_t screen, screenSize, pictureSize, source;
  };
  for (const Case& c : {Case{0, 1024, 1024, 0}, Case{1023, 1024, 1024, 1023}, Case{511, 1024, 64, 31},
                        Case{512, 1024, 64, 32}, Case{1023, 1024, 64, 63}, Case{0, 64, 1024, 8},
                        Case{63, 64, 1024, 1016}, Case{5, 64, 0, 5}, Case{2000, 1024, 64, 63}}) {
    EXPECT_EQ(d3drules::BackgroundSourcePixel(c.screen, c.screenSize, c.pictureSize), c.source)
        << c.screen << " of " << c.screenSize << " over " << c.pictureSize;
  }
  const Matrix4 p = ProjectionFor(250.0f, 10000.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float d : {-250.0f, -500.0f, -5000.0f, -9999.0f}) {
    EXPECT_NEAR(d3drules::BackgroundDeviceDepth(d, p.m), d3drules::BackgroundPerspectiveDepth(d, 250.0f, 10000.0f),
                1e-6f)
        << d;
  }
  EXPECT_EQ(d3drules::BackgroundDeviceDepth(-100.0f, p.m), 0.0f);     // nearer than near
  EXPECT_EQ(d3drules::BackgroundDeviceDepth(-20000.0f, p.m), 1.0f);   // beyond far
  EXPECT_EQ(d3drules::BackgroundDeviceDepth(100.0f, p.m), 1.0f);      // behind the eye
  EXPECT_EQ(d3drules::BackgroundDeviceDepth(0.0f, p.m), 1.0f);
  EXPECT_EQ(d3drules::BackgroundDeviceDepth(nan, p.m), 1.0f);
  EXPECT_EQ(d3drules::BackgroundDeviceDepth(-std::numeric_limits<float>::infinity(), p.m), 1.0f);
}

}  // namespace
}  // namespace vodra
