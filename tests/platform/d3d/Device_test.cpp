// The device layer on the headless GL driver: pixels read back after real
// drawing.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/d3d/D3D.h"

namespace vodra::d3d {
namespace {

// Every fixture device and every present case uses a 64 by 48 back buffer, so every pixel
// coordinate and rectangle in the tests must stay inside 0..63 by 0..47.
constexpr uint32_t kW = 64, kH = 48;

// The field order has to match the layout that kRhwFvf describes. FvfTest confirms that layout: a
// stride of 28 bytes, with the diffuse colour at byte 16, after the four position floats and
// before the one pair of texture coordinates.
struct RhwVertex {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};
// Quad, the cull test and the indexed draws all declare their vertices with this flag set. If the
// struct or the flags change without the other, every pre-transformed draw reads the wrong bytes.
constexpr uint32_t kRhwFvf = kFvfXyzRhw | kFvfDiffuse | kFvfTex1;

// Each test gets a fresh device with lighting and culling off, cleared to opaque black at depth
// 1.0. A test therefore starts from known pixels and draws triangles of either winding.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PresentParams p;
    p.backBufferWidth = kW;
    p.backBufferHeight = kH;
    std::string error;
    // On failure Create fills error with the reason, and the assertion below prints it.
    device = Device::Create(p, &error);
    ASSERT_TRUE(device) << error;
    // With lighting off, the vertices' diffuse colours reach the pixels as given, which the exact
    // colour checks rely on.
    device->SetRenderState(RS::Lighting, 0);
    device->SetRenderState(RS::CullMode, kCullNone);
    device->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
  }

  // This reads a one-pixel rectangle of the current target. A failed read returns 0, and because
  // its alpha is zero it cannot pass for the opaque black that the tests expect.
  uint32_t Pixel(int x, int y) {
    std::vector<uint32_t> out;
    EXPECT_TRUE(device->ReadPixels(Rect{x, y, x + 1, y + 1}, &out));
    return out.empty() ? 0 : out[0];
  }

  // A screen rectangle of two triangles in pre-transformed vertices.
  void Quad(float l, float t, float r, float b, uint32_t color, float z = 0.5f) {
    // The strip order (top-left, top-right, bottom-left, bottom-right) makes two triangles that
    // share the diagonal. Because u and v run from 0 to 1, a bound texture stretches over the
    // whole rectangle.
    RhwVertex v[4] = {{l, t, z, 1, color, 0, 0}, {r, t, z, 1, color, 1, 0}, {l, b, z, 1, color, 0, 1},
                      {r, b, z, 1, color, 1, 1}};
    device->SetFVF(kRhwFvf);
    // This ASSERT only leaves Quad, not the calling test, because Quad returns void.
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(RhwVertex)), Result::Ok);
  }

  // The device is created in SetUp and freed with the fixture after each test.
  std::unique_ptr<Device> device;
};

// This extracts one byte of a packed colour. Shifts 0, 8, 16 and 24 select the low-to-high bytes,
// which in the constants used here (0xAARRGGBB) are blue, green, red and alpha.
int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// Each channel, alpha included, is compared within the tolerance and reported separately with both
// colours in hex. For example, 0xFF7F7F7F against 0xFF808080 differs by 1 per channel, so it
// passes at the default of 2 but fails at 0.
void ExpectColor(uint32_t got, uint32_t want, int tolerance = 2) {
  for (int shift : {0, 8, 16, 24}) {
    EXPECT_NEAR(Channel(got, shift), Channel(want, shift), tolerance)
        << std::hex << "got 0x" << got << " want 0x" << want;
  }
}

TEST_F(DeviceTest, ClearFillsTheViewportAndScissor) {
  ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0xFF102030, 1.0f, 0), Result::Ok);
  ExpectColor(Pixel(0, 0), 0xFF102030, 0);
  ExpectColor(Pixel(kW - 1, kH - 1), 0xFF102030, 0);
  // A viewport limits the clear; its origin is the top-left corner.
  Viewport vp;
  // This viewport covers x 8..17 and y 4..9. The checks below therefore test the two inner corners
  // and, at (18, 9) and (8, 10), the first pixels just outside on the right and below.
  vp.x = 8;
  vp.y = 4;
  vp.width = 10;
  vp.height = 6;
  device->SetViewport(vp);
  device->Clear(kClearTarget, 0xFFFF0000, 1.0f, 0);
  ExpectColor(Pixel(8, 4), 0xFFFF0000, 0);
  ExpectColor(Pixel(17, 9), 0xFFFF0000, 0);
  ExpectColor(Pixel(18, 9), 0xFF102030, 0);
  ExpectColor(Pixel(8, 10), 0xFF102030, 0);
  // And so does an enabled scissor rectangle.
  vp.x = vp.y = 0;
  vp.width = kW;
  vp.height = kH;
  device->SetViewport(vp);
  // The right and bottom edges are exclusive, so only pixels 30..31 by 20..21 are cleared, and
  // (32, 20) keeps the earlier colour.
  device->SetScissorRect(Rect{30, 20, 32, 22});
  // The scissor rectangle is set first but only limits the clear once this state enables it.
  device->SetRenderState(RS::ScissorTestEnable, 1);
  device->Clear(kClearTarget, 0xFF00FF00, 1.0f, 0);
  ExpectColor(Pixel(30, 20), 0xFF00FF00, 0);
  ExpectColor(Pixel(32, 20), 0xFF102030, 0);
}

TEST_F(DeviceTest, PreTransformedQuadCoversExactlyItsPixels) {
  device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
  // With the depth test off, only the rasteriser's coverage of the rectangle decides which pixels
  // change.
  device->SetRenderState(RS::ZEnable, 0);
  // Pixel centres lie on integers: the rectangle 10..20 x 5..15 covers the
  // pixels 10..19 and 5..14.
  Quad(10, 5, 20, 15, 0xFF00FF00);
  // The rectangle covers pixels 10..19 by 5..14, so these are the inner corners and the four
  // pixels just beyond each edge.
  ExpectColor(Pixel(10, 5), 0xFF00FF00, 0);
  ExpectColor(Pixel(19, 14), 0xFF00FF00, 0);
  ExpectColor(Pixel(9, 5), 0xFF000000, 0);
  ExpectColor(Pixel(20, 5), 0xFF000000, 0);
  ExpectColor(Pixel(10, 15), 0xFF000000, 0);
  ExpectColor(Pixel(10, 4), 0xFF000000, 0);
}

