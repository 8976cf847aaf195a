// Image layer: formats, texel conversion, rescaling, the load pipeline and
// surface copies.
//
// Sections: [formats] [conversion] [resampling] [load] [copy]
#include "platform/image/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/BinaryReader.h"
#include "platform/image/ImageCodecs.h"

namespace vodra::image {

using detail::Fail;

// ---------------------------------------------------------------------------
// [formats]

const char* FormatName(Format format) {
  switch (format) {
    case Format::A8R8G8B8: return "A8R8G8B8";
    case Format::X8R8G8B8: return "X8R8G8B8";
    case Format::R5G6B5: return "R5G6B5";
    case Format::A1R5G5B5: return "A1R5G5B5";
    case Format::A4R4G4B4: return "A4R4G4B4";
    case Format::L8: return "L8";
    case Format::DXT1: return "DXT1";
    case Format::DXT3: return "DXT3";
    case Format::DXT5: return "DXT5";
    case Format::X1R5G5B5: return "X1R5G5B5";
    case Format::D24S8: return "D24S8";
    case Format::D16: return "D16";
    case Format::Unknown: break;
  }
  return "Unknown";
}

// Only these nine formats can be stored in an Image. X1R5G5B5, D24S8 and D16 have names but are
// refused by Valid, EncodeFromArgb, Load and CopySurface.
bool IsImageFormat(Format format) {
  switch (format) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::R5G6B5:
    case Format::A1R5G5B5:
    case Format::A4R4G4B4:
    case Format::L8:
    case Format::DXT1:
    case Format::DXT3:
    case Format::DXT5: return true;
    default: return false;
  }
}

bool IsCompressed(Format format) {
  return format == Format::DXT1 || format == Format::DXT3 || format == Format::DXT5;
}

// DXT1 counts as having alpha because its three-colour blocks carry a transparent entry.
bool HasAlpha(Format format) {
  return format == Format::A8R8G8B8 || format == Format::A1R5G5B5 || format == Format::A4R4G4B4 ||
         format == Format::DXT1 || format == Format::DXT3 || format == Format::DXT5;
}

// Returns 0 for block formats and unknown ones; compressed sizes go through BytesPerBlock instead.
uint32_t BytesPerTexel(Format format) {
  switch (format) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8: return 4;
    case Format::R5G6B5:
    case Format::A1R5G5B5:
    case Format::A4R4G4B4: return 2;
    case Format::L8: return 1;
    default: return 0;
  }
}

uint32_t BytesPerBlock(Format format) {
  if (format == Format::DXT1) return 8;
  if (format == Format::DXT3 || format == Format::DXT5) return 16;
  return 0;
}

// Compressed rows count whole 4x4 blocks: DXT5 at width 5 is 2 blocks of 16, 32 bytes.
uint32_t RowPitch(Format format, uint32_t width) {
  if (IsCompressed(format)) return ((width + 3) / 4) * BytesPerBlock(format);
  return width * BytesPerTexel(format);
}

// Compressed formats count block rows: height 5 gives 2.
uint32_t RowCount(Format format, uint32_t height) {
  return IsCompressed(format) ? (height + 3) / 4 : height;
}

// Checks the whole mip chain. Each level halves every side with a floor of 1, so 100x30 at level 5
// must be 3x1, and each surface's bytes must exactly equal SlicePitch times its depth.
bool Image::Valid() const {
  if (!IsImageFormat(format) || width == 0 || height == 0 || depth == 0 || levels == 0) return false;
  if (faces != (type == ImageType::Cube ? 6u : 1u)) return false;
  if (type != ImageType::Volume && depth != 1) return false;
  if (surfaces.size() != static_cast<size_t>(faces) * levels) return false;
  for (uint32_t f = 0; f < faces; ++f) {
    for (uint32_t l = 0; l < levels; ++l) {
      const Surface& s = At(f, l);
      if (s.width != std::max(1u, width >> l) || s.height != std::max(1u, height >> l) ||
          s.depth != std::max(1u, depth >> l))
        return false;
      if (s.bytes.size() != s.SlicePitch(format) * s.depth) return false;
    }
  }
  return true;
}

