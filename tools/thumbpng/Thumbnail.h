// The picture at the end of a saved game: a saved game ends with a DDS
// thumbnail, its size (u32) and the trailer 0xFE00FE00 (both little-endian).
// Read back as 0xAARRGGBB pixels, and written out as a PNG for people.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vodra::thumb {

struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> argb;  // rows top to bottom
  uint32_t At(uint32_t x, uint32_t y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

// The thumbnail of the saved game at `savPath`. False, with `error` set, when
// the file is missing, has no trailer, or its picture does not decode.
bool ReadSaveThumbnail(const std::string& savPath, Picture* out, std::string* error);

// The top-left `width` x `height` of the picture (the screen part of a
// thumbnail), scaled by point sampling to `outWidth` x `outHeight`, written
// as an RGB PNG. False when the file cannot be written.
bool WritePng(const Picture& picture, uint32_t width, uint32_t height, uint32_t outWidth, uint32_t outHeight,
              const std::string& pngPath);

}  // namespace vodra::thumb