TEST_F(DeviceTest, TexturedQuadSamplesTheTexelsTopRowFirst) {
  // This creates a 2 by 2 texture with one level, no usage flags, in the managed pool.
  auto texture = device->CreateTexture(2, 2, 1, 0, Format::A8R8G8B8, Pool::Managed);
  ASSERT_TRUE(texture);
  LockedRect lr;
  ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), Result::Ok);
  uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  // Each row is written at the pitch the lock returned rather than at 8 bytes, because the pitch
  // may be wider than the row. The first two texels become the top row.
  for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch, texels + y * 2, 8);
  ASSERT_EQ(texture->UnlockRect(0), Result::Ok);
  device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
  device->SetTexture(0, texture);
  // On a 32 by 32 quad each texel covers a 16 by 16 quarter. The sampled pixels at 4 and 28 lie
  // well inside their quarters, so filtering near the seams cannot disturb them.
  Quad(0, 0, 32, 32, 0xFFFFFFFF);
  ExpectColor(Pixel(4, 4), 0xFFFF0000);
  ExpectColor(Pixel(28, 4), 0xFF00FF00);
  ExpectColor(Pixel(4, 28), 0xFF0000FF);
  ExpectColor(Pixel(28, 28), 0xFFFFFFFF);
  // Modulated by the diffuse colour with the default stage states.
  Quad(0, 0, 32, 32, 0xFF808080);
  // This is the white texel multiplied by 0x80 grey per channel: 255 × 128 / 255 gives 0x80.
  ExpectColor(Pixel(28, 28), 0xFF808080);
}

TEST_F(DeviceTest, TextureFormatsDecodeToTheirColours) {
  struct Case {
    Format format;
    std::vector<uint8_t> texel;  // one texel or one 4x4 block
    uint32_t expected;
  };
  const Case cases[] = {
      {Format::X8R8G8B8, {0x30, 0x20, 0x10, 0x00}, 0xFF102030},
      {Format::R5G6B5, {0x00, 0xF8}, 0xFFFF0000},                // red
      {Format::A4R4G4B4, {0x0F, 0xFF}, 0xFFFF00FF},              // opaque magenta
      {Format::A1R5G5B5, {0xE0, 0x83}, 0xFF00FF00},              // opaque green
      {Format::L8, {0x80}, 0xFF808080},
      // DXT1: both end points pure blue (0x001F), every index 0.
      {Format::DXT1, {0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0}, 0xFF0000FF},
      // DXT5: alpha end points 255, colour end points white.
      {Format::DXT5, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.format));
    // Block formats need at least one whole 4 by 4 block, so those textures are 4 by 4 and the
    // rest are 1 by 1.
    uint32_t size = IsBlockFormat(c.format) ? 4 : 1;
    auto texture = device->CreateTexture(size, size, 1, 0, c.format, Pool::Managed);
    ASSERT_TRUE(texture);
    LockedRect lr;
    ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), Result::Ok);
    // Only the case's bytes are written. For the 1 by 1 textures that is the single texel, and for
    // the block formats it is the single block, so the whole level is defined.
    std::memcpy(lr.bits, c.texel.data(), c.texel.size());
    texture->UnlockRect(0);
    device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
    device->SetTexture(0, texture);
    // A texture holding one colour gives that colour anywhere on the quad, so the sample at (8, 8)
    // does not depend on filtering.
    Quad(0, 0, 16, 16, 0xFFFFFFFF);
    // The tolerance is wide, since widening narrow channels to 8 bits may round differently from
    // the expected value.
    ExpectColor(Pixel(8, 8), c.expected, 9);
  }
}

TEST_F(DeviceTest, DepthTestKeepsTheNearerQuad) {
  device->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
  device->SetRenderState(RS::ZEnable, 1);
  // Under LessEqual a fragment passes only if its depth is at most the stored one. Where the quads
  // overlap, the green quad at 0.6 fails against the red quad's 0.3.
  device->SetRenderState(RS::ZFunc, kCmpLessEqual);
  Quad(0, 0, 32, 32, 0xFFFF0000, 0.3f);
  Quad(16, 16, 48, 48, 0xFF00FF00, 0.6f);  // behind the red one where they overlap
  ExpectColor(Pixel(20, 20), 0xFFFF0000, 0);
  ExpectColor(Pixel(40, 40), 0xFF00FF00, 0);
  // Without depth writes the red quad leaves the buffer at 1.0.
  device->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
  // With writes off, the red quad still colours its pixels but leaves depth at 1.0. The green quad
  // at 0.6 then passes over it at (20, 20).
  device->SetRenderState(RS::ZWriteEnable, 0);
  Quad(0, 0, 32, 32, 0xFFFF0000, 0.3f);
  device->SetRenderState(RS::ZWriteEnable, 1);
  Quad(16, 16, 48, 48, 0xFF00FF00, 0.6f);
  ExpectColor(Pixel(20, 20), 0xFF00FF00, 0);
}

TEST_F(DeviceTest, AlphaBlendingAndAlphaTest) {
  device->Clear(kClearTarget, 0xFFFFFFFF, 1.0f, 0);
  device->SetRenderState(RS::AlphaBlendEnable, 1);
  device->SetRenderState(RS::SrcBlend, kBlendSrcAlpha);
  device->SetRenderState(RS::DestBlend, kBlendInvSrcAlpha);
  // An alpha of 0x80 is about 0.502. Over white, red stays 0xFF, while green and blue become 255 ×
  // (1 − 0.502), about 127 (0x7F), giving the expected 0xFFFF7F7F.
  Quad(0, 0, 16, 16, 0x80FF0000);
  // The alpha byte is forced to 0xFF because only the blended colour channels are under test, not
  // the alpha that blending leaves in the target.
  ExpectColor(Pixel(8, 8) | 0xFF000000, 0xFFFF7F7F, 2);
  // Alpha test: reference 0x90, greater-or-equal: the 0x80 quad is rejected.
  device->SetRenderState(RS::AlphaTestEnable, 1);
  device->SetRenderState(RS::AlphaRef, 0x90);
  device->SetRenderState(RS::AlphaFunc, kCmpGreaterEqual);
  // The quad's alpha of 0x80 is below the reference 0x90, so every fragment is rejected and the
  // white clear remains at (28, 8), even with blending still on.
  Quad(20, 0, 36, 16, 0x800000FF);
  ExpectColor(Pixel(28, 8), 0xFFFFFFFF, 0);
}

