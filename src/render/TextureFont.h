// Text on screen from a glyph atlas.
//
// A TextureFont rasterises the characters 32..255 (code page 1251) of a font
// into one texture, white glyphs whose alpha is their coverage, and keeps per
// character its rectangle in texture coordinates (the glyph table). Texts are
// drawn as one textured screen-space quad per character.
//
// The atlas is painted on the CPU (BuildAtlas); InitDeviceObjects uploads it
// as an A4R4G4B4 texture and records the drawing state. Glyph rectangles
// include `Spacing()` blank pixels on either side of each glyph, so that
// overhangs (italics, anti-aliasing fringes) are kept; layout subtracts them
// again.
//
// Also here: the renderer's font tables (which entry holds which font) and
// the parsing of font descriptions, shared by the renderer and its tests.
//
// Lifetime: owned by the renderer. Device objects are released with
// InvalidateDeviceObjects/DeleteDeviceObjects on device loss and shutdown,
// and rebuilt with InitDeviceObjects. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vodra::d3d {
class Device;
class StateBlock;
class Texture;
class VertexBuffer;
}  // namespace vodra::d3d

namespace vodra {

// Result codes of the font operations (the Direct3D values).
constexpr uint32_t kFontOk = 0;
constexpr uint32_t kFontFail = 0x80004005;      // E_FAIL
constexpr uint32_t kFontMoreData = 0x88760867;  // the alphabet does not fit the atlas

// Creation flags.
constexpr uint32_t kFontBold = 0x1;
constexpr uint32_t kFontItalic = 0x2;

// DrawText flags.
constexpr uint32_t kTextCentreX = 0x1;   // centre the first line in the viewport
constexpr uint32_t kTextCentreY = 0x2;   // centre one line height in the viewport
constexpr uint32_t kTextTwoSided = 0x4;  // accepted; quads are never culled
constexpr uint32_t kTextFiltered = 0x8;  // linear filtering instead of point sampling

// One screen-space vertex of a text quad (28 bytes: position in pixels, z,
// rhw, ARGB colour, texture coordinates).
struct FontVertex {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(FontVertex) == 28, "text vertices are 28 bytes");

// The glyph table: characters 32..255, four floats each (u0, v0, u1, v1).
constexpr int kFirstGlyph = 32;
constexpr int kGlyphCount = 224;
using GlyphTable = std::array<std::array<float, 4>, kGlyphCount>;
constexpr uint32_t kGlyphTableBytes = kGlyphCount * 4 * sizeof(float);  // 3,584

// The blank pixels an atlas keeps either side of each glyph of a font whose
// character cell is `cellHeight` pixels high (the cell of 'x'): 0.3 of it,
// rounded up. Also how a glyph table's user recovers them from a glyph's
// height in texels.
uint32_t GlyphSpacing(int cellHeight);

// The texel of the atlas texture for a painted pixel (0x00RRGGBB, white text
// on black): the top four bits of the low byte become the alpha of a white
// A4R4G4B4 texel; no alpha gives 0.
uint16_t AtlasTexel(uint32_t paintedPixel);

// Lays the characters 32..255 out in rows on a width x height atlas:
// `extent(ch)` gives a character's (width, height); each glyph keeps
// `spacing` blank pixels either side and rows are one pixel apart. Fills
// `table` and `origins` (the top-left pixel where each character is drawn)
// when given. kFontMoreData when the alphabet does not fit.
struct GlyphExtent {
  int width = 0;
  int height = 0;
};
template <typename ExtentFn>
uint32_t LayoutAlphabet(ExtentFn extent, uint32_t spacing, uint32_t width, uint32_t height, GlyphTable* table,
                        std::vector<std::array<int, 2>>* origins);

// The atlas size for an alphabet: 128 x 128, both sides doubled while the
// alphabet does not fit. `tried` (when given) receives every size tried.
// 0 when no size up to 32768 fits.
template <typename ExtentFn>
uint32_t ChooseAtlasSize(ExtentFn extent, uint32_t spacing, std::vector<uint32_t>* tried = nullptr);

class TextureFont {
 public:
  // `face` keeps at most 79 characters; `height` is in points; `flags`
  // kFontBold | kFontItalic.
  TextureFont(const char* face, uint32_t height, uint32_t flags);
  ~TextureFont();
  TextureFont(const TextureFont&) = delete;
  TextureFont& operator=(const TextureFont&) = delete;

  // Paints the atlas in memory for a device whose textures may be
  // `maxTextureWidth` wide: measures at 128 x 128, doubling both sides while
  // the alphabet does not fit; when that passes the maximum the font is made
  // again at a smaller scale. kFontFail when no face can be made.
  uint32_t BuildAtlas(uint32_t maxTextureWidth);

  // Builds the atlas for `device` (its maximum texture width), creates the
  // A4R4G4B4 texture (managed pool), the vertex buffer and the two state
  // blocks (the caller's state, saved around each draw, and the drawing
  // state). kFontFail without a device or when a step fails.
  uint32_t InitDeviceObjects(d3d::Device* device);
  // Release the state blocks, the vertex buffer and then the texture (device
  // loss and shutdown); DeleteDeviceObjects also forgets the device.
  void InvalidateDeviceObjects();
  void DeleteDeviceObjects();

  // Draws `text` at pixel (x, y) in `colour` (ARGB) with kText* `flags`,
  // then restores the device state it changed. kFontFail without device
  // objects or a text.
  uint32_t DrawText(float x, float y, uint32_t colour, const char* text, uint32_t flags);

