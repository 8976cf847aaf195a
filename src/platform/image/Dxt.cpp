// DXT1/3/5 block decoding and encoding.
//
// Encoding fits the colour end points along the block's principal axis (a
// few power iterations on the covariance), then picks the nearest palette
// entry per texel. DXT1 blocks with a texel of alpha below 128 use the
// three-colour mode with index 3 transparent; DXT3 stores 4-bit alpha, DXT5
// the 8-level interpolated alpha between the block's extremes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/image/ImageCodecs.h"

namespace vodra::image::detail {

namespace {

struct Rgb {
  int r, g, b;
};

// Expands each field by bit replication, so 0 stays 0 and the top value becomes 255: r = 16 gives
// 128|4 = 132, and r = 31 gives 255.
Rgb From565(uint16_t c) {
  const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

// Clamps to 0..255 and rounds to the nearest step: 255 gives 31 in red, and a green of 128 gives
// 128*63/255 + 0.5, truncated to 32.
uint16_t To565(float r, float g, float b) {
  auto q = [](float v, int maxv) { return static_cast<int>(std::clamp(v, 0.0f, 255.0f) * maxv / 255.0f + 0.5f); };
  return static_cast<uint16_t>((q(r, 31) << 11) | (q(g, 63) << 5) | q(b, 31));
}

uint32_t Pack(int a, Rgb c) {
  return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(c.r) << 16) | (static_cast<uint32_t>(c.g) << 8) |
         static_cast<uint32_t>(c.b);
}

// The four palette colours (alpha 255, or 0 for the transparent entry).
void Palette(uint16_t c0, uint16_t c1, bool fourColour, uint32_t out[4]) {
  // Four-colour mode adds the two thirds between the end points. Three-colour mode adds the
  // midpoint and a fully zero entry 3, which is transparent black. The integer divisions truncate.
  const Rgb a = From565(c0), b = From565(c1);
  out[0] = Pack(255, a);
  out[1] = Pack(255, b);
  if (fourColour) {
    out[2] = Pack(255, {(2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3});
    out[3] = Pack(255, {(a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3});
  } else {
    out[2] = Pack(255, {(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2});
    out[3] = 0;
  }
}

void DecodeColour(const uint8_t* p, bool dxt1, uint32_t out[16]) {
  const uint16_t c0 = static_cast<uint16_t>(p[0] | (p[1] << 8));
  const uint16_t c1 = static_cast<uint16_t>(p[2] | (p[3] << 8));
  uint32_t pal[4];
  // In DXT1 the mode comes from the end-point order: c0 > c1 means four colours, otherwise three
  // plus transparent. DXT3/5 colour blocks always use four colours.
  Palette(c0, c1, !dxt1 || c0 > c1, pal);
  const uint32_t bits = p[4] | (p[5] << 8) | (p[6] << 16) | (static_cast<uint32_t>(p[7]) << 24);
  // Each texel has two index bits, texel 0 in the lowest bits, in row order across the 4x4 block.
  for (int i = 0; i < 16; ++i) out[i] = pal[(bits >> (2 * i)) & 3];
}

// When a0 > a1 there are six interpolated steps: for 255 and 0, out[2] = 6*255/7 = 218. Otherwise
// there are four steps, plus fixed entries 0 and 255.
void AlphaPalette(int a0, int a1, int out[8]) {
  out[0] = a0;
  out[1] = a1;
  if (a0 > a1) {
    for (int i = 1; i < 7; ++i) out[i + 1] = ((7 - i) * a0 + i * a1) / 7;
  } else {
    for (int i = 1; i < 5; ++i) out[i + 1] = ((5 - i) * a0 + i * a1) / 5;
    out[6] = 0;
    out[7] = 255;
  }
}

void EncodeColour(const uint32_t in[16], bool dxt1, uint8_t* p) {
  bool transparent[16];
  bool anyTransparent = false;
  float px[16][3];
  int n = 0;
  for (int i = 0; i < 16; ++i) {
    // Only DXT1 marks texels transparent; the colour fit for DXT3/5 uses all 16 texels.
    transparent[i] = dxt1 && (in[i] >> 24) < 128;
    anyTransparent |= transparent[i];
    px[i][0] = static_cast<float>((in[i] >> 16) & 0xFF);
    px[i][1] = static_cast<float>((in[i] >> 8) & 0xFF);
    px[i][2] = static_cast<float>(in[i] & 0xFF);
    if (!transparent[i]) ++n;
  }
  uint16_t c0 = 0, c1 = 0;
  // With every texel transparent, n is 0, both end points stay 0 and every texel gets index 3.
  if (n > 0) {
    float mean[3] = {0, 0, 0};
    for (int i = 0; i < 16; ++i)
      if (!transparent[i])
        for (int c = 0; c < 3; ++c) mean[c] += px[i][c] / n;
    float cov[3][3] = {};
    for (int i = 0; i < 16; ++i) {
      if (transparent[i]) continue;
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) cov[a][b] += (px[i][a] - mean[a]) * (px[i][b] - mean[b]);
    }
    // Power iteration from the covariance column of the widest channel.
    int widest = 0;
    for (int c = 1; c < 3; ++c)
      if (cov[c][c] > cov[widest][widest]) widest = c;
    float axis[3] = {cov[0][widest], cov[1][widest], cov[2][widest]};
    // With no variance the axis starts as (1,1,1). The first product with the zero covariance then
    // has length 0, so the loop stops at once. All projections are 0, so both end points are the
    // mean colour.
    if (cov[widest][widest] <= 0) axis[0] = axis[1] = axis[2] = 1;
    // Eight rounds of multiplying by the covariance and normalising turn the axis toward the
    // direction of largest spread.
    for (int it = 0; it < 8; ++it) {
      float next[3];
      for (int a = 0; a < 3; ++a) next[a] = cov[a][0] * axis[0] + cov[a][1] * axis[1] + cov[a][2] * axis[2];
      const float len = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2]);
      if (len < 1e-6f) break;
      for (int a = 0; a < 3; ++a) axis[a] = next[a] / len;
    }
    float lo = 1e30f, hi = -1e30f;
    for (int i = 0; i < 16; ++i) {
      if (transparent[i]) continue;
      const float t = (px[i][0] - mean[0]) * axis[0] + (px[i][1] - mean[1]) * axis[1] + (px[i][2] - mean[2]) * axis[2];
      lo = std::min(lo, t);
      hi = std::max(hi, t);
    }
    // The end points are the mean moved to the farthest projections along the axis, with the high
    // end in c0 before ordering.
    c0 = To565(mean[0] + axis[0] * hi, mean[1] + axis[1] * hi, mean[2] + axis[2] * hi);
    c1 = To565(mean[0] + axis[0] * lo, mean[1] + axis[1] * lo, mean[2] + axis[2] * lo);
  }
  bool fourColour = !anyTransparent;
  // DecodeColour picks the mode from the end-point order, so four-colour blocks need c0 > c1 and
  // blocks with transparency need c0 <= c1; the swap enforces this.
  if (fourColour ? c0 < c1 : c0 > c1) std::swap(c0, c1);
  if (dxt1 && c0 == c1) fourColour = false;  // equal end points read as three-colour mode
  uint32_t pal[4];
  Palette(c0, c1, !dxt1 || fourColour, pal);
  uint32_t bits = 0;
  for (int i = 0; i < 16; ++i) {
    int best = 0;
    if (transparent[i]) {
      best = 3;
    } else {
      int bestDist = 1 << 30;
      // Distances are measured to the decoded palette, so the 565 rounding of the end points is
      // accounted for. In three-colour mode an opaque texel never gets the transparent entry 3.
      const int entries = (!dxt1 || fourColour) ? 4 : 3;
      for (int k = 0; k < entries; ++k) {
        const int dr = static_cast<int>((pal[k] >> 16) & 0xFF) - static_cast<int>(px[i][0]);
        const int dg = static_cast<int>((pal[k] >> 8) & 0xFF) - static_cast<int>(px[i][1]);
        const int db = static_cast<int>(pal[k] & 0xFF) - static_cast<int>(px[i][2]);
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDist) {
          bestDist = d;
          best = k;
        }
      }
    }
    bits |= static_cast<uint32_t>(best) << (2 * i);
  }
  // End points and index bits are stored low byte first, the order DecodeColour reads them.
  p[0] = static_cast<uint8_t>(c0);
  p[1] = static_cast<uint8_t>(c0 >> 8);
  p[2] = static_cast<uint8_t>(c1);
  p[3] = static_cast<uint8_t>(c1 >> 8);
  for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

}  // namespace

void DecodeDxtBlock(const uint8_t* block, Format format, uint32_t out[16]) {
  if (format == Format::DXT1) {
    DecodeColour(block, true, out);
    return;
  }
  // DXT3/5 blocks hold 8 bytes of alpha first, then an 8-byte colour block.
  DecodeColour(block + 8, false, out);
  if (format == Format::DXT3) {
    for (int i = 0; i < 16; ++i) {
      // Even texels use the low nibble. Multiplying by 17 maps 0..15 onto 0..255, with 15 giving
      // 255.
      const uint32_t a = (block[i / 2] >> (4 * (i & 1))) & 15;
      out[i] = (out[i] & 0x00FFFFFF) | ((a * 17) << 24);
    }
    return;
  }
  int pal[8];
  AlphaPalette(block[0], block[1], pal);
  uint64_t bits = 0;
  // The six bytes hold 48 bits: sixteen 3-bit indices, texel 0 lowest.
  for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i) {
    const uint32_t a = static_cast<uint32_t>(pal[(bits >> (3 * i)) & 7]);
    out[i] = (out[i] & 0x00FFFFFF) | (a << 24);
  }
}