TEST_F(DeviceTest, ScissorClipsDrawing) {
  device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
  device->SetScissorRect(Rect{10, 10, 20, 20});
  device->SetRenderState(RS::ScissorTestEnable, 1);
  // The quad covers the whole target, so only the scissor rectangle limits it: pixels 10..19 are
  // drawn, and (20, 19) and (9, 10) stay black.
  Quad(0, 0, kW, kH, 0xFFFFFFFF);
  ExpectColor(Pixel(10, 10), 0xFFFFFFFF, 0);
  ExpectColor(Pixel(19, 19), 0xFFFFFFFF, 0);
  ExpectColor(Pixel(20, 19), 0xFF000000, 0);
  ExpectColor(Pixel(9, 10), 0xFF000000, 0);
  // Once the scissor test is disabled the same quad reaches the whole target, as (40, 40) shows.
  device->SetRenderState(RS::ScissorTestEnable, 0);
  Quad(0, 0, kW, kH, 0xFFFFFFFF);
  ExpectColor(Pixel(40, 40), 0xFFFFFFFF, 0);
}

TEST_F(DeviceTest, CullModesFollowTheScreenWinding) {
  // On screen (rows downwards) this triangle runs clockwise.
  RhwVertex cw[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {32, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                     {0, 32, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
  // Swapping the last two vertices reverses the winding while covering the same points, so (4, 4)
  // lies inside both triangles.
  RhwVertex ccw[3] = {cw[0], cw[2], cw[1]};
  struct Case {
    uint32_t cull;
    bool clockwiseShown, counterShown;
  };
  // Each case names which winding the cull mode removes. kCullCCW leaves only the clockwise
  // triangle, and kCullCW only the counter-clockwise one.
  for (const Case& c : {Case{kCullNone, true, true}, Case{kCullCCW, true, false}, Case{kCullCW, false, true}}) {
    SCOPED_TRACE(c.cull);
    device->SetRenderState(RS::CullMode, c.cull);
    device->SetFVF(kRhwFvf);
    device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
    device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, cw, sizeof(RhwVertex));
    // The comparison requires exact white, so a blended or partly covered pixel counts as not
    // shown.
    EXPECT_EQ(Pixel(4, 4) == 0xFFFFFFFF, c.clockwiseShown);
    device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
    device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, ccw, sizeof(RhwVertex));
    EXPECT_EQ(Pixel(4, 4) == 0xFFFFFFFF, c.counterShown);
  }
}

TEST_F(DeviceTest, TransformedGeometryUsesRowVectorMatrices) {
  struct V {
    float x, y, z;
    uint32_t color;
  };
  // A quad at x 0..1, moved by a translation in the last row of the world
  // matrix to -0.5..0.5: with identity view and projection it covers the middle.
  V v[4] = {{0, -0.5f, 0.5f, 0xFFFF0000}, {1, -0.5f, 0.5f, 0xFFFF0000}, {0, 0.5f, 0.5f, 0xFFFF0000},
            {1, 0.5f, 0.5f, 0xFFFF0000}};
  // With row vectors the translation sits in elements 12..14, so every x moves by −0.5. The quad
  // then spans −0.5..0.5 in both axes, which maps to pixels 16..47 across and 12..35 down, so (17,
  // 13) and the centre are red and (2, 24) is not.
  float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -0.5f, 0, 0, 1};
  device->SetTransform(TransformKind::World, world);
  device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
  device->SetFVF(kFvfXyz | kFvfDiffuse);
  ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(V)), Result::Ok);
  ExpectColor(Pixel(kW / 2, kH / 2), 0xFFFF0000, 0);
  ExpectColor(Pixel(kW / 4 + 1, kH / 4 + 1), 0xFFFF0000, 0);
  ExpectColor(Pixel(2, kH / 2), 0xFF000000, 0);
  // Upward y in clip space is the top of the screen.
  float up[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -0.5f, 0.6f, 0, 1};
  device->SetTransform(TransformKind::World, up);
  device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
  device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(V));
  ExpectColor(Pixel(kW / 2, 2), 0xFFFF0000, 0);
  ExpectColor(Pixel(kW / 2, kH - 2), 0xFF000000, 0);
}

TEST_F(DeviceTest, LinearFogBlendsTowardsTheFogColour) {
  struct V {
    float x, y, z;
    uint32_t color;
  };
  V v[4] = {{-1, -1, 0.5f, 0xFFFFFFFF}, {1, -1, 0.5f, 0xFFFFFFFF}, {-1, 1, 0.5f, 0xFFFFFFFF},
            {1, 1, 0.5f, 0xFFFFFFFF}};
  // The translation moves the quad's eye-space depth from 0.5 to 50.5, halfway between the fog
  // start and end set below.
  float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 50.0f, 1};  // eye depth 50.5
  // This projection keeps x and y and keeps w at 1, but scales z by 0.001 (50.5 becomes 0.0505),
  // so the quad stays inside the depth range while its eye depth still drives the fog.
  float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.001f, 0, 0, 0, 0, 1};
  device->SetTransform(TransformKind::View, view);
  device->SetTransform(TransformKind::Projection, proj);
  // Render states take 32-bit values, so the fog distances are passed as the bit patterns of their
  // floats.
  auto f = [](float x) {
    uint32_t u;
    std::memcpy(&u, &x, 4);
    return u;
  };
  device->SetRenderState(RS::FogEnable, 1);
  device->SetRenderState(RS::FogColor, 0xFF000000);
  // Linear fog gives a factor of (end − depth) / (end − start) = (100.5 − 50.5) / (100.5 − 0.5) =
  // 0.5. White is therefore mixed halfway towards black, giving 0x80 grey.
  device->SetRenderState(RS::FogStart, f(0.5f));
  device->SetRenderState(RS::FogEnd, f(100.5f));
  device->SetRenderState(RS::FogVertexMode, kFogLinear);
  // The blue clear is entirely covered by the full-screen quad, so any blue left in the result
  // would mean the quad was not drawn.
  device->Clear(kClearTarget, 0xFF0000FF, 1.0f, 0);
  device->SetFVF(kFvfXyz | kFvfDiffuse);
  device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(V));
  ExpectColor(Pixel(kW / 2, kH / 2), 0xFF808080, 2);
}

