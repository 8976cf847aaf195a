// DDS files: reading (2-D, cube and volume, plain and DXT formats) and
// writing ("DDS ", the 124-byte header, then each face's levels).
#include <algorithm>
#include <cstring>

#include "core/BinaryReader.h"
#include "platform/image/ImageCodecs.h"

namespace vodra::image::detail {

namespace {

// The header body after the magic is 31 words (seven fields, 11 reserved, the 8-word pixel format,
// two caps words and 3 reserved), which is 124 bytes; ReadHeader demands this value in the size
// field and WriteDds writes it there.
constexpr uint32_t kHeaderSize = 124;
constexpr uint32_t kPixelFormatSize = 32;

// Header flags.
constexpr uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPitch = 0x8, kPixelFormat = 0x1000;
constexpr uint32_t kMipMapCount = 0x20000, kLinearSize = 0x80000, kDepth = 0x800000;
// Pixel-format flags.
constexpr uint32_t kAlphaPixels = 0x1, kAlphaOnly = 0x2, kFourCc = 0x4, kRgb = 0x40, kLuminance = 0x20000;
// Caps.
constexpr uint32_t kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipMap = 0x400000;
constexpr uint32_t kCaps2Cube = 0x200, kCaps2AllFaces = 0xFC00, kCaps2Volume = 0x200000;

// Packs the four characters with the first one in the lowest byte, which is the form the switch in
// ChooseLayout compares against the header's fourCC word.
constexpr uint32_t FourCc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(a) | (static_cast<uint32_t>(b) << 8) | (static_cast<uint32_t>(c) << 16) |
         (static_cast<uint32_t>(d) << 24);
}

struct PixelFormat {
  uint32_t flags = 0, fourCc = 0, bits = 0, r = 0, g = 0, b = 0, a = 0;
};

struct Header {
  uint32_t flags = 0, height = 0, width = 0, pitch = 0, depth = 0, mipCount = 0;
  PixelFormat pf;
  uint32_t caps = 0, caps2 = 0;
};

// How the file's texels are stored, and what they become.
struct Layout {
  Format stored = Format::Unknown;  // one of ours: bytes copied as they are
  Format target = Format::Unknown;  // the image's format
  uint32_t masked = 0;              // else: bytes per texel read through the masks
};

// Reads every field before checking any, then tests the reader once, so a short file reports
// "truncated" before the size or dimension checks look at partly filled values. Zero or
// over-kMaxSide sides are rejected here, before any later size computation uses them.
bool ReadHeader(BinaryReader& r, Header* h, std::string* error) {
  char magic[4];
  r.ReadBytes(magic, 4);
  if (!r.ok() || std::memcmp(magic, "DDS ", 4) != 0) return Fail(error, "not a DDS file");
  const uint32_t size = r.U32();
  h->flags = r.U32();
  h->height = r.U32();
  h->width = r.U32();
  h->pitch = r.U32();
  h->depth = r.U32();
  h->mipCount = r.U32();
  r.Skip(11 * 4);
  const uint32_t pfSize = r.U32();
  h->pf.flags = r.U32();
  h->pf.fourCc = r.U32();
  h->pf.bits = r.U32();
  h->pf.r = r.U32();
  h->pf.g = r.U32();
  h->pf.b = r.U32();
  h->pf.a = r.U32();
  h->caps = r.U32();
  h->caps2 = r.U32();
  r.Skip(3 * 4);
  if (!r.ok()) return Fail(error, "truncated DDS header");
  if (size != kHeaderSize || pfSize != kPixelFormatSize) return Fail(error, "bad DDS header size");
  if (h->width == 0 || h->height == 0 || h->width > kMaxSide || h->height > kMaxSide)
    return Fail(error, "bad DDS size");
  return true;
}

// Three outcomes: a fourCC code copied as stored, a mask layout that exactly matches one of our
// formats and is also copied, or any other whole-byte mask layout converted texel by texel.
bool ChooseLayout(const PixelFormat& pf, Layout* out, std::string* error) {
  if (pf.flags & kFourCc) {
    switch (pf.fourCc) {
      case FourCc('D', 'X', 'T', '1'): out->stored = out->target = Format::DXT1; return true;
      case FourCc('D', 'X', 'T', '2'):  // premultiplied forms are read as their plain ones
      case FourCc('D', 'X', 'T', '3'): out->stored = out->target = Format::DXT3; return true;
      case FourCc('D', 'X', 'T', '4'):
      case FourCc('D', 'X', 'T', '5'): out->stored = out->target = Format::DXT5; return true;
      // These numeric codes are cast to Format unchanged and their bytes are copied as they are,
      // like the DXT cases.
      case 21: case 22: case 23: case 25: case 26: case 50:  // a format number written as the code
        out->stored = out->target = static_cast<Format>(pf.fourCc);
        return true;
      default: return Fail(error, "unsupported DDS compression");
    }
  }
  // Alpha counts only when a flag asks for it and the mask is nonzero. Otherwise a is 0, so a
  // 32-bit file with an alpha mask but no alpha flag matches the X8R8G8B8 row, not A8R8G8B8.
  const bool alpha = (pf.flags & (kAlphaPixels | kAlphaOnly)) && pf.a != 0;
  const uint32_t a = alpha ? pf.a : 0;
  struct Known {
    uint32_t bits, r, g, b, a;
    Format format;
  };
  static const Known kKnown[] = {
      {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, Format::A8R8G8B8},
      {32, 0xFF0000, 0xFF00, 0xFF, 0, Format::X8R8G8B8},
      {16, 0xF800, 0x7E0, 0x1F, 0, Format::R5G6B5},
      {16, 0x7C00, 0x3E0, 0x1F, 0x8000, Format::A1R5G5B5},
      {16, 0xF00, 0xF0, 0xF, 0xF000, Format::A4R4G4B4},
  };
  if (pf.flags & kRgb) {
    for (const Known& k : kKnown) {
      if (pf.bits == k.bits && pf.r == k.r && pf.g == k.g && pf.b == k.b && a == k.a) {
        out->stored = out->target = k.format;
        return true;
      }
    }
  }
  // Only 8-bit luminance with a 0xFF mask and no alpha becomes L8. Luminance with alpha, or of
  // another width, falls through to the masked path below.
  if ((pf.flags & kLuminance) && pf.bits == 8 && pf.r == 0xFF && a == 0) {
    out->stored = out->target = Format::L8;
    return true;
  }
  // Any RGB, luminance or alpha-only layout of one to four whole bytes is converted through its
  // masks. It goes to A8R8G8B8 when alpha counts, else to X8R8G8B8. For example, 24-bit RGB gives
  // masked = 3.
  if (!(pf.flags & (kRgb | kLuminance | kAlphaOnly)) || (pf.bits != 8 && pf.bits != 16 && pf.bits != 24 && pf.bits != 32))
    return Fail(error, "unsupported DDS pixel format");
  out->masked = pf.bits / 8;
  out->target = alpha ? Format::A8R8G8B8 : Format::X8R8G8B8;
  return true;
}

// One channel through its mask, scaled to 0..255.
uint32_t Channel(uint32_t v, uint32_t mask) {
  // Shifts the mask down to its lowest set bit, takes the field and rescales it from 0..m to
  // 0..255 with rounding. For mask 0xF800 and field value 16, m = 31, so (16*255 + 15) / 31 = 132;
  // field 31 gives 255. The zero-mask return keeps the shift loop from running without end.
  if (mask == 0) return 0;
  uint32_t shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const uint32_t m = mask >> shift;
  return static_cast<uint32_t>((static_cast<uint64_t>((v >> shift) & m) * 255 + m / 2) / m);
}

// Masked layouts count bytes per texel, and the others use the format's pitch. For a 5x5x1 DXT1
// level that is 2 blocks of 8 bytes per row times 2 block rows, 32 bytes; a 5x5 24-bit masked
// level takes 75.
size_t StoredSize(const Layout& layout, uint32_t w, uint32_t h, uint32_t d) {
  if (layout.masked) return size_t{w} * layout.masked * h * d;
  return static_cast<size_t>(RowPitch(layout.stored, w)) * RowCount(layout.stored, h) * d;
}

bool ReadSurface(BinaryReader& r, const Layout& layout, const PixelFormat& pf, Surface* s) {
  const size_t bytes = StoredSize(layout, s->width, s->height, s->depth);
  // Returns before the buffer is sized if Fits rejects the byte count, so a header claiming large
  // sides does not cause a large allocation on short data.
  if (!r.Fits(bytes, 1)) return false;
  if (!layout.masked) {
    s->bytes.resize(bytes);
    return r.ReadBytes(s->bytes.data(), bytes);
  }
  const size_t n = size_t{s->width} * s->height * s->depth;
  std::vector<uint32_t> argb(n);
  const bool luminance = (pf.flags & kLuminance) != 0;
  for (size_t i = 0; i < n; ++i) {
    uint32_t v = 0;
    // Texel bytes are assembled low byte first, so a 3-byte texel fills bits 0..23 for the masks
    // to pick from.
    for (uint32_t k = 0; k < layout.masked; ++k) v |= static_cast<uint32_t>(r.U8()) << (8 * k);
    const uint32_t red = Channel(v, pf.r);
    // Luminance layouts carry one grey value under the red mask; it is repeated into green and
    // blue.
    const uint32_t green = luminance ? red : Channel(v, pf.g);
    const uint32_t blue = luminance ? red : Channel(v, pf.b);
    // Alpha is read only when ChooseLayout chose A8R8G8B8; for X8R8G8B8 every texel is opaque.
    const uint32_t alpha = layout.target == Format::A8R8G8B8 ? Channel(v, pf.a) : 0xFF;
    argb[i] = (alpha << 24) | (red << 16) | (green << 8) | blue;
  }
  // The reader is checked once after the loop. EncodeFromArgb then converts the gathered texels to
  // the target format and refills the surface's bytes.
  return r.ok() && EncodeFromArgb(argb.data(), s->width, s->height, s->depth, layout.target, s);
}

struct Shape {
  ImageType type = ImageType::Texture2D;
  uint32_t depth = 1, levels = 1, faceMask = 0;
};

// A cube with no face bits is taken as all six faces. A volume flag with depth 0 or 1 stays 2-D
// with depth 1. Levels are clamped to the full chain: a 256x64 file with mipCount 0 gives 1 level,
// and with mipCount 20 it gives 9.
Shape ShapeOf(const Header& h) {
  Shape shape;
  if (h.caps2 & kCaps2Cube) {
    shape.type = ImageType::Cube;
    shape.faceMask = h.caps2 & kCaps2AllFaces;
    if (shape.faceMask == 0) shape.faceMask = kCaps2AllFaces;
  } else if ((h.caps2 & kCaps2Volume) && h.depth > 1) {
    shape.type = ImageType::Volume;
    shape.depth = h.depth;
  }
  shape.levels = std::clamp(h.mipCount, 1u, FullMipCount(h.width, h.height, shape.depth));
  return shape;
}

}  // namespace

