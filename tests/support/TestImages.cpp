#include "support/TestImages.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

namespace vodra {

std::vector<uint8_t> MakeSolidPng(uint32_t argb, uint32_t size) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = size;
  png.height = size;
  png.format = PNG_FORMAT_BGRA;
  std::vector<uint32_t> pixels(size * size, argb);
  png_alloc_size_t bytes = 0;
  EXPECT_TRUE(png_image_write_to_memory(&png, nullptr, &bytes, 0, pixels.data(), 0, nullptr));
  std::vector<uint8_t> out(bytes);
  EXPECT_TRUE(png_image_write_to_memory(&png, out.data(), &bytes, 0, pixels.data(), 0, nullptr));
  out.resize(bytes);
  return out;
}

}  // namespace vodra