TEST_F(DeviceTest, ForcedFullStateDrawsTheSame) {
  // Each run starts from a cleared target and sets every state it depends on. The two runs differ
  // only in the forced-full-state setting.
  auto draw = [&]() {
    std::vector<uint32_t> out;
    device->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
    device->SetRenderState(RS::AlphaBlendEnable, 1);
    device->SetRenderState(RS::SrcBlend, kBlendSrcAlpha);
    device->SetRenderState(RS::DestBlend, kBlendInvSrcAlpha);
    Quad(0, 0, 20, 20, 0x80FF0000);
    device->SetRenderState(RS::AlphaBlendEnable, 0);
    Quad(10, 10, 30, 30, 0xFF00FF00, 0.7f);
    device->ReadPixels(Rect{0, 0, 32, 32}, &out);
    return out;
  };
  // The first run uses the device's normal state handling. The second must give identical pixels,
  // and after the statistics reset it must count at least one state change.
  std::vector<uint32_t> cached = draw();
  device->SetForceFullState(true);
  device->ResetStats();
  std::vector<uint32_t> full = draw();
  EXPECT_EQ(cached, full);
  EXPECT_GT(device->Stats().stateChanges, 0u);
}

TEST_F(DeviceTest, GammaRampIsAppliedWhenPresenting) {
  device->Clear(kClearTarget, 0xFF808080, 1.0f, 0);
  Quad(0, kH - 8, kW, kH, 0xFF0000FF);  // a blue band at the bottom
  GammaRamp ramp;
  for (int i = 0; i < 256; ++i) {
    // Multiplying by 257 maps 0..255 onto 0..65535, so red passes unchanged, green is halved and
    // blue is sent to zero.
    ramp.red[i] = static_cast<uint16_t>(i * 257);
    ramp.green[i] = static_cast<uint16_t>(i * 257 / 2);
    ramp.blue[i] = 0;
  }
  device->SetGammaRamp(ramp);
  ASSERT_EQ(device->Present(), Result::Ok);
  DisplayMode mode;
  ASSERT_TRUE(GetAdapterDisplayMode(&mode));
  // The front picture is read into a surface the size of the adapter's display mode. The checks
  // take the window's pixels from its top-left corner, with rows at the surface's pitch.
  auto shot = device->CreateOffscreenPlainSurface(mode.width, mode.height, Format::A8R8G8B8, Pool::SystemMem);
  ASSERT_TRUE(shot);
  ASSERT_EQ(device->GetFrontBufferData(shot.get()), Result::Ok);
  LockedRect lr;
  ASSERT_EQ(shot->LockRect(&lr, nullptr, kLockReadOnly), Result::Ok);
  uint32_t first = *static_cast<uint32_t*>(lr.bits);
  uint32_t bottom = *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + (kH - 1) * lr.pitch);
  shot->UnlockRect();
  // The grey clear of 0x80 per channel passes through the ramp as red 0x80, green 0x40 and blue 0,
  // which gives 0xFF804000.
  ExpectColor(first, 0xFF804000, 1);
  ExpectColor(bottom, 0xFF000000, 1);  // blue goes to 0 through the ramp
  // The back buffer itself is untouched by the ramp.
  ExpectColor(Pixel(0, 0), 0xFF808080, 0);
}

TEST_F(DeviceTest, StretchRectScalesColourAndCopiesDepth) {
  // This is the 8 by 8 intermediate target. The 16 by 16 red area is scaled down into it and then
  // up into a 16 by 16 area of the back buffer.
  auto target = device->CreateRenderTarget(8, 8, Format::X8R8G8B8, 0, 0, false);
  ASSERT_TRUE(target);
  device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
  Quad(0, 0, 16, 16, 0xFFFF0000);
  Rect src{0, 0, 16, 16};
  // A null destination rectangle means the whole 8 by 8 target.
  ASSERT_EQ(device->StretchRect(device->GetBackBuffer().get(), &src, target.get(), nullptr, true), Result::Ok);
  Rect back{32, 16, 48, 32};
  ASSERT_EQ(device->StretchRect(target.get(), nullptr, device->GetBackBuffer().get(), &back, false), Result::Ok);
  // The copy landed at x 32..47, so (33, 17) is red and (31, 17), just to its left, kept the black
  // clear.
  ExpectColor(Pixel(33, 17), 0xFFFF0000, 0);
  ExpectColor(Pixel(31, 17), 0xFF000000, 0);
  // Depth: a copy made with a near value restores the test against it.
  auto depthCopy = device->CreateDepthStencilSurface(kW, kH, Format::D24S8, 0, 0, true);
  ASSERT_TRUE(depthCopy);
  // Only depth is cleared, to 0.2, and that value is what the copy saves.
  device->Clear(kClearZBuffer, 0, 0.2f, 0);
  ASSERT_EQ(device->StretchRect(device->GetDepthStencilSurface().get(), nullptr, depthCopy.get(), nullptr, false),
            Result::Ok);
  // Depth is set back to 1.0 here, so any hiding at (4, 4) afterwards comes from the restored 0.2
  // and not from this clear.
  device->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
  ASSERT_EQ(device->StretchRect(depthCopy.get(), nullptr, device->GetDepthStencilSurface().get(), nullptr, false),
            Result::Ok);
  device->SetRenderState(RS::ZEnable, 1);
  Quad(0, 0, 8, 8, 0xFFFFFFFF, 0.5f);  // behind 0.2: hidden
  ExpectColor(Pixel(4, 4), 0xFF000000, 0);
  // Rectangles outside a surface are refused.
  Rect bad{0, 0, 9, 9};
  // The 9 by 9 source rectangle reaches one pixel past the 8 by 8 target, so the call is refused.
  EXPECT_EQ(device->StretchRect(target.get(), &bad, device->GetBackBuffer().get(), nullptr, false),
            Result::InvalidCall);
}

TEST_F(DeviceTest, RenderTargetTextureCanBeDrawnIntoAndSampled) {
  auto texture = device->CreateTexture(16, 16, 1, kUsageRenderTarget, Format::X8R8G8B8, Pool::Default);
  ASSERT_TRUE(texture);
  auto back = device->GetBackBuffer();
  // Drawing now goes into level 0 of the 16 by 16 texture instead of the back buffer.
  ASSERT_EQ(device->SetRenderTarget(0, texture->GetSurfaceLevel(0)), Result::Ok);
  device->SetDepthStencilSurface(nullptr);
  device->Clear(kClearTarget, 0xFF00FF00, 1.0f, 0);
  // Rows 0..7 of the texture become red, and rows 8..15 keep the green clear.
  Quad(0, 0, 16, 8, 0xFFFF0000);  // top half red
  device->SetRenderTarget(0, back);
  device->SetDepthStencilSurface(device->GetDepthStencilSurface());
  device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
  device->SetTexture(0, texture);
  // The texture is stretched over 32 by 32 pixels, so its top half fills screen rows 0..15. Red at
  // row 4 and green at row 28 show that the first texture row lands at the top of the screen.
  Quad(0, 0, 32, 32, 0xFFFFFFFF);
  ExpectColor(Pixel(16, 4), 0xFFFF0000, 0);
  ExpectColor(Pixel(16, 28), 0xFF00FF00, 0);
}