// Parses only the header and pixel format. Texel data is neither read nor checked, so a file that
// passes here can still fail in ReadDds.
bool ReadDdsInfo(const uint8_t* data, size_t size, ImageInfo* out, std::string* error) {
  BinaryReader r(data, size);
  Header h;
  Layout layout;
  if (!ReadHeader(r, &h, error) || !ChooseLayout(h.pf, &layout, error)) return false;
  const Shape shape = ShapeOf(h);
  out->type = shape.type;
  out->format = layout.target;
  out->width = h.width;
  out->height = h.height;
  out->depth = shape.depth;
  out->levels = shape.levels;
  return true;
}

bool ReadDds(const uint8_t* data, size_t size, Image* out, std::string* error) {
  BinaryReader r(data, size);
  Header h;
  Layout layout;
  if (!ReadHeader(r, &h, error) || !ChooseLayout(h.pf, &layout, error)) return false;
  const Shape shape = ShapeOf(h);
  // The texel count is formed in 64 bits so that three large sides cannot wrap around before the
  // comparison.
  if (shape.depth > kMaxSide || uint64_t{h.width} * h.height * shape.depth > kMaxTexels)
    return Fail(error, "DDS image too large");
  // Cube faces must be square; Load also forces the height to the width for cubes.
  if (shape.type == ImageType::Cube && h.width != h.height) return Fail(error, "DDS cube faces are not square");

  Image image = MakeImage(shape.type, layout.target, h.width, h.height, shape.depth, shape.levels);
  // Data runs face by face, each face's whole level chain before the next face; bytes after the
  // last surface are ignored. The bit for face f is 0x400 << f, so face 0 is 0x400 and face 5 is
  // 0x8000, together the six bits of kCaps2AllFaces.
  for (uint32_t face = 0; face < image.faces; ++face) {
    // A cube file holds only the faces its flags name, in face order; the
    // missing ones stay zero.
    if (shape.type == ImageType::Cube && !(shape.faceMask & (0x400u << face))) continue;
    for (uint32_t level = 0; level < image.levels; ++level) {
      if (!ReadSurface(r, layout, h.pf, &image.At(face, level))) return Fail(error, "truncated DDS data");
    }
  }
  *out = std::move(image);
  return true;
}

}  // namespace vodra::image::detail

