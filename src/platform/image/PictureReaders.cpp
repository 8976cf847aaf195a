// PNG (libpng), JPEG (libjpeg), BMP and TGA readers.
//
// Sections: [png] [jpeg] [bmp] [tga]
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "core/BinaryReader.h"
#include "platform/image/ImageCodecs.h"

namespace vodra::image::detail {

namespace {

bool SizeAllowed(uint64_t w, uint64_t h) { return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxTexels; }

}  // namespace

// ---------------------------------------------------------------------------
// [png]

bool ReadPng(const uint8_t* data, size_t size, Image* out, std::string* error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data, size)) {
    const std::string message = std::string("bad PNG file: ") + png.message;
    png_image_free(&png);
    return Fail(error, message);
  }
  if (!SizeAllowed(png.width, png.height)) {
    png_image_free(&png);
    return Fail(error, "PNG image too large");
  }
  const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  const bool grey = (png.format & PNG_FORMAT_FLAG_COLOR) == 0;
  png.format = PNG_FORMAT_BGRA;
  std::vector<uint8_t> bgra(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, bgra.data(), 0, nullptr)) {
    const std::string message = std::string("bad PNG data: ") + png.message;
    png_image_free(&png);
    return Fail(error, message);
  }
  std::vector<uint32_t> argb(size_t{png.width} * png.height);
  for (size_t i = 0; i < argb.size(); ++i) {
    const uint8_t* p = &bgra[i * 4];
    argb[i] = (static_cast<uint32_t>(p[3]) << 24) | (p[2] << 16) | (p[1] << 8) | p[0];
  }
  const Format format = alpha ? Format::A8R8G8B8 : grey ? Format::L8 : Format::X8R8G8B8;
  return ImageFromArgb(argb.data(), png.width, png.height, format, out);
}

// ---------------------------------------------------------------------------
// [jpeg]

namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool truncated;
};

void JpegFail(j_common_ptr info) {
  JpegError* e = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, e->message);
  std::longjmp(e->jump, 1);
}

// Warnings are ignored, except those for data that ends early: the file
// itself ends, or a marker comes in the middle of the compressed data
// (libjpeg would fill the rest of the picture with grey).
void JpegWarning(j_common_ptr info, int level) {
  JpegError* e = reinterpret_cast<JpegError*>(info->err);
  const int code = info->err->msg_code;
  if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) e->truncated = true;
}

}  // namespace

