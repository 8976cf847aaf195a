// The font layer: GDI-like text rasterising over FreeType and fontconfig.
//
// This header is the layer's whole contract; nothing outside src/platform/
// includes FreeType or fontconfig. A Font is found by face name through
// fontconfig, so names that are not installed ("Arial", "Viking Cyr") fall
// back to the installed face fontconfig prefers for them (Liberation Sans is
// the metric-compatible stand-in for Arial). Heights follow GDI: a negative
// height is the character (em) height in pixels, a positive one the cell
// height (ascent + descent). Bold and italic use the face's own styles where
// installed and are synthesised otherwise.
//
// Characters are single bytes in code page 1251; extents and drawing map
// them to Unicode through that code page.
//
// Lifetime: a Font owns its FreeType objects and may be destroyed at any
// time. Thread safety: a Font is used by one thread at a time; different
// Fonts may be used on different threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vodra::font {

// The vertical resolution GDI reports for the screen (LOGPIXELSY).
constexpr int kScreenDpi = 96;

// a x b / c rounded to the nearest integer (halves away from zero), as the
// Windows helper of that name; -1 when c is 0.
int MulDiv(int a, int b, int c);
// The GDI height of a font of `points` points at `dpi` dots per inch,
// scaled by `scale`: -MulDiv(points, (int)(dpi x scale), 72). 12 points at 96
// dpi give -16.
int HeightFromPoints(int points, int dpi = kScreenDpi, float scale = 1.0f);

// The Unicode code point of a code page 1251 byte (0 for the one unassigned
// byte, 0x98).
uint32_t Cp1251ToUnicode(uint8_t ch);

struct FontDesc {
  std::string face;    // family name, e.g. "Arial"
  int height = 0;      // GDI height (see above); 0 takes 16 pixels of em height
  bool bold = false;   // weight 700 (else 400)
  bool italic = false;
};

// A size in pixels.
struct Extent {
  int width = 0;
  int height = 0;
};

// 8-bit coverage, row by row: 0 is background, 255 full ink.
struct CoverageBitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;

  CoverageBitmap() = default;
  CoverageBitmap(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, 0) {}
  uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

class Font {
 public:
  // Null (with `error` set) when no face can be found or opened.
  static std::unique_ptr<Font> Create(const FontDesc& desc, std::string* error = nullptr);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // The installed family actually used, and its file.
  const std::string& FamilyName() const;
  const std::string& FilePath() const;

  // Cell metrics in pixels: Height() = Ascent() + Descent().
  int Ascent() const;
  int Descent() const;
  int Height() const;

  // A character's extent as the text-extent query gives it: its advance
  // width and the cell height.
  Extent CharExtent(uint8_t ch) const;
  // The extent of one line of text (sum of advances, cell height).
  Extent TextExtent(std::string_view text) const;

  // Draws `ch` opaquely with its cell's top-left corner at (x, y): the cell
  // (advance x height) is cleared to 0, then the glyph's anti-aliased
  // coverage is written: ink left or right of the cell (overhangs) is drawn,
  // ink above or below the cell's rows is clipped, as on Windows. Everything
  // is clipped to the bitmap.
  void DrawChar(uint8_t ch, int x, int y, CoverageBitmap* target) const;

 private:
  struct Impl;
  explicit Font(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Makes the font files of a directory (a game's own fonts) findable by name.
// False when the directory cannot be added.
bool AddFontDirectory(const std::string& directory);

}  // namespace vodra::font
