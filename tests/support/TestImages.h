// Small pictures made in memory for tests.
#pragma once

#include <cstdint>
#include <vector>

namespace vodra {

// A size x size PNG file of one colour (0xAARRGGBB), written by libpng.
std::vector<uint8_t> MakeSolidPng(uint32_t argb, uint32_t size);

}  // namespace vodra
