// Mirror planes, debug lines (boxes, collision faces, bounds, the path
// grid), the screen quad and interface sprites, on the headless GL device
// with pixels read back.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/Config.h"
#include "model/MeshObject.h"
#include "nav/PathGrid.h"
#include "platform/image/Image.h"
#include "render/D3DRenderer.h"
#include "scene/Scene.h"

namespace vodra {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Mirror planes

TEST(MirrorPlaneTest, ReflectionThroughPlanesOfAnyNormalLength) {
  struct Case {
    Vec3 normal, point, in, out;
  };
  const Case cases[] = {
      {{0, 0, 1}, {0, 0, 5}, {1, 2, 3}, {1, 2, 7}},
      {{0, 0, 2}, {0, 0, 5}, {1, 2, 3}, {1, 2, 7}},       // not unit length: the same plane
      {{0, 0, -0.25f}, {9, 9, 5}, {1, 2, 3}, {1, 2, 7}},  // facing the other way, any point of it
      {{3, 0, 0}, {1, 0, 0}, {4, 5, 6}, {-2, 5, 6}},
      {{1, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, -1, 0}},      // the diagonal plane x + y = 0
      {{0, 0, 0}, {0, 0, 5}, {1, 2, 3}, {1, 2, 3}},       // no normal: reflects nothing
  };
  for (const Case& c : cases) {
    const float n[3] = {c.normal.x, c.normal.y, c.normal.z}, p[3] = {c.point.x, c.point.y, c.point.z};
    MirrorPlane mirror(n, p, 0.25f);
    Vec3 got;
    Matrix4::TransformPoint(&got, &mirror.reflection, &c.in);
    SCOPED_TRACE(testing::Message() << "normal " << c.normal.x << "," << c.normal.y << "," << c.normal.z);
    EXPECT_NEAR(got.x, c.out.x, 1e-5f);
    EXPECT_NEAR(got.y, c.out.y, 1e-5f);
    EXPECT_NEAR(got.z, c.out.z, 1e-5f);
    EXPECT_EQ(mirror.value, 0.25f);
    EXPECT_TRUE(mirror.frames.empty());
  }
}

// ---------------------------------------------------------------------------
// On the device

constexpr int kSize = 64;
constexpr uint32_t kBlack = 0xFF000000;

class DebugDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConfig();
    dir = fs::temp_directory_path() / ("vodra_dbg_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir / "Images");
    fs::copy(fs::path(VODRA_SOURCE_DIR) / "data/demo/Fx", dir / "Fx", fs::copy_options::recursive);
    GetConfig().dataDir = dir.string() + "/";
    renderer = std::make_unique<D3DRenderer>();
    ASSERT_TRUE(renderer->Init(nullptr, true, kSize, kSize, 32, true));
    device = renderer->GetDevice();
    device->SetViewport(d3d::Viewport{0, 0, kSize, kSize, 0.0f, 1.0f});
    // Looking down -z: world x, y are pixels from the centre (y up),
    // depths 0..100 in front.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float ortho[16] = {2.0f / kSize, 0, 0, 0, 0, 2.0f / kSize, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 1};
    device->SetTransform(d3d::TransformKind::View, identity);
    device->SetTransform(d3d::TransformKind::Projection, ortho);
    device->SetRenderState(d3d::RS::ZEnable, 0);
  }
  void TearDown() override {
    scene.reset();
    renderer.reset();
    fs::remove_all(dir);
  }