  // The atlas texture (null without device objects); the renderer's texture
  // table shares it.
  const std::shared_ptr<d3d::Texture>& Texture() const { return texture_; }

  // Width of the widest line and height of all lines (character 10 starts a
  // new line) in pixels. kFontFail for a null text or output.
  uint32_t GetTextExtent(const char* text, int32_t* width, int32_t* height) const;

  // The quads DrawText draws for `text` at (x, y) in `colour` with `flags`,
  // for a viewport of viewportWidth x viewportHeight: six vertices (two
  // triangles) per character 32 and above.
  void BuildQuads(float x, float y, uint32_t colour, const char* text, uint32_t flags, float viewportWidth,
                  float viewportHeight, std::vector<FontVertex>* out) const;

  const std::string& Face() const { return face_; }
  uint32_t Height() const { return height_; }
  uint32_t Flags() const { return flags_; }
  uint32_t TextureWidth() const { return textureWidth_; }
  uint32_t TextureHeight() const { return textureHeight_; }
  float Scale() const { return scale_; }
  uint32_t Spacing() const { return spacing_; }
  const GlyphTable& Glyphs() const { return glyphs_; }
  // The atlas texels (A4R4G4B4, row by row), empty before BuildAtlas.
  const std::vector<uint16_t>& AtlasTexels() const { return atlas_; }
  // Height of one line in pixels (the space glyph's height).
  float LineHeight() const;

 private:
  std::string face_;
  uint32_t height_ = 0;
  uint32_t flags_ = 0;
  uint32_t textureWidth_ = 0;
  uint32_t textureHeight_ = 0;
  float scale_ = 1.0f;
  GlyphTable glyphs_{};
  uint32_t spacing_ = 0;
  std::vector<uint16_t> atlas_;

  d3d::Device* device_ = nullptr;
  std::shared_ptr<d3d::Texture> texture_;
  std::shared_ptr<d3d::VertexBuffer> vertices_;
  std::unique_ptr<d3d::StateBlock> savedState_;
  std::unique_ptr<d3d::StateBlock> drawState_;
  std::vector<FontVertex> scratch_;
};

// Copies the glyph table into a caller's buffer: at most `bytes` bytes and
// never more than the table holds. Returns the bytes copied.
uint32_t CopyGlyphTable(const TextureFont& font, void* buffer, uint32_t bytes);

// ---------------------------------------------------------------------------
// The renderer's font tables and font descriptions.

// The renderer keeps its fonts in one array of kFontSlots entries: normal
// font k (0..16) at slot k and bold font k at slot 16 + k, so that bold 0 is
// normal 16 (the two tables are contiguous). Slot 0 is "Arial" 12 bold;
// slots 1..16 "Viking Cyr" 1..16; slots 17..32 "Viking Cyr" 1..16 bold.
constexpr int kNormalFonts = 17;
constexpr int kBoldFonts = 16;
constexpr int kFontSlots = 33;

// The slot of table entry `index`; -1 outside normal 0..16 and bold 0..15
// (such a font draws and measures nothing).
int FontSlot(int index, bool bold);

// What the font of a slot is made from (slot 0..32).
struct StandardFontChoice {
  const char* face;
  uint32_t height;
  uint32_t flags;
};
StandardFontChoice StandardFont(int slot);

// A font description "<face> <height>" as scripts give it: the face is every
// word before the first word that starts with a digit ("DejaVu Sans 24"; at
// most 79 characters kept), the height that word's integer; "bold" anywhere
// in the description makes it bold ("Arial bold 24", "Arial 24 bold"), and a
// word "bold" before the size is not part of the face. False when the face or
// a positive height is missing.
struct FontDescription {
  std::string face;
  int32_t height = 0;
  bool bold = false;
};
bool ParseFontDescription(const char* description, FontDescription* out);

// ---------------------------------------------------------------------------

template <typename ExtentFn>
uint32_t LayoutAlphabet(ExtentFn extent, uint32_t spacing, uint32_t width, uint32_t height, GlyphTable* table,
                        std::vector<std::array<int, 2>>* origins) {
  if (origins) origins->assign(kGlyphCount, {0, 0});
  const int64_t s = spacing, W = width, H = height;
  int64_t x = s, y = 0;
  for (int ch = kFirstGlyph; ch < kFirstGlyph + kGlyphCount; ++ch) {
    const GlyphExtent e = extent(static_cast<uint8_t>(ch));
    if (x + e.width + s > W) {
      y += e.height + 1;
      x = s;
    }
    // A glyph wider than the atlas needs a larger one too.
    if (y + e.height > H || x + e.width + s > W) return kFontMoreData;
    if (table) {
      (*table)[ch - kFirstGlyph] = {static_cast<float>(x - s) / W, static_cast<float>(y) / H,
                                    static_cast<float>(x + e.width + s) / W, static_cast<float>(y + e.height) / H};
    }
    if (origins) (*origins)[ch - kFirstGlyph] = {static_cast<int>(x), static_cast<int>(y)};
    x += e.width + 2 * s;
  }
  return kFontOk;
}

template <typename ExtentFn>
uint32_t ChooseAtlasSize(ExtentFn extent, uint32_t spacing, std::vector<uint32_t>* tried) {
  for (uint32_t size = 128; size <= 32768; size *= 2) {
    if (tried) tried->push_back(size);
    if (LayoutAlphabet(extent, spacing, size, size, nullptr, nullptr) == kFontOk) return size;
  }
  return 0;
}

}  // namespace vodra
