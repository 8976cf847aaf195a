// Font layer over FreeType (rasterising) and fontconfig (finding faces).
#include "platform/font/Font.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

namespace vodra::font {

namespace {

// One entry for each byte from 0x80 upward, read by Cp1251ToUnicode at ch - 0x80.
const uint16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  //
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  //
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  //
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  //
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  //
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  //
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  //
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  //
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  //
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  //
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  //
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  //
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  //
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// fontconfig's set-up is process-wide; it is done once, under a lock.
std::mutex& FcLock() {
  // A function-local static, so the mutex exists before its first use from any thread.
  static std::mutex m;
  return m;
}

bool FcReady() {
  // FcInit runs once, at the first call, and its result is cached for the process; callers hold
  // FcLock when they reach it.
  static const bool ready = FcInit() == FcTrue;
  return ready;
}

// The face fontconfig chose, with the style it actually has, so that Create can tell which styles
// must be synthesised.
struct Match {
  std::string file;
  int index = 0;
  std::string family;
  bool bold = false;
  bool italic = false;
};

// Asks fontconfig for the best scalable face near the requested family, weight and slant. The
// configured and default substitutions fill in the pattern before matching, so an uninstalled
// family still yields some installed face.
bool FindFace(const FontDesc& desc, Match* out) {
  std::lock_guard<std::mutex> lock(FcLock());
  if (!FcReady()) return false;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(desc.face.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, desc.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, desc.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  // The query pattern is no longer needed once matched. Strings read from `match` point into it,
  // so they are copied before `match` is destroyed.
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* file = nullptr;
  FcChar8* family = nullptr;
  int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
  // Without a file path the match is unusable, and Create reports no font.
  const bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
  if (ok) {
    out->file = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(match, FC_INDEX, 0, &out->index) != FcResultMatch) out->index = 0;
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family)
      out->family = reinterpret_cast<const char*>(family);
    FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(match, FC_SLANT, 0, &slant);
    // Demibold or heavier counts as bold. Any slant other than roman, oblique included, counts as
    // italic.
    out->bold = weight >= FC_WEIGHT_DEMIBOLD;
    out->italic = slant != FC_SLANT_ROMAN;
  }
  FcPatternDestroy(match);
  return ok;
}

}  // namespace

int MulDiv(int a, int b, int c) {
  // Rounding adds half the divisor to the magnitude, then restores the sign. MulDiv(7, 1, 2) gives
  // 8 / 2 = 4, and MulDiv(-7, 1, 2) gives -4. The 64-bit product cannot overflow for int inputs.
  if (c == 0) return -1;
  const int64_t p = static_cast<int64_t>(a) * b;
  const int64_t half = std::abs(static_cast<int64_t>(c)) / 2;
  const bool negative = (p < 0) != (c < 0);
  const int64_t q = (std::abs(p) + half) / std::abs(static_cast<int64_t>(c));
  return static_cast<int>(negative ? -q : q);
}

int HeightFromPoints(int points, int dpi, float scale) {
  // The dpi is scaled and truncated to int before the division. At 96 dpi and scale 1.25 that is
  // 120, so 10 points give -(1200 + 36) / 72, which is -17.
  return -MulDiv(points, static_cast<int>(dpi * scale), 72);
}

// ASCII bytes pass through unchanged; higher bytes go through the table.
uint32_t Cp1251ToUnicode(uint8_t ch) { return ch < 0x80 ? ch : kCp1251High[ch - 0x80]; }

