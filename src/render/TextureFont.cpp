// Texture font: atlas painting, text measuring and quad building; the font
// tables and descriptions.
#include "render/TextureFont.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "core/Logger.h"
#include "platform/d3d/D3D.h"
#include "platform/font/Font.h"

namespace vodra {

namespace {

// Both the constructor and ParseFontDescription cut face names to this length.
constexpr size_t kMaxFaceName = 79;  // the face name buffer holds 80 bytes with its terminator

std::unique_ptr<font::Font> MakeFont(const std::string& face, uint32_t points, uint32_t flags, float scale) {
  font::FontDesc desc;
  desc.face = face;
  // The pixel height comes from the point size at screen DPI, multiplied by scale, so BuildAtlas
  // can rebuild the same font smaller.
  desc.height = font::HeightFromPoints(static_cast<int>(points), font::kScreenDpi, scale);
  desc.bold = (flags & kFontBold) != 0;
  desc.italic = (flags & kFontItalic) != 0;
  std::string error;
  auto f = font::Font::Create(desc, &error);
  if (!f) VODRA_LOG_ERROR("font \"%s\" %u: %s", face.c_str(), points, error.c_str());
  return f;
}

// Adapts a font to the GlyphExtent functor that ChooseAtlasSize and LayoutAlphabet query for each
// character.
struct FontExtents {
  const font::Font* font;
  GlyphExtent operator()(uint8_t ch) const {
    const font::Extent e = font->CharExtent(ch);
    return {e.width, e.height};
  }
};

// Spacing is derived from the cell height of 'x' alone, so every glyph gets the same margin.
uint32_t SpacingOf(const font::Font& f) { return GlyphSpacing(f.CharExtent('x').height); }

}  // namespace

uint32_t GlyphSpacing(int cellHeight) {
  // For example, a cell height of 16 gives ceil(4.8) = 5. A height of zero or less gives 0.
  return cellHeight > 0 ? static_cast<uint32_t>(std::ceil(0.3 * cellHeight)) : 0;
}

uint16_t AtlasTexel(uint32_t paintedPixel) {
  // Only the low byte (the coverage) is used, cut to 4 bits. The colour bits are always white. For
  // example, coverage 0xFF gives 0xFFFF, 0x80 gives 0x8FFF, and 0x0F gives 0, which is fully
  // transparent.
  const uint32_t alpha = (paintedPixel & 0xFF) >> 4;
  return alpha ? static_cast<uint16_t>((alpha << 12) | 0x0FFF) : 0;
}

// A null face gives an empty name. Otherwise at most kMaxFaceName bytes are taken, even when the
// source has no terminator.
TextureFont::TextureFont(const char* face, uint32_t height, uint32_t flags)
    : face_(face ? std::string(face, strnlen(face, kMaxFaceName)) : std::string()), height_(height), flags_(flags) {}

TextureFont::~TextureFont() { DeleteDeviceObjects(); }

uint32_t TextureFont::BuildAtlas(uint32_t maxTextureWidth) {
  float scale = 1.0f;
  std::unique_ptr<font::Font> f = MakeFont(face_, height_, flags_, scale);
  if (!f) return kFontFail;
  uint32_t spacing = SpacingOf(*f);
  uint32_t size = ChooseAtlasSize(FontExtents{f.get()}, spacing);
  if (size == 0) return kFontFail;
  if (maxTextureWidth > 0 && size > maxTextureWidth) {
    // Too large for the device: make the font again at the scale that the
    // maximum allows, and smaller still while the alphabet does not fit.
    scale = static_cast<float>(maxTextureWidth) / size;
    size = maxTextureWidth;
    for (;;) {
      f = MakeFont(face_, height_, flags_, scale);
      if (!f) return kFontFail;
      spacing = SpacingOf(*f);
      if (LayoutAlphabet(FontExtents{f.get()}, spacing, size, size, nullptr, nullptr) == kFontOk) break;
      scale *= 0.9f;
      if (scale < 0.01f) return kFontFail;
    }
  }

  GlyphTable table{};
  std::vector<std::array<int, 2>> origins;
  // The layout runs again, this time to fill the glyph table and the drawing origins, at the final
  // size and spacing.
  if (LayoutAlphabet(FontExtents{f.get()}, spacing, size, size, &table, &origins) != kFontOk) return kFontFail;
  font::CoverageBitmap bitmap(static_cast<int>(size), static_cast<int>(size));
  for (int i = 0; i < kGlyphCount; ++i)
    f->DrawChar(static_cast<uint8_t>(kFirstGlyph + i), origins[i][0], origins[i][1], &bitmap);

  // White text on black: every colour channel of a painted pixel holds the
  // coverage.
  atlas_.resize(bitmap.pixels.size());
  // Multiplying by 0x010101 copies the coverage byte into all three colour bytes.
  for (size_t i = 0; i < atlas_.size(); ++i) atlas_[i] = AtlasTexel(bitmap.pixels[i] * 0x010101u);
  // Members change only after every step has succeeded, so a failed build leaves the previous
  // glyph table and size.
  glyphs_ = table;
  spacing_ = spacing;
  scale_ = scale;
  textureWidth_ = textureHeight_ = size;
  return kFontOk;
}

float TextureFont::LineHeight() const {
  const auto& space = glyphs_[0];
  // The glyph table holds texture coordinates. Multiplying by the texture height gives atlas
  // pixels, and dividing by scale_ restores the requested size, so a shrunken atlas is drawn
  // magnified. For example, 0.02 × 1024 / 0.5 gives 40.96.
  return (space[3] - space[1]) * static_cast<float>(textureHeight_) / scale_;
}

uint32_t TextureFont::GetTextExtent(const char* text, int32_t* width, int32_t* height) const {
  if (!text || !width || !height) return kFontFail;
  const float lineHeight = LineHeight();
  // Each glyph rectangle includes the spacing, so neighbouring glyphs overlap by twice the
  // spacing.
  const float gap = 2.0f * spacing_ / scale_;
  float lineWidth = 0.0f, widest = 0.0f, total = lineHeight;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p == '\n') {
      total += lineHeight;
      lineWidth = 0.0f;
      continue;
    }
    // Bytes below the first glyph are skipped and give no width; only '\n', tested first, has an
    // effect (a new line).
    if (*p < kFirstGlyph) continue;
    const auto& g = glyphs_[*p - kFirstGlyph];
    lineWidth += (g[2] - g[0]) * static_cast<float>(textureWidth_) / scale_ - gap;
    // The widest line is tracked after every character, so the last line counts without a final
    // newline.
    widest = std::max(widest, lineWidth);
  }
  *width = static_cast<int32_t>(std::lround(widest));
  *height = static_cast<int32_t>(std::lround(total));
  return kFontOk;
}