  std::vector<uint32_t> Screen() {
    std::vector<uint32_t> out;
    EXPECT_TRUE(device->ReadPixels(d3d::Rect{0, 0, kSize, kSize}, &out));
    out.resize(kSize * kSize);
    return out;
  }
  // Pixels of `colour` in the rectangle [x0, x1) x [y0, y1).
  static int Count(const std::vector<uint32_t>& s, uint32_t colour, int x0 = 0, int y0 = 0, int x1 = kSize,
                   int y1 = kSize) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += (s[static_cast<size_t>(y * kSize + x)] | 0xFF000000u) == colour;
    return n;
  }
  // Draws with `draw` on a cleared screen and reads it back.
  std::vector<uint32_t> Drawn(const std::function<void()>& draw) {
    device->Clear(d3d::kClearTarget | d3d::kClearZBuffer | d3d::kClearStencil, kBlack, 1.0f, 0);
    device->BeginScene();
    draw();
    device->EndScene();
    return Screen();
  }

  void WriteDds(const std::string& name, uint32_t width, uint32_t height, const std::vector<uint32_t>& argb) {
    image::Image img = image::MakeImage(image::ImageType::Texture2D, image::Format::A8R8G8B8, width, height, 1, 1);
    ASSERT_TRUE(image::EncodeFromArgb(argb.data(), width, height, 1, image::Format::A8R8G8B8, &img.At(0, 0)));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(image::WriteDds(img, &bytes));
    std::ofstream((dir / name).string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  fs::path dir;
  std::unique_ptr<D3DRenderer> renderer;
  std::unique_ptr<Scene> scene;
  d3d::Device* device = nullptr;
};

// A mesh with bounds (-16..16, -16..16, 0..20) and, when asked, one
// collision triangle (-16, -16), (16, -16), (-16, 16) at height 5.
std::unique_ptr<MeshObject> BoxMesh(bool collision) {
  auto m = std::make_unique<MeshObject>();
  m->StartBuild();
  m->SetVertexCount(4);
  m->AddVertex({-16, -16, 0});
  m->AddVertex({16, -16, 0});
  m->AddVertex({16, 16, 20});
  m->AddVertex({-16, 16, 20});
  m->SetNormalCount(1);
  m->AddNormal({0, 0, 1});
  m->SetTexCoordCount(4);
  for (int i = 0; i < 4; ++i) m->AddTexCoord(0, 0);
  m->SetFaceCount(2);
  MeshFace a, b;
  a.Init(0, 1, 2);
  b.Init(0, 2, 3);
  m->AddFace(a);
  m->AddFace(b);
  if (collision) {
    m->SetCollisionVertexCount(3);
    m->AddCollisionVertex({-16, -16, 5});
    m->AddCollisionVertex({16, -16, 5});
    m->AddCollisionVertex({-16, 16, 5});
    m->SetCollisionFaceCount(1);
    CollisionFace f;
    f.Init(0, 1, 2);
    m->AddCollisionFace(f);
  }
  m->EndBuild(false);
  return m;
}

// Each drawing's colour on the outline of the square (-16, -16)-(16, 16)
// (columns 16 and 48, rows 16 and 48), and whether a diagonal crosses the
// centre.
TEST_F(DebugDrawingTest, BoxesAndMeshesDrawTheirOutlinesInTheirColours) {
  const std::unique_ptr<MeshObject> withFaces = BoxMesh(true), withoutFaces = BoxMesh(false);
  Matrix4 identity;
  struct Case {
    const char* name;
    std::function<void()> draw;
    uint32_t colour;
    bool left, bottom, diagonal;
  };
  const Case cases[] = {
      {"bounding box", [&] { renderer->DrawBoundingBox(-16, -16, 0, 16, 16, 20); }, 0xFFFF0000, true, true, false},
      {"wire box", [&] { renderer->DrawWireBox(identity, {-16, -16, 0}, {16, 16, 20}, 0, 1, 1); }, 0xFF00FFFF,
       true, true, true},
      {"collision faces", [&] { renderer->DrawLineStrip(withFaces.get(), identity); }, 0xFF00FF00, true, true, true},
      {"bounds", [&] { renderer->DrawLines(withoutFaces.get(), identity); }, 0xFF0000FF, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> s = Drawn(c.draw);
    EXPECT_GT(Count(s, c.colour, 15, 24, 18, 40), 10) << "left side";   // x = -16, rows 24..39
    EXPECT_GT(Count(s, c.colour, 24, 46, 40, 50), 10) << "bottom side";  // y = -16
    EXPECT_EQ(Count(s, c.colour, 30, 30, 34, 34) > 0, c.diagonal) << "centre";
    EXPECT_EQ(Count(s, c.colour, 0, 0, 12, kSize), 0) << "outside";
    EXPECT_EQ(Count(s, c.colour) + Count(s, kBlack), kSize * kSize) << "other colours";
  }
  // The collision outline has no top or right side.
  std::vector<uint32_t> s = Drawn([&] { renderer->DrawLineStrip(withFaces.get(), identity); });
  EXPECT_EQ(Count(s, 0xFF00FF00, 46, 20, 50, 44), 0);
  // A mesh without collision faces, or none, draws nothing.
  s = Drawn([&] {
    renderer->DrawLineStrip(withoutFaces.get(), identity);
    renderer->DrawLineStrip(nullptr, identity);
    renderer->DrawLines(nullptr, identity);
  });
  EXPECT_EQ(Count(s, kBlack), kSize * kSize);
  // The world matrix moves a wire box: (-8, -8)-(8, 8) by (8, 8) spans
  // columns 32..48 and rows 16..32.
  Matrix4 moved;
  moved(3, 0) = 8.0f;
  moved(3, 1) = 8.0f;
  s = Drawn([&] { renderer->DrawWireBox(moved, {-8, -8, 0}, {8, 8, 20}, 1, 1, 0); });
  EXPECT_GT(Count(s, 0xFFFFFF00, 31, 18, 34, 30), 8);
  EXPECT_EQ(Count(s, 0xFFFFFF00, 0, 0, 28, kSize), 0);
  EXPECT_EQ(Count(s, 0xFFFFFF00, 0, 36, kSize, kSize), 0);
  // The device keeps the states it had.
  EXPECT_EQ(device->GetRenderState(d3d::RS::CullMode), d3d::kCullCW);
  float world[16];
  device->GetTransform(d3d::TransformKind::World, world);
  EXPECT_EQ(world[12], 0.0f);
}

TEST_F(DebugDrawingTest, PathGridShowsOccupiedAndBlockedCellsOnly) {
  // 4 x 4 cells of 16 units from (-32, -32): cell (c, r) covers columns
  // 16c..16c+15 and rows 48-16r..63-16r.
  PathGrid grid;
  grid.Resize(4, 4, 16.0f, -32.0f, -32.0f, 0.0f);
  grid.SetBlocked(0, 0, 1);
  int stand = 0;
  grid.Cell(2, 1).occupants[3] = reinterpret_cast<Frame*>(&stand);
  grid.Cell(3, 3).layers = 2;  // two layers, neither occupied nor blocked
  grid.Cell(3, 3).height[1] = 50.0f;
  const std::vector<uint32_t> s = Drawn([&] { renderer->DrawPathGrid(grid); });
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const bool shown = (c == 0 && r == 0) || (c == 2 && r == 1);
      const int red = Count(s, 0xFFFF0000, 16 * c, 48 - 16 * r, 16 * c + 16, 64 - 16 * r);
      SCOPED_TRACE(testing::Message() << "cell " << c << "," << r);
      if (shown) {
        // The inset square: about 14 pixels a side, off the cell's edges.
        EXPECT_GT(red, 40);
        EXPECT_EQ(Count(s, 0xFFFF0000, 16 * c, 48 - 16 * r + 5, 16 * c + 16, 64 - 16 * r - 5),
                  Count(s, 0xFFFF0000, 16 * c, 48 - 16 * r + 5, 16 * c + 3, 64 - 16 * r - 5) +
                      Count(s, 0xFFFF0000, 16 * c + 13, 48 - 16 * r + 5, 16 * c + 16, 64 - 16 * r - 5))
            << "only the square's sides";
      } else {
        EXPECT_EQ(red, 0);
      }
    }
  }
  // An empty grid, or no world, draws nothing.
  PathGrid empty;
  const std::vector<uint32_t> none = Drawn([&] {
    renderer->DrawPathGrid(empty);
    renderer->DrawPathGrid();
  });
  EXPECT_EQ(Count(none, kBlack), kSize * kSize);
}

