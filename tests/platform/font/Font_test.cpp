#include "platform/font/Font.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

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


// A TrueType font whose only character map is a Windows symbol map, as
// symbol fonts ship: U+F041 (the byte 'A') is a solid square of 500 x 700
// units (left edge at 50, on the baseline) with an advance of 600 units, on
// an em of 1000; every other character is the empty .notdef.
std::vector<uint8_t> SymbolFont(const std::string& family) {
  using Bytes = std::vector<uint8_t>;
  auto u16 = [](Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  };
  auto u32 = [&](Bytes& b, uint32_t v) {
    u16(b, v >> 16);
    u16(b, v & 0xFFFF);
  };
  std::map<std::string, Bytes> tables;
  Bytes& head = tables["head"];
  u32(head, 0x00010000);
  u32(head, 0x00010000);
  u32(head, 0);  // checksum adjustment
  u32(head, 0x5F0F3CF5);
  u16(head, 0x000B);  // baseline at 0, integer scaling
  u16(head, 1000);
  for (int i = 0; i < 4; ++i) u32(head, 0);  // created, modified
  for (uint32_t v : {50u, 0u, 550u, 700u}) u16(head, v);
  u16(head, 0);  // mac style
  u16(head, 8);  // smallest readable size
  u16(head, 2);
  u16(head, 0);  // short loca offsets
  u16(head, 0);
  Bytes& hhea = tables["hhea"];
  u32(hhea, 0x00010000);
  for (uint32_t v : {800u, 0x10000u - 200u, 0u, 600u, 0u, 50u, 550u, 1u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 2u}) u16(hhea, v);
  Bytes& maxp = tables["maxp"];
  u32(maxp, 0x00010000);
  for (uint32_t v : {2u, 4u, 1u, 0u, 0u, 2u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u}) u16(maxp, v);
  Bytes& hmtx = tables["hmtx"];
  for (uint32_t v : {500u, 0u, 600u, 50u}) u16(hmtx, v);
  Bytes& glyf = tables["glyf"];
  for (uint32_t v : {1u, 50u, 0u, 550u, 700u, 3u, 0u}) u16(glyf, v);  // one contour of 4 points, no instructions
  for (int i = 0; i < 4; ++i) glyf.push_back(0x01);                    // on-curve, coordinates as 16-bit deltas
  for (uint32_t v : {50u, 0u, 500u, 0u}) u16(glyf, v);
  for (uint32_t v : {0u, 700u, 0u, 0x10000u - 700u}) u16(glyf, v);
  glyf.resize(36, 0);
  Bytes& loca = tables["loca"];
  for (uint32_t v : {0u, 0u, 18u}) u16(loca, v);
  Bytes& cmap = tables["cmap"];
  for (uint32_t v : {0u, 1u, 3u, 0u}) u16(cmap, v);  // one map: Windows, symbol
  u32(cmap, 12);
  for (uint32_t v : {4u, 32u, 0u, 4u, 4u, 1u, 0u}) u16(cmap, v);                  // format 4, two segments
  for (uint32_t v : {0xF041u, 0xFFFFu, 0u, 0xF041u, 0xFFFFu}) u16(cmap, v);      // ends, pad, starts
  for (uint32_t v : {(0x10000u + 1u - 0xF041u) & 0xFFFF, 1u, 0u, 0u}) u16(cmap, v);  // deltas, range offsets
  Bytes& name = tables["name"];
  Bytes family16, style16;
  for (char c : family) u16(family16, static_cast<uint8_t>(c));
  for (char c : std::string("Regular")) u16(style16, static_cast<uint8_t>(c));
  for (uint32_t v : {0u, 2u, 6u + 2u * 12u}) u16(name, v);
  for (uint32_t v : {3u, 1u, 0x409u, 1u}) u16(name, v);
  u16(name, static_cast<uint32_t>(family16.size()));
  u16(name, 0);
  for (uint32_t v : {3u, 1u, 0x409u, 2u}) u16(name, v);
  u16(name, static_cast<uint32_t>(style16.size()));
  u16(name, static_cast<uint32_t>(family16.size()));
  name.insert(name.end(), family16.begin(), family16.end());
  name.insert(name.end(), style16.begin(), style16.end());
  Bytes& os2 = tables["OS/2"];
  for (uint32_t v : {1u, 550u, 400u, 5u, 0u}) u16(os2, v);
  for (int i = 0; i < 11; ++i) u16(os2, 0);  // sub/superscripts, strikeout, family class
  os2.resize(os2.size() + 10 + 16, 0);        // PANOSE, Unicode ranges
  for (char c : std::string("VODR")) os2.push_back(static_cast<uint8_t>(c));
  for (uint32_t v : {0x40u, 0xF041u, 0xF041u, 800u, 0x10000u - 200u, 0u, 800u, 200u}) u16(os2, v);
  u32(os2, 0x80000000u);  // code page: symbol
  u32(os2, 0);
  Bytes& post = tables["post"];
  u32(post, 0x00030000);
  for (int i = 0; i < 7; ++i) u32(post, 0);

  Bytes font;
  u32(font, 0x00010000);
  for (uint32_t v : {static_cast<uint32_t>(tables.size()), 128u, 3u, 16u * 10u - 128u}) u16(font, v);
  uint32_t offset = 12 + 16 * static_cast<uint32_t>(tables.size());
  Bytes body;
  for (auto& [tag, data] : tables) {  // std::map keeps the tags sorted
    while (data.size() % 4) data.push_back(0);
    uint32_t sum = 0;
    for (size_t i = 0; i < data.size(); i += 4)
      sum += (uint32_t{data[i]} << 24) | (uint32_t{data[i + 1]} << 16) | (uint32_t{data[i + 2]} << 8) | data[i + 3];
    for (char c : tag) font.push_back(static_cast<uint8_t>(c));
    u32(font, sum);
    u32(font, offset + static_cast<uint32_t>(body.size()));
    u32(font, static_cast<uint32_t>(data.size()));
    body.insert(body.end(), data.begin(), data.end());
  }
  font.insert(font.end(), body.begin(), body.end());
  return font;
}