// Zero sides and level counts are raised to 1, and depth is forced to 1 unless the type is Volume.
// Every surface is zero-filled. The level count is not clamped to the full chain here.
Image MakeImage(ImageType type, Format format, uint32_t width, uint32_t height, uint32_t depth,
                uint32_t levels) {
  Image image;
  image.type = type;
  image.format = format;
  image.width = std::max(1u, width);
  image.height = std::max(1u, height);
  image.depth = type == ImageType::Volume ? std::max(1u, depth) : 1;
  image.levels = std::max(1u, levels);
  image.faces = type == ImageType::Cube ? 6 : 1;
  image.surfaces.resize(static_cast<size_t>(image.faces) * image.levels);
  for (uint32_t f = 0; f < image.faces; ++f) {
    for (uint32_t l = 0; l < image.levels; ++l) {
      Surface& s = image.At(f, l);
      s.width = std::max(1u, image.width >> l);
      s.height = std::max(1u, image.height >> l);
      s.depth = std::max(1u, image.depth >> l);
      s.bytes.assign(s.SlicePitch(format) * s.depth, 0);
    }
  }
  return image;
}

// Counts halvings of the largest side down to 1, plus one: 256 gives 9, and so does 300 (300, 150,
// 75, 37, 18, 9, 4, 2, 1).
uint32_t FullMipCount(uint32_t width, uint32_t height, uint32_t depth) {
  uint32_t m = std::max({width, height, depth, 1u});
  uint32_t n = 1;
  while (m > 1) {
    m >>= 1;
    ++n;
  }
  return n;
}

// Returns the smallest power of two at or above n, with 0 and 1 giving 1 and 300 giving 512. The
// loop stops at 0x80000000, so larger n return that value instead of wrapping to 0.
uint32_t NextPowerOfTwo(uint32_t n) {
  uint32_t p = 1;
  while (p < n && p < 0x80000000u) p <<= 1;
  return p;
}

// ---------------------------------------------------------------------------
// [conversion]

namespace {

// Bit replication, the same widening as From565: a 5-bit 31 gives 255.
inline uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Expand6(uint32_t v) { return (v << 2) | (v >> 4); }
// Rounds to the nearest step: 128 at 5 bits is (3968 + 127) / 255 = 16.
inline uint32_t Quantise(uint32_t v, uint32_t maxv) { return (v * maxv + 127) / 255; }
inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

uint32_t DecodeTexel(const uint8_t* p, Format format) {
  switch (format) {
    // Texels are stored in memory as B, G, R, A.
    case Format::A8R8G8B8: return Argb(p[3], p[2], p[1], p[0]);
    case Format::X8R8G8B8: return Argb(0xFF, p[2], p[1], p[0]);
    case Format::R5G6B5: {
      const uint32_t v = p[0] | (p[1] << 8);
      return Argb(0xFF, Expand5((v >> 11) & 31), Expand6((v >> 5) & 63), Expand5(v & 31));
    }
    case Format::A1R5G5B5: {
      const uint32_t v = p[0] | (p[1] << 8);
      // The single alpha bit becomes 255 when set and 0 when clear.
      return Argb((v & 0x8000) ? 0xFF : 0, Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
    }
    case Format::A4R4G4B4: {
      const uint32_t v = p[0] | (p[1] << 8);
      return Argb(((v >> 12) & 15) * 17, ((v >> 8) & 15) * 17, ((v >> 4) & 15) * 17, (v & 15) * 17);
    }
    case Format::L8: return Argb(0xFF, p[0], p[0], p[0]);
    default: return 0;
  }
}

void EncodeTexel(uint32_t argb, Format format, uint8_t* p) {
  const uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  auto put16 = [p](uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  };
  switch (format) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
      p[0] = static_cast<uint8_t>(b);
      p[1] = static_cast<uint8_t>(g);
      p[2] = static_cast<uint8_t>(r);
      // X8R8G8B8 stores 0xFF in the unused byte whatever the input alpha is.
      p[3] = static_cast<uint8_t>(format == Format::X8R8G8B8 ? 0xFF : a);
      break;
    case Format::R5G6B5: put16((Quantise(r, 31) << 11) | (Quantise(g, 63) << 5) | Quantise(b, 31)); break;
    case Format::A1R5G5B5:
      // Alpha of 128 and above sets the bit, the same threshold EncodeColour uses for DXT1
      // transparency.
      put16((a >= 128 ? 0x8000 : 0) | (Quantise(r, 31) << 10) | (Quantise(g, 31) << 5) | Quantise(b, 31));
      break;
    case Format::A4R4G4B4:
      put16((Quantise(a, 15) << 12) | (Quantise(r, 15) << 8) | (Quantise(g, 15) << 4) | Quantise(b, 15));
      break;
    case Format::L8: {
      // The luminance weights sum to 1. The min with +0.5 rounding keeps the result within a byte.
      const float l = 0.2125f * r + 0.7154f * g + 0.0721f * b;
      p[0] = static_cast<uint8_t>(std::min(255.0f, l + 0.5f));
      break;
    }
    default: break;
  }
}

}  // namespace

