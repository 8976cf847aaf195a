// Uncompressed textures for fixtures and the demo: 32-bit DDS (A8R8G8B8, or
// X8R8G8B8 without `alpha`) and 32-bit TGA. Pixels are given as RGBA bytes,
// rows top to bottom.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vodra::ercw {

std::vector<uint8_t> EncodeDds(int width, int height, const std::vector<uint8_t>& rgba, bool alpha = true);
std::vector<uint8_t> EncodeTga(int width, int height, const std::vector<uint8_t>& rgba);

// A checkerboard of `cells` x `cells` squares in two colours (RGBA).
std::vector<uint8_t> Checker(int width, int height, int cells, const uint8_t a[4], const uint8_t b[4]);

// Writes bytes to a plain path, creating missing directories.
bool WriteBytesFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace vodra::ercw
