#include "render/TextureFont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/font/Font.h"

namespace vodra {
namespace {

TEST(TextureFontAtlas, DoublesFrom128UntilTheAlphabetFits) {
  // 224 characters 10 x 20 pixels with 3 pixels of spacing: 8 per row at
  // 128 (28 rows), 16 per row at 256 (14 rows, some 300 pixels), 32 per row
  // at 512 (7 rows).
  auto extent = [](uint8_t) { return GlyphExtent{10, 20}; };
  std::vector<uint32_t> tried;
  EXPECT_EQ(ChooseAtlasSize(extent, 3, &tried), 512u);
  EXPECT_EQ(tried, (std::vector<uint32_t>{128, 256, 512}));
  EXPECT_EQ(LayoutAlphabet(extent, 3, 256, 256, nullptr, nullptr), kFontMoreData);

  // The rectangles: spacing either side, rows one pixel apart, never outside.
  GlyphTable table;
  std::vector<std::array<int, 2>> origins;
  ASSERT_EQ(LayoutAlphabet(extent, 3, 512, 512, &table, &origins), kFontOk);
  EXPECT_EQ(origins[0], (std::array<int, 2>{3, 0}));
  EXPECT_EQ(origins[1], (std::array<int, 2>{19, 0}));
  EXPECT_EQ(origins[32], (std::array<int, 2>{3, 21}));  // the second row
  EXPECT_FLOAT_EQ(table[1][0], 16.0f / 512);
  EXPECT_FLOAT_EQ(table[1][2], 32.0f / 512);
  EXPECT_FLOAT_EQ(table[32][1], 21.0f / 512);
  EXPECT_FLOAT_EQ(table[32][3], 41.0f / 512);
  for (const auto& g : table) {
    EXPECT_GE(g[0], 0.0f);
    EXPECT_LE(g[2], 1.0f);
    EXPECT_LE(g[3], 1.0f);
  }

  // A glyph wider than the atlas makes it grow instead of overflowing.
  auto wide = [](uint8_t ch) { return GlyphExtent{ch == 'W' ? 200 : 4, 8}; };
  EXPECT_EQ(ChooseAtlasSize(wide, 2, nullptr), 256u);
}

TEST(TextureFontAtlas, PaintedPixelsBecomeWhiteA4R4G4B4) {
  const std::pair<uint32_t, uint16_t> cases[] = {
      {0x000000, 0x0000}, {0x0F0F0F, 0x0000}, {0x101010, 0x1FFF}, {0x808080, 0x8FFF},
      {0xFFFFFF, 0xFFFF}, {0x00007F, 0x7FFF}, {0xFFFF00, 0x0000},  // only the low byte counts
  };
  for (auto [pixel, texel] : cases) EXPECT_EQ(AtlasTexel(pixel), texel) << std::hex << pixel;
}

// A real font's atlas, shared by the tests below.
const TextureFont& Arial() {
  static TextureFont* font = [] {
    auto* f = new TextureFont("Arial", 12, kFontBold);
    EXPECT_EQ(f->BuildAtlas(4096), kFontOk);
    return f;
  }();
  return *font;
}

TEST(TextureFontAtlas, RealFontPaintsEveryGlyphInsideItsRectangle) {
  const TextureFont& font = Arial();
  ASSERT_GE(font.TextureWidth(), 128u);
  EXPECT_EQ(font.TextureWidth(), font.TextureHeight());
  EXPECT_EQ(font.Scale(), 1.0f);
  ASSERT_EQ(font.AtlasTexels().size(), size_t{font.TextureWidth()} * font.TextureHeight());
  // Spacing is 0.3 of the cell height, rounded up.
  font::FontDesc desc{"Arial", font::HeightFromPoints(12), true, false};
  auto ref = font::Font::Create(desc);
  ASSERT_TRUE(ref);
  EXPECT_EQ(font.Spacing(), static_cast<uint32_t>(std::ceil(0.3 * ref->Height())));

  // Ink exists for 'A' inside its rectangle, and every inked texel lies in
  // some glyph's rectangle.
  const uint32_t W = font.TextureWidth(), H = font.TextureHeight();
  std::vector<bool> covered(size_t{W} * H, false);
  for (const auto& g : font.Glyphs()) {
    for (uint32_t y = static_cast<uint32_t>(g[1] * H); y < static_cast<uint32_t>(g[3] * H); ++y)
      for (uint32_t x = static_cast<uint32_t>(g[0] * W); x < static_cast<uint32_t>(g[2] * W); ++x)
        covered[size_t{y} * W + x] = true;
  }
  size_t outside = 0;
  for (size_t i = 0; i < covered.size(); ++i)
    if (font.AtlasTexels()[i] && !covered[i]) ++outside;
  EXPECT_EQ(outside, 0u) << "texels inked outside every glyph rectangle";
  const auto& a = font.Glyphs()['A' - kFirstGlyph];
  int ink = 0;
  for (uint32_t y = static_cast<uint32_t>(a[1] * H); y < static_cast<uint32_t>(a[3] * H); ++y)
    for (uint32_t x = static_cast<uint32_t>(a[0] * W); x < static_cast<uint32_t>(a[2] * W); ++x)
      ink += font.AtlasTexels()[size_t{y} * W + x] >> 12;
  EXPECT_GT(ink, 100);

  // A maximum below the natural size shrinks the font to fit it.
  TextureFont big("Arial", 40, 0);
  ASSERT_EQ(big.BuildAtlas(0), kFontOk);
  ASSERT_GT(big.TextureWidth(), 256u);
  TextureFont limited("Arial", 40, 0);
  ASSERT_EQ(limited.BuildAtlas(256), kFontOk);
  EXPECT_EQ(limited.TextureWidth(), 256u);
  EXPECT_LT(limited.Scale(), 1.0f);
}

TEST(TextureFontExtent, LinesMeasureTheWidestLineAndTheirHeights) {
  const TextureFont& font = Arial();
  font::FontDesc desc{"Arial", font::HeightFromPoints(12), true, false};
  auto ref = font::Font::Create(desc);
  ASSERT_TRUE(ref);
  const int line = ref->Height();
  EXPECT_FLOAT_EQ(font.LineHeight(), static_cast<float>(line));

  struct Case {
    const char* text;
    int32_t width, height;
  };
  const int ab = ref->TextExtent("ab").width, abcd = ref->TextExtent("abcd").width;
  const Case cases[] = {
      {"", 0, line},
      {"ab", ab, line},
      {"ab\nabcd", abcd, 2 * line},
      {"abcd\nab", abcd, 2 * line},
      {"a\tb", ab, line},  // control characters other than new line take no room
      {"\n", 0, 2 * line},
  };
  for (const Case& c : cases) {
    int32_t w = -1, h = -1;
    ASSERT_EQ(font.GetTextExtent(c.text, &w, &h), kFontOk);
    EXPECT_EQ(w, c.width) << c.text;
    EXPECT_EQ(h, c.height) << c.text;
  }
  // Cyrillic (code page 1251) measures like the platform font does.
  int32_t w = 0, h = 0;
  ASSERT_EQ(font.GetTextExtent("\xCF\xF0\xE8\xE2\xE5\xF2", &w, &h), kFontOk);
  EXPECT_EQ(w, ref->TextExtent("\xCF\xF0\xE8\xE2\xE5\xF2").width);

  int32_t out = 0;
  EXPECT_EQ(font.GetTextExtent(nullptr, &out, &out), kFontFail);
  EXPECT_EQ(font.GetTextExtent("x", nullptr, &out), kFontFail);
  EXPECT_EQ(font.GetTextExtent("x", &out, nullptr), kFontFail);
}

TEST(TextureFontDraw, QuadsFollowTheLayoutAndFlags) {
  const TextureFont& font = Arial();
  const float s = static_cast<float>(font.Spacing());
  const float W = static_cast<float>(font.TextureWidth()), H = static_cast<float>(font.TextureHeight());
  auto glyphW = [&](char c) {
    const auto& g = font.Glyphs()[static_cast<uint8_t>(c) - kFirstGlyph];
    return (g[2] - g[0]) * W;
  };
  std::vector<FontVertex> v;
  font.BuildQuads(10, 20, 0xFF336699, "Hi\n\x01" "A", 0, 800, 600, &v);
  ASSERT_EQ(v.size(), 18u);  // H, i, A; the control character draws nothing
  // First quad: left edge at x - spacing, half a pixel up and left.
  EXPECT_FLOAT_EQ(v[1].x, 10 - s - 0.5f);
  EXPECT_FLOAT_EQ(v[1].y, 20 - 0.5f);
  EXPECT_FLOAT_EQ(v[2].x - v[1].x, glyphW('H'));
  EXPECT_FLOAT_EQ(v[0].y - v[1].y, font.LineHeight());
  EXPECT_EQ(v[0].colour, 0xFF336699u);
  const auto& h = font.Glyphs()['H' - kFirstGlyph];
  EXPECT_FLOAT_EQ(v[1].u, h[0]);
  EXPECT_FLOAT_EQ(v[1].v, h[1]);
  EXPECT_FLOAT_EQ(v[2].u, h[2]);
  EXPECT_FLOAT_EQ(v[2].v, h[3]);
  EXPECT_FLOAT_EQ((v[2].v - v[1].v) * H, v[0].y - v[1].y);
  // Second glyph advances by the first glyph's width less twice the spacing.
  EXPECT_FLOAT_EQ(v[7].x, v[1].x + glyphW('H') - 2 * s);
  // The new line returns to the start and moves down one line.
  EXPECT_FLOAT_EQ(v[13].x, v[1].x);
  EXPECT_FLOAT_EQ(v[13].y, v[1].y + font.LineHeight());

  // Centring: the first line's width, and one line height.
  int32_t tw = 0, th = 0;
  font.GetTextExtent("Hi", &tw, &th);
  font.BuildQuads(0, 0, 0, "Hi", kTextCentreX | kTextCentreY, 800, 600, &v);
  ASSERT_EQ(v.size(), 12u);
  EXPECT_NEAR(v[1].x + 0.5f + s, (800 - tw) * 0.5f, 0.01f);
  EXPECT_NEAR(v[1].y + 0.5f, (600 - th) * 0.5f, 0.01f);

  font.BuildQuads(0, 0, 0, "", 0, 800, 600, &v);
  EXPECT_TRUE(v.empty());
  font.BuildQuads(0, 0, 0, nullptr, 0, 800, 600, &v);
  EXPECT_TRUE(v.empty());
}

TEST(TextureFontTables, SlotsKeepTheAliasingAndRejectOutOfRange) {
  struct Case {
    int index;
    bool bold;
    int slot;
  };
  const Case cases[] = {{0, false, 0},  {16, false, 16}, {17, false, -1}, {-1, false, -1}, {0, true, 16},
                        {1, true, 17},  {15, true, 31},  {16, true, -1},  {-1, true, -1},  {1000, true, -1}};
  for (const Case& c : cases) EXPECT_EQ(FontSlot(c.index, c.bold), c.slot) << c.index << " " << c.bold;
  EXPECT_STREQ(StandardFont(0).face, "Arial");
  EXPECT_EQ(StandardFont(0).height, 12u);
  EXPECT_EQ(StandardFont(0).flags, kFontBold);
  EXPECT_STREQ(StandardFont(5).face, "Viking Cyr");
  EXPECT_EQ(StandardFont(5).height, 5u);
  EXPECT_EQ(StandardFont(5).flags, 0u);
  EXPECT_EQ(StandardFont(17).height, 1u);
  EXPECT_EQ(StandardFont(17).flags, kFontBold);
  EXPECT_EQ(StandardFont(32).height, 16u);
}

TEST(TextureFontTables, DescriptionsAreBoundedAndChecked) {
  struct Case {
    const char* text;
    bool ok;
    const char* face;
    int32_t height;
    bool bold;
  };
  const Case cases[] = {
      {"Arial 12", true, "Arial", 12, false},
      {"  Tahoma   9 bold", true, "Tahoma", 9, true},
      {"Arial 12bold", true, "Arial", 12, true},
      // The face is every word before the size; "bold" before it is the weight.
      {"Arial bold 24", true, "Arial", 24, true},
      {"DejaVu Sans 24", true, "DejaVu Sans", 24, false},
      {"Liberation Sans 20", true, "Liberation Sans", 20, false},
      {"DejaVu  Sans Bold 16", true, "DejaVu Sans", 16, true},
      {"bold 24", false, "", 0, false},
      {"DejaVu Sans", false, "", 0, false},
      {"Arial", false, "", 0, false},
      {"Arial x", false, "", 0, false},
      {"Arial -3", false, "", 0, false},
      {"", false, "", 0, false},
  };
  for (const Case& c : cases) {
    FontDescription d;
    EXPECT_EQ(ParseFontDescription(c.text, &d), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(d.face, c.face);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.bold, c.bold);
  }
  FontDescription d;
  EXPECT_FALSE(ParseFontDescription(nullptr, &d));
  // A face name longer than the 80-byte buffer keeps 79 characters.
  const std::string longName(300, 'N');
  ASSERT_TRUE(ParseFontDescription((longName + " 10").c_str(), &d));
  EXPECT_EQ(d.face, std::string(79, 'N'));
  EXPECT_EQ(d.height, 10);
  TextureFont font(longName.c_str(), 10, 0);
  EXPECT_EQ(font.Face().size(), 79u);

  // The glyph table copy never passes the table's 3,584 bytes.
  std::vector<uint8_t> buffer(5000, 0xAB);
  EXPECT_EQ(CopyGlyphTable(Arial(), buffer.data(), 5000), kGlyphTableBytes);
  EXPECT_EQ(buffer[kGlyphTableBytes], 0xAB);
  EXPECT_EQ(std::memcmp(buffer.data(), Arial().Glyphs().data(), kGlyphTableBytes), 0);
  EXPECT_EQ(CopyGlyphTable(Arial(), buffer.data(), 16), 16u);
  EXPECT_EQ(CopyGlyphTable(Arial(), nullptr, 16), 0u);
}

}  // namespace
}  // namespace vodra