// Returns width×height×depth texels, row by row and slice by slice. A surface with too few bytes
// yields all-zero texels rather than a failure.
std::vector<uint32_t> DecodeToArgb(const Surface& surface, Format format) {
  const size_t w = surface.width, h = surface.height, d = surface.depth;
  std::vector<uint32_t> out(w * h * d, 0);
  if (surface.bytes.size() < surface.SlicePitch(format) * d) return out;
  const size_t pitch = surface.RowPitch(format), slice = surface.SlicePitch(format);
  for (size_t z = 0; z < d; ++z) {
    const uint8_t* base = surface.bytes.data() + z * slice;
    uint32_t* dst = out.data() + z * w * h;
    if (IsCompressed(format)) {
      const uint32_t bpb = BytesPerBlock(format);
      for (size_t by = 0; by < (h + 3) / 4; ++by) {
        for (size_t bx = 0; bx < (w + 3) / 4; ++bx) {
          uint32_t texels[16];
          detail::DecodeDxtBlock(base + by * pitch + bx * bpb, format, texels);
          for (size_t ty = 0; ty < 4; ++ty) {
            for (size_t tx = 0; tx < 4; ++tx) {
              const size_t x = bx * 4 + tx, y = by * 4 + ty;
              // Block texels past the right or bottom edge are dropped.
              if (x < w && y < h) dst[y * w + x] = texels[ty * 4 + tx];
            }
          }
        }
      }
    } else {
      const uint32_t bpt = BytesPerTexel(format);
      for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) dst[y * w + x] = DecodeTexel(base + y * pitch + x * bpt, format);
    }
  }
  return out;
}

bool EncodeFromArgb(const uint32_t* argb, uint32_t width, uint32_t height, uint32_t depth, Format format,
                    Surface* out) {
  if (!IsImageFormat(format) || width == 0 || height == 0 || depth == 0) return false;
  out->width = width;
  out->height = height;
  out->depth = depth;
  const size_t pitch = out->RowPitch(format), slice = out->SlicePitch(format);
  // The buffer is resized and zeroed before encoding, and width, height and depth are overwritten,
  // so the previous surface contents never leak through.
  out->bytes.assign(slice * depth, 0);
  for (size_t z = 0; z < depth; ++z) {
    const uint32_t* src = argb + z * size_t{width} * height;
    uint8_t* base = out->bytes.data() + z * slice;
    if (IsCompressed(format)) {
      const uint32_t bpb = BytesPerBlock(format);
      for (uint32_t by = 0; by < (height + 3) / 4; ++by) {
        for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
          // Texels past the edge repeat the last row and column.
          uint32_t texels[16];
          for (uint32_t ty = 0; ty < 4; ++ty) {
            for (uint32_t tx = 0; tx < 4; ++tx) {
              // For width 5, the second block column covers x = 4..7, all clamped to 4, so the
              // block fit only sees real colours.
              const uint32_t x = std::min(width - 1, bx * 4 + tx), y = std::min(height - 1, by * 4 + ty);
              texels[ty * 4 + tx] = src[size_t{y} * width + x];
            }
          }
          detail::EncodeDxtBlock(texels, format, base + by * pitch + bx * bpb);
        }
      }
    } else {
      const uint32_t bpt = BytesPerTexel(format);
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) EncodeTexel(src[size_t{y} * width + x], format, base + y * pitch + x * bpt);
    }
  }
  return true;
}

