// Internal to the image layer: the file readers and the block codec.
//
// Each reader turns a whole file held in memory into an Image in one of the
// layer's formats, with the levels and faces the file holds (one level for
// everything but DDS). They check every read and every size against the
// bytes present.
#pragma once

#include <cstdint>
#include <string>

#include "platform/image/Image.h"

namespace vodra::image::detail {

// Largest side accepted from a file (and from a load request).
constexpr uint32_t kMaxSide = 16384;
// Largest number of texels of one decoded level (guards allocation).
constexpr uint64_t kMaxTexels = 64ull * 1024 * 1024;

bool ReadDds(const uint8_t* data, size_t size, Image* out, std::string* error);
bool ReadPng(const uint8_t* data, size_t size, Image* out, std::string* error);
bool ReadJpeg(const uint8_t* data, size_t size, Image* out, std::string* error);
bool ReadBmp(const uint8_t* data, size_t size, Image* out, std::string* error);
bool ReadTga(const uint8_t* data, size_t size, Image* out, std::string* error);

// Header-only forms used by ReadImageInfo.
bool ReadDdsInfo(const uint8_t* data, size_t size, ImageInfo* out, std::string* error);

// DXT blocks: 16 ARGB texels in row order <-> one block.
void DecodeDxtBlock(const uint8_t* block, Format format, uint32_t out[16]);
void EncodeDxtBlock(const uint32_t in[16], Format format, uint8_t* block);

// An Image with one level of `format` holding the ARGB texels.
bool ImageFromArgb(const uint32_t* argb, uint32_t width, uint32_t height, Format format, Image* out);

inline bool Fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

}  // namespace vodra::image::detail
