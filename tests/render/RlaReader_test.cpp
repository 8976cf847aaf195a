// The RLA reader: header swap, run-length planes, optional blocks, the depth
// plane, and files that are cut short or lie about themselves.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/RlaReader.h"
#include "rlawriter/RlaWriter.h"

namespace vodra {
namespace {

using rlawriter::RlaImage;
using rlawriter::WriteRla;

RlaImage DepthImage(int32_t width, int32_t height) {
  RlaImage image;
  image.width = width;
  image.height = height;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Values with every byte plane varied, runs and literals alike.
      image.depth.push_back(-(100.0f + static_cast<float>(y * 37 + (x / 3) * 11) + 0.125f * static_cast<float>(x)));
      image.colour.push_back(0xFF000000u | static_cast<uint32_t>(x * 40) << 16 | static_cast<uint32_t>(y * 60));
    }
  }
  return image;
}

uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

TEST(RlaReader, DepthWrittenIsReadBackExactly) {
  for (int16_t chanBits : {int16_t{8}, int16_t{16}}) {
    for (int16_t matte : {int16_t{0}, int16_t{1}}) {
      SCOPED_TRACE(testing::Message() << "chan_bits " << chanBits << " matte " << matte);
      RlaImage image = DepthImage(7, 5);
      image.chanBits = chanBits;
      image.numMatte = matte;
      image.left = 3;
      image.bottom = 2;
      image.program = "render 3.1 (RGBAZ)";
      RlaReader reader("written.rla");
      ASSERT_TRUE(reader.OpenBytes(WriteRla(image)));
      EXPECT_EQ(reader.Width(), 7);
      EXPECT_EQ(reader.Height(), 5);
      EXPECT_EQ(reader.Channels(), "RGBAZ");
      ASSERT_EQ(reader.Offsets().size(), 5u);
      ASSERT_TRUE(reader.ReadImage());
      ASSERT_TRUE(reader.HasDepth());
      ASSERT_EQ(reader.Depth().size(), image.depth.size());
      for (size_t i = 0; i < image.depth.size(); ++i) ASSERT_EQ(Bits(reader.Depth()[i]), Bits(image.depth[i])) << i;
    }
  }
}

TEST(RlaReader, HeaderWindowAndSwap) {
  RlaImage image;
  image.width = 640;
  image.height = 480;
  image.program = "no depth here";
  RlaReader reader("window.rla");
  std::vector<uint8_t> bytes = WriteRla(image);
  ASSERT_TRUE(reader.OpenBytes(bytes));
  EXPECT_EQ(reader.Width(), 640);
  EXPECT_EQ(reader.Height(), 480);
  EXPECT_EQ(reader.Header().Short(RlaHeader::kActiveRight), 639);
  EXPECT_EQ(reader.Header().Short(RlaHeader::kActiveTop), 479);
  EXPECT_EQ(reader.Header().Program(), "no depth here");
  EXPECT_EQ(reader.Channels(), "");
  // Without 'Z' the scan lines are read and no depth plane is kept.
  EXPECT_TRUE(reader.ReadImage());
  EXPECT_FALSE(reader.HasDepth());

  // The swap touches exactly the numbers of the header.
  RlaHeader header;
  for (size_t i = 0; i < RlaHeader::kSize; ++i) header.bytes[i] = static_cast<uint8_t>(i * 7);
  const RlaHeader before = header;
  SwapHdrBytes(&header);
  std::vector<bool> swapped(RlaHeader::kSize, false);
  for (size_t i = 0; i < 28; ++i) swapped[i] = true;
  for (size_t at : {size_t{140}, size_t{736}}) {
    for (size_t i = 0; i < 4; ++i) swapped[at + i] = true;
  }
  for (size_t at : {612, 658, 660, 662, 664, 666}) swapped[at] = swapped[at + 1] = true;
  for (size_t i = 0; i < RlaHeader::kSize; ++i) {
    if (!swapped[i]) {
      ASSERT_EQ(header.bytes[i], before.bytes[i]) << i;
    }
  }
  EXPECT_EQ(header.bytes[0], before.bytes[1]);
  EXPECT_EQ(header.bytes[26], before.bytes[27]);
  EXPECT_EQ(header.bytes[140], before.bytes[143]);
  EXPECT_EQ(header.bytes[141], before.bytes[142]);
  EXPECT_EQ(header.bytes[666], before.bytes[667]);
  EXPECT_EQ(header.bytes[739], before.bytes[736]);
  SwapHdrBytes(&header);
  EXPECT_EQ(header.bytes, before.bytes);
}

