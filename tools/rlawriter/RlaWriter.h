// Writes RLA files (big-endian header, scan-line table, run-length planes,
// optional depth) for tests, fuzz seeds and background fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vodra::rlawriter {

struct RlaImage {
  int32_t width = 0, height = 0;
  // The active window's corner (left, bottom); right and top follow.
  int16_t left = 0, bottom = 0;
  // The program text: the channel letters go between the parentheses.
  std::string program = "vodra (Z)";
  int16_t numMatte = 0;
  int16_t chanBits = 8;  // 16 writes two byte planes per colour channel
  // 0xAARRGGBB per pixel, row-major from the top row (empty: black).
  std::vector<uint32_t> colour;
  // Depth per pixel, row-major from the top row (written with 'Z').
  std::vector<float> depth;
  // 'P': render information (the version word, then `renderInfoBody`).
  uint16_t renderInfoVersion = 1000;
  std::vector<uint8_t> renderInfoBody;
  // 'D': a tagged block.
  uint32_t tag = 0;
  std::vector<uint8_t> tagged;
};

// Run-length data for one byte plane: literal runs of up to 128 bytes and
// repeats of 2 to 128.
std::vector<uint8_t> EncodeRlaRuns(const uint8_t* plane, size_t count);

// The whole file. Letters of the program text decide which optional parts
// are written ('P', 'D', 'Z').
std::vector<uint8_t> WriteRla(const RlaImage& image);

}  // namespace vodra::rlawriter
