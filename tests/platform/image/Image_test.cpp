#include "platform/image/Image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

#include <png.h>

#include "core/BinaryReader.h"
#include "support/TestImages.h"

namespace vodra::image {
namespace {

// A 3 x 2 test picture (ARGB, rows top first): distinct colours so that any
// flip or channel swap shows.
const uint32_t kPicture[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,  //
                              0xFFFFFFFF, 0xFF000000, 0xFF808080};
const uint32_t kPictureAlpha[6] = {0x80FF0000, 0xFF00FF00, 0x000000FF,  //
                                   0xFFFFFFFF, 0x40000000, 0xFF808080};

void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

std::vector<uint8_t> MakePng(const uint32_t* argb, uint32_t w, uint32_t h, bool alpha) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = w;
  png.height = h;
  png.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
  std::vector<uint8_t> pixels;
  for (uint32_t i = 0; i < w * h; ++i) {
    pixels.push_back(argb[i] & 0xFF);
    pixels.push_back((argb[i] >> 8) & 0xFF);
    pixels.push_back((argb[i] >> 16) & 0xFF);
    if (alpha) pixels.push_back(argb[i] >> 24);
  }
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, nullptr));
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&png, out.data(), &size, 0, pixels.data(), 0, nullptr));
  out.resize(size);
  return out;
}

// A JPEG of 16 x 16 in four solid 8 x 8 quadrants (red, green, blue, white).
std::vector<uint8_t> MakeJpeg() {
  const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  std::vector<uint8_t> samples(16 * 16 * 3);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) std::memcpy(&samples[(y * 16 + x) * 3], colours[(y / 8) * 2 + x / 8], 3);
  return EncodeJpeg(samples, 16, 16, 3, 100);
}

// BMP of the 3 x 2 picture: 24-bit bottom-up, or 8-bit with a palette, or
// 32-bit bit fields with alpha, top-down.
std::vector<uint8_t> MakeBmp(int bits) {
  std::vector<uint8_t> v;
  const int w = 3, h = 2;
  const uint32_t infoSize = bits == 32 ? 56 : 40;
  const uint32_t paletteBytes = bits == 8 ? 256 * 4 : 0;
  const uint32_t stride = ((w * bits + 31) / 32) * 4;
  const uint32_t offset = 14 + infoSize + paletteBytes;
  v.push_back('B');
  v.push_back('M');
  Put32(v, offset + stride * h);
  Put32(v, 0);
  Put32(v, offset);
  Put32(v, infoSize);
  Put32(v, w);
  Put32(v, bits == 32 ? static_cast<uint32_t>(-h) : h);
  Put16(v, 1);
  Put16(v, bits);
  Put32(v, bits == 32 ? 3 : 0);
  for (int i = 0; i < 5; ++i) Put32(v, 0);
  if (bits == 32) {
    Put32(v, 0x00FF0000);
    Put32(v, 0x0000FF00);
    Put32(v, 0x000000FF);
    Put32(v, 0xFF000000);
  }
  if (bits == 8) {
    for (int i = 0; i < 256; ++i) Put32(v, i < 6 ? kPicture[i] & 0xFFFFFF : 0);
  }
  for (int row = 0; row < h; ++row) {
    const int y = bits == 32 ? row : h - 1 - row;
    const size_t start = v.size();
    for (int x = 0; x < w; ++x) {
      const uint32_t c = bits == 32 ? kPictureAlpha[y * w + x] : kPicture[y * w + x];
      if (bits == 8) v.push_back(static_cast<uint8_t>(y * w + x));
      if (bits == 24) {
        v.push_back(c & 0xFF);
        v.push_back((c >> 8) & 0xFF);
        v.push_back((c >> 16) & 0xFF);
      }
      if (bits == 32) Put32(v, c);
    }
    while (v.size() - start < stride) v.push_back(0);
  }
  return v;
}

// A 3 x 2 picture with mid-tones, where any gamma or colour-space
// conversion shows.
const uint32_t kPictureMid[6] = {0xFF1E14B1, 0xFF808080, 0xFF402010,  //
                                 0xFFC0E0F0, 0xFF000000, 0xFFFFFFFF};

uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// `png` with a chunk put right after its header chunk, as image editors put
// gAMA, cHRM or sRGB chunks.
std::vector<uint8_t> WithPngChunk(std::vector<uint8_t> png, const char* type, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> chunk;
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<uint8_t>(body.size() >> shift));
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), body.begin(), body.end());
  const uint32_t crc = Crc32(chunk.data() + 4, chunk.size() - 4);
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<uint8_t>(crc >> shift));
  png.insert(png.begin() + 8 + 25, chunk.begin(), chunk.end());  // signature, IHDR
  return png;
}