void TextureFont::BuildQuads(float x, float y, uint32_t colour, const char* text, uint32_t flags,
                             float viewportWidth, float viewportHeight, std::vector<FontVertex>* out) const {
  out->clear();
  if (!text || textureWidth_ == 0) return;
  const float texW = static_cast<float>(textureWidth_) / scale_;
  const float texH = static_cast<float>(textureHeight_) / scale_;
  const float gap = 2.0f * spacing_ / scale_;
  const float lineHeight = LineHeight();
  const unsigned char* chars = reinterpret_cast<const unsigned char*>(text);

  if (flags & kTextCentreX) {
    float lineWidth = 0.0f;
    for (const unsigned char* p = chars; *p && *p != '\n'; ++p)
      if (*p >= kFirstGlyph) lineWidth += (glyphs_[*p - kFirstGlyph][2] - glyphs_[*p - kFirstGlyph][0]) * texW - gap;
    // Centring measures only the first line; later lines start at the same x.
    x = (viewportWidth - lineWidth) * 0.5f;
  }
  // Vertical centring uses one line height, whatever the number of lines.
  if (flags & kTextCentreY) y = (viewportHeight - lineHeight) * 0.5f;

  // The glyph rectangles carry the spacing on their left; pixel centres lie
  // at integer coordinates, so quads start half a pixel up and left.
  x -= spacing_ / scale_;
  const float startX = x;
  for (const unsigned char* p = chars; *p; ++p) {
    if (*p == '\n') {
      x = startX;
      y += lineHeight;
      continue;
    }
    if (*p < kFirstGlyph) continue;
    const auto& g = glyphs_[*p - kFirstGlyph];
    const float w = (g[2] - g[0]) * texW, h = (g[3] - g[1]) * texH;
    const float x0 = x - 0.5f, y0 = y - 0.5f, x1 = x0 + w, y1 = y0 + h;
    // Two triangles per glyph: (x0,y1), (x0,y0), (x1,y1) and (x1,y0), (x1,y1), (x0,y0).
    const FontVertex quad[6] = {
        {x0, y1, 0.0f, 1.0f, colour, g[0], g[3]}, {x0, y0, 0.0f, 1.0f, colour, g[0], g[1]},
        {x1, y1, 0.0f, 1.0f, colour, g[2], g[3]}, {x1, y0, 0.0f, 1.0f, colour, g[2], g[1]},
        {x1, y1, 0.0f, 1.0f, colour, g[2], g[3]}, {x0, y0, 0.0f, 1.0f, colour, g[0], g[1]},
    };
    out->insert(out->end(), quad, quad + 6);
    // The advance is the glyph width minus the gap, which matches the measuring in GetTextExtent.
    x += w - gap;
  }
}

