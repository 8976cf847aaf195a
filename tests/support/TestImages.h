// Small pictures made in memory for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vodra {

// A width x height JPEG written by libjpeg from `samples`, rows of
// `components` bytes a pixel: 3 for RGB, 4 for CMYK inks (stored as CMYK,
// or as YCCK when `ycck`). `quality` -1 keeps libjpeg's default; `adobe`
// writes an Adobe marker (and then the inks are given inverted, as
// Photoshop stores them).
std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& samples, uint32_t width, uint32_t height,
                                int components, int quality = -1, bool adobe = false, bool ycck = false);

// A size x size PNG file of one colour (0xAARRGGBB), written by libpng.
std::vector<uint8_t> MakeSolidPng(uint32_t argb, uint32_t size);

// A width x height picture file of one colour (0xAARRGGBB) of the given kind:
// "png", "jpg" (libjpeg), "bmp" (24-bit), "tga" (24-bit, uncompressed) or
// "dds" (A8R8G8B8). Empty for any other kind.
std::vector<uint8_t> MakeSolidPicture(const std::string& kind, uint32_t argb, uint32_t width, uint32_t height);

}  // namespace vodra