TEST_F(DebugDrawingTest, HelperPointsAreALineStrip) {
  const Vec3 points[3] = {{-20, 0, 5}, {20, 0, 5}, {20, 20, 5}};
  renderer->DrawActionerHelper(points, 3);
  // The path-grid view draws them (here without a world, so without a grid).
  std::vector<uint32_t> s = Drawn([&] { renderer->DrawPathGrid(); });
  EXPECT_GT(Count(s, 0xFFFFFF00, 14, 31, 50, 34), 30);  // along y = 0
  EXPECT_GT(Count(s, 0xFFFFFF00, 50, 12, 54, 30), 15);  // up x = 20
  renderer->DrawActionerHelper(points, 1);
  s = Drawn([&] { renderer->DrawHelperLines(); });
  EXPECT_EQ(Count(s, kBlack), kSize * kSize);
}

class SpriteTest : public DebugDrawingTest {
 protected:
  void SetUp() override {
    DebugDrawingTest::SetUp();
    // An 8 x 8 picture, red on the left half and blue on the right.
    std::vector<uint32_t> texels(64);
    for (int i = 0; i < 64; ++i) texels[static_cast<size_t>(i)] = (i % 8) < 4 ? 0xFFFF0000 : 0xFF0000FF;
    WriteDds("Images/halves.dds", 8, 8, texels);
    scene = std::make_unique<Scene>();
    scene->SetRenderer(renderer.get());
    scene->MakeCurrent();
    renderer->LoadStandardEffects();
    ASSERT_NE(renderer->GetStandardEffect(StandardEffect::Gui), nullptr);
    record = scene->LoadTexture((GetConfig().dataDir + "Images\\halves.dds").c_str(), true);
    ASSERT_GE(record, 0);
  }
  int32_t record = -1;
};