TEST(RlaReader, RunLengthPlanes) {
  struct Case {
    std::vector<uint8_t> data;
    size_t width;
    std::vector<uint8_t> expected;  // the pixels produced
    size_t consumed;
  };
  const Case cases[] = {
      {{0xFD, 1, 2, 3}, 3, {1, 2, 3}, 4},                // -3: three literal bytes
      {{4, 9}, 5, {9, 9, 9, 9, 9}, 2},                   // 4: the next byte five times
      {{0xFD, 1, 2, 3, 1, 7}, 5, {1, 2, 3, 7, 7}, 6},    // both, back to back
      {{4, 9, 0xFF, 5}, 5, {9, 9, 9, 9, 9}, 2},          // the plane ends at its width
      {{10, 9}, 4, {9, 9, 9, 9}, 2},                     // a repeat past the width is cut
      {{0xF6, 1, 2, 3, 4, 5, 6}, 4, {1, 2, 3, 4}, 7},    // literals past the width are cut
      {{0xF6, 1, 2}, 8, {1, 2}, 3},                      // literals past the data are not read
      {{3}, 4, {}, 1},                                   // a repeat without its byte
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(c.width, 0xEE);
    size_t produced = 99;
    EXPECT_EQ(DecodeRlaRuns(c.data.data(), c.data.size(), out.data(), c.width, &produced), c.consumed);
    ASSERT_EQ(produced, c.expected.size());
    EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), out.begin()));
    for (size_t i = produced; i < c.width; ++i) EXPECT_EQ(out[i], 0xEE);  // nothing beyond
  }
  // The writer's runs decode to what was encoded.
  std::vector<uint8_t> plane;
  for (int i = 0; i < 300; ++i) plane.push_back(static_cast<uint8_t>(i < 140 ? 5 : i * 13));
  std::vector<uint8_t> runs = rlawriter::EncodeRlaRuns(plane.data(), plane.size());
  std::vector<uint8_t> out(plane.size());
  EXPECT_EQ(DecodeRlaRuns(runs.data(), runs.size(), out.data(), out.size()), runs.size());
  EXPECT_EQ(out, plane);
}

TEST(RlaReader, RenderInformationVersionsAndTaggedBlock) {
  struct Case {
    uint16_t version;
    size_t body;  // bytes after the version word
  };
  for (const Case& c : {Case{1000, 244}, Case{999, 226}}) {
    SCOPED_TRACE(c.version);
    RlaImage image = DepthImage(4, 3);
    image.program = "max (PDZ)";
    image.renderInfoVersion = c.version;
    for (size_t i = 0; i < c.body; ++i) image.renderInfoBody.push_back(static_cast<uint8_t>(i));
    image.tag = 0x1234;
    image.tagged = {1, 2, 3, 4, 5};
    RlaReader reader("info.rla");
    ASSERT_TRUE(reader.OpenBytes(WriteRla(image)));
    ASSERT_NE(reader.GetRenderInfo(), nullptr);
    EXPECT_EQ(reader.GetRenderInfo()->version, c.version);
    ASSERT_EQ(reader.GetRenderInfo()->body.size(), c.body);
    EXPECT_EQ(reader.GetRenderInfo()->body.back(), static_cast<uint8_t>(c.body - 1));
    ASSERT_TRUE(reader.ReadImage());
    EXPECT_EQ(reader.Depth(), image.depth);

    // Read by itself, the block takes 2 + 244 bytes for 1000 and 228 in all
    // for any other version.
    std::vector<uint8_t> block = {static_cast<uint8_t>(c.version >> 8), static_cast<uint8_t>(c.version)};
    block.resize(2 + c.body + 10, 0);
    BinaryReader r(block);
    ASSERT_NE(CreateReadRendInfo(r), nullptr);
    EXPECT_EQ(r.pos(), 2 + c.body);
    block.resize(2 + c.body - 1);
    BinaryReader cut(block);
    EXPECT_EQ(CreateReadRendInfo(cut), nullptr);
  }
}

