// The image layer: texture files decoded to CPU images, and images written
// back as DDS files.
//
// This header is the layer's whole contract. It stands in for the texture
// loading and saving helpers of the Direct3D utility library, with the same
// defaults the renderer relies on: sizes rounded up to powers of two (the
// picture rescaled to fit), full mip chains, an optional colour key that
// turns one colour transparent, and conversion to a requested format.
//
// Everything here is pure CPU code: an Image is plain bytes in the Direct3D
// memory layout of its format (little-endian; A8R8G8B8 is B, G, R, A in
// memory; 16-bit formats are little-endian u16 texels; DXT formats are 4x4
// blocks of 8 or 16 bytes). The device layer uploads these bytes as they are.
//
// Readers: PNG (libpng), JPEG (libjpeg), BMP, TGA and DDS (2-D, cube and
// volume; A8R8G8B8, X8R8G8B8, R8G8B8, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4,
// L8, A8L8, DXT1/2/3/4/5). The file kind is taken from the bytes, never from
// the name. Every read is bounds-checked; a truncated or corrupt file fails
// with a message in `error` (the callers decide whether to log it).
//
// Thread safety: every function is reentrant; nothing is shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/TexelFormat.h"

namespace vodra::image {

// Texel formats (shared with the device layer). The layer decodes, converts
// and writes the colour formats A8R8G8B8, X8R8G8B8, R5G6B5, A1R5G5B5,
// A4R4G4B4, L8 and DXT1/3/5 (IsImageFormat); others are refused.
using Format = TexelFormat;
bool IsImageFormat(Format format);

const char* FormatName(Format format);
bool IsCompressed(Format format);
bool HasAlpha(Format format);
// Bytes per texel (0 for the block formats).
uint32_t BytesPerTexel(Format format);
// Bytes per 4x4 block (0 for the plain formats).
uint32_t BytesPerBlock(Format format);
// Bytes of one row of texels (plain) or of 4x4 blocks (DXT) of a level.
uint32_t RowPitch(Format format, uint32_t width);
// Number of rows (plain) or block rows (DXT) of a level.
uint32_t RowCount(Format format, uint32_t height);

enum class ImageType { Texture2D, Cube, Volume };

// One mip level of one face: width x height x depth texels, rows of
// RowPitch bytes, slices of RowPitch x RowCount bytes.
struct Surface {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 1;
  std::vector<uint8_t> bytes;

  uint32_t RowPitch(Format format) const { return image::RowPitch(format, width); }
  size_t SlicePitch(Format format) const {
    return static_cast<size_t>(image::RowPitch(format, width)) * image::RowCount(format, height);
  }
};

// A decoded texture: `faces` faces (6 for a cube, in the order +X, -X, +Y,
// -Y, +Z, -Z; else 1) of `levels` mip levels each. surfaces[face * levels +
// level]. Level 0 has the full size; each further level halves every side
// (never below 1).
struct Image {
  ImageType type = ImageType::Texture2D;
  Format format = Format::Unknown;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 1;
  uint32_t levels = 0;
  uint32_t faces = 1;
  std::vector<Surface> surfaces;