// A font with only a symbol map draws its glyphs for the bytes: a byte c is
// the character U+F000 + c.
TEST(FontDrawing, SymbolMapFontsDrawTheirGlyphsForBytes) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "vodra_symbol_font";
  std::filesystem::create_directories(dir);
  {
    const std::vector<uint8_t> bytes = SymbolFont("Vodra Symbol Test");
    std::ofstream(dir / "vodrasymbol.ttf", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ASSERT_TRUE(AddFontDirectory(dir.string()));
  auto font = Make("Vodra Symbol Test", -100);
  ASSERT_TRUE(font);
  ASSERT_EQ(font->FamilyName(), "Vodra Symbol Test");
  EXPECT_EQ(font->Ascent(), 80);
  EXPECT_EQ(font->Descent(), 20);
  EXPECT_EQ(font->CharExtent('A').width, 60);
  CoverageBitmap b(80, 100);
  font->DrawChar('A', 0, 0, &b);
  // The square covers x 5..55, y 10..80 (the cell's top is 80 above the baseline).
  EXPECT_EQ(b.At(30, 45), 255);
  EXPECT_EQ(b.At(6, 11), 255);
  EXPECT_EQ(b.At(54, 79), 255);
  EXPECT_EQ(b.At(3, 45), 0);
  EXPECT_EQ(b.At(57, 45), 0);
  EXPECT_EQ(b.At(30, 8), 0);
  EXPECT_EQ(b.At(30, 82), 0);
  // A byte the font has no glyph for draws nothing.
  CoverageBitmap empty(80, 100);
  font->DrawChar('B', 0, 0, &empty);
  EXPECT_EQ(Ink(empty, 0, 0, 80, 100), 0);
}

}  // namespace
}  // namespace vodra::font
