// Texel formats, with their Direct3D 9 numbers. Shared by the graphics
// device layer (platform/d3d) and the image layer (platform/image), so that
// decoded pictures go to the device without conversion of their format tag.
// The image layer decodes and encodes only the colour formats; depth
// formats exist for the device alone.
#pragma once

#include <cstdint>

namespace vodra {

enum class TexelFormat : uint32_t {
  Unknown = 0,
  A8R8G8B8 = 21,
  X8R8G8B8 = 22,
  R5G6B5 = 23,
  X1R5G5B5 = 24,
  A1R5G5B5 = 25,
  A4R4G4B4 = 26,
  L8 = 50,
  D24S8 = 75,
  D16 = 80,
  // Block-compressed formats carry their DDS four-character codes.
  DXT1 = 0x31545844,  // "DXT1"
  DXT3 = 0x33545844,  // "DXT3"
  DXT5 = 0x35545844,  // "DXT5"
};

}  // namespace vodra