TEST_F(DeviceTest, TargetDataAndTextureUpdatesCopyBetweenMemoryAndDevice) {
  // Render target -> system memory, rows top first.
  device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
  // A quad one pixel high covers only row 0, which makes row order visible in the copy.
  Quad(0, 0, kW, 1, 0xFF112233);
  auto copy = device->CreateOffscreenPlainSurface(kW, kH, Format::X8R8G8B8, Pool::SystemMem);
  ASSERT_EQ(device->GetRenderTargetData(device->GetBackBuffer().get(), copy.get()), Result::Ok);
  LockedRect lr;
  ASSERT_EQ(copy->LockRect(&lr, nullptr, kLockReadOnly), Result::Ok);
  // The top byte is masked off because the X in X8R8G8B8 leaves its value unspecified.
  EXPECT_EQ(*static_cast<uint32_t*>(lr.bits) & 0xFFFFFF, 0x112233u);
  // The second row, one pitch further on, was not drawn, so it must still be black.
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + lr.pitch) & 0xFFFFFF, 0u);
  copy->UnlockRect();
  auto small = device->CreateOffscreenPlainSurface(8, 8, Format::X8R8G8B8, Pool::SystemMem);
  // The 8 by 8 surface is smaller than the 64 by 48 back buffer, so the copy is refused.
  EXPECT_EQ(device->GetRenderTargetData(device->GetBackBuffer().get(), small.get()), Result::InvalidCall);

  // System-memory texture -> default-pool texture, then drawn.
  auto staging = device->CreateTexture(2, 2, 1, 0, Format::A8R8G8B8, Pool::SystemMem);
  auto target = device->CreateTexture(2, 2, 1, 0, Format::A8R8G8B8, Pool::Default);
  ASSERT_TRUE(staging && target);
  ASSERT_EQ(staging->LockRect(0, &lr, nullptr, 0), Result::Ok);
  for (int i = 0; i < 4; ++i) static_cast<uint32_t*>(lr.bits)[i] = 0xFFFF00FF;
  staging->UnlockRect(0);
  // The copy is allowed from system memory to the default pool. The reverse direction on the next
  // line is refused.
  ASSERT_EQ(device->UpdateTexture(staging.get(), target.get()), Result::Ok);
  EXPECT_EQ(device->UpdateTexture(target.get(), staging.get()), Result::InvalidCall);
  device->SetTexture(0, target);
  Quad(0, 0, 8, 8, 0xFFFFFFFF);
  ExpectColor(Pixel(4, 4), 0xFFFF00FF, 0);
}

TEST_F(DeviceTest, IndexedDrawsWithVertexAndIndexBuffers) {
  // The buffer has room for eight vertices, two quads of four.
  auto vb = device->CreateVertexBuffer(8 * sizeof(RhwVertex), kUsageWriteOnly, kRhwFvf, Pool::Managed);
  // This gives twelve 2-byte indices, though only the first six are written and used.
  auto ib = device->CreateIndexBuffer(12 * 2, kUsageWriteOnly, false, Pool::Managed);
  ASSERT_TRUE(vb && ib);
  // Two quads; the second written through a ranged lock.
  RhwVertex quad[4] = {{0, 0, 0.5f, 1, 0xFFFF0000, 0, 0}, {8, 0, 0.5f, 1, 0xFFFF0000, 0, 0},
                       {0, 8, 0.5f, 1, 0xFFFF0000, 0, 0}, {8, 8, 0.5f, 1, 0xFFFF0000, 0, 0}};
  void* p = nullptr;
  ASSERT_EQ(vb->Lock(0, sizeof(quad), &p, 0), Result::Ok);
  std::memcpy(p, quad, sizeof(quad));
  vb->Unlock();
  for (RhwVertex& v : quad) {
    v.x += 20;
    v.color = 0xFF0000FF;
  }
  // This lock starts where the first quad ends, so the second quad fills vertices 4..7 without
  // touching the first.
  ASSERT_EQ(vb->Lock(sizeof(quad), sizeof(quad), &p, 0), Result::Ok);
  std::memcpy(p, quad, sizeof(quad));
  vb->Unlock();
  // An offset one byte further makes the range end one byte past the buffer, which the lock
  // refuses.
  EXPECT_EQ(vb->Lock(sizeof(quad) + 1, sizeof(quad), &p, 0), Result::InvalidCall);  // past the end
  uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  // A size of 0 locks the whole buffer.
  ASSERT_EQ(ib->Lock(0, 0, &p, 0), Result::Ok);
  std::memcpy(p, indices, sizeof(indices));
  ib->Unlock();
  device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
  device->SetFVF(kRhwFvf);
  device->SetStreamSource(0, vb, 0, sizeof(RhwVertex));
  device->SetIndices(ib);
  ASSERT_EQ(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2), Result::Ok);
  // A base vertex of 4 shifts the same six indices onto vertices 4..7, drawing the blue quad at x
  // 20..28.
  ASSERT_EQ(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 4, 0, 4, 0, 2), Result::Ok);
  ExpectColor(Pixel(4, 4), 0xFFFF0000, 0);
  ExpectColor(Pixel(24, 4), 0xFF0000FF, 0);
  // Starting at index 8, six indices would reach index 13, beyond the twelve the buffer holds.
  EXPECT_EQ(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 8, 2), Result::InvalidCall);
  // A base of 6 plus the largest index, 3, addresses vertex 9, beyond the eight in the buffer.
  EXPECT_EQ(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 6, 0, 4, 0, 2), Result::InvalidCall);
  EXPECT_EQ(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, -1, 0, 4, 0, 2), Result::InvalidCall);
}

