// A saved game's thumbnail: the trailer at the end of the file, then the
// picture it points at decoded as the renderer decodes it.
#include <string>

#include "FuzzTarget.h"
#include "platform/image/Image.h"
#include "render/Thumbnail.h"

VODRA_FUZZ_TARGET(thumbnail) {
  using namespace vodra;
  const uint8_t* picture = nullptr;
  size_t pictureSize = 0;
  bool read = FindThumbnail(data, size, &picture, &pictureSize);
  if (read) {
    image::Image img;
    std::string error;
    read = image::Load(picture, pictureSize, image::ImageType::Texture2D, image::LoadOptions(), &img, &error);
  }
  fuzz::Accept(read);
  return 0;
}