// The picture as a PNG with a gAMA chunk of `gamma` (times 100000).
std::vector<uint8_t> MakeGammaPng(const uint32_t* argb, uint32_t gamma) {
  const std::vector<uint8_t> body = {static_cast<uint8_t>(gamma >> 24), static_cast<uint8_t>(gamma >> 16),
                                     static_cast<uint8_t>(gamma >> 8), static_cast<uint8_t>(gamma)};
  return WithPngChunk(MakePng(argb, 3, 2, false), "gAMA", body);
}

// The 3 x 2 picture as a 16-bit RGB PNG (each 8-bit value v stored as v * 257).
std::vector<uint8_t> MakePng16(const uint32_t* argb) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = 3;
  png.height = 2;
  png.format = PNG_FORMAT_LINEAR_RGB;
  std::vector<uint16_t> pixels;
  for (int i = 0; i < 6; ++i)
    for (int shift = 16; shift >= 0; shift -= 8) pixels.push_back(static_cast<uint16_t>(((argb[i] >> shift) & 0xFF) * 257));
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, nullptr));
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&png, out.data(), &size, 0, pixels.data(), 0, nullptr));
  out.resize(size);
  return out;
}

// A 16 x 8 four-channel JPEG of two solid 8 x 8 halves, each given as inks
// (C, M, Y, K; 255 is full ink). Photoshop's shape (`adobe`): an Adobe
// marker and the inks stored inverted, as CMYK or as YCCK; without the
// marker the inks are stored as they are.
std::vector<uint8_t> MakeCmykJpeg(const uint8_t inks[2][4], bool adobe, bool ycck) {
  std::vector<uint8_t> samples(16 * 8 * 4);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x)
      for (int k = 0; k < 4; ++k) samples[(y * 16 + x) * 4 + k] = adobe ? 255 - inks[x / 8][k] : inks[x / 8][k];
  return EncodeJpeg(samples, 16, 8, 4, 100, adobe, ycck);
}

// A BMP of `w` x `h` with a palette of the 3 x 2 picture's colours and the
// given run-length coded texels (RLE8 for 8 bits, RLE4 for 4).
std::vector<uint8_t> MakeRleBmp(int bits, int w, int h, const std::vector<uint8_t>& codes) {
  std::vector<uint8_t> v;
  const uint32_t colours = bits == 8 ? 256 : 16;
  const uint32_t offset = 14 + 40 + colours * 4;
  v.push_back('B');
  v.push_back('M');
  Put32(v, offset + static_cast<uint32_t>(codes.size()));
  Put32(v, 0);
  Put32(v, offset);
  Put32(v, 40);
  Put32(v, w);
  Put32(v, h);
  Put16(v, 1);
  Put16(v, bits);
  Put32(v, bits == 8 ? 1 : 2);
  Put32(v, static_cast<uint32_t>(codes.size()));
  for (int i = 0; i < 4; ++i) Put32(v, 0);
  for (uint32_t i = 0; i < colours; ++i) Put32(v, i < 6 ? kPicture[i] & 0xFFFFFF : 0);
  v.insert(v.end(), codes.begin(), codes.end());
  return v;
}

// The 3 x 2 picture (palette index = texel number), bottom row first.
// RLE8: the bottom row as one absolute run of three (padded to a word),
// the top row as runs of one; end of row, end of picture.
const std::vector<uint8_t> kRle8Codes = {0, 3, 3, 4, 5, 0, 0, 0, 1, 0, 1, 1, 1, 2, 0, 0, 0, 1};
// RLE4: the bottom row absolute (nibbles 3 4 5), the top row as a run of
// two alternating nibbles (0 1) and a run of one (2); no end-of-row code
// before the end of the picture.
const std::vector<uint8_t> kRle4Codes = {0, 3, 0x34, 0x50, 0, 0, 2, 0x01, 1, 0x20, 0, 1};