namespace detail {

// Resets the output, then encodes a single 2-D level from the texels.
bool ImageFromArgb(const uint32_t* argb, uint32_t width, uint32_t height, Format format, Image* out) {
  *out = Image();
  out->type = ImageType::Texture2D;
  out->format = format;
  out->width = width;
  out->height = height;
  out->levels = 1;
  out->surfaces.resize(1);
  return EncodeFromArgb(argb, width, height, 1, format, &out->surfaces[0]);
}

}  // namespace detail

// ---------------------------------------------------------------------------
// [resampling]

namespace {

struct Tap {
  uint32_t index;
  float weight;
};

// For each destination position along one axis, the source taps and weights.
std::vector<std::vector<Tap>> AxisTaps(uint32_t srcN, uint32_t dstN, Filter filter) {
  std::vector<std::vector<Tap>> taps(dstN);
  const double scale = static_cast<double>(srcN) / dstN;
  // Indices off either edge are clamped, so edge texels repeat.
  auto clampIndex = [srcN](int64_t j) { return static_cast<uint32_t>(std::clamp<int64_t>(j, 0, srcN - 1)); };
  for (uint32_t i = 0; i < dstN; ++i) {
    std::vector<Tap>& t = taps[i];
    // The centre of destination texel i mapped into source coordinates. For 4 source texels to 8,
    // scale is 0.5 and i = 0 gives -0.25.
    const double centre = (i + 0.5) * scale - 0.5;
    if (srcN == dstN) {
      t.push_back({i, 1.0f});
    } else if (filter == Filter::Point) {
      // Point sampling takes the source texel under the mapped centre: shrinking 4 to 2 picks
      // texels 1 and 3.
      t.push_back({clampIndex(static_cast<int64_t>(std::floor((i + 0.5) * scale))), 1.0f});
    } else if (filter == Filter::Linear) {
      const double f = std::floor(centre);
      const float frac = static_cast<float>(centre - f);
      // For centre -0.25, f = -1 and frac = 0.75. The taps are index 0 (clamped from -1) with
      // weight 0.25 and index 0 with 0.75, so the texel is a pure copy of source 0.
      t.push_back({clampIndex(static_cast<int64_t>(f)), 1.0f - frac});
      t.push_back({clampIndex(static_cast<int64_t>(f) + 1), frac});
    } else if (filter == Filter::Box) {
      // When enlarging, Box acts as point sampling. When shrinking, each source texel is weighted
      // by its overlap with the destination span: 3 to 2 gives span 0..1.5, weights 1 and 0.5,
      // normalised to 2/3 and 1/3.
      if (scale <= 1.0) {
        t.push_back({clampIndex(static_cast<int64_t>(std::floor((i + 0.5) * scale))), 1.0f});
      } else {
        const double start = i * scale, end = (i + 1) * scale;
        for (int64_t j = static_cast<int64_t>(std::floor(start)); j < end; ++j) {
          const double overlap = std::min<double>(end, j + 1) - std::max<double>(start, j);
          if (overlap > 0) t.push_back({clampIndex(j), static_cast<float>(overlap)});
        }
      }
    } else {  // Triangle (and Default)
      // The tent widens to the scale when shrinking, so every source texel contributes; when
      // enlarging, radius 1 gives a linear tent.
      const double radius = std::max(1.0, scale);
      for (int64_t j = static_cast<int64_t>(std::ceil(centre - radius)); j <= centre + radius; ++j) {
        const double w = 1.0 - std::abs(j - centre) / radius;
        if (w > 0) t.push_back({clampIndex(j), static_cast<float>(w)});
      }
    }
    float sum = 0;
    for (const Tap& tap : t) sum += tap.weight;
    // Weights are normalised to sum to 1, so clamped edge taps do not darken or brighten the
    // result.
    if (sum > 0)
      for (Tap& tap : t) tap.weight /= sum;
  }
  return taps;
}

// Resamples a w x h x d block of float RGBA along one axis (0 x, 1 y, 2 z).
std::vector<float> ResampleAxis(const std::vector<float>& src, uint32_t w, uint32_t h, uint32_t d, int axis,
                                uint32_t newN, Filter filter) {
  // Only the chosen axis changes size. Each output texel sums weighted source texels along that
  // axis at the same other coordinates, and source indexing uses the input dimensions.
  const uint32_t dims[3] = {w, h, d};
  uint32_t out[3] = {w, h, d};
  out[axis] = newN;
  const auto taps = AxisTaps(dims[axis], newN, filter);
  std::vector<float> dst(size_t{out[0]} * out[1] * out[2] * 4, 0.0f);
  for (uint32_t z = 0; z < out[2]; ++z) {
    for (uint32_t y = 0; y < out[1]; ++y) {
      for (uint32_t x = 0; x < out[0]; ++x) {
        const uint32_t pos[3] = {x, y, z};
        float* o = &dst[((size_t{z} * out[1] + y) * out[0] + x) * 4];
        for (const Tap& tap : taps[pos[axis]]) {
          uint32_t sp[3] = {x, y, z};
          sp[axis] = tap.index;
          const float* s = &src[((size_t{sp[2]} * h + sp[1]) * w + sp[0]) * 4];
          for (int c = 0; c < 4; ++c) o[c] += s[c] * tap.weight;
        }
      }
    }
  }
  return dst;
}

std::vector<uint32_t> Resample(const std::vector<uint32_t>& src, uint32_t w, uint32_t h, uint32_t d, uint32_t nw,
                               uint32_t nh, uint32_t nd, Filter filter) {
  // Same-size requests return the texels unfiltered.
  if (w == nw && h == nh && d == nd) return src;
  std::vector<float> f(src.size() * 4);
  for (size_t i = 0; i < src.size(); ++i) {
    // The float channels are ordered A, R, G, B and are repacked with Argb in the same order.
    f[i * 4 + 0] = static_cast<float>(src[i] >> 24);
    f[i * 4 + 1] = static_cast<float>((src[i] >> 16) & 0xFF);
    f[i * 4 + 2] = static_cast<float>((src[i] >> 8) & 0xFF);
    f[i * 4 + 3] = static_cast<float>(src[i] & 0xFF);
  }
  // The passes are separable, x then y then z, and each pass receives the sizes already changed by
  // the passes before it.
  if (nw != w) f = ResampleAxis(f, w, h, d, 0, nw, filter);
  if (nh != h) f = ResampleAxis(f, nw, h, d, 1, nh, filter);
  if (nd != d) f = ResampleAxis(f, nw, nh, d, 2, nd, filter);
  std::vector<uint32_t> out(size_t{nw} * nh * nd);
  // Each channel is rounded and clamped, so filter overshoot cannot wrap around a byte.
  auto byte = [](float v) { return static_cast<uint32_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = Argb(byte(f[i * 4]), byte(f[i * 4 + 1]), byte(f[i * 4 + 2]), byte(f[i * 4 + 3]));
  return out;
}

void ApplyColorKey(std::vector<uint32_t>* argb, uint32_t key) {
  // Key 0 turns keying off. The match is on the full 32-bit ARGB, alpha included, and matching
  // texels become transparent black.
  if (key == 0) return;
  for (uint32_t& t : *argb)
    if (t == key) t = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// [load]

namespace {

enum class Kind { Unknown, Dds, Png, Jpeg, Bmp, Tga };

Kind Sniff(const uint8_t* data, size_t size) {
  // Signatures are tried in this order, and anything unrecognised is handed to the TGA reader.
  if (size >= 4 && std::memcmp(data, "DDS ", 4) == 0) return Kind::Dds;
  if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) return Kind::Png;
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return Kind::Jpeg;
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return Kind::Bmp;
  return Kind::Tga;  // no signature: the reader validates the header
}

bool Decode(const uint8_t* data, size_t size, Image* out, const char** kindName, std::string* error) {
  // A null or empty buffer fails before sniffing, which the signature checks rely on.
  if (!data || size == 0) return Fail(error, "empty image file");
  switch (Sniff(data, size)) {
    case Kind::Dds: *kindName = "dds"; return detail::ReadDds(data, size, out, error);
    case Kind::Png: *kindName = "png"; return detail::ReadPng(data, size, out, error);
    case Kind::Jpeg: *kindName = "jpg"; return detail::ReadJpeg(data, size, out, error);
    case Kind::Bmp: *kindName = "bmp"; return detail::ReadBmp(data, size, out, error);
    default: *kindName = "tga"; return detail::ReadTga(data, size, out, error);
  }
}

// Colour keying needs alpha, so formats without it are widened: X8R8G8B8 and L8 to A8R8G8B8,
// R5G6B5 to A1R5G5B5; all others stay the same.
Format KeyedFormat(Format f) {
  switch (f) {
    case Format::X8R8G8B8:
    case Format::L8: return Format::A8R8G8B8;
    case Format::R5G6B5: return Format::A1R5G5B5;
    default: return f;
  }
}

// For a 300-texel file side: kDefault or 0 gives 512, kDefaultNonPow2 or kFromFile gives 300, and
// an explicit 256 gives 256.
uint32_t ChooseSide(uint32_t request, uint32_t fileSide) {
  if (request == kDefault || request == 0) return NextPowerOfTwo(fileSide);
  if (request == kDefaultNonPow2 || request == kFromFile) return fileSide;
  return request;
}

}  // namespace

bool ReadImageInfo(const uint8_t* data, size_t size, ImageInfo* out, std::string* error) {
  *out = ImageInfo();
  // DDS files are answered from the header alone; every other kind is fully decoded to fill the
  // info.
  if (data && size >= 4 && Sniff(data, size) == Kind::Dds) {
    out->fileKind = "dds";
    return detail::ReadDdsInfo(data, size, out, error);
  }
  Image image;
  const char* kind = "";
  if (!Decode(data, size, &image, &kind, error)) return false;
  out->type = image.type;
  out->format = image.format;
  out->width = image.width;
  out->height = image.height;
  out->depth = image.depth;
  out->levels = image.levels;
  out->fileKind = kind;
  return true;
}

bool Load(const uint8_t* data, size_t size, ImageType type, const LoadOptions& options, Image* out,
          std::string* error) {
  Image src;
  const char* kind = "";
  if (!Decode(data, size, &src, &kind, error)) return false;

  // The output's shape.
  Format format = options.format;
  // An explicit format wins. Otherwise the source format is kept, widened to one with alpha when a
  // colour key is set.
  if (format == Format::Unknown) format = options.colorKey ? KeyedFormat(src.format) : src.format;
  if (!IsImageFormat(format)) return Fail(error, std::string("cannot convert to ") + FormatName(format));
  uint32_t width = ChooseSide(options.width, src.width);
  uint32_t height = ChooseSide(options.height, src.height);
  uint32_t depth = type == ImageType::Volume ? ChooseSide(options.depth, src.depth) : 1;
  // Cube faces are square, so the height follows the width.
  if (type == ImageType::Cube) height = width;
  if (width > detail::kMaxSide || height > detail::kMaxSide || depth > detail::kMaxSide ||
      uint64_t{width} * height * depth > detail::kMaxTexels)
    return Fail(error, "requested texture size is too large");
  const uint32_t full = FullMipCount(width, height, depth);
  uint32_t levels = options.mipLevels;
  // For 512x512, the full chain is 10 levels. kFromFile with a one-level source gives 1, and a
  // request of 20 gives 10.
  if (levels == kDefault || levels == 0 || levels == kDefaultNonPow2) levels = full;
  else if (levels == kFromFile) levels = std::min(src.levels, full);
  else levels = std::min(levels, full);

  // A source volume keeps its depth only when the output is also a volume; otherwise only its
  // first slice is used.
  const uint32_t srcDepth = type == ImageType::Volume && src.type == ImageType::Volume ? src.depth : 1;
  // This flag decides whether the file's levels can be reused; any size change resamples level 0
  // and builds every other level from it.
  const bool sameSize = width == src.width && height == src.height && depth == srcDepth;
  const Filter filter = options.filter == Filter::Default ? Filter::Triangle : options.filter;
  const Filter mipFilter = options.mipFilter == Filter::Default ? Filter::Box : options.mipFilter;

  Image result = MakeImage(type, format, width, height, depth, levels);
  for (uint32_t face = 0; face < result.faces; ++face) {
    // A 2-D source fills every cube face from its single face.
    const uint32_t srcFace = src.type == ImageType::Cube && type == ImageType::Cube ? face : 0;
    std::vector<uint32_t> above;  // the previous output level as ARGB
    for (uint32_t level = 0; level < levels; ++level) {
      Surface& dst = result.At(face, level);
      // A file level is used only when sizes match and the file has that level; later levels are
      // then generated from above with mipFilter.
      const bool fromFile = sameSize && level < src.levels;
      if (fromFile) {
        Surface s = src.At(srcFace, level);
        if (s.depth != dst.depth) {  // a volume read as 2-D: keep the first slice
          s.bytes.resize(s.SlicePitch(src.format));
          s.depth = 1;
        }
        // With the same format and no key the bytes are copied unchanged. They are decoded only
        // when another level follows and needs them as its source.
        if (src.format == format && options.colorKey == 0) {
          dst.bytes = s.bytes;
          if (level + 1 < levels) above = DecodeToArgb(dst, format);
          continue;
        }
        above = DecodeToArgb(s, src.format);
        ApplyColorKey(&above, options.colorKey);
      } else if (level == 0) {
        const Surface& s0 = src.At(srcFace, 0);
        std::vector<uint32_t> argb = DecodeToArgb(s0, src.format);
        ApplyColorKey(&argb, options.colorKey);
        // Keeps only the first slice when a volume source feeds a 2-D or cube output.
        argb.resize(size_t{s0.width} * s0.height * srcDepth);  // a volume read as 2-D: the first slice
        above = Resample(argb, s0.width, s0.height, srcDepth, width, height, depth, filter);
      } else {
        const Surface& up = result.At(face, level - 1);
        // Above holds the previous level's ARGB before encoding, except after a straight byte
        // copy, where it is decoded from the copied bytes.
        above = Resample(above, up.width, up.height, up.depth, dst.width, dst.height, dst.depth, mipFilter);
      }
      // The result is not checked; the format was already accepted by IsImageFormat and the sides
      // are at least 1.
      EncodeFromArgb(above.data(), dst.width, dst.height, dst.depth, format, &dst);
    }
  }
  *out = std::move(result);
  return true;
}

bool LoadFile(const std::string& path, ImageType type, const LoadOptions& options, Image* out,
              std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) return Fail(error, "cannot read " + path);
  if (!Load(bytes.data(), bytes.size(), type, options, out, error)) {
    // The error is prefixed with the path so the caller can see which file failed.
    if (error) *error = path + ": " + *error;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// [copy]

bool CopySurface(const Surface& src, Format srcFormat, const Rect* srcRect, Surface* dst, Format dstFormat,
                 const Rect* dstRect, Filter filter, uint32_t colorKey) {
  if (!dst || !IsImageFormat(srcFormat) || !IsImageFormat(dstFormat)) return false;
  if (src.bytes.size() < src.SlicePitch(srcFormat) * src.depth) return false;
  if (dst->bytes.size() < dst->SlicePitch(dstFormat) * dst->depth) return false;
  // Rectangles are half-open, right and bottom exclusive; null means the whole surface.
  const Rect sr = srcRect ? *srcRect : Rect{0, 0, static_cast<int32_t>(src.width), static_cast<int32_t>(src.height)};
  const Rect dr = dstRect ? *dstRect : Rect{0, 0, static_cast<int32_t>(dst->width), static_cast<int32_t>(dst->height)};
  auto inside = [](const Rect& r, const Surface& s) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           r.right <= static_cast<int64_t>(s.width) && r.bottom <= static_cast<int64_t>(s.height);
  };
  // Both rectangles must be non-empty and lie inside their surfaces; nothing is clipped.
  if (!inside(sr, src) || !inside(dr, *dst)) return false;

  const uint32_t sw = sr.right - sr.left, sh = sr.bottom - sr.top;
  const uint32_t dw = dr.right - dr.left, dh = dr.bottom - dr.top;
  // Only the first slice is addressed, because every index stays below width times height.
  const std::vector<uint32_t> all = DecodeToArgb(src, srcFormat);
  std::vector<uint32_t> part(size_t{sw} * sh);
  for (uint32_t y = 0; y < sh; ++y)
    for (uint32_t x = 0; x < sw; ++x) part[size_t{y} * sw + x] = all[size_t{sr.top + y} * src.width + sr.left + x];
  // The key is applied before resampling, so keyed texels blend into their neighbours as
  // transparent black.
  ApplyColorKey(&part, colorKey);
  const std::vector<uint32_t> scaled =
      Resample(part, sw, sh, 1, dw, dh, 1, filter == Filter::Default ? Filter::Triangle : filter);

  // Write into the destination through ARGB so that block formats keep the
  // texels outside the rectangle.
  std::vector<uint32_t> target = DecodeToArgb(*dst, dstFormat);
  for (uint32_t y = 0; y < dh; ++y)
    for (uint32_t x = 0; x < dw; ++x) target[size_t{dr.top + y} * dst->width + dr.left + x] = scaled[size_t{y} * dw + x];
  if (!IsCompressed(dstFormat)) {
    // Re-encode only the rows of the rectangle, so untouched texels keep
    // their exact bytes.
    const uint32_t bpt = BytesPerTexel(dstFormat), pitch = dst->RowPitch(dstFormat);
    // Only the rectangle's texels are written back, leaving the rest of each row's bytes
    // untouched.
    for (uint32_t y = dr.top; y < static_cast<uint32_t>(dr.bottom); ++y)
      for (uint32_t x = dr.left; x < static_cast<uint32_t>(dr.right); ++x)
        EncodeTexel(target[size_t{y} * dst->width + x], dstFormat, dst->bytes.data() + size_t{y} * pitch + x * bpt);
    return true;
  }
  Surface encoded;
  // For block formats the whole first slice is re-encoded from the decoded ARGB and copied over
  // the start of the destination bytes, so blocks outside the rectangle go through a decode and
  // encode round trip.
  EncodeFromArgb(target.data(), dst->width, dst->height, 1, dstFormat, &encoded);
  std::copy(encoded.bytes.begin(), encoded.bytes.end(), dst->bytes.begin());
  return true;
}

}  // namespace vodra::image