// ---------------------------------------------------------------------------
// Device objects and drawing.

namespace {

// Pre-transformed positions with rhw, a diffuse colour and one texture coordinate, in the order of
// the FontVertex fields.
constexpr uint32_t kFontFvf = d3d::kFvfXyzRhw | d3d::kFvfDiffuse | d3d::kFvfTex1;
constexpr uint32_t kBatchVertices = 600;  // 100 characters per draw call

// The states text drawing sets; recorded twice, once to save the caller's
// values and once with the drawing values.
void SetDrawingStates(d3d::Device* device, const std::shared_ptr<d3d::Texture>& texture,
                      const std::shared_ptr<d3d::VertexBuffer>& vertices) {
  using namespace d3d;
  device->SetRenderState(RS::AlphaBlendEnable, 1);
  device->SetRenderState(RS::SrcBlend, kBlendSrcAlpha);
  device->SetRenderState(RS::DestBlend, kBlendInvSrcAlpha);
  device->SetRenderState(RS::BlendOp, kBlendOpAdd);
  device->SetRenderState(RS::AlphaTestEnable, 1);
  // The alpha test drops texels below 0x08; after modulation this includes nearly transparent
  // coverage.
  device->SetRenderState(RS::AlphaRef, 0x08);
  device->SetRenderState(RS::AlphaFunc, kCmpGreaterEqual);
  device->SetRenderState(RS::FillMode, kFillSolid);
  device->SetRenderState(RS::CullMode, kCullNone);
  device->SetRenderState(RS::ZEnable, 0);
  device->SetRenderState(RS::ZWriteEnable, 0);
  device->SetRenderState(RS::StencilEnable, 0);
  device->SetRenderState(RS::FogEnable, 0);
  device->SetRenderState(RS::Lighting, 0);
  device->SetRenderState(RS::ColorWriteEnable, 0xF);
  // The vertex colour tints the white texture, and both the colour and the alpha are multiplied by
  // the diffuse value.
  device->SetTextureStageState(0, TSS::ColorOp, kTopModulate);
  device->SetTextureStageState(0, TSS::ColorArg1, kTaTexture);
  device->SetTextureStageState(0, TSS::ColorArg2, kTaDiffuse);
  device->SetTextureStageState(0, TSS::AlphaOp, kTopModulate);
  device->SetTextureStageState(0, TSS::AlphaArg1, kTaTexture);
  device->SetTextureStageState(0, TSS::AlphaArg2, kTaDiffuse);
  device->SetTextureStageState(0, TSS::TexCoordIndex, 0);
  device->SetTextureStageState(1, TSS::ColorOp, kTopDisable);
  device->SetTextureStageState(1, TSS::AlphaOp, kTopDisable);
  device->SetSamplerState(0, SS::MinFilter, kFilterPoint);
  device->SetSamplerState(0, SS::MagFilter, kFilterPoint);
  device->SetSamplerState(0, SS::MipFilter, kFilterNone);
  device->SetSamplerState(0, SS::AddressU, kAddressClamp);
  device->SetSamplerState(0, SS::AddressV, kAddressClamp);
  device->SetProgram(0);
  device->SetFVF(kFontFvf);
  device->SetTexture(0, texture);
  device->SetStreamSource(0, vertices, 0, sizeof(FontVertex));
}

std::unique_ptr<d3d::StateBlock> RecordDrawingStates(d3d::Device* device, const std::shared_ptr<d3d::Texture>& texture,
                                                     const std::shared_ptr<d3d::VertexBuffer>& vertices) {
  // Returns null when recording cannot start. Otherwise the block holds exactly the states set in
  // SetDrawingStates.
  if (device->BeginStateBlock() != d3d::Result::Ok) return nullptr;
  SetDrawingStates(device, texture, vertices);
  return device->EndStateBlock();
}

}  // namespace