// TGA of the 3 x 2 picture: 24-bit plain bottom-up, or 32-bit RLE top-down.
std::vector<uint8_t> MakeTga(bool rle32) {
  std::vector<uint8_t> v = {0, 0, static_cast<uint8_t>(rle32 ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Put16(v, 3);
  Put16(v, 2);
  v.push_back(rle32 ? 32 : 24);
  v.push_back(rle32 ? 0x28 : 0);
  for (int row = 0; row < 2; ++row) {
    const int y = rle32 ? row : 1 - row;
    if (rle32) {
      // One raw packet of the first texel, then a run of the second texel
      // repeated once and the third as a raw packet: exercises both packets.
      v.push_back(0);
      Put32(v, kPictureAlpha[y * 3]);
      v.push_back(0);
      Put32(v, kPictureAlpha[y * 3 + 1]);
      v.push_back(0x80);
      Put32(v, kPictureAlpha[y * 3 + 2]);
    } else {
      for (int x = 0; x < 3; ++x) {
        const uint32_t c = kPicture[y * 3 + x];
        v.push_back(c & 0xFF);
        v.push_back((c >> 8) & 0xFF);
        v.push_back((c >> 16) & 0xFF);
      }
    }
  }
  return v;
}

std::vector<uint8_t> MakeDds(Format format, const uint32_t* argb, uint32_t w, uint32_t h) {
  Image image;
  image.format = format;
  image.width = w;
  image.height = h;
  image.levels = 1;
  image.surfaces.resize(1);
  EXPECT_TRUE(EncodeFromArgb(argb, w, h, 1, format, &image.surfaces[0]));
  std::vector<uint8_t> out;
  EXPECT_TRUE(WriteDds(image, &out));
  return out;
}

LoadOptions Exact() {
  LoadOptions o;
  o.width = o.height = o.depth = kFromFile;
  o.mipLevels = kFromFile;
  return o;
}

TEST(ImageLoad, EachFileKindGivesItsSizeFormatAndTexels) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    Format format;
    const uint32_t* expected;
    uint32_t tolerance;
  };
  const std::vector<Case> cases = {
      {"png rgb", MakePng(kPicture, 3, 2, false), Format::X8R8G8B8, kPicture, 0},
      {"png rgba", MakePng(kPictureAlpha, 3, 2, true), Format::A8R8G8B8, kPictureAlpha, 0},
      {"bmp 24", MakeBmp(24), Format::X8R8G8B8, kPicture, 0},
      {"bmp 8 palette", MakeBmp(8), Format::X8R8G8B8, kPicture, 0},
      {"bmp 32 bit fields", MakeBmp(32), Format::A8R8G8B8, kPictureAlpha, 0},
      {"png with gAMA 1.0", MakeGammaPng(kPictureMid, 100000), Format::X8R8G8B8, kPictureMid, 0},
      {"png with gAMA 1/1.8", MakeGammaPng(kPictureMid, 55556), Format::X8R8G8B8, kPictureMid, 0},
      {"png with sRGB", WithPngChunk(MakePng(kPictureMid, 3, 2, false), "sRGB", {0}), Format::X8R8G8B8, kPictureMid,
       0},
      {"png 16-bit", MakePng16(kPictureMid), Format::X8R8G8B8, kPictureMid, 0},
      {"bmp rle8", MakeRleBmp(8, 3, 2, kRle8Codes), Format::X8R8G8B8, kPicture, 0},
      {"bmp rle4", MakeRleBmp(4, 3, 2, kRle4Codes), Format::X8R8G8B8, kPicture, 0},
      {"tga 24", MakeTga(false), Format::X8R8G8B8, kPicture, 0},
      {"tga 32 rle top-down", MakeTga(true), Format::A8R8G8B8, kPictureAlpha, 0},
      {"dds A8R8G8B8", MakeDds(Format::A8R8G8B8, kPictureAlpha, 3, 2), Format::A8R8G8B8, kPictureAlpha, 0},
      {"dds X8R8G8B8", MakeDds(Format::X8R8G8B8, kPicture, 3, 2), Format::X8R8G8B8, kPicture, 0},
      {"dds R5G6B5", MakeDds(Format::R5G6B5, kPicture, 3, 2), Format::R5G6B5, kPicture, 4},
      {"dds A1R5G5B5", MakeDds(Format::A1R5G5B5, kPicture, 3, 2), Format::A1R5G5B5, kPicture, 4},
      {"dds A4R4G4B4", MakeDds(Format::A4R4G4B4, kPictureAlpha, 3, 2), Format::A4R4G4B4, kPictureAlpha, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image;
    std::string error;
    ASSERT_TRUE(Load(c.file.data(), c.file.size(), ImageType::Texture2D, Exact(), &image, &error)) << error;
    ASSERT_TRUE(image.Valid());
    EXPECT_EQ(image.format, c.format);
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(image.levels, 1u);
    const std::vector<uint32_t> texels = DecodeToArgb(image.At(0, 0), image.format);
    for (int i = 0; i < 6; ++i) {
      for (int shift = 0; shift < 32; shift += 8) {
        const int got = (texels[i] >> shift) & 0xFF, want = (c.expected[i] >> shift) & 0xFF;
        EXPECT_LE(std::abs(got - want), static_cast<int>(c.tolerance)) << "texel " << i << " shift " << shift;
      }
    }
  }
}

// Four-channel JPEGs: plain CMYK, and Photoshop's inverted CMYK and YCCK.
// Each half's colour is the paper left after its inks: (255 - ink) times
// (255 - black) / 255.
TEST(ImageLoad, CmykJpegsGiveTheirColours) {
  const uint8_t inks[2][4] = {{0, 255, 255, 0}, {50, 100, 0, 50}};
  const uint32_t want[2] = {0xFFFF0000, 0xFFA57DCD};  // (255, 0, 0), (165, 125, 205)
  struct Case {
    const char* name;
    bool adobe, ycck;
  } cases[] = {{"cmyk", false, false}, {"adobe cmyk", true, false}, {"adobe ycck", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = MakeCmykJpeg(inks, c.adobe, c.ycck);
    Image image;
    std::string error;
    ASSERT_TRUE(Load(file.data(), file.size(), ImageType::Texture2D, Exact(), &image, &error)) << error;
    EXPECT_EQ(image.format, Format::X8R8G8B8);
    ASSERT_EQ(image.width, 16u);
    ASSERT_EQ(image.height, 8u);
    const std::vector<uint32_t> t = DecodeToArgb(image.At(0, 0), image.format);
    for (int half = 0; half < 2; ++half) {
      const uint32_t got = t[4 * 16 + half * 8 + 4];
      for (int shift = 0; shift < 32; shift += 8)
        EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((want[half] >> shift) & 0xFF), 3)
            << "half " << half << " shift " << shift;
    }
  }
}

// Run-length BMPs: a jump leaves the texels it passes at palette index 0, a
// run longer than its row is cut at the row's end, and data that stops
// before every row has ended is refused.
TEST(ImageLoad, RunLengthBmpsFollowTheirCodes) {
  // Bottom row: a run of 5 of index 1 (cut to 3), end of row; top row: a
  // jump 1 to the right, then one texel of index 2.
  const std::vector<uint8_t> codes = {5, 1, 0, 0, 0, 2, 1, 0, 1, 2, 0, 1};
  const std::vector<uint8_t> file = MakeRleBmp(8, 3, 2, codes);
  Image image;
  std::string error;
  ASSERT_TRUE(Load(file.data(), file.size(), ImageType::Texture2D, Exact(), &image, &error)) << error;
  const std::vector<uint32_t> t = DecodeToArgb(image.At(0, 0), image.format);
  const std::vector<uint32_t> want = {kPicture[0], kPicture[2], kPicture[0], kPicture[1], kPicture[1], kPicture[1]};
  EXPECT_EQ(t, want);
  for (const std::vector<uint8_t>& bad :
       {std::vector<uint8_t>{5, 1, 0, 0}, std::vector<uint8_t>{0, 3, 3, 4}, std::vector<uint8_t>{0, 2, 1}}) {
    const std::vector<uint8_t> refused = MakeRleBmp(8, 3, 2, bad);
    EXPECT_FALSE(Load(refused.data(), refused.size(), ImageType::Texture2D, Exact(), &image, &error));
    EXPECT_NE(error.find("BMP"), std::string::npos) << error;
  }
  // RLE8 codes with a 4-bit depth are refused with the reason.
  std::vector<uint8_t> mixed = MakeRleBmp(4, 3, 2, kRle8Codes);
  mixed[30] = 1;
  EXPECT_FALSE(Load(mixed.data(), mixed.size(), ImageType::Texture2D, Exact(), &image, &error));
  EXPECT_NE(error.find("run-length"), std::string::npos) << error;
}

TEST(ImageLoad, GreyAndLuminanceGiveL8) {
  const uint32_t grey[4] = {0xFF000000, 0xFF404040, 0xFF808080, 0xFFFFFFFF};
  const std::vector<uint8_t> dds = MakeDds(Format::L8, grey, 2, 2);
  Image image;
  std::string error;
  ASSERT_TRUE(Load(dds.data(), dds.size(), ImageType::Texture2D, Exact(), &image, &error)) << error;
  EXPECT_EQ(image.format, Format::L8);
  EXPECT_EQ(image.At(0, 0).bytes, (std::vector<uint8_t>{0x00, 0x40, 0x80, 0xFF}));
}

TEST(ImageLoad, JpegDecodesItsQuadrants) {
  const std::vector<uint8_t> file = MakeJpeg();
  Image image;
  std::string error;
  ASSERT_TRUE(Load(file.data(), file.size(), ImageType::Texture2D, Exact(), &image, &error)) << error;
  EXPECT_EQ(image.format, Format::X8R8G8B8);
  ASSERT_EQ(image.width, 16u);
  ASSERT_EQ(image.height, 16u);
  const std::vector<uint32_t> t = DecodeToArgb(image.At(0, 0), image.format);
  const uint32_t want[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  for (int q = 0; q < 4; ++q) {
    const uint32_t got = t[(q / 2 * 8 + 4) * 16 + q % 2 * 8 + 4];  // the middle of each quadrant
    for (int shift = 0; shift < 24; shift += 8)
      EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((want[q] >> shift) & 0xFF), 24) << q;
  }
}

TEST(ImageLoad, DefaultsRoundUpToPowersOfTwoWithAFullChain) {
  struct Case {
    uint32_t w, h;
    uint32_t wantW, wantH, wantLevels;
  };
  const Case cases[] = {{3, 2, 4, 2, 3}, {5, 17, 8, 32, 6}, {16, 16, 16, 16, 5}, {1, 1, 1, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    std::vector<uint32_t> solid(c.w * c.h, 0xFF336699);
    const std::vector<uint8_t> file = MakePng(solid.data(), c.w, c.h, false);
    Image image;
    std::string error;
    ASSERT_TRUE(Load(file.data(), file.size(), ImageType::Texture2D, LoadOptions(), &image, &error)) << error;
    ASSERT_TRUE(image.Valid());
    EXPECT_EQ(image.width, c.wantW);
    EXPECT_EQ(image.height, c.wantH);
    EXPECT_EQ(image.levels, c.wantLevels);
    // Rescaling and filtering keep a solid colour in every level.
    for (uint32_t l = 0; l < image.levels; ++l)
      for (uint32_t t : DecodeToArgb(image.At(0, l), image.format)) ASSERT_EQ(t, 0xFF336699u) << "level " << l;
  }
  // A non-power-of-two request keeps the size; an explicit size rescales.
  std::vector<uint32_t> solid(15, 0xFF102030);
  const std::vector<uint8_t> file = MakePng(solid.data(), 5, 3, false);
  LoadOptions keep;
  keep.width = keep.height = kDefaultNonPow2;
  keep.mipLevels = 1;
  Image image;
  ASSERT_TRUE(Load(file.data(), file.size(), ImageType::Texture2D, keep, &image, nullptr));
  EXPECT_EQ(image.width, 5u);
  EXPECT_EQ(image.height, 3u);
  LoadOptions sized;
  sized.width = 64;
  sized.height = 32;
  sized.format = Format::R5G6B5;
  ASSERT_TRUE(Load(file.data(), file.size(), ImageType::Texture2D, sized, &image, nullptr));
  EXPECT_EQ(image.width, 64u);
  EXPECT_EQ(image.height, 32u);
  EXPECT_EQ(image.levels, 7u);
  EXPECT_EQ(image.format, Format::R5G6B5);
}

TEST(ImageLoad, ColourKeyMakesOpaqueBlackTransparent) {
  // Keyed loads ask for a format with alpha; the key compares whole ARGB.
  const std::vector<uint8_t> bmp = MakeBmp(24);
  LoadOptions o = Exact();
  o.colorKey = 0xFF000000;
  Image image;
  std::string error;
  ASSERT_TRUE(Load(bmp.data(), bmp.size(), ImageType::Texture2D, o, &image, &error)) << error;
  EXPECT_EQ(image.format, Format::A8R8G8B8);
  std::vector<uint32_t> t = DecodeToArgb(image.At(0, 0), image.format);
  EXPECT_EQ(t[4], 0u);
  EXPECT_EQ(t[3], 0xFFFFFFFFu);
  EXPECT_EQ(t[5], 0xFF808080u);

  // Into DXT1 (what pictures loaded from memory use): black 4x4 blocks read
  // back transparent, the rest opaque.
  std::vector<uint32_t> picture(8 * 4, 0xFFFFFFFF);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) picture[y * 8 + x] = 0xFF000000;
  const std::vector<uint8_t> png = MakePng(picture.data(), 8, 4, false);
  o.format = Format::DXT1;
  ASSERT_TRUE(Load(png.data(), png.size(), ImageType::Texture2D, o, &image, &error)) << error;
  EXPECT_EQ(image.format, Format::DXT1);
  t = DecodeToArgb(image.At(0, 0), image.format);
  EXPECT_EQ(t[0] >> 24, 0u);
  EXPECT_EQ(t[3 * 8 + 3] >> 24, 0u);
  EXPECT_EQ(t[4], 0xFFFFFFFFu);
  EXPECT_EQ(t[3 * 8 + 7], 0xFFFFFFFFu);
}

TEST(ImageDxt, BlocksEncodeAndDecodeWithinTheirPrecision) {
  // Two colours exact in 5:6:5 and an alpha ramp (16 steps: 4-bit DXT3 alpha
  // is within half a step, 8-level DXT5 alpha within half of 255 / 7; DXT1
  // makes the texels below 128 transparent).
  uint32_t in[16];
  for (int i = 0; i < 16; ++i) {
    const uint32_t colour = i < 8 ? 0x00FF0000 : 0x000000FF;
    in[i] = colour | (static_cast<uint32_t>(i * 17) << 24);
  }
  for (Format f : {Format::DXT1, Format::DXT3, Format::DXT5}) {
    SCOPED_TRACE(FormatName(f));
    Surface s;
    ASSERT_TRUE(EncodeFromArgb(in, 4, 4, 1, f, &s));
    ASSERT_EQ(s.bytes.size(), BytesPerBlock(f));
    const std::vector<uint32_t> out = DecodeToArgb(s, f);
    for (int i = 0; i < 16; ++i) {
      const uint32_t a = in[i] >> 24;
      const uint32_t wantAlpha = f == Format::DXT1 ? (a < 128 ? 0 : 255) : a;
      EXPECT_NEAR(static_cast<int>(out[i] >> 24), static_cast<int>(wantAlpha), f == Format::DXT1 ? 0 : f == Format::DXT3 ? 9 : 19) << i;
      if (f != Format::DXT1 || a >= 128) { EXPECT_EQ(out[i] & 0xFFFFFF, in[i] & 0xFFFFFF) << i; }
    }
  }
}

TEST(ImageDds, WriteAndReadBackKeepEveryByte) {
  std::mt19937 random(7);
  struct Shape {
    ImageType type;
    uint32_t w, h, d;
  };
  const Shape shapes[] = {{ImageType::Texture2D, 8, 4, 1}, {ImageType::Cube, 4, 4, 1}, {ImageType::Volume, 4, 4, 4}};
  const Format formats[] = {Format::A8R8G8B8, Format::X8R8G8B8, Format::R5G6B5, Format::A1R5G5B5, Format::A4R4G4B4,
                            Format::L8,       Format::DXT1,     Format::DXT3,   Format::DXT5};
  for (const Shape& shape : shapes) {
    for (Format f : formats) {
      SCOPED_TRACE(testing::Message() << FormatName(f) << " type " << static_cast<int>(shape.type));
      Image image = MakeImage(shape.type, f, shape.w, shape.h, shape.d, FullMipCount(shape.w, shape.h, shape.d));
      for (Surface& s : image.surfaces) {
        for (uint8_t& b : s.bytes) b = static_cast<uint8_t>(random());
        if (f == Format::X8R8G8B8)  // the unused byte reads back as written; keep it opaque for the compare
          for (size_t i = 3; i < s.bytes.size(); i += 4) s.bytes[i] = 0xFF;
      }
      std::vector<uint8_t> file;
      ASSERT_TRUE(WriteDds(image, &file));
      ASSERT_GE(file.size(), 128u);
      EXPECT_EQ(std::memcmp(file.data(), "DDS ", 4), 0);
      EXPECT_EQ(file[4] | (file[5] << 8), 124);
      ImageInfo info;
      ASSERT_TRUE(ReadImageInfo(file.data(), file.size(), &info, nullptr));
      EXPECT_EQ(info.type, shape.type);
      EXPECT_EQ(info.levels, image.levels);
      Image back;
      std::string error;
      ASSERT_TRUE(Load(file.data(), file.size(), shape.type, Exact(), &back, &error)) << error;
      EXPECT_EQ(back.format, f);
      EXPECT_EQ(back.width, shape.w);
      EXPECT_EQ(back.depth, shape.d);
      EXPECT_EQ(back.faces, image.faces);
      ASSERT_EQ(back.levels, image.levels);
      for (size_t i = 0; i < image.surfaces.size(); ++i)
        EXPECT_EQ(back.surfaces[i].bytes, image.surfaces[i].bytes) << "surface " << i;
    }
  }
}

TEST(ImageDds, MipLevelsFromTheFileAreKeptAndTheRestFiltered) {
  // A file with two of four levels: the stored levels stay, level 2 and 3 are
  // filtered from level 1.
  Image image = MakeImage(ImageType::Texture2D, Format::X8R8G8B8, 8, 8, 1, 2);
  std::vector<uint32_t> red(64, 0xFFFF0000), blue(16, 0xFF0000FF);
  EncodeFromArgb(red.data(), 8, 8, 1, Format::X8R8G8B8, &image.At(0, 0));
  EncodeFromArgb(blue.data(), 4, 4, 1, Format::X8R8G8B8, &image.At(0, 1));
  std::vector<uint8_t> file;
  ASSERT_TRUE(WriteDds(image, &file));
  Image back;
  ASSERT_TRUE(Load(file.data(), file.size(), ImageType::Texture2D, LoadOptions(), &back, nullptr));
  ASSERT_EQ(back.levels, 4u);
  EXPECT_EQ(DecodeToArgb(back.At(0, 0), back.format)[0], 0xFFFF0000u);
  for (uint32_t l = 1; l < 4; ++l) EXPECT_EQ(DecodeToArgb(back.At(0, l), back.format)[0], 0xFF0000FFu) << l;
}

TEST(ImageDds, PictureAsCubeOrVolumeAndBack) {
  const std::vector<uint8_t> png = MakePng(kPicture, 3, 2, false);
  Image cube, volume;
  ASSERT_TRUE(Load(png.data(), png.size(), ImageType::Cube, LoadOptions(), &cube, nullptr));
  EXPECT_EQ(cube.faces, 6u);
  EXPECT_EQ(cube.width, 4u);
  EXPECT_EQ(cube.height, 4u);
  EXPECT_TRUE(cube.Valid());
  EXPECT_EQ(cube.At(5, 0).bytes, cube.At(0, 0).bytes);
  ASSERT_TRUE(Load(png.data(), png.size(), ImageType::Volume, LoadOptions(), &volume, nullptr));
  EXPECT_EQ(volume.type, ImageType::Volume);
  EXPECT_EQ(volume.depth, 1u);
  EXPECT_TRUE(volume.Valid());
}

TEST(ImageLoad, TruncatedAndCorruptFilesFailCleanly) {
  const std::vector<std::vector<uint8_t>> files = {
      MakePng(kPicture, 3, 2, false), MakeJpeg(), MakeBmp(24), MakeBmp(8), MakeBmp(32), MakeTga(false),
      MakeTga(true), MakeDds(Format::DXT5, kPictureAlpha, 3, 2), MakeDds(Format::A8R8G8B8, kPicture, 3, 2)};
  std::mt19937 random(11);
  for (size_t k = 0; k < files.size(); ++k) {
    SCOPED_TRACE(k);
    const std::vector<uint8_t>& file = files[k];
    // PNG and JPEG (the first two) are complete before their last bytes.
    std::vector<size_t> cuts = {0, 1, 17, file.size() / 2};
    if (k >= 2) cuts.push_back(file.size() - 1);
    for (size_t cut : cuts) {
      Image image;
      std::string error;
      EXPECT_FALSE(Load(file.data(), cut, ImageType::Texture2D, LoadOptions(), &image, &error)) << "cut " << cut;
      EXPECT_FALSE(error.empty());
    }
    // Corrupted bytes must never crash or read out of bounds; the result may
    // be a (garbled) picture or a failure.
    for (int trial = 0; trial < 50; ++trial) {
      std::vector<uint8_t> bad = file;
      for (int n = 0; n < 4; ++n) bad[random() % bad.size()] = static_cast<uint8_t>(random());
      Image image;
      Load(bad.data(), bad.size(), ImageType::Texture2D, LoadOptions(), &image, nullptr);
    }
  }
  // A DDS header claiming a huge size fails before allocating.
  std::vector<uint8_t> dds = MakeDds(Format::A8R8G8B8, kPicture, 3, 2);
  dds[12] = dds[13] = dds[16] = dds[17] = 0xFF;
  Image image;
  EXPECT_FALSE(Load(dds.data(), dds.size(), ImageType::Texture2D, LoadOptions(), &image, nullptr));
}

// Compressed data that stops early, at the end of the file or at a marker
// (here the end-of-image marker right after the first bytes of the scan),
// is refused as soon as the decoder meets it, however large the picture.
TEST(ImageLoad, JpegDataEndingEarlyIsRefused) {
  const std::vector<uint8_t> file = MakeJpeg();
  size_t scan = 0;
  for (size_t i = 0; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xDA) scan = i;
  }
  ASSERT_GT(scan, 0u);
  const size_t scanData = scan + 2 + (file[scan + 2] << 8 | file[scan + 3]);
  std::vector<uint8_t> marker(file.begin(), file.begin() + scanData + 4);
  marker.push_back(0xFF);
  marker.push_back(0xD9);
  std::vector<uint8_t> huge = marker;
  for (size_t i = 0; i + 8 < huge.size(); ++i) {
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {  // 16 x 16 becomes 13313 x 2098
      huge[i + 5] = 0x08;
      huge[i + 6] = 0x32;
      huge[i + 7] = 0x34;
      huge[i + 8] = 0x01;
    }
  }
  for (const std::vector<uint8_t>* bad : {&marker, &huge}) {
    Image image;
    std::string error;
    EXPECT_FALSE(Load(bad->data(), bad->size(), ImageType::Texture2D, LoadOptions(), &image, &error));
    EXPECT_NE(error.find("truncated"), std::string::npos) << error;
  }
}

