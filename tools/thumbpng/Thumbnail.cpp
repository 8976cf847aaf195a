/*
 * Reads the thumbnail at the end of a saved game and writes it out as a scaled PNG.
 * ReadSaveThumbnail takes the last 8 bytes as a size and a marker, locates the DDS bytes just
 * before them, and decodes the first image with the engine's image loader into ARGB pixels.
 * WritePng crops that picture, point-samples it to the output size as RGB, and hands it to
 * libpng's simplified write API.
 */
#include "thumbpng/Thumbnail.h"

#include <png.h>

#include <algorithm>
#include <cstring>

#include "core/BinaryReader.h"
#include "platform/image/Image.h"

namespace vodra::thumb {

bool ReadSaveThumbnail(const std::string& savPath, Picture* out, std::string* error) {
  std::vector<uint8_t> file;
  if (!ReadWholeFile(savPath, &file)) {
    *error = "cannot read " + savPath;
    return false;
  }
  if (file.size() < 8) {
    *error = "no trailer";
    return false;
  }
  BinaryReader trailer(file.data() + file.size() - 8, 8);
  const uint32_t size = trailer.U32();
  // The size is read before the marker. Bounding it by file.size() - 8 keeps the DDS start inside
  // the file.
  if (trailer.U32() != 0xFE00FE00u || size > file.size() - 8) {
    *error = "no thumbnail trailer";
    return false;
  }
  const uint8_t* dds = file.data() + file.size() - 8 - size;
  image::Image picture;
  image::LoadOptions options;
  // kFromFile makes the loader take the dimensions and mip count from the DDS itself.
  options.width = options.height = options.mipLevels = image::kFromFile;
  if (!image::Load(dds, size, image::ImageType::Texture2D, options, &picture, error)) return false;
  out->width = picture.width;
  out->height = picture.height;
  out->argb = image::DecodeToArgb(picture.At(0, 0), picture.format);
  // A decode that yields other than width x height pixels is rejected.
  if (out->argb.size() != static_cast<size_t>(out->width) * out->height) {
    *error = "the thumbnail does not decode";
    return false;
  }
  return true;
}

bool WritePng(const Picture& picture, uint32_t width, uint32_t height, uint32_t outWidth, uint32_t outHeight,
              const std::string& pngPath) {
  // The crop is clamped to the picture, so an oversized request samples the whole picture.
  width = std::min(width, picture.width);
  height = std::min(height, picture.height);
  if (width == 0 || height == 0 || outWidth == 0 || outHeight == 0) return false;
  std::vector<uint8_t> rgb(static_cast<size_t>(outWidth) * outHeight * 3);
  for (uint32_t y = 0; y < outHeight; ++y) {
    for (uint32_t x = 0; x < outWidth; ++x) {
      // Point sampling maps each output pixel to a source pixel: with width 256 and outWidth 128,
      // x 5 reads source column 10.
      const uint32_t p = picture.At(x * width / outWidth, y * height / outHeight);
      uint8_t* o = &rgb[(static_cast<size_t>(y) * outWidth + x) * 3];
      // Alpha is dropped, and red, green and blue come from bits 16, 8 and 0 of 0xAARRGGBB.
      o[0] = static_cast<uint8_t>(p >> 16), o[1] = static_cast<uint8_t>(p >> 8), o[2] = static_cast<uint8_t>(p);
    }
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = outWidth;
  png.height = outHeight;
  png.format = PNG_FORMAT_RGB;
  // A row stride of 0 means the rows are tightly packed at outWidth * 3 bytes.
  return png_image_write_to_file(&png, pngPath.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

}  // namespace vodra::thumb