bool ReadJpeg(const uint8_t* data, size_t size, Image* out, std::string* error) {
  jpeg_decompress_struct info;
  JpegError err;
  std::memset(&info, 0, sizeof info);
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegWarning;
  err.message[0] = 0;
  err.truncated = false;
  // Everything the jump can skip over lives outside this frame's locals that
  // need destruction: the pixel buffers are owned by `pixels` declared here.
  // Not zero-filled: only the rows decoded are ever touched.
  std::unique_ptr<uint8_t[]> pixels;
  uint32_t width = 0, height = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return Fail(error, std::string("bad JPEG file: ") + err.message);
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  // The declared size is checked before the decoder allocates for it, and
  // the decoder's own memory is bounded.
  if (!SizeAllowed(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    return Fail(error, "unsupported JPEG image");
  }
  info.mem->max_memory_to_use = 512L * 1024 * 1024;
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  width = info.output_width;
  height = info.output_height;
  if (!SizeAllowed(width, height) || info.output_components != 3) {
    jpeg_destroy_decompress(&info);
    return Fail(error, "unsupported JPEG image");
  }
  pixels.reset(new uint8_t[size_t{width} * height * 3]);
  // A file that ends early is refused as soon as the decoder runs out of
  // data, not after filling the rest of a picture of any size with grey.
  while (info.output_scanline < height && !err.truncated) {
    JSAMPROW row = pixels.get() + size_t{info.output_scanline} * width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  if (err.truncated) {
    jpeg_destroy_decompress(&info);
    return Fail(error, "truncated JPEG file");
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  if (err.truncated) return Fail(error, "truncated JPEG file");
  std::vector<uint32_t> argb(size_t{width} * height);
  for (size_t i = 0; i < argb.size(); ++i)
    argb[i] = 0xFF000000u | (pixels[i * 3] << 16) | (pixels[i * 3 + 1] << 8) | pixels[i * 3 + 2];
  return ImageFromArgb(argb.data(), width, height, Format::X8R8G8B8, out);
}

// ---------------------------------------------------------------------------
// [bmp]

namespace {

uint32_t MaskChannel(uint32_t v, uint32_t mask) {
  if (mask == 0) return 0;
  uint32_t shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const uint32_t m = mask >> shift;
  return static_cast<uint32_t>((static_cast<uint64_t>((v >> shift) & m) * 255 + m / 2) / m);
}

}  // namespace

bool ReadBmp(const uint8_t* data, size_t size, Image* out, std::string* error) {
  BinaryReader r(data, size);
  r.Skip(10);
  const uint32_t pixelOffset = r.U32();
  const uint32_t infoSize = r.U32();
  if (!r.ok()) return Fail(error, "truncated BMP header");
  int64_t width = 0, height = 0;
  uint32_t bits = 0, compression = 0, paletteCount = 0;
  uint32_t masks[4] = {0, 0, 0, 0};
  uint32_t paletteEntry = 4;
  if (infoSize == 12) {  // the old core header
    width = r.U16();
    height = static_cast<int16_t>(r.U16());
    r.Skip(2);
    bits = r.U16();
    paletteEntry = 3;
  } else if (infoSize >= 40) {
    BinaryReader info = r.SubReader(infoSize - 4);
    width = info.I32();
    height = info.I32();
    info.Skip(2);
    bits = info.U16();
    compression = info.U32();
    info.Skip(12);
    paletteCount = info.U32();
    info.Skip(4);
    if (infoSize >= 52 && compression == 3) {
      masks[0] = info.U32();
      masks[1] = info.U32();
      masks[2] = info.U32();
      if (infoSize >= 56) masks[3] = info.U32();
    }
    if (!info.ok()) return Fail(error, "truncated BMP header");
  } else {
    return Fail(error, "unsupported BMP header");
  }
  if (!r.ok()) return Fail(error, "truncated BMP header");
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (!SizeAllowed(static_cast<uint64_t>(width < 0 ? 0 : width), static_cast<uint64_t>(height)))
    return Fail(error, "bad BMP size");
  if (compression == 3 && infoSize == 40) {  // masks follow a plain info header
    masks[0] = r.U32();
    masks[1] = r.U32();
    masks[2] = r.U32();
  }
  if (compression != 0 && compression != 3) return Fail(error, "compressed BMP files are not supported");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return Fail(error, "unsupported BMP bit depth");
  if (compression == 3 && bits != 16 && bits != 32) return Fail(error, "bad BMP bit fields");

  std::vector<uint32_t> palette;
  if (bits <= 8) {
    const uint32_t maxEntries = 1u << bits;
    if (paletteCount == 0 || paletteCount > maxEntries) paletteCount = maxEntries;
    if (!r.Fits(paletteCount, paletteEntry)) return Fail(error, "truncated BMP palette");
    palette.resize(maxEntries, 0xFF000000u);
    for (uint32_t i = 0; i < paletteCount; ++i) {
      const uint32_t b = r.U8(), g = r.U8(), red = r.U8();
      if (paletteEntry == 4) r.Skip(1);
      palette[i] = 0xFF000000u | (red << 16) | (g << 8) | b;
    }
  }
  if (bits == 16 && compression == 0) {
    masks[0] = 0x7C00;
    masks[1] = 0x3E0;
    masks[2] = 0x1F;
  }

  const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
  const size_t stride = ((size_t{w} * bits + 31) / 32) * 4;
  BinaryReader pixels(data, size);
  if (!pixels.Seek(pixelOffset) || !pixels.Fits(stride, h)) return Fail(error, "truncated BMP pixels");
  const uint8_t* base = data + pixelOffset;
  const bool alpha = compression == 3 && bits == 32 && masks[3] != 0;
  std::vector<uint32_t> argb(size_t{w} * h);
  for (uint32_t row = 0; row < h; ++row) {
    const uint8_t* src = base + stride * row;
    uint32_t* dst = &argb[size_t{topDown ? row : h - 1 - row} * w];
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t v = 0;
      switch (bits) {
        case 1: dst[x] = palette[(src[x / 8] >> (7 - x % 8)) & 1]; break;
        case 4: dst[x] = palette[(src[x / 2] >> (x % 2 ? 0 : 4)) & 15]; break;
        case 8: dst[x] = palette[src[x]]; break;
        case 24: dst[x] = 0xFF000000u | (src[x * 3 + 2] << 16) | (src[x * 3 + 1] << 8) | src[x * 3]; break;
        case 16:
          v = src[x * 2] | (src[x * 2 + 1] << 8);
          dst[x] = 0xFF000000u | (MaskChannel(v, masks[0]) << 16) | (MaskChannel(v, masks[1]) << 8) | MaskChannel(v, masks[2]);
          break;
        case 32:
          v = src[x * 4] | (src[x * 4 + 1] << 8) | (src[x * 4 + 2] << 16) | (static_cast<uint32_t>(src[x * 4 + 3]) << 24);
          if (compression == 3) {
            dst[x] = ((alpha ? MaskChannel(v, masks[3]) : 0xFF) << 24) | (MaskChannel(v, masks[0]) << 16) |
                     (MaskChannel(v, masks[1]) << 8) | MaskChannel(v, masks[2]);
          } else {
            dst[x] = 0xFF000000u | (v & 0xFFFFFF);
          }
          break;
      }
    }
  }
  return ImageFromArgb(argb.data(), w, h, alpha ? Format::A8R8G8B8 : Format::X8R8G8B8, out);
}

// ---------------------------------------------------------------------------
// [tga]

namespace {

uint32_t TgaTexel(const uint8_t* p, uint32_t bytes, bool grey) {
  switch (bytes) {
    case 1: return grey ? 0xFF000000u | (p[0] << 16) | (p[0] << 8) | p[0] : p[0];
    case 2: {
      const uint32_t v = p[0] | (p[1] << 8);
      auto e = [](uint32_t c) { return (c << 3) | (c >> 2); };
      if (grey) return (static_cast<uint32_t>(p[1]) << 24) | (p[0] << 16) | (p[0] << 8) | p[0];
      return ((v & 0x8000) ? 0xFF000000u : 0) | (e((v >> 10) & 31) << 16) | (e((v >> 5) & 31) << 8) | e(v & 31);
    }
    case 3: return 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
    default: return (static_cast<uint32_t>(p[3]) << 24) | (p[2] << 16) | (p[1] << 8) | p[0];
  }
}

}  // namespace

bool ReadTga(const uint8_t* data, size_t size, Image* out, std::string* error) {
  BinaryReader r(data, size);
  const uint32_t idLength = r.U8();
  const uint32_t mapType = r.U8();
  const uint32_t imageType = r.U8();
  const uint32_t mapFirst = r.U16();
  const uint32_t mapLength = r.U16();
  const uint32_t mapBits = r.U8();
  r.Skip(4);  // origin
  const uint32_t w = r.U16();
  const uint32_t h = r.U16();
  const uint32_t bits = r.U8();
  const uint32_t descriptor = r.U8();
  if (!r.ok()) return Fail(error, "unknown image file");
  const uint32_t base = imageType & 7;
  const bool rle = (imageType & 8) != 0;
  const bool known = (imageType & ~8u) >= 1 && (imageType & ~8u) <= 3 && mapType <= 1;
  if (!known) return Fail(error, "unknown image file");
  if (!SizeAllowed(w, h)) return Fail(error, "bad TGA size");
  const bool mapped = base == 1, grey = base == 3;
  if (mapped ? (mapType != 1 || (bits != 8 && bits != 16)) : (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32))
    return Fail(error, "unsupported TGA bit depth");
  if (grey && bits != 8 && bits != 16) return Fail(error, "unsupported TGA grey depth");
  r.Skip(idLength);

  std::vector<uint32_t> palette;
  if (mapType == 1) {
    const uint32_t entryBytes = (mapBits + 7) / 8;
    if (entryBytes < 2 || entryBytes > 4) return Fail(error, "bad TGA colour map");
    if (!r.Fits(mapLength, entryBytes)) return Fail(error, "truncated TGA colour map");
    palette.resize(size_t{mapFirst} + mapLength, 0);
    for (uint32_t i = 0; i < mapLength; ++i) {
      uint8_t p[4] = {0, 0, 0, 0};
      r.ReadBytes(p, entryBytes);
      uint32_t t = TgaTexel(p, entryBytes, false);
      if (entryBytes == 2 && mapBits == 15) t |= 0xFF000000u;
      palette[mapFirst + i] = t;
    }
  }

  const uint32_t texelBytes = (bits + 7) / 8;
  const size_t count = size_t{w} * h;
  std::vector<uint8_t> raw(count * texelBytes);
  if (!rle) {
    if (!r.ReadBytes(raw.data(), raw.size())) return Fail(error, "truncated TGA pixels");
  } else {
    size_t done = 0;
    while (done < count) {
      const uint32_t head = r.U8();
      const size_t run = std::min<size_t>((head & 0x7F) + 1, count - done);
      if (head & 0x80) {
        uint8_t texel[4];
        if (!r.ReadBytes(texel, texelBytes)) break;
        for (size_t i = 0; i < run; ++i) std::memcpy(&raw[(done + i) * texelBytes], texel, texelBytes);
      } else if (!r.ReadBytes(&raw[done * texelBytes], run * texelBytes)) {
        break;
      }
      done += run;
    }
    if (!r.ok()) return Fail(error, "truncated TGA pixels");
  }

  const bool topDown = (descriptor & 0x20) != 0, rightToLeft = (descriptor & 0x10) != 0;
  const uint32_t alphaBits = descriptor & 15;
  std::vector<uint32_t> argb(count);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = &raw[(size_t{y} * w + x) * texelBytes];
      uint32_t t;
      if (mapped) {
        const uint32_t index = texelBytes == 1 ? p[0] : p[0] | (p[1] << 8);
        t = index < palette.size() ? palette[index] : 0xFF000000u;
      } else {
        t = TgaTexel(p, texelBytes, grey);
        if (bits == 15 || (bits == 16 && !grey && alphaBits == 0)) t |= 0xFF000000u;
      }
      const uint32_t dy = topDown ? y : h - 1 - y, dx = rightToLeft ? w - 1 - x : x;
      argb[size_t{dy} * w + dx] = t;
    }
  }
  Format format = Format::X8R8G8B8;
  if (grey) format = bits == 8 ? Format::L8 : Format::A8R8G8B8;
  else if (mapped) format = mapBits == 32 ? Format::A8R8G8B8 : Format::X8R8G8B8;
  else if (bits == 32) format = Format::A8R8G8B8;
  else if (bits == 16 && alphaBits != 0) format = Format::A1R5G5B5;
  return ImageFromArgb(argb.data(), w, h, format, out);
}

}  // namespace vodra::image::detail
