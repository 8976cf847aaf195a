// The thumbnail trailer of a saved game.
//
// The renderer appends a DDS picture of the screen to a saved game, then an
// 8-byte trailer: u32 size of the picture, u32 kThumbnailMagic. Pure code:
// the reader finds the picture in the file's bytes, never past them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vodra {

constexpr uint32_t kThumbnailMagic = 0xFE00FE00u;

// The picture of a saved game held in memory: true with `picture` and
// `pictureSize` set when the file ends in a trailer whose size fits in the
// bytes before it; false (a file without a thumbnail) otherwise.
bool FindThumbnail(const uint8_t* file, size_t size, const uint8_t** picture, size_t* pictureSize);

}  // namespace vodra
