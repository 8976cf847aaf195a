/*
 * Finds a saved game's thumbnail: it reads the trailing length and magic, and on a match points at
 * the `length` bytes just before the trailer, without copying them.
 */
#include "render/Thumbnail.h"

#include "core/BinaryReader.h"

namespace vodra {

bool FindThumbnail(const uint8_t* file, size_t size, const uint8_t** picture, size_t* pictureSize) {
  if (!file || size < 8) return false;
  BinaryReader trailer(file, size);
  uint32_t length = 0, magic = 0;
  if (!trailer.Seek(size - 8) || !trailer.ReadU32(&length) || !trailer.ReadU32(&magic)) return false;
  if (magic != kThumbnailMagic || length == 0 || length > size - 8) return false;
  *picture = file + (size - 8 - length);
  *pictureSize = length;
  return true;
}

}  // namespace vodra