TEST_F(SpriteTest, SpritesCoverTheirRectangleWithTheirPartOfThePicture) {
  struct Case {
    const char* name;
    float rect[4];
    float colour[4];
    float brightness;
    uint32_t left, right;  // pixels (20, 25) and (37, 25)
  };
  const Case cases[] = {
      {"whole picture", {0, 0, 1, 1}, {1, 1, 1, 1}, 0, 0xFFFF0000, 0xFF0000FF},
      {"right half", {0.5f, 0, 0.5f, 1}, {1, 1, 1, 1}, 0, 0xFF0000FF, 0xFF0000FF},
      {"tinted", {0, 0, 1, 1}, {0.5f, 1, 1, 1}, 0, 0xFF800000, 0xFF0000FF},
      {"brightened", {0, 0, 1, 1}, {1, 1, 1, 1}, 1.0f, 0xFFFFFFFF, 0xFFFFFFFF},
      {"half transparent", {0, 0, 1, 1}, {1, 1, 1, 0.5f}, 0, 0xFF800000, 0xFF000080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 30 x 12 pixels with the top-left corner at (10, 20).
    const std::vector<uint32_t> s =
        Drawn([&] { renderer->DrawSprite(10, 20, 30, 12, record, c.rect, c.colour, c.brightness); });
    auto near = [](uint32_t got, uint32_t want) {
      for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 3) {
          return false;
        }
      }
      return true;
    };
    EXPECT_TRUE(near(s[25 * kSize + 20], c.left)) << std::hex << s[25 * kSize + 20];
    EXPECT_TRUE(near(s[25 * kSize + 37], c.right)) << std::hex << s[25 * kSize + 37];
    // Exactly the rectangle: columns 10..39, rows 20..31.
    EXPECT_EQ(Count(s, kBlack, 10, 20, 40, 32), 0);
    EXPECT_EQ(Count(s, kBlack), kSize * kSize - 30 * 12);
  }
}

