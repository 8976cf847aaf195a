// The texture font on the headless device: drawn text read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/d3d/D3D.h"
#include "render/TextureFont.h"

namespace vodra {
namespace {

// The back buffer is 320 by 120 pixels; Lit scans exactly this area.
constexpr int kW = 320, kH = 120;

class TextureFontDeviceTest : public ::testing::Test {
 protected:
  // Each test gets a new headless device cleared to opaque black, so only drawn text can pass
  // Lit's threshold. The ASSERT ends the test if the device cannot be made.
  void SetUp() override {
    d3d::PresentParams p;
    p.backBufferWidth = kW;
    p.backBufferHeight = kH;
    std::string error;
    device = d3d::Device::Create(p, &error);
    ASSERT_TRUE(device) << error;
    device->Clear(d3d::kClearTarget | d3d::kClearZBuffer, 0xFF000000, 1.0f, 0);
  }

  // The bounding box of pixels whose green channel passes `threshold`.
  struct Box {
    // The box starts inverted, so it stays Empty until some pixel passes the threshold.
    int left = kW, top = kH, right = -1, bottom = -1;
    bool Empty() const { return right < 0; }
  };
  Box Lit(int threshold = 64) {
    std::vector<uint32_t> pixels;
    EXPECT_TRUE(device->ReadPixels(d3d::Rect{0, 0, kW, kH}, &pixels));
    Box b;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (static_cast<int>((pixels[y * kW + x] >> 8) & 0xFF) >= threshold) {
          b.left = std::min(b.left, x);
          b.right = std::max(b.right, x);
          b.top = std::min(b.top, y);
          b.bottom = std::max(b.bottom, y);
        }
    return b;
  }

  std::unique_ptr<d3d::Device> device;
};

TEST_F(TextureFontDeviceTest, DrawnTextLiesWhereItsExtentSays) {
  TextureFont font("Arial", 12, kFontBold);
  ASSERT_EQ(font.InitDeviceObjects(device.get()), kFontOk);
  ASSERT_TRUE(font.Texture());
  EXPECT_EQ(font.Texture()->GetFormat(), d3d::Format::A4R4G4B4);
  EXPECT_EQ(font.Texture()->Width(), font.TextureWidth());

  const char* text = "Hello, World";
  int32_t w = 0, h = 0;
  ASSERT_EQ(font.GetTextExtent(text, &w, &h), kFontOk);
  ASSERT_EQ(font.DrawText(40, 30, 0xFF00FF00, text, 0), kFontOk);
  const Box lit = Lit();
  ASSERT_FALSE(lit.Empty());
  // Ink inside the extent (a pixel of anti-aliased fringe allowed) and
  // spanning most of it.
  EXPECT_GE(lit.left, 40 - 1);
  EXPECT_LE(lit.right, 40 + w);
  EXPECT_GE(lit.top, 30);
  EXPECT_LE(lit.bottom, 30 + h);
  // The ink must also reach within 3 pixels of the left edge and 4 of the right edge of the
  // extent, so the text is neither clipped nor drawn short.
  EXPECT_LE(lit.left, 40 + 3);
  EXPECT_GE(lit.right, 40 + w - 4);
  EXPECT_GE(lit.bottom - lit.top, h / 2);

  // Centred in the viewport both ways.
  device->Clear(d3d::kClearTarget, 0xFF000000, 1.0f, 0);
  // The centring flags override the 0,0 position and place the text by its extent in the viewport.
  ASSERT_EQ(font.DrawText(0, 0, 0xFF00FF00, text, kTextCentreX | kTextCentreY | kTextFiltered), kFontOk);
  const Box centred = Lit();
  ASSERT_FALSE(centred.Empty());
  EXPECT_NEAR((centred.left + centred.right) / 2.0, kW / 2.0, 3.0);
  // For example, with h = 20 the top must be at least (120 - 20) / 2 - 1 = 49 and the bottom at
  // most 71.
  EXPECT_GE(centred.top, (kH - h) / 2 - 1);
  EXPECT_LE(centred.bottom, (kH + h) / 2 + 1);
}

TEST_F(TextureFontDeviceTest, DrawingRestoresTheCallersStateAndNeedsItsObjects) {
  TextureFont font("Viking Cyr", 10, 0);
  // DrawText fails before InitDeviceObjects has supplied a device.
  EXPECT_EQ(font.DrawText(0, 0, 0xFFFFFFFF, "x", 0), kFontFail);  // no device yet
  ASSERT_EQ(font.InitDeviceObjects(device.get()), kFontOk);

  // Settings that differ from what the font needs, checked afterwards to prove DrawText puts them
  // back.
  device->SetRenderState(d3d::RS::AlphaBlendEnable, 0);
  device->SetRenderState(d3d::RS::ZEnable, 1);
  device->SetSamplerState(0, d3d::SS::MagFilter, d3d::kFilterLinear);
  device->SetFVF(d3d::kFvfXyz);
  ASSERT_EQ(font.DrawText(5, 5, 0xFFFFFFFF, "\xCF\xF0\xE8\xE2\xE5\xF2\nabc", kTextFiltered), kFontOk);
  EXPECT_FALSE(Lit().Empty());
  EXPECT_EQ(device->GetRenderState(d3d::RS::AlphaBlendEnable), 0u);
  EXPECT_EQ(device->GetRenderState(d3d::RS::ZEnable), 1u);
  EXPECT_EQ(device->GetSamplerState(0, d3d::SS::MagFilter), static_cast<uint32_t>(d3d::kFilterLinear));
  EXPECT_EQ(device->GetFVF(), d3d::kFvfXyz);
  // Texture stage 0 is left unbound after the draw.
  EXPECT_EQ(device->GetTexture(0), nullptr);

  // Long texts go out in several batches.
  std::string longText(700, 'i');
  // Only success is checked here.
  EXPECT_EQ(font.DrawText(0, 60, 0xFFFFFFFF, longText.c_str(), 0), kFontOk);

  // After a device loss the font draws nothing until it is made again.
  font.InvalidateDeviceObjects();
  // InvalidateDeviceObjects releases the texture, so DrawText fails until InitDeviceObjects runs
  // again.
  EXPECT_FALSE(font.Texture());
  EXPECT_EQ(font.DrawText(0, 0, 0xFFFFFFFF, "x", 0), kFontFail);
  ASSERT_EQ(font.InitDeviceObjects(device.get()), kFontOk);
  EXPECT_EQ(font.DrawText(0, 0, 0xFFFFFFFF, "x", 0), kFontOk);
  // A null text fails, and so does a null device.
  EXPECT_EQ(font.DrawText(0, 0, 0xFFFFFFFF, nullptr, 0), kFontFail);
  EXPECT_EQ(font.InitDeviceObjects(nullptr), kFontFail);
}

}  // namespace
}  // namespace vodra