// Handing the queued draws to the driver inside a scene changes no pixel:
// overlapping quads, depth-tested and half of them blended, drawn with a
// hand-over after every draw, every few draws, by default and never.
TEST_F(DeviceTest, DrawsHandedOverInsideASceneDrawTheSame) {
  constexpr int kQuads = 80;
  auto vb = device->CreateVertexBuffer(kQuads * 4 * sizeof(RhwVertex), kUsageWriteOnly, kRhwFvf, Pool::Managed);
  auto ib = device->CreateIndexBuffer(6 * 2, kUsageWriteOnly, false, Pool::Managed);
  ASSERT_TRUE(vb && ib);
  void* p = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &p, 0), Result::Ok);
  auto* v = static_cast<RhwVertex*>(p);
  for (int i = 0; i < kQuads; ++i) {
    // The positions cycle through 9 and 7 steps of 3 pixels, and depth cycles through 13 values.
    // This gives many overlaps that differ in both order and depth.
    const float x = static_cast<float>(i % 9) * 3.0f, y = static_cast<float>(i % 7) * 3.0f;
    const float z = 0.9f - 0.01f * static_cast<float>(i % 13);
    // Odd quads get alpha 0x80 and even quads are opaque. The low 24 bits vary with i, so
    // neighbouring quads differ in colour.
    const uint32_t color = (i % 2 ? 0x80000000u : 0xFF000000u) | (static_cast<uint32_t>(i) * 0x030507u & 0xFFFFFFu);
    v[i * 4 + 0] = {x, y, z, 1, color, 0, 0};
    v[i * 4 + 1] = {x + 12, y, z, 1, color, 1, 0};
    v[i * 4 + 2] = {x, y + 12, z, 1, color, 0, 1};
    v[i * 4 + 3] = {x + 12, y + 12, z, 1, color, 1, 1};
  }
  vb->Unlock();
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  ASSERT_EQ(ib->Lock(0, 0, &p, 0), Result::Ok);
  std::memcpy(p, indices, sizeof(indices));
  ib->Unlock();

  auto draw = [&](uint32_t drawsPerFlush) {
    device->SetDrawsPerFlush(drawsPerFlush);
    device->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    device->SetFVF(kRhwFvf);
    device->SetStreamSource(0, vb, 0, sizeof(RhwVertex));
    device->SetIndices(ib);
    device->SetRenderState(RS::SrcBlend, kBlendSrcAlpha);
    device->SetRenderState(RS::DestBlend, kBlendInvSrcAlpha);
    for (int i = 0; i < kQuads; ++i) {
      // Blending is switched per draw. Because blended results depend on draw order, any change in
      // order or state caused by a hand-over would alter pixels.
      device->SetRenderState(RS::AlphaBlendEnable, i % 2);
      EXPECT_EQ(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, i * 4, 0, 4, 0, 2), Result::Ok);
    }
    device->EndScene();
    std::vector<uint32_t> out;
    EXPECT_TRUE(device->ReadPixels(Rect{0, 0, 48, 40}, &out));
    return out;
  };
  // A value of 0 gives the run with no hand-over, which is the reference for the others.
  const std::vector<uint32_t> never = draw(0);
  ASSERT_FALSE(never.empty());
  // The quads reach at most x 8 × 3 + 12 = 36 and y 6 × 3 + 12 = 30, so pixel (47, 39) keeps the
  // clear colour. Quad 0 covers (0, 0), so the picture is not uniform.
  EXPECT_NE(never[0], never[static_cast<size_t>(47 + 39 * 48)]) << "the quads do not reach the corner";
  for (uint32_t drawsPerFlush : {1u, 7u, kDefaultDrawsPerFlush}) {
    EXPECT_EQ(draw(drawsPerFlush), never) << "a hand-over every " << drawsPerFlush << " draws";
  }
}

TEST_F(DeviceTest, StateBlocksCaptureAndRestore) {
  device->SetRenderState(RS::AlphaBlendEnable, 0);
  device->SetRenderState(RS::AlphaRef, 5);
  // This block takes the current state, in which alpha blending is 0 and the alpha reference is 5.
  auto saved = device->CreateStateBlock(StateBlockType::All);
  ASSERT_TRUE(saved);
  // Recording applies nothing until the block is applied.
  ASSERT_EQ(device->BeginStateBlock(), Result::Ok);
  device->SetRenderState(RS::AlphaBlendEnable, 1);
  auto drawing = device->EndStateBlock();
  ASSERT_TRUE(drawing);
  // While recording, the setting is only stored in the new block, so the device still reports 0.
  EXPECT_EQ(device->GetRenderState(RS::AlphaBlendEnable), 0u);
  drawing->Apply();
  EXPECT_EQ(device->GetRenderState(RS::AlphaBlendEnable), 1u);
  device->SetRenderState(RS::AlphaRef, 9);
  // Applying the first block restores both of its values: blending goes back to 0 over the
  // recorded block's 1, and the reference goes back to 5 over the 9.
  saved->Apply();
  EXPECT_EQ(device->GetRenderState(RS::AlphaBlendEnable), 0u);
  EXPECT_EQ(device->GetRenderState(RS::AlphaRef), 5u);
  // Capture refreshes the block from the device.
  device->SetRenderState(RS::AlphaRef, 7);
  // Capture replaces the block's stored values with the device's current ones, so the later Apply
  // restores 7 rather than 5.
  saved->Capture();
  device->SetRenderState(RS::AlphaRef, 1);
  saved->Apply();
  EXPECT_EQ(device->GetRenderState(RS::AlphaRef), 7u);
}