void EncodeDxtBlock(const uint32_t in[16], Format format, uint8_t* block) {
  if (format == Format::DXT1) {
    EncodeColour(in, true, block);
    return;
  }
  EncodeColour(in, false, block + 8);
  if (format == Format::DXT3) {
    std::memset(block, 0, 8);
    for (int i = 0; i < 16; ++i) {
      // Rounds 0..255 to the nearest of 16 steps: 128 gives (1920 + 127) / 255 = 8.
      const uint32_t a = ((in[i] >> 24) * 15 + 127) / 255;
      block[i / 2] = static_cast<uint8_t>(block[i / 2] | (a << (4 * (i & 1))));
    }
    return;
  }
  int lo = 255, hi = 0;
  for (int i = 0; i < 16; ++i) {
    const int a = static_cast<int>(in[i] >> 24);
    lo = std::min(lo, a);
    hi = std::max(hi, a);
  }
  // Storing the maximum first selects the eight-level mode whenever alpha varies. If all alpha is
  // equal, a0 == a1 selects the six-level mode, but entry 0 is still exact.
  block[0] = static_cast<uint8_t>(hi);
  block[1] = static_cast<uint8_t>(lo);
  int pal[8];
  AlphaPalette(hi, lo, pal);
  uint64_t bits = 0;
  for (int i = 0; i < 16; ++i) {
    const int a = static_cast<int>(in[i] >> 24);
    int best = 0;
    // Picks the nearest palette entry; a tie keeps the lower index.
    for (int k = 1; k < 8; ++k)
      if (std::abs(pal[k] - a) < std::abs(pal[best] - a)) best = k;
    bits |= static_cast<uint64_t>(best) << (3 * i);
  }
  for (int i = 0; i < 6; ++i) block[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

}  // namespace vodra::image::detail