uint32_t TextureFont::InitDeviceObjects(d3d::Device* device) {
  // Releasing first means a second call never keeps objects from an earlier device or atlas.
  DeleteDeviceObjects();
  if (!device) return kFontFail;
  const uint32_t built = BuildAtlas(device->GetCaps().maxTextureWidth);
  if (built != kFontOk) return built;

  auto texture = device->CreateTexture(textureWidth_, textureHeight_, 1, 0, d3d::Format::A4R4G4B4, d3d::Pool::Managed);
  if (!texture) return kFontFail;
  d3d::LockedRect locked;
  if (texture->LockRect(0, &locked, nullptr, 0) != d3d::Result::Ok) return kFontFail;
  for (uint32_t y = 0; y < textureHeight_; ++y) {
    // Rows are addressed by the locked pitch, which may exceed width × 2. Each texel is written
    // low byte first.
    uint8_t* row = static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch;
    for (uint32_t x = 0; x < textureWidth_; ++x) {
      const uint16_t t = atlas_[static_cast<size_t>(y) * textureWidth_ + x];
      row[x * 2] = static_cast<uint8_t>(t);
      row[x * 2 + 1] = static_cast<uint8_t>(t >> 8);
    }
  }
  texture->UnlockRect(0);

  // The vertex buffer lives in the managed pool so that it never blocks a
  // device reset.
  auto vertices = device->CreateVertexBuffer(kBatchVertices * sizeof(FontVertex),
                                             d3d::kUsageDynamic | d3d::kUsageWriteOnly, kFontFvf, d3d::Pool::Managed);
  if (!vertices) return kFontFail;
  // Two identical blocks: one is later captured over the caller's current values, and the other
  // applies the drawing values.
  auto saved = RecordDrawingStates(device, texture, vertices);
  auto draw = RecordDrawingStates(device, texture, vertices);
  if (!saved || !draw) return kFontFail;

  // The device and its objects are stored only when everything was created. On an earlier failure
  // the local objects are released and the members stay empty.
  device_ = device;
  texture_ = std::move(texture);
  vertices_ = std::move(vertices);
  savedState_ = std::move(saved);
  drawState_ = std::move(draw);
  return kFontOk;
}

// Releases the device objects but keeps device_, unlike DeleteDeviceObjects.
void TextureFont::InvalidateDeviceObjects() {
  savedState_.reset();
  drawState_.reset();
  vertices_.reset();
  texture_.reset();
}

void TextureFont::DeleteDeviceObjects() {
  InvalidateDeviceObjects();
  device_ = nullptr;
}