// What a present shows is kept as the front picture until the next present,
// whatever is drawn meanwhile; drawing after a present goes to the back
// buffer (also through a back-buffer surface taken before), and a reset
// keeps it so. With the copy swap effect the back buffer also keeps its
// contents over the present.
TEST(DevicePresent, FrontPictureHoldsThePresentedFrameUntilTheNext) {
  struct Case {
    const char* name;
    uint32_t samples;
    uint32_t swapEffect;
  };
  // A multisampled back buffer and the copy swap effect run through the same sequence as plain
  // discard.
  const Case cases[] = {{"discard", 0, kSwapEffectDiscard}, {"multisampled", 4, kSwapEffectDiscard}, {"copy", 0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresentParams p;
    p.backBufferWidth = kW;
    p.backBufferHeight = kH;
    p.multiSampleType = c.samples;
    p.swapEffect = c.swapEffect;
    std::string error;
    std::unique_ptr<Device> device = Device::Create(p, &error);
    ASSERT_TRUE(device) << error;
    // A sample count the device does not support skips its case instead of failing.
    if (c.samples && !device->CheckMultisampleType(Format::X8R8G8B8, true, c.samples, nullptr)) continue;
    auto shot = device->CreateOffscreenPlainSurface(kW, kH, Format::A8R8G8B8, Pool::SystemMem);
    auto copy = device->CreateOffscreenPlainSurface(kW, kH, Format::X8R8G8B8, Pool::SystemMem);
    ASSERT_TRUE(shot && copy);
    // This reference is taken before any present. It is checked below to see that it still reads
    // the current back buffer, and it is released before the reset.
    std::shared_ptr<Surface> back = device->GetBackBuffer();
    // The front picture's top-left and bottom-right pixels.
    auto front = [&]() {
      std::pair<uint32_t, uint32_t> corners{0, 0};
      EXPECT_EQ(device->GetFrontBufferData(shot.get()), Result::Ok);
      LockedRect lr;
      if (shot->LockRect(&lr, nullptr, kLockReadOnly) != Result::Ok) return corners;
      corners.first = *static_cast<uint32_t*>(lr.bits);
      // The bottom-right pixel is reached by stepping down kH − 1 rows at the surface's pitch and
      // across kW − 1 texels of 4 bytes.
      corners.second = *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + (kH - 1) * lr.pitch + (kW - 1) * 4);
      shot->UnlockRect();
      return corners;
    };
    auto backPixel = [&](int x, int y) {
      std::vector<uint32_t> out;
      EXPECT_TRUE(device->ReadPixels(Rect{x, y, x + 1, y + 1}, &out));
      return out.empty() ? 0u : out[0];
    };
    // A frame: the whole target in `colour`, the bottom-right corner in `corner`.
    auto draw = [&](uint32_t colour, uint32_t corner) {
      device->Clear(kClearTarget, colour, 1.0f, 0);
      // The second, scissored clear recolours only the 8 by 8 bottom-right corner. The scissor
      // test is then turned off again, so later clears cover the whole target.
      device->SetScissorRect(Rect{kW - 8, kH - 8, kW, kH});
      device->SetRenderState(RS::ScissorTestEnable, 1);
      device->Clear(kClearTarget, corner, 1.0f, 0);
      device->SetRenderState(RS::ScissorTestEnable, 0);
    };
    const uint32_t frames[][2] = {{0xFFFF0000, 0xFF0000FF}, {0xFF00FF00, 0xFFFFFF00}, {0xFF808080, 0xFF00FFFF}};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      draw(frames[i][0], frames[i][1]);
      ASSERT_EQ(device->Present(), Result::Ok);
      auto shown = front();
      ExpectColor(shown.first, frames[i][0], 0);
      ExpectColor(shown.second, frames[i][1], 0);
      // Only the cases that are not discard check that the back buffer still holds the presented
      // frame after Present.
      if (c.swapEffect != kSwapEffectDiscard) {
        ExpectColor(backPixel(0, 0), frames[i][0], 0);
        ExpectColor(backPixel(kW - 1, kH - 1), frames[i][1], 0);
      }
      // The next frame's drawing leaves the front picture alone.
      draw(0xFF202020, 0xFF404040);
      shown = front();
      ExpectColor(shown.first, frames[i][0], 0);
      ExpectColor(shown.second, frames[i][1], 0);
      ExpectColor(backPixel(0, 0), 0xFF202020, 0);
      ExpectColor(backPixel(kW - 1, kH - 1), 0xFF404040, 0);
      // The surface taken before the presents is still the back buffer.
      ASSERT_EQ(device->GetRenderTargetData(back.get(), copy.get()), Result::Ok);
      LockedRect lr;
      ASSERT_EQ(copy->LockRect(&lr, nullptr, kLockReadOnly), Result::Ok);
      // The alpha byte is forced on because the copy surface is X8R8G8B8, where that byte is
      // unspecified.
      ExpectColor(*static_cast<uint32_t*>(lr.bits) | 0xFF000000u, 0xFF202020, 0);
      copy->UnlockRect();
    }
    back.reset();
    // After a reset with the same parameters, a present must still fix the front picture against
    // drawing that follows.
    ASSERT_EQ(device->Reset(device->GetPresentParams()), Result::Ok);
    draw(0xFF0000FF, 0xFFFF00FF);
    ASSERT_EQ(device->Present(), Result::Ok);
    draw(0xFF000000, 0xFF000000);
    auto shown = front();
    ExpectColor(shown.first, 0xFF0000FF, 0);
    ExpectColor(shown.second, 0xFFFF00FF, 0);
  }
}

TEST_F(DeviceTest, LostDeviceResetsOnlyWhenReadyAndReleased) {
  auto target = device->CreateTexture(4, 4, 1, kUsageRenderTarget, Format::X8R8G8B8, Pool::Default);
  auto managed = device->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed);
  ASSERT_TRUE(target && managed);
  EXPECT_EQ(device->TestCooperativeLevel(), Result::Ok);
  // While the loss lasts, Present and TestCooperativeLevel both report DeviceLost, and Reset is
  // refused with the same result.
  device->SimulateLoss();
  EXPECT_EQ(device->Present(), Result::DeviceLost);
  EXPECT_EQ(device->TestCooperativeLevel(), Result::DeviceLost);
  EXPECT_EQ(device->Reset(device->GetPresentParams()), Result::DeviceLost);
  device->EndSimulatedLoss();
  // Once the loss ends the device reports DeviceNotReset until a successful reset.
  EXPECT_EQ(device->TestCooperativeLevel(), Result::DeviceNotReset);
  EXPECT_EQ(device->Reset(device->GetPresentParams()), Result::InvalidCall);  // a default-pool texture lives
  target.reset();
  // Releasing the only default-pool texture brings the count to zero, and that is what lets the
  // reset succeed.
  EXPECT_EQ(device->DefaultPoolResources(), 0u);
  ASSERT_EQ(device->Reset(device->GetPresentParams()), Result::Ok);
  EXPECT_EQ(device->TestCooperativeLevel(), Result::Ok);
  EXPECT_EQ(device->Present(), Result::Ok);
  // Managed resources survive and still draw.
  LockedRect lr;
  ASSERT_EQ(managed->LockRect(0, &lr, nullptr, 0), Result::Ok);
  for (int i = 0; i < 16; ++i) static_cast<uint32_t*>(lr.bits)[i] = 0xFF00FFFF;
  managed->UnlockRect(0);
  // The fixture's lighting and cull settings are set again after the reset, before drawing.
  device->SetRenderState(RS::Lighting, 0);
  device->SetRenderState(RS::CullMode, kCullNone);
  device->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
  device->SetTexture(0, managed);
  Quad(0, 0, 8, 8, 0xFFFFFFFF);
  ExpectColor(Pixel(4, 4), 0xFF00FFFF, 0);
}