// Owns a FreeType library and face for each Font. The face's glyph slot is reused by every
// LoadGlyph call, which is why a Font serves one thread at a time.
struct Font::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::string family;
  std::string file;
  bool emboldenSynth = false;
  bool obliqueSynth = false;
  bool symbol = false;  // only a symbol character map: bytes are not code-page text
  int ascent = 0;
  int descent = 0;
  // Advance widths in whole pixels for every byte, measured once in Create so that extent queries
  // need no glyph loads.
  int advance[256] = {};

  ~Impl() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }

  // Loads the glyph of `ch` (hinted, styles synthesised) into the slot.
  bool LoadGlyph(uint8_t ch) const {
    FT_UInt index = 0;
    if (symbol) {
      // Symbol fonts put their glyphs at U+F000 + byte (a few at the byte itself).
      index = FT_Get_Char_Index(face, 0xF000u + ch);
      if (index == 0) index = FT_Get_Char_Index(face, ch);
    } else {
      index = FT_Get_Char_Index(face, Cp1251ToUnicode(ch));
    }
    // A missing character gives index 0, so the face's default glyph is loaded. Embedded bitmaps
    // are skipped so that the outline is loaded for the embolden and oblique steps.
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0) return false;
    if (emboldenSynth) FT_GlyphSlot_Embolden(face->glyph);
    if (obliqueSynth) FT_GlyphSlot_Oblique(face->glyph);
    return true;
  }
};

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Font::~Font() = default;

std::unique_ptr<Font> Font::Create(const FontDesc& desc, std::string* error) {
  auto fail = [error](const std::string& message) {
    if (error) *error = message;
    return std::unique_ptr<Font>();
  };
  Match match;
  // FindFace fails only when fontconfig cannot start, finds nothing, or the match has no file.
  if (!FindFace(desc, &match)) return fail("no installed font for \"" + desc.face + "\"");
  auto impl = std::make_unique<Impl>();
  if (FT_Init_FreeType(&impl->library) != 0) return fail("FreeType cannot start");
  if (FT_New_Face(impl->library, match.file.c_str(), match.index, &impl->face) != 0)
    return fail("cannot open font file " + match.file);
  FT_Face face = impl->face;
  if (!FT_IS_SCALABLE(face)) return fail("font is not scalable: " + match.file);
  // A Unicode charmap is preferred. The symbol flag is set only when the face lacks one and its
  // symbol charmap can be selected.
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0)
    impl->symbol = FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL) == 0;
  impl->family = match.family.empty() ? (face->family_name ? face->family_name : "") : match.family;
  impl->file = match.file;
  // Bold and italic are synthesised only when requested and the matched face lacks them.
  impl->emboldenSynth = desc.bold && !match.bold;
  impl->obliqueSynth = desc.italic && !match.italic;

  // GDI's cell: ascent and descent from the OS/2 Windows metrics (the font's
  // own ascender and descender when it has none).
  double up = face->ascender, down = -face->descender;
  // The OS/2 Windows ascent and descent replace the face's own metrics only when their sum is
  // non-zero.
  if (const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      os2 && os2->usWinAscent + os2->usWinDescent > 0) {
    up = os2->usWinAscent;
    down = os2->usWinDescent;
  }
  // If a face reports no units per em, 2048 is assumed. If it still has no vertical extent, a cell
  // of 0.9 em up and 0.25 em down is used.
  const double units = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  if (up + down <= 0) {
    up = units * 0.9;
    down = units * 0.25;
  }
  double emPixels = 16.0;
  // A negative height is the em size. A positive one is the cell height, scaled to em. With 2048
  // units and a cell of 1854 + 434 units, height 20 gives 20 x 2048 / 2288, about 17.9 pixels;
  // height 0 keeps 16.
  if (desc.height < 0) emPixels = -static_cast<double>(desc.height);
  else if (desc.height > 0) emPixels = desc.height * units / (up + down);
  FT_Size_RequestRec request = {};
  request.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
  // The request is in 26.6 fixed point: 17.9 pixels becomes 1146. The floor of 64 keeps the em at
  // least one pixel.
  request.height = static_cast<FT_Long>(std::lround(emPixels * 64.0));
  if (request.height < 64) request.height = 64;
  if (FT_Request_Size(face, &request) != 0) return fail("cannot size font " + match.file);
  // Both are rounded up so that hinted glyphs stay inside the cell; like the
  // Windows rasteriser, drawing clips ink to the cell's rows.
  impl->ascent = static_cast<int>(std::ceil(up * emPixels / units - 0.01));
  // The 0.01 keeps a value that lands a hair above a whole pixel, such as 15.000001, from rounding
  // up to 16. With up 1854, 2048 units and a 16-pixel em, the ascent is ceil(14.47), which is 15.
  impl->descent = static_cast<int>(std::ceil(down * emPixels / units - 0.01));

  // Advances round 26.6 to whole pixels: 600/64 pixels become (600 + 32) >> 6 = 9. A byte whose
  // glyph fails to load gets width 0.
  for (int ch = 0; ch < 256; ++ch)
    impl->advance[ch] = impl->LoadGlyph(static_cast<uint8_t>(ch))
                            ? static_cast<int>((face->glyph->advance.x + 32) >> 6)
                            : 0;
  return std::unique_ptr<Font>(new Font(std::move(impl)));
}

