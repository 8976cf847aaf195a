/*
 * Builds an RLA file in memory. WriteRla lays out a fixed 740-byte big-endian header, reserves a
 * table holding one u32 offset per scan line, appends the optional blocks chosen by letters in the
 * program text, and then writes each line's byte planes, bottom line first. EncodeRlaRuns
 * compresses each plane. Each line's offset is written into the table just before that line's data
 * is appended, so the table must be sized before any data follows it. Put16 writes into the
 * already sized header, while Append16 and Append32 grow the buffer; all three are big-endian.
 */
#include "rlawriter/RlaWriter.h"

#include <algorithm>
#include <cstring>

namespace vodra::rlawriter {
namespace {

void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v >> 8);
  out[at + 1] = static_cast<uint8_t>(v);
}
void Append16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void Append32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}
// Searches only between the first '(' and the next ')', or to the end when there is no ')'.
// Without '(' no letter is found: "vodra (Z)" has 'Z' but not 'P'.
bool Has(const std::string& program, char letter) {
  size_t open = program.find('(');
  if (open == std::string::npos) return false;
  size_t close = program.find(')', open);
  return program.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1).find(letter) !=
         std::string::npos;
}

}  // namespace

std::vector<uint8_t> EncodeRlaRuns(const uint8_t* plane, size_t count) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < count) {
    // A repeat counts the following bytes equal to plane[i], capped at 128, so that run - 1 fits
    // in 0..127 as a non-negative count byte. For example, five 7s give the bytes 4, 7.
    size_t run = 1;
    while (i + run < count && run < 128 && plane[i + run] == plane[i]) ++run;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(run - 1));
      out.push_back(plane[i]);
      i += run;
      continue;
    }
    size_t literal = 1;
    // A literal stops just before a pair of equal bytes so the pair can start a repeat. For 1 2 3
    // 3 this gives a literal of 1 2 (count byte 0xFE), then the repeat 1, 3.
    while (i + literal < count && literal < 128 &&
           !(i + literal + 1 < count && plane[i + literal] == plane[i + literal + 1])) {
      ++literal;
    }
    // The count byte holds -literal in two's complement: -2 is 0xFE and -128 is 0x80.
    out.push_back(static_cast<uint8_t>(-static_cast<int32_t>(literal)));
    out.insert(out.end(), plane + i, plane + i + literal);
    i += literal;
  }
  return out;
}

std::vector<uint8_t> WriteRla(const RlaImage& image) {
  const size_t w = static_cast<size_t>(image.width), h = static_cast<size_t>(image.height);
  // The 740-byte header, then the offset table of one u32 per line.
  constexpr size_t kHeaderSize = 740;
  const size_t table = kHeaderSize;
  std::vector<uint8_t> out(kHeaderSize + 4 * h, 0);
  // right and top are inclusive: left 0 with width 64 gives right 63.
  const int16_t right = static_cast<int16_t>(image.left + image.width - 1);
  const int16_t top = static_cast<int16_t>(image.bottom + image.height - 1);
  for (size_t at : {size_t{0}, size_t{8}}) {  // the window and the active window
    Put16(out, at, static_cast<uint16_t>(image.left));
    Put16(out, at + 2, static_cast<uint16_t>(right));
    Put16(out, at + 4, static_cast<uint16_t>(image.bottom));
    Put16(out, at + 6, static_cast<uint16_t>(top));
  }
  Put16(out, 20, 3);                                     // num_chan
  Put16(out, 22, static_cast<uint16_t>(image.numMatte));  // num_matte
  Put16(out, 26, 0xFFFE);                                // revision
  // At most 63 bytes are copied into the zero-filled header, so a zero byte always follows the
  // text within 64 bytes of offset 400.
  std::memcpy(out.data() + 400, image.program.data(), std::min<size_t>(image.program.size(), 63));
  Put16(out, 658, static_cast<uint16_t>(image.chanBits));
  Put16(out, 662, 8);                                    // matte_bits
  if (Has(image.program, 'P')) {
    Append16(out, image.renderInfoVersion);
    out.insert(out.end(), image.renderInfoBody.begin(), image.renderInfoBody.end());
  }
  if (Has(image.program, 'D')) {
    Append32(out, image.tag);
    Append32(out, static_cast<uint32_t>(image.tagged.size()));
    out.insert(out.end(), image.tagged.begin(), image.tagged.end());
  }
  const bool depth = Has(image.program, 'Z');
  // A numMatte of 1 or more adds the alpha plane as a fourth channel.
  const int channels = image.numMatte >= 1 ? 4 : 3;
  std::vector<uint8_t> plane(w);
  for (size_t line = 0; line < h; ++line) {  // the bottom line first
    const size_t row = h - 1 - line;
    const uint32_t at = static_cast<uint32_t>(out.size());
    for (int k = 0; k < 4; ++k) out[table + 4 * line + static_cast<size_t>(k)] = static_cast<uint8_t>(at >> (24 - 8 * k));
    for (int c = 0; c < channels; ++c) {
      // The shifts take red, green, blue, then alpha out of 0xAARRGGBB.
      const int shift = c == 0 ? 16 : c == 1 ? 8 : c == 2 ? 0 : 24;
      for (size_t x = 0; x < w; ++x) {
        // An empty colour vector yields all-zero planes, which is black.
        plane[x] = image.colour.empty() ? 0 : static_cast<uint8_t>(image.colour[row * w + x] >> shift);
      }
      std::vector<uint8_t> data = EncodeRlaRuns(plane.data(), w);
      // At 16 bits, each colour channel's block is its high-byte runs followed by an all-zero
      // low-byte plane under one length. Alpha stays one byte, matching matte_bits 8.
      if (image.chanBits == 16 && c < 3) {
        std::vector<uint8_t> low(w, 0);  // the low byte plane
        std::vector<uint8_t> more = EncodeRlaRuns(low.data(), w);
        data.insert(data.end(), more.begin(), more.end());
      }
      // Colour blocks carry a u16 length, while the depth blocks below carry a u32 length.
      Append16(out, static_cast<uint16_t>(data.size()));
      out.insert(out.end(), data.begin(), data.end());
    }
    if (!depth) continue;
    for (int k = 0; k < 4; ++k) {
      for (size_t x = 0; x < w; ++x) {
        uint32_t bits = 0;
        // The float's raw bits are copied, and a missing depth value gives 0. The four planes hold
        // its bytes from the most significant down.
        if (row * w + x < image.depth.size()) std::memcpy(&bits, &image.depth[row * w + x], 4);
        plane[x] = static_cast<uint8_t>(bits >> (24 - 8 * k));
      }
      std::vector<uint8_t> data = EncodeRlaRuns(plane.data(), w);
      Append32(out, static_cast<uint32_t>(data.size()));
      out.insert(out.end(), data.begin(), data.end());
    }
  }
  return out;
}

}  // namespace vodra::rlawriter