TEST_F(DeviceTest, LocksCoverSubRectanglesAndWholeBlocks) {
  // Passing 0 levels builds the full chain 8, 4, 2, 1, which is four levels ending at width 1.
  auto texture = device->CreateTexture(8, 8, 0, 0, Format::A8R8G8B8, Pool::Managed);
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->LevelCount(), 4u);
  EXPECT_EQ(texture->Width(3), 1u);
  LockedRect lr;
  Rect r{2, 3, 4, 5};
  ASSERT_EQ(texture->LockRect(0, &lr, &r, 0), Result::Ok);
  // A sub-rectangle lock still returns the full row pitch of 8 texels × 4 bytes = 32.
  EXPECT_EQ(lr.pitch, 32);
  // The returned pointer starts at the rectangle's corner: 3 rows × 32 bytes + 2 texels × 4 bytes
  // = 104 bytes into the level.
  EXPECT_EQ(static_cast<uint8_t*>(lr.bits) - texture->LevelData(0), 3 * 32 + 2 * 4);
  // A second lock of a level that is already locked is refused until UnlockRect.
  EXPECT_EQ(texture->LockRect(0, &lr, &r, 0), Result::InvalidCall);  // already locked
  texture->UnlockRect(0);
  Rect outside{0, 0, 9, 1};
  EXPECT_EQ(texture->LockRect(0, &lr, &outside, 0), Result::InvalidCall);
  auto dxt = device->CreateTexture(16, 16, 1, 0, Format::DXT5, Pool::Managed);
  ASSERT_TRUE(dxt);
  Rect inBlock{5, 9, 6, 10};  // inside block column 1, block row 2
  ASSERT_EQ(dxt->LockRect(0, &lr, &inBlock, kLockReadOnly), Result::Ok);
  // DXT5 uses 16 bytes per 4 by 4 block and 4 blocks per row of this 16-wide texture, so one row
  // of blocks spans 64 bytes.
  EXPECT_EQ(lr.pitch, 4 * 16);
  // The pointer starts at the containing block: block row 2 × 64 bytes + block column 1 × 16 bytes
  // = 144. A rectangle smaller than a block is widened to whole blocks.
  EXPECT_EQ(static_cast<uint8_t*>(lr.bits) - dxt->LevelData(0), 2 * 64 + 16);
  dxt->UnlockRect(0);
  // Cube and volume textures.
  auto cube = device->CreateCubeTexture(4, 1, 0, Format::A8R8G8B8, Pool::Managed);
  ASSERT_TRUE(cube);
  // The last argument selects the face, here 5, the sixth face.
  EXPECT_EQ(cube->LockRect(0, &lr, nullptr, 0, 5), Result::Ok);
  cube->UnlockRect(0, 5);
  auto volume = device->CreateVolumeTexture(4, 4, 4, 0, 0, Format::L8, Pool::Managed);
  ASSERT_TRUE(volume);
  // Passing 0 levels gives 4, 2, 1 for a 4 by 4 by 4 volume, so there are three levels.
  EXPECT_EQ(volume->LevelCount(), 3u);
  LockedBox lb;
  ASSERT_EQ(volume->LockBox(0, &lb, nullptr, 0), Result::Ok);
  // With L8 at one byte per texel, a row is 4 bytes and a slice is 4 rows, 16 bytes.
  EXPECT_EQ(lb.rowPitch, 4);
  EXPECT_EQ(lb.slicePitch, 16);
  volume->UnlockBox(0);
}

TEST(FvfTest, LayoutsOfTheRendererFormats) {
  struct Case {
    uint32_t fvf;
    uint32_t stride;
    int32_t normal, diffuse, tex1;
  };
  const Case cases[] = {
      {0x112, 32, 12, -1, -1},    // position, normal, one pair
      {0x212, 40, 12, -1, 32},    // two pairs
      {0x40312, 52, 12, -1, 32},  // three sets, set 1 of three floats
      {0x811C, 48, 28, -1, -1},   // three weights, last beta as a colour
      {0x4821C, 60, 28, -1, 48},
      {kFvfXyzRhw | kFvfDiffuse | kFvfTex1, 28, -1, 16, -1},
      {kFvfXyz | kFvfDiffuse, 16, -1, 12, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fvf);
    VertexLayout layout;
    // DescribeFvf reports the stride and the byte offsets of the normal, the diffuse colour and
    // the second texture set, using −1 for an element the format lacks.
    ASSERT_TRUE(DescribeFvf(c.fvf, &layout));
    EXPECT_EQ(layout.stride, c.stride);
    EXPECT_EQ(layout.normal, c.normal);
    EXPECT_EQ(layout.diffuse, c.diffuse);
    EXPECT_EQ(layout.texOffset[1], c.tex1);
  }
  VertexLayout layout;
  // DescribeFvf refuses this flag set and returns false.
  EXPECT_FALSE(DescribeFvf(0x4000, &layout));
}

}  // namespace
}  // namespace vodra::d3d

namespace vodra::d3d {
namespace {

TEST(DeviceLifetime, ResourcesThatOutliveTheDeviceFreeNothing) {
  PresentParams p;
  p.backBufferWidth = 16;
  p.backBufferHeight = 16;
  auto device = Device::Create(p);
  ASSERT_TRUE(device);
  auto texture = device->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed);
  auto level = texture->GetSurfaceLevel(0);
  auto target = device->CreateRenderTarget(4, 4, Format::X8R8G8B8, 0, 0, false);
  auto vb = device->CreateVertexBuffer(64, 0, kFvfXyz, Pool::Default);
  auto ib = device->CreateIndexBuffer(64, 0, false, Pool::Managed);
  auto block = device->CreateStateBlock(StateBlockType::All);
  ASSERT_TRUE(texture && level && target && vb && ib && block);
  // The device is destroyed while all six resources are still held.
  device.reset();
  LockedRect lr;
  // The managed texture and the default-pool vertex buffer can still be locked and unlocked
  // through their memory copies.
  ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), Result::Ok);  // the memory copy stays usable
  EXPECT_EQ(texture->UnlockRect(0), Result::Ok);
  void* bytes = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &bytes, 0), Result::Ok);
  EXPECT_EQ(vb->Unlock(), Result::Ok);
  // A state block has nothing to apply to once its device is gone, so Apply is refused.
  EXPECT_EQ(block->Apply(), Result::InvalidCall);
  // The resources are then released one by one after the device, and the level goes before its
  // texture.
  level.reset();
  texture.reset();
  target.reset();
  vb.reset();
  ib.reset();
  block.reset();
}

}  // namespace
}  // namespace vodra::d3d
