/*
 * Builds image file bytes from RGBA pixels and writes byte buffers to disk. EncodeDds writes an
 * uncompressed 32-bit DDS file and EncodeTga a 32-bit top-left TGA file; both convert each pixel
 * to B, G, R, A order. Checker produces RGBA input for them. WriteBytesFile creates the parent
 * directories through MakeParentDirs and then writes the file.
 */
#include "ercwriter/TextureWriter.h"

#include <cstdio>

#include "core/BinaryReader.h"
#include "ercwriter/ErcWriter.h"

namespace vodra::ercw {

// The 4-byte magic is followed by the 124-byte header. The 11 zero words fill its reserved area
// before the pixel format.
std::vector<uint8_t> EncodeDds(int width, int height, const std::vector<uint8_t>& rgba, bool alpha) {
  BinaryWriter w;
  w.WriteBytes("DDS ", 4);
  w.WriteU32(124);                        // header size
  w.WriteU32(0x1 | 0x2 | 0x4 | 0x8 | 0x1000);  // caps, height, width, pitch, pixel format
  w.WriteU32(static_cast<uint32_t>(height));
  w.WriteU32(static_cast<uint32_t>(width));
  w.WriteU32(static_cast<uint32_t>(width * 4));  // pitch
  w.WriteU32(0);                          // depth
  w.WriteU32(0);                          // mip levels
  for (int i = 0; i < 11; ++i) w.WriteU32(0);
  w.WriteU32(32);                         // pixel format size
  // 0x40 marks RGB data and 0x1 adds an alpha channel. The masks that follow match the B, G, R, A
  // byte order written below.
  w.WriteU32(alpha ? 0x40 | 0x1 : 0x40);  // RGB, with alpha or without
  w.WriteU32(0);                          // no FourCC
  w.WriteU32(32);
  w.WriteU32(0x00FF0000);
  w.WriteU32(0x0000FF00);
  w.WriteU32(0x000000FF);
  w.WriteU32(alpha ? 0xFF000000 : 0);
  w.WriteU32(0x1000);                     // texture
  for (int i = 0; i < 4; ++i) w.WriteU32(0);
  // Only whole 4-byte pixels are written, and the count is not checked against width x height.
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const uint8_t bgra[4] = {rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]};
    w.WriteBytes(bgra, 4);
  }
  return w.bytes();
}

std::vector<uint8_t> EncodeTga(int width, int height, const std::vector<uint8_t>& rgba) {
  BinaryWriter w;
  const uint8_t head[12] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // uncompressed true colour
  w.WriteBytes(head, sizeof head);
  w.WriteU16(static_cast<uint16_t>(width));
  w.WriteU16(static_cast<uint16_t>(height));
  w.WriteU8(32);
  w.WriteU8(0x28);  // top-left origin, 8 alpha bits
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const uint8_t bgra[4] = {rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]};
    w.WriteBytes(bgra, 4);
  }
  return w.bytes();
}

// Cells are width/cells by height/cells pixels, at least 1, and the parity of cell column plus
// cell row picks the colour. For example, with width 64 and cells 8, pixel (9, 0) is in cell 1 and
// gets `b`.
std::vector<uint8_t> Checker(int width, int height, int cells, const uint8_t a[4], const uint8_t b[4]) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
  const int cw = width / cells > 0 ? width / cells : 1;
  const int ch = height / cells > 0 ? height / cells : 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* c = ((x / cw + y / ch) % 2) ? b : a;
      for (int k = 0; k < 4; ++k) out[(static_cast<size_t>(y) * width + x) * 4 + k] = c[k];
    }
  }
  return out;
}

bool WriteBytesFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (!MakeParentDirs(path)) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // An empty buffer skips fwrite and leaves an empty file. The fclose result is also checked, so a
  // failed flush returns false.
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace vodra::ercw