namespace vodra::image {

namespace {

// The flag literals equal kRgb (0x40), kAlphaPixels (0x1), kLuminance (0x20000) and kFourCc (0x4),
// and the masks equal ChooseLayout's table, so a written file reads back to the same format. Any
// other format gets the fourCC flag with its numeric Format value as the code.
void WritePixelFormat(BinaryWriter& w, Format format) {
  uint32_t flags = 0, fourCc = 0, bits = 0, r = 0, g = 0, b = 0, a = 0;
  switch (format) {
    case Format::A8R8G8B8: flags = 0x40 | 0x1; bits = 32; r = 0xFF0000; g = 0xFF00; b = 0xFF; a = 0xFF000000; break;
    case Format::X8R8G8B8: flags = 0x40; bits = 32; r = 0xFF0000; g = 0xFF00; b = 0xFF; break;
    case Format::R5G6B5: flags = 0x40; bits = 16; r = 0xF800; g = 0x7E0; b = 0x1F; break;
    case Format::A1R5G5B5: flags = 0x40 | 0x1; bits = 16; r = 0x7C00; g = 0x3E0; b = 0x1F; a = 0x8000; break;
    case Format::A4R4G4B4: flags = 0x40 | 0x1; bits = 16; r = 0xF00; g = 0xF0; b = 0xF; a = 0xF000; break;
    case Format::L8: flags = 0x20000; bits = 8; r = 0xFF; break;
    default: flags = 0x4; fourCc = static_cast<uint32_t>(format); break;
  }
  // 32 is kPixelFormatSize, which ReadHeader requires in this field.
  w.WriteU32(32);
  w.WriteU32(flags);
  w.WriteU32(fourCc);
  w.WriteU32(bits);
  w.WriteU32(r);
  w.WriteU32(g);
  w.WriteU32(b);
  w.WriteU32(a);
}

}  // namespace

// Invalid images are refused before anything is written, so the sizes in the header always agree
// with the surfaces that follow it.
bool WriteDds(const Image& image, std::vector<uint8_t>* out) {
  using namespace detail;
  if (!image.Valid()) return false;
  BinaryWriter w;
  w.WriteBytes("DDS ", 4);
  w.WriteU32(kHeaderSize);
  uint32_t flags = kCaps | kHeight | kWidth | kPixelFormat;
  // Compressed formats announce a linear size, the whole top-level slice in bytes, instead of a
  // row pitch; the value written below follows the same choice.
  flags |= IsCompressed(image.format) ? kLinearSize : kPitch;
  if (image.levels > 1) flags |= kMipMapCount;
  if (image.type == ImageType::Volume) flags |= kDepth;
  w.WriteU32(flags);
  w.WriteU32(image.height);
  w.WriteU32(image.width);
  const Surface& top = image.At(0, 0);
  w.WriteU32(IsCompressed(image.format) ? static_cast<uint32_t>(top.SlicePitch(image.format))
                                        : top.RowPitch(image.format));
  // Depth and mip count are written as 0 when they do not apply. ShapeOf turns a 0 mip count into
  // 1 level and ignores depth without the volume flag.
  w.WriteU32(image.type == ImageType::Volume ? image.depth : 0);
  w.WriteU32(image.levels > 1 ? image.levels : 0);
  for (int i = 0; i < 11; ++i) w.WriteU32(0);
  WritePixelFormat(w, image.format);
  uint32_t caps = kCapsTexture, caps2 = 0;
  if (image.levels > 1) caps |= kCapsComplex | kCapsMipMap;
  if (image.type == ImageType::Cube) {
    caps |= kCapsComplex;
    // A cube always declares all six faces because Valid only passes cube images with six faces.
    caps2 = kCaps2Cube | kCaps2AllFaces;
  } else if (image.type == ImageType::Volume) {
    caps |= kCapsComplex;
    caps2 = kCaps2Volume;
  }
  w.WriteU32(caps);
  w.WriteU32(caps2);
  for (int i = 0; i < 3; ++i) w.WriteU32(0);
  // Surfaces follow back to back in the order of image.surfaces, with no padding between them.
  for (const Surface& s : image.surfaces) w.WriteBytes(s.bytes.data(), s.bytes.size());
  *out = std::move(w.bytes());
  return true;
}

// Accepts only a single 2-D slice whose bytes exactly fill one SlicePitch. It wraps a copy in a
// one-level image, so WriteDds validates it again.
bool WriteDdsSurface(const Surface& surface, Format format, std::vector<uint8_t>* out) {
  if (!IsImageFormat(format) || surface.width == 0 || surface.height == 0 || surface.depth != 1 ||
      surface.bytes.size() != surface.SlicePitch(format))
    return false;
  Image image;
  image.format = format;
  image.width = surface.width;
  image.height = surface.height;
  image.levels = 1;
  image.surfaces.push_back(surface);
  return WriteDds(image, out);
}

}  // namespace vodra::image