uint32_t TextureFont::DrawText(float x, float y, uint32_t colour, const char* text, uint32_t flags) {
  if (!device_ || !texture_ || !drawState_ || !savedState_ || !text) return kFontFail;
  const d3d::Viewport viewport = device_->GetViewport();
  BuildQuads(x, y, colour, text, flags, static_cast<float>(viewport.width), static_cast<float>(viewport.height),
             &scratch_);
  if (scratch_.empty()) return kFontOk;

  // Capture has to come before Apply, or the saved block would hold the drawing states instead of
  // the caller's.
  savedState_->Capture();
  drawState_->Apply();
  // Linear filtering replaces the recorded point filtering for this call only; the saved block
  // restores it afterwards.
  if (flags & kTextFiltered) {
    device_->SetSamplerState(0, d3d::SS::MinFilter, d3d::kFilterLinear);
    device_->SetSamplerState(0, d3d::SS::MagFilter, d3d::kFilterLinear);
  }
  uint32_t result = kFontOk;
  for (size_t first = 0; first < scratch_.size(); first += kBatchVertices) {
    // Batches are whole glyphs, because 600 vertices are 100 glyphs of six vertices each.
    const size_t count = std::min<size_t>(kBatchVertices, scratch_.size() - first);
    // The whole buffer is locked with discard, so that the driver gives it
    // fresh storage instead of waiting for the previous batch.
    void* p = nullptr;
    if (vertices_->Lock(0, 0, &p, d3d::kLockDiscard) != d3d::Result::Ok) {
      result = kFontFail;
      break;
    }
    std::memcpy(p, &scratch_[first], count * sizeof(FontVertex));
    vertices_->Unlock();
    const d3d::Result drawn =
        device_->DrawPrimitive(d3d::PrimitiveType::TriangleList, 0, static_cast<uint32_t>(count / 3));
    if (drawn != d3d::Result::Ok) {
      result = static_cast<uint32_t>(drawn);
      break;
    }
  }
  // The caller's states are restored even when a lock or a draw failed.
  savedState_->Apply();
  return result;
}

uint32_t CopyGlyphTable(const TextureFont& font, void* buffer, uint32_t bytes) {
  if (!buffer) return 0;
  // A buffer smaller than the table receives only its first bytes; the return value is the number
  // of bytes copied.
  const uint32_t n = std::min(bytes, kGlyphTableBytes);
  std::memcpy(buffer, font.Glyphs().data(), n);
  return n;
}

// ---------------------------------------------------------------------------
// Font tables and descriptions.

int FontSlot(int index, bool bold) {
  // A bold index maps to kNormalFonts - 1 + index. An index outside either range gives -1.
  if (bold) return index >= 0 && index < kBoldFonts ? kNormalFonts - 1 + index : -1;
  return index >= 0 && index < kNormalFonts ? index : -1;
}

StandardFontChoice StandardFont(int slot) {
  // Slot 0 and negative slots give the 12-point bold first face.
  if (slot <= 0) return {"Arial", 12, kFontBold};
  if (slot < kNormalFonts) return {"Viking Cyr", static_cast<uint32_t>(slot), 0};
  // Slots past the table are clamped to the last one. The size is the slot's distance from
  // kNormalFonts - 1.
  return {"Viking Cyr", static_cast<uint32_t>(std::min(slot, kFontSlots - 1) - (kNormalFonts - 1)), kFontBold};
}

bool ParseFontDescription(const char* description, FontDescription* out) {
  *out = FontDescription();
  if (!description) return false;
  // Words up to the first one that starts with a digit: the face ("bold"
  // among them is the weight, not part of the face); that word is the size.
  std::string face;
  const char* p = description;
  while (true) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    // Reaching the end before any size word means the description is not accepted.
    if (*p == '\0') return false;
    const char* start = p;
    while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
    const std::string word(start, p);
    // A word that starts with a sign also counts as the size. For example, "Sans -3" fails because
    // the height must be between 1 and 1000.
    if (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-' || word[0] == '+') {
      char* end = nullptr;
      const long height = std::strtol(start, &end, 10);
      // A size with no face word before it is refused. For example, "12 Sans" returns false.
      if (end == start || height <= 0 || height > 1000 || face.empty()) return false;
      out->height = static_cast<int32_t>(height);
      break;
    }
    std::string lower = word;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // "bold" in any letter case is taken out of the face. For example, "Sans Bold 12" gives face
    // "Sans", bold, height 12.
    if (lower == "bold") {
      out->bold = true;
      continue;
    }
    if (!face.empty()) face += ' ';
    face += word;
  }
  out->face = face.substr(0, kMaxFaceName);
  // A lowercase "bold" anywhere in the description also sets bold, even inside another word or
  // after the size.
  out->bold = out->bold || std::strstr(description, "bold") != nullptr;
  return true;
}

}  // namespace vodra
