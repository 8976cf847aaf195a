#include "platform/font/Font.h"

#include <gtest/gtest.h>

namespace vodra::font {
namespace {

TEST(FontHeight, PointsBecomeGdiHeights) {
  struct Case {
    int points, dpi;
    float scale;
    int height;
  };
  const Case cases[] = {{12, 96, 1.0f, -16}, {1, 96, 1.0f, -1}, {16, 96, 1.0f, -21}, {10, 96, 1.0f, -13},
                        {12, 96, 0.5f, -8},  {12, 72, 1.0f, -12}};
  for (const Case& c : cases) EXPECT_EQ(HeightFromPoints(c.points, c.dpi, c.scale), c.height) << c.points;
  EXPECT_EQ(MulDiv(5, 3, 2), 8);  // 7.5 rounds away from zero
  EXPECT_EQ(MulDiv(-5, 3, 2), -8);
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

TEST(FontCodePage, Cp1251BytesMapToUnicode) {
  const std::pair<uint8_t, uint32_t> cases[] = {
      {'A', 'A'}, {0xC0, 0x0410}, {0xFF, 0x044F}, {0xA8, 0x0401}, {0xB8, 0x0451}, {0x88, 0x20AC}, {0x98, 0}};
  for (auto [byte, code] : cases) EXPECT_EQ(Cp1251ToUnicode(byte), code) << int(byte);
}

std::unique_ptr<Font> Make(const char* face, int height, bool bold = false, bool italic = false) {
  std::string error;
  auto font = Font::Create({face, height, bold, italic}, &error);
  EXPECT_TRUE(font) << face << ": " << error;
  return font;
}

TEST(FontFaces, MissingFacesFallBackToInstalledOnes) {
  auto arial = Make("Arial", -16);
  auto viking = Make("Viking Cyr", -16);
  ASSERT_TRUE(arial && viking);
  // The set-up installs the metric-compatible family for Arial.
  EXPECT_EQ(arial->FamilyName(), "Liberation Sans");
  EXPECT_FALSE(viking->FamilyName().empty());
  EXPECT_EQ(arial->Height(), arial->Ascent() + arial->Descent());
  EXPECT_GE(arial->Height(), 16);
  EXPECT_LE(arial->Height(), 20);
  // A positive height is the whole cell.
  auto cell = Make("Arial", 30);
  ASSERT_TRUE(cell);
  EXPECT_NEAR(cell->Height(), 30, 1);
}

TEST(FontExtents, CharactersAndLinesMeasureTheirAdvances) {
  auto font = Make("Arial", -16);
  auto bold = Make("Arial", -16, true);
  ASSERT_TRUE(font && bold);
  EXPECT_GT(font->CharExtent('W').width, font->CharExtent('i').width);
  EXPECT_GT(font->CharExtent(' ').width, 0);
  EXPECT_EQ(font->CharExtent('x').height, font->Height());
  const std::string text = "Hello, \xCC\xE8\xF0";  // Latin and Cyrillic
  int sum = 0;
  for (char c : text) sum += font->CharExtent(static_cast<uint8_t>(c)).width;
  EXPECT_EQ(font->TextExtent(text).width, sum);
  EXPECT_EQ(font->TextExtent("").width, 0);
  EXPECT_EQ(font->TextExtent("").height, font->Height());
  EXPECT_GT(bold->TextExtent(text).width, font->TextExtent(text).width);
}

int Ink(const CoverageBitmap& b, int x0, int y0, int x1, int y1) {
  int sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) sum += b.At(x, y);
  return sum;
}

TEST(FontDrawing, GlyphsLandInTheirCellWithAntialiasedCoverage) {
  auto font = Make("Arial", -16);
  ASSERT_TRUE(font);
  const int cellW = font->CharExtent('A').width, cellH = font->Height();
  CoverageBitmap b(64, 40);
  font->DrawChar('A', 10, 5, &b);
  EXPECT_GT(Ink(b, 10, 5, 10 + cellW, 5 + cellH), 255 * 10);
  EXPECT_EQ(Ink(b, 0, 0, 64, 5), 0);                // nothing above the cell
  EXPECT_EQ(Ink(b, 0, 5 + cellH, 64, 40), 0);       // nothing below it
  EXPECT_EQ(Ink(b, 10 + cellW + 2, 0, 64, 40), 0);  // nor right of it
  bool partial = false, full = false;
  for (uint8_t p : b.pixels) {
    partial |= p > 0 && p < 255;
    full |= p == 255;
  }
  EXPECT_TRUE(partial);
  EXPECT_TRUE(full);

  // Cyrillic capital A (0xC0 in code page 1251) has the same shape as Latin A.
  CoverageBitmap cyrillic(64, 40);
  font->DrawChar(0xC0, 10, 5, &cyrillic);
  EXPECT_EQ(cyrillic.pixels, b.pixels);

  // Drawing is opaque: a space clears the cell it covers.
  font->DrawChar(' ', 10, 5, &b);
  EXPECT_EQ(Ink(b, 10, 5, 10 + font->CharExtent(' ').width, 5 + cellH), 0);

  // Glyphs at or past the edges are clipped, never written outside.
  CoverageBitmap small(4, 4);
  font->DrawChar('W', -3, -5, &small);
  font->DrawChar('W', 2, 2, &small);
}

TEST(FontDrawing, ItalicSlantsTheGlyph) {
  auto upright = Make("Arial", -32);
  auto italic = Make("Arial", -32, false, true);
  ASSERT_TRUE(upright && italic);
  // The ink's centre column of 'l' moves right from the bottom to the top.
  auto centre = [](const CoverageBitmap& b, int y0, int y1) {
    double sum = 0, weighted = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < b.width; ++x) {
        sum += b.At(x, y);
        weighted += b.At(x, y) * x;
      }
    return sum > 0 ? weighted / sum : -1.0;
  };
  for (auto* f : {upright.get(), italic.get()}) {
    CoverageBitmap b(64, f->Height());
    f->DrawChar('l', 16, 0, &b);
    const int a = f->Ascent();
    const double top = centre(b, a / 4, a / 2), bottom = centre(b, a / 2, a);
    if (f == upright.get()) EXPECT_NEAR(top, bottom, 0.5);
    else EXPECT_GT(top, bottom + 1.0);
  }
}

}  // namespace
}  // namespace vodra::font
