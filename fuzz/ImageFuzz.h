// The image codec targets' shared body.
#pragma once

#include <string>

#include "FuzzTarget.h"
#include "platform/image/Image.h"
#include "platform/image/ImageCodecs.h"

namespace vodra::fuzz {

using ImageReader = bool (*)(const uint8_t* data, size_t size, image::Image* out, std::string* error);

inline int RunImageCodec(const uint8_t* data, size_t size, ImageReader read) {
  image::Image decoded;
  std::string error;
  const bool ok = read(data, size, &decoded, &error) && decoded.Valid();
  Accept(ok);
  // Rescaling and mip chains of small pictures only: the cost of a large
  // one is the filters', not the reader's.
  if (ok && static_cast<uint64_t>(decoded.width) * decoded.height * decoded.depth <= 64u * 64u) {
    image::Image texture;
    image::Load(data, size, image::ImageType::Texture2D, image::LoadOptions(), &texture, &error);
    image::ImageInfo info;
    image::ReadImageInfo(data, size, &info, &error);
  }
  return 0;
}

}  // namespace vodra::fuzz