// Writes the big-endian u32 at `at`.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) bytes[at + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (24 - 8 * k));
}
uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v = v << 8 | bytes[at + static_cast<size_t>(k)];
  return v;
}

TEST(RlaReader, TruncatedOrLyingFilesFailCleanly) {
  const RlaImage image = DepthImage(6, 4);
  const std::vector<uint8_t> good = WriteRla(image);
  const size_t table = RlaHeader::kSize;
  // The first scan line in the file (the bottom row) and its depth planes.
  const size_t firstLine = GetU32(good, table);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool opens;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, false});
  cases.push_back({"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 500), false});
  cases.push_back({"cut in the table", std::vector<uint8_t>(good.begin(), good.begin() + table + 6), false});
  cases.push_back({"cut in the last line", std::vector<uint8_t>(good.begin(), good.end() - 3), true});
  {
    std::vector<uint8_t> b = good;  // right < left
    b[10] = 0xFF;
    b[11] = 0xF0;
    cases.push_back({"empty window", b, false});
  }
  {
    std::vector<uint8_t> b = good;  // a window far larger than the file
    b[10] = 0x7F;
    b[11] = 0xFF;
    b[14] = 0x7F;
    b[15] = 0xFF;
    cases.push_back({"huge window", b, false});
  }
  {
    std::vector<uint8_t> b = good;  // taller than its table
    b[14] = 0x0F;
    b[15] = 0xFF;
    cases.push_back({"tall window", b, false});
  }
  {
    std::vector<uint8_t> b = good;
    PutU32(b, table + 4, static_cast<uint32_t>(good.size() + 100));
    cases.push_back({"offset past the end", b, true});
  }
  {
    // The last line's first depth plane claims more bytes than the file has
    // (though fewer than the buffer limit).
    std::vector<uint8_t> b = good;
    size_t at = GetU32(good, table + 4 * 3);
    for (int c = 0; c < 3; ++c) at += 2 + (static_cast<size_t>(b[at]) << 8 | b[at + 1]);
    ASSERT_LT(good.size() - at, 170u);
    PutU32(b, at, 170);
    cases.push_back({"depth length past the end", b, true});
  }
  {
    std::vector<uint8_t> b = good;  // a run that ends before the row does
    size_t at = firstLine;
    for (int c = 0; c < 3; ++c) at += 2 + (static_cast<size_t>(b[at]) << 8 | b[at + 1]);
    PutU32(b, at, 1);
    cases.push_back({"short plane", b, true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RlaReader reader("bad.rla");
    ASSERT_EQ(reader.OpenBytes(c.bytes), c.opens);
    EXPECT_FALSE(reader.ReadImage());
    EXPECT_FALSE(reader.HasDepth());
  }

  // A plane at the buffer limit (30 bytes a pixel) is refused: its row stays
  // far and the other rows are read.
  std::vector<uint8_t> b = good;
  size_t at = firstLine;
  for (int c = 0; c < 3; ++c) at += 2 + (static_cast<size_t>(b[at]) << 8 | b[at + 1]);
  PutU32(b, at, 6 * 30);
  RlaReader reader("limit.rla");
  ASSERT_TRUE(reader.OpenBytes(b));
  ASSERT_TRUE(reader.ReadImage());
  for (int32_t x = 0; x < 6; ++x) {
    EXPECT_EQ(reader.Depth()[3 * 6 + static_cast<size_t>(x)], -std::numeric_limits<float>::infinity());
    EXPECT_EQ(reader.Depth()[static_cast<size_t>(x)], image.depth[static_cast<size_t>(x)]);
  }

  // A missing file does not open.
  RlaReader missing("/nonexistent/dir/picture.rla");
  EXPECT_FALSE(missing.Open());
  EXPECT_FALSE(missing.ReadImage());
}

}  // namespace
}  // namespace vodra