TEST(ImageLoad, FormatsTheLayerDoesNotEncodeAreRefused) {
  // The format tags are shared with the device, whose depth and X1R5G5B5
  // formats the image layer cannot produce.
  const std::vector<uint8_t> png = MakePng(kPicture, 3, 2, false);
  for (Format format : {Format::X1R5G5B5, Format::D24S8, Format::D16}) {
    SCOPED_TRACE(FormatName(format));
    EXPECT_FALSE(IsImageFormat(format));
    LoadOptions options;
    options.format = format;
    Image image;
    std::string error;
    EXPECT_FALSE(Load(png.data(), png.size(), ImageType::Texture2D, options, &image, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(MakeImage(ImageType::Texture2D, format, 4, 4, 1, 1).Valid());
    Surface surface;
    surface.width = surface.height = 4;
    surface.bytes.assign(64, 0);
    std::vector<uint8_t> dds;
    EXPECT_FALSE(WriteDdsSurface(surface, format, &dds));
  }
  EXPECT_TRUE(IsImageFormat(Format::DXT5));
}

TEST(ImageCopy, ScaledCopyIntoARectangleLeavesTheRest) {
  // The saved-game thumbnail: a 1024 x 768 screen into the top 256 x 192 of a
  // 256 x 256 X8R8G8B8 surface whose lower part keeps its content.
  std::vector<uint32_t> screen(1024 * 768);
  for (uint32_t y = 0; y < 768; ++y)
    for (uint32_t x = 0; x < 1024; ++x) screen[y * 1024 + x] = x < 512 ? 0xFFFF0000 : 0xFF00FF00;
  Surface src, dst;
  ASSERT_TRUE(EncodeFromArgb(screen.data(), 1024, 768, 1, Format::A8R8G8B8, &src));
  std::vector<uint32_t> grey(256 * 256, 0xFF404040);
  ASSERT_TRUE(EncodeFromArgb(grey.data(), 256, 256, 1, Format::X8R8G8B8, &dst));
  const Rect from{0, 0, 1024, 768}, to{0, 0, 256, 192};
  ASSERT_TRUE(CopySurface(src, Format::A8R8G8B8, &from, &dst, Format::X8R8G8B8, &to));
  const std::vector<uint32_t> t = DecodeToArgb(dst, Format::X8R8G8B8);
  EXPECT_EQ(t[10 * 256 + 10], 0xFFFF0000u);
  EXPECT_EQ(t[191 * 256 + 250], 0xFF00FF00u);
  EXPECT_EQ(t[192 * 256 + 10], 0xFF404040u);
  EXPECT_EQ(t[255 * 256 + 255], 0xFF404040u);

  // Rectangles outside either surface are refused and change nothing.
  const std::vector<uint8_t> before = dst.bytes;
  const Rect tooBig{0, 0, 1024, 769}, empty{5, 5, 5, 9}, negative{-1, 0, 4, 4};
  EXPECT_FALSE(CopySurface(src, Format::A8R8G8B8, &tooBig, &dst, Format::X8R8G8B8, &to));
  EXPECT_FALSE(CopySurface(src, Format::A8R8G8B8, &from, &dst, Format::X8R8G8B8, &empty));
  EXPECT_FALSE(CopySurface(src, Format::A8R8G8B8, &negative, &dst, Format::X8R8G8B8, &to));
  EXPECT_EQ(dst.bytes, before);

  // The single-surface DDS writer gives a file that loads back as it was.
  std::vector<uint8_t> file;
  ASSERT_TRUE(WriteDdsSurface(dst, Format::X8R8G8B8, &file));
  EXPECT_EQ(file.size(), 4u + 124u + 256u * 256u * 4u);
  Image back;
  ASSERT_TRUE(Load(file.data(), file.size(), ImageType::Texture2D, Exact(), &back, nullptr));
  EXPECT_EQ(back.At(0, 0).bytes, dst.bytes);
}

}  // namespace
}  // namespace vodra::image
