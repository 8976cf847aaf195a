// The saved-game thumbnail trailer: the picture is found only when the
// trailer's size fits in the bytes before it.
#include <gtest/gtest.h>

#include <vector>

#include "core/BinaryReader.h"
#include "render/Thumbnail.h"

namespace vodra {
namespace {

// Builds `before` counting bytes followed by an eight-byte trailer, first the size word and then
// the magic word. For example, WithTrailer(10, 4, magic) is 18 bytes long with the trailer at
// bytes 10 to 17.
std::vector<uint8_t> WithTrailer(size_t before, uint32_t size, uint32_t magic) {
  BinaryWriter w;
  for (size_t i = 0; i < before; ++i) w.WriteU8(static_cast<uint8_t>(i));
  w.WriteU32(size);
  w.WriteU32(magic);
  return w.bytes();
}

// The picture sits just before the trailer, so its offset is `before` minus the size. With 10
// bytes and a size of 4 it starts at 6. A size of 11, or 0xFFFFFFFF, does not fit in the 10 bytes,
// and a size of 0 is refused.
TEST(Thumbnail, TrailerBoundsThePicture) {
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    bool found;
    size_t offset, size;
  } cases[] = {
      {"whole file before the trailer", WithTrailer(10, 10, kThumbnailMagic), true, 0, 10},
      {"picture after the game", WithTrailer(10, 4, kThumbnailMagic), true, 6, 4},
      {"size beyond the file", WithTrailer(10, 11, kThumbnailMagic), false, 0, 0},
      {"size wrapping round", WithTrailer(10, 0xFFFFFFFFu, kThumbnailMagic), false, 0, 0},
      {"empty picture", WithTrailer(10, 0, kThumbnailMagic), false, 0, 0},
      {"other magic", WithTrailer(10, 4, 0xFE00FE01u), false, 0, 0},
      {"trailer only", WithTrailer(0, 0, kThumbnailMagic), false, 0, 0},
      {"shorter than a trailer", std::vector<uint8_t>(7, 0), false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t* picture = nullptr;
    size_t size = 0;
    EXPECT_EQ(FindThumbnail(c.file.data(), c.file.size(), &picture, &size), c.found);
    // Offset and size are only compared when a picture is expected.
    if (c.found) {
      EXPECT_EQ(picture, c.file.data() + c.offset);
      EXPECT_EQ(size, c.size);
    }
  }
  // Null data of zero length must report no picture even with null output pointers.
  EXPECT_FALSE(FindThumbnail(nullptr, 0, nullptr, nullptr));
}

}  // namespace
}  // namespace vodra