  Surface& At(uint32_t face, uint32_t level) { return surfaces[face * levels + level]; }
  const Surface& At(uint32_t face, uint32_t level) const { return surfaces[face * levels + level]; }
  bool Valid() const;
};

// Builds an image of the given shape with zeroed texels.
Image MakeImage(ImageType type, Format format, uint32_t width, uint32_t height, uint32_t depth,
                uint32_t levels);

// Number of levels of a full mip chain down to 1x1x1.
uint32_t FullMipCount(uint32_t width, uint32_t height, uint32_t depth = 1);
// The smallest power of two not below n (n >= 1).
uint32_t NextPowerOfTwo(uint32_t n);

// Size and level requests, as the utility library takes them.
constexpr uint32_t kDefault = 0xFFFFFFFFu;         // size: file size rounded up to a power of two;
                                                   // levels: full chain
constexpr uint32_t kDefaultNonPow2 = 0xFFFFFFFEu;  // size: the file's size as it is
constexpr uint32_t kFromFile = 0xFFFFFFFDu;        // size or levels exactly as in the file

// Sampling filters for rescaling and copies. Default is Triangle (the utility
// library's default of a triangle filter); mip levels use Box by default.
enum class Filter { Default, Point, Linear, Triangle, Box };

struct LoadOptions {
  uint32_t width = kDefault;
  uint32_t height = kDefault;
  uint32_t depth = kDefault;
  uint32_t mipLevels = kDefault;  // 0 also means a full chain
  Format format = Format::Unknown;  // Unknown: from the file (see Load)
  Filter filter = Filter::Default;
  Filter mipFilter = Filter::Default;
  // ARGB colour made transparent black (0 = none). Compared with the source
  // texel taken to A8R8G8B8 (a format without alpha reads as alpha 0xFF).
  uint32_t colorKey = 0;
};

// What the file holds, without decoding all of it.
struct ImageInfo {
  ImageType type = ImageType::Texture2D;
  Format format = Format::Unknown;  // the format a load with Unknown gives
  uint32_t width = 0, height = 0, depth = 1;
  uint32_t levels = 1;
  const char* fileKind = "";  // "png", "jpg", "bmp", "tga", "dds"
};

bool ReadImageInfo(const uint8_t* data, size_t size, ImageInfo* out, std::string* error);

// Decodes an image file held in memory into a texture of type `type`.
// A 2-D picture asked for as a cube fills all six faces; as a volume it is
// one slice deep. A cube or volume file asked for as 2-D gives its first
// face or slice. With format Unknown the file's own format is kept when it is
// one of Format's, else the nearest one (24-bit and 16-bit pictures without
// alpha become X8R8G8B8, pictures with alpha A8R8G8B8, grey pictures L8); a
// colour key then asks for a format with alpha (A8R8G8B8, A1R5G5B5 from
// R5G6B5). Existing DDS mip levels are used where their sizes match; the
// rest of the chain is filtered from the level above.
bool Load(const uint8_t* data, size_t size, ImageType type, const LoadOptions& options, Image* out,
          std::string* error);
// The same from a file (the path is used as given; resolve it first).
bool LoadFile(const std::string& path, ImageType type, const LoadOptions& options, Image* out,
              std::string* error);

// A rectangle [left, right) x [top, bottom) in texels.
struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Copies the `srcRect` part of `src` into the `dstRect` part of `dst`,
// rescaling with `filter` and converting formats (the colour key as in
// LoadOptions). Null rectangles mean the whole surface. False (nothing
// changed) when a rectangle is empty or leaves its surface, or a surface is
// smaller than its format needs.
bool CopySurface(const Surface& src, Format srcFormat, const Rect* srcRect, Surface* dst,
                 Format dstFormat, const Rect* dstRect, Filter filter = Filter::Default,
                 uint32_t colorKey = 0);

// Texel conversion helpers (ARGB is 0xAARRGGBB; a format without alpha gives
// alpha 0xFF). Decodes a whole surface to ARGB (texels row by row, slice by
// slice) and encodes ARGB texels into a format.
std::vector<uint32_t> DecodeToArgb(const Surface& surface, Format format);
bool EncodeFromArgb(const uint32_t* argb, uint32_t width, uint32_t height, uint32_t depth,
                    Format format, Surface* out);

// Writes a standard DDS file: "DDS ", the 124-byte header, then every face's
// levels (the layout the readers above take back). False for an invalid image.
bool WriteDds(const Image& image, std::vector<uint8_t>* out);
// A single surface as a one-level 2-D DDS file.
bool WriteDdsSurface(const Surface& surface, Format format, std::vector<uint8_t>* out);

}  // namespace vodra::image
