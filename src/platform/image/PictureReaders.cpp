// PNG (libpng), JPEG (libjpeg), BMP and TGA readers.
//
// Sections: [png] [jpeg] [bmp] [tga]
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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
//
// Read with libpng's full interface so that texels keep the values the file
// stores: no gamma, sRGB or colour-profile conversion is asked for (the
// simplified interface converts files with a gAMA chunk, and 16-bit files
// without one, to sRGB).

namespace {

struct PngSource {
  const uint8_t* data;
  size_t size;
  size_t at;
};

struct PngFailure {
  std::jmp_buf jump;
  std::string message;
};

void PngError(png_structp png, png_const_charp message) {
  PngFailure* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  failure->message = message ? message : "unknown error";
  std::longjmp(failure->jump, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep out, size_t length) {
  PngSource* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (length > source->size - source->at) png_error(png, "file ends early");
  std::memcpy(out, source->data + source->at, length);
  source->at += length;
}

// Everything a read owns, kept outside the frames libpng's error jump skips.
struct PngReadState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<uint8_t> bgra;  // the decoded rows, 4 bytes a texel
  std::vector<png_bytep> rows;
  uint32_t width = 0, height = 0;
  bool alpha = false, grey = false;
  bool decoding = false;  // past the header
  ~PngReadState() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// The libpng calls of a read; an error leaves through PngError's jump, so
// this frame holds nothing that needs destruction. Returns null or why the
// picture is refused.
const char* DecodePng(PngReadState* s) {
  png_read_info(s->png, s->info);
  s->width = png_get_image_width(s->png, s->info);
  s->height = png_get_image_height(s->png, s->info);
  if (!SizeAllowed(s->width, s->height)) return "PNG image too large";
  const int colourType = png_get_color_type(s->png, s->info);
  s->alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(s->png, s->info, PNG_INFO_tRNS) != 0;
  s->grey = (colourType & PNG_COLOR_MASK_COLOR) == 0;
  png_set_expand(s->png);  // palette to RGB, low bit depths to 8, tRNS to alpha
  png_set_scale_16(s->png);
  png_set_gray_to_rgb(s->png);
  png_set_bgr(s->png);
  if (!s->alpha) png_set_filler(s->png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(s->png);
  png_read_update_info(s->png, s->info);
  if (png_get_rowbytes(s->png, s->info) != size_t{s->width} * 4) return "unsupported PNG image";
  s->bgra.resize(size_t{s->width} * s->height * 4);
  s->rows.resize(s->height);
  for (uint32_t y = 0; y < s->height; ++y) s->rows[y] = &s->bgra[size_t{y} * s->width * 4];
  s->decoding = true;
  png_read_image(s->png, s->rows.data());
  return nullptr;
}

}  // namespace

bool ReadPng(const uint8_t* data, size_t size, Image* out, std::string* error) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return Fail(error, "bad PNG file: not a PNG file");
  PngFailure failure;
  PngSource source{data, size, 8};
  PngReadState state;
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, PngError, PngWarning);
  if (!state.png) return Fail(error, "bad PNG file: out of memory");
  state.info = png_create_info_struct(state.png);
  if (!state.info) return Fail(error, "bad PNG file: out of memory");
  png_set_read_fn(state.png, &source, PngRead);
  png_set_sig_bytes(state.png, 8);
  png_set_user_limits(state.png, kMaxSide, kMaxSide);
  png_set_chunk_malloc_max(state.png, 64u * 1024 * 1024);
  if (setjmp(failure.jump))
    return Fail(error, std::string(state.decoding ? "bad PNG data: " : "bad PNG file: ") + failure.message);
  if (const char* refused = DecodePng(&state)) return Fail(error, refused);
  std::vector<uint32_t> argb(size_t{state.width} * state.height);
  for (size_t i = 0; i < argb.size(); ++i) {
    const uint8_t* p = &state.bgra[i * 4];
    argb[i] = (static_cast<uint32_t>(p[3]) << 24) | (p[2] << 16) | (p[1] << 8) | p[0];
  }
  const Format format = state.alpha ? Format::A8R8G8B8 : state.grey ? Format::L8 : Format::X8R8G8B8;
  return ImageFromArgb(argb.data(), state.width, state.height, format, out);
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
  // Four-channel files (CMYK, or YCCK that the decoder turns into CMYK) are
  // taken as CMYK and turned into RGB below. Files with an Adobe marker
  // store their inks inverted (0 is full ink), as Photoshop writes them.
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  const bool inverted = cmyk && info.saw_Adobe_marker;
  const int components = cmyk ? 4 : 3;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&info);
  width = info.output_width;
  height = info.output_height;
  if (!SizeAllowed(width, height) || info.output_components != components) {
    jpeg_destroy_decompress(&info);
    return Fail(error, "unsupported JPEG image");
  }
  pixels.reset(new uint8_t[size_t{width} * height * components]);
  // A file that ends early is refused as soon as the decoder runs out of
  // data, not after filling the rest of a picture of any size with grey.
  while (info.output_scanline < height && !err.truncated) {
    JSAMPROW row = pixels.get() + size_t{info.output_scanline} * width * components;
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
  if (!cmyk) {
    for (size_t i = 0; i < argb.size(); ++i)
      argb[i] = 0xFF000000u | (pixels[i * 3] << 16) | (pixels[i * 3 + 1] << 8) | pixels[i * 3 + 2];
  } else {
    for (size_t i = 0; i < argb.size(); ++i) {
      const uint8_t* p = &pixels[i * 4];
      // Paper left after each ink, times the paper left after black.
      uint32_t rgbBlack[4];
      for (int k = 0; k < 4; ++k) rgbBlack[k] = inverted ? p[k] : 255u - p[k];
      auto channel = [&](int k) { return (rgbBlack[k] * rgbBlack[3] + 127) / 255; };
      argb[i] = 0xFF000000u | (channel(0) << 16) | (channel(1) << 8) | channel(2);
    }
  }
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

// Run-length coded 8-bit (RLE8) or 4-bit (RLE4) texels into one palette
// index a texel, rows bottom first as the file stores them. Texels the
// codes skip keep index 0; texels past the end of a row are dropped. Returns null or why the data is refused.
const char* DecodeBmpRle(const uint8_t* data, size_t size, uint32_t bits, uint32_t w, uint32_t h,
                         std::vector<uint8_t>* indices) {
  indices->assign(size_t{w} * h, 0);
  BinaryReader r(data, size);
  uint32_t x = 0, y = 0;
  auto put = [&](uint32_t index) {
    if (x < w && y < h) (*indices)[size_t{y} * w + x] = static_cast<uint8_t>(index);
    ++x;
  };
  while (y < h) {
    const uint32_t count = r.U8();
    const uint32_t code = r.U8();
    if (!r.ok()) return "truncated BMP pixels";
    if (count > 0) {  // a run: `count` texels of one byte (RLE4: its two nibbles in turn)
      for (uint32_t i = 0; i < count; ++i) put(bits == 8 ? code : (i % 2 ? code & 15 : code >> 4));
    } else if (code == 0) {  // end of row
      x = 0;
      ++y;
    } else if (code == 1) {  // end of picture
      return nullptr;
    } else if (code == 2) {  // move right and up
      const uint32_t dx = r.U8(), dy = r.U8();
      if (!r.ok()) return "truncated BMP pixels";
      x += dx;
      y += dy;
    } else {  // `code` texels stored as they are, padded to whole 16-bit words
      const uint32_t bytes = bits == 8 ? code : (code + 1) / 2;
      if (!r.Fits(bytes, 1)) return "truncated BMP pixels";
      for (uint32_t i = 0; i < code; ++i) {
        const uint8_t b = data[r.pos() + (bits == 8 ? i : i / 2)];
        put(bits == 8 ? b : (i % 2 ? b & 15 : b >> 4));
      }
      r.Skip(bytes + bytes % 2);
    }
  }
  return nullptr;  // every row ended; the end-of-picture code may be left out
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
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return Fail(error, "unsupported BMP bit depth");
  const bool rle = compression == 1 || compression == 2;
  if (compression > 3) return Fail(error, "unsupported BMP compression " + std::to_string(compression));
  if (compression == 3 && bits != 16 && bits != 32) return Fail(error, "bad BMP bit fields");
  if (rle && bits != (compression == 1 ? 8u : 4u)) return Fail(error, "bad BMP run-length bit depth");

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
  BinaryReader pixels(data, size);
  if (!pixels.Seek(pixelOffset)) return Fail(error, "truncated BMP pixels");
  std::vector<uint32_t> argb(size_t{w} * h);
  if (rle) {
    std::vector<uint8_t> indices;
    if (const char* refused = DecodeBmpRle(data + pixelOffset, size - pixelOffset, bits, w, h, &indices))
      return Fail(error, refused);
    for (uint32_t row = 0; row < h; ++row) {
      uint32_t* dst = &argb[size_t{topDown ? row : h - 1 - row} * w];
      for (uint32_t x = 0; x < w; ++x) dst[x] = palette[indices[size_t{row} * w + x]];
    }
    return ImageFromArgb(argb.data(), w, h, Format::X8R8G8B8, out);
  }
  const size_t stride = ((size_t{w} * bits + 31) / 32) * 4;
  if (!pixels.Fits(stride, h)) return Fail(error, "truncated BMP pixels");
  const uint8_t* base = data + pixelOffset;
  const bool alpha = compression == 3 && bits == 32 && masks[3] != 0;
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