const std::string& Font::FamilyName() const { return impl_->family; }
const std::string& Font::FilePath() const { return impl_->file; }
int Font::Ascent() const { return impl_->ascent; }
int Font::Descent() const { return impl_->descent; }
int Font::Height() const { return impl_->ascent + impl_->descent; }

Extent Font::CharExtent(uint8_t ch) const { return {impl_->advance[ch], Height()}; }

// No kerning is applied. Empty text gives width 0 but still the full cell height.
Extent Font::TextExtent(std::string_view text) const {
  Extent e{0, Height()};
  for (char c : text) e.width += impl_->advance[static_cast<uint8_t>(c)];
  return e;
}

void Font::DrawChar(uint8_t ch, int x, int y, CoverageBitmap* target) const {
  // Returns at once for a null or empty bitmap.
  if (!target || target->width <= 0 || target->height <= 0) return;
  // Opaque: the cell is cleared first.
  const int cellRight = std::min(target->width, x + impl_->advance[ch]);
  const int cellBottom = std::min(target->height, y + Height());
  for (int py = std::max(0, y); py < cellBottom; ++py)
    for (int px = std::max(0, x); px < cellRight; ++px) target->pixels[static_cast<size_t>(py) * target->width + px] = 0;

  if (!impl_->LoadGlyph(ch)) return;
  FT_GlyphSlot slot = impl_->face->glyph;
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
  const FT_Bitmap& bm = slot->bitmap;
  // Only 8-bit gray renders are copied; any other mode leaves the cell cleared and blank.
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || !bm.buffer) return;
  const int left = x + slot->bitmap_left;
  // The baseline lies at y + ascent, and bitmap_top is the glyph's height above it.
  const int top = y + impl_->ascent - slot->bitmap_top;
  for (unsigned row = 0; row < bm.rows; ++row) {
    const int py = top + static_cast<int>(row);
    // Rows outside the cell are dropped, but columns are clipped only to the bitmap, so overhangs
    // reach neighbouring cells.
    if (py < std::max(0, y) || py >= cellBottom) continue;
    // With a negative pitch FreeType stores rows bottom-up, so the top row `row` is read rows - 1
    // - row rows into the buffer.
    const uint8_t* src = bm.pitch >= 0 ? bm.buffer + static_cast<size_t>(row) * bm.pitch
                                       : bm.buffer + static_cast<size_t>(bm.rows - 1 - row) * -bm.pitch;
    for (unsigned col = 0; col < bm.width; ++col) {
      const int px = left + static_cast<int>(col);
      if (px < 0 || px >= target->width) continue;
      uint8_t& dst = target->pixels[static_cast<size_t>(py) * target->width + px];
      // Max blending keeps ink that an earlier character's overhang left in this area.
      dst = std::max(dst, src[col]);
    }
  }
}

bool AddFontDirectory(const std::string& directory) {
  std::lock_guard<std::mutex> lock(FcLock());
  if (!FcReady()) return false;
  // This runs under the same lock as FindFace; the null config is fontconfig's current
  // configuration.
  return FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8*>(directory.c_str())) == FcTrue;
}

}  // namespace vodra::font