// A sprite at its picture's own size shows each texel on exactly one pixel:
// a checkerboard whose texels all differ (red by column, green by row, blue
// on alternate texels; none black) comes out texel for texel, at a whole-pixel corner and
// at one between pixels (put on the nearest whole pixel), whole or in part.
// A sprite at another size is still filtered: its pixels blend neighbouring
// texels.
TEST_F(SpriteTest, ASpriteAtItsOwnSizeShowsEachTexelOnOnePixel) {
  constexpr int kSide = 16;
  auto texel = [](int x, int y) {
    return 0xFF000000u | static_cast<uint32_t>(x * 16 + 3) << 16 | static_cast<uint32_t>(y * 16) << 8 |
           ((x + y) % 2 ? 0xFFu : 0u);
  };
  std::vector<uint32_t> texels;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) texels.push_back(texel(x, y));
  WriteDds("Images/checker.dds", kSide, kSide, texels);
  const int32_t checker = scene->LoadTexture((GetConfig().dataDir + "Images\\checker.dds").c_str(), true);
  ASSERT_GE(checker, 0);
  const float white[4] = {1, 1, 1, 1};
  struct Case {
    const char* name;
    float x, y, size;
    float rect[4];
    int left, top;   // where the sprite's top-left texel lands
    int u0, v0;      // that texel
  };
  const Case cases[] = {
      {"whole picture at a whole pixel", 10, 20, 16, {0, 0, 1, 1}, 10, 20, 0, 0},
      {"whole picture between pixels", 30.4f, 5.6f, 16, {0, 0, 1, 1}, 30, 6, 0, 0},
      {"a quarter of the picture", 40, 40, 8, {0.5f, 0.25f, 0.5f, 0.5f}, 40, 40, 8, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> s =
        Drawn([&] { renderer->DrawSprite(c.x, c.y, c.size, c.size, checker, c.rect, white, 0.0f); });
    const int side = static_cast<int>(c.size);
    int wrong = 0;
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        const uint32_t got = s[static_cast<size_t>((c.top + y) * kSize + c.left + x)] | 0xFF000000u;
        const uint32_t want = texel(c.u0 + x, c.v0 + y);
        if (got != want && wrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " not " << want;
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(Count(s, kBlack), kSize * kSize - side * side);
  }
  // Twice the size: pixels between texel centres blend their neighbours.
  const float whole[4] = {0, 0, 1, 1};
  const std::vector<uint32_t> s = Drawn([&] { renderer->DrawSprite(8, 8, 32, 32, checker, whole, white, 0.0f); });
  int blended = 0;
  for (int y = 8; y < 40; ++y) {
    for (int x = 8; x < 40; ++x) {
      const uint32_t blue = s[static_cast<size_t>(y * kSize + x)] & 0xFF;
      blended += blue > 0x10 && blue < 0xF0;
    }
  }
  EXPECT_GT(blended, 32 * 32 / 2);
  EXPECT_EQ(Count(s, kBlack), kSize * kSize - 32 * 32);
}

TEST_F(SpriteTest, ASpriteWithoutTextureIsBlackPlusItsBrightness) {
  // No record (-1), or one the scene does not have: the rectangle is drawn as
  // a sampler without a texture reads, opaque black, and brightened.
  const float whole[4] = {0, 0, 1, 1}, white[4] = {1, 1, 1, 1};
  for (int32_t none : {-1, 99}) {
    SCOPED_TRACE(none);
    std::vector<uint32_t> s = Drawn([&] { renderer->DrawSprite(10, 20, 30, 12, none, whole, white, 0.5f); });
    for (int shift : {0, 8, 16}) EXPECT_NEAR(static_cast<int>((s[25 * kSize + 20] >> shift) & 0xFF), 128, 2);
    EXPECT_EQ(Count(s, kBlack), kSize * kSize - 30 * 12);
  }
}

TEST_F(SpriteTest, ScreenQuadTintsEveryPixelThroughShadowplane) {
  EffectRecord* plane = renderer->GetStandardEffect(StandardEffect::ShadowPlane);
  ASSERT_NE(plane, nullptr);
  const float green[4] = {0, 1, 0, 1};
  ASSERT_TRUE(renderer->TrySetEffectValue(plane, "UserParam0", green, sizeof(green)));
  // The highlight quad tints only the pixels marked 1 in the stencil.
  std::vector<uint32_t> s = Drawn([&] { EXPECT_TRUE(renderer->DrawScreenQuad()); });
  EXPECT_EQ(Count(s, kBlack), kSize * kSize);
  device->Clear(d3d::kClearTarget | d3d::kClearStencil, kBlack, 1.0f, 1);
  device->BeginScene();
  EXPECT_TRUE(renderer->DrawScreenQuad());
  device->EndScene();
  s = Screen();
  EXPECT_EQ(Count(s, 0xFF00FF00), kSize * kSize);
}

}  // namespace
}  // namespace vodra
