/*
 * Builds single-colour picture files in memory from an 0xAARRGGBB colour. Each private writer lays
 * out one format, and MakeSolidPicture picks the writer by kind. EncodeJpeg is the libjpeg path
 * that Jpeg uses, and tests may also call it with their own samples.
 */
#include "support/TestImages.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "platform/image/Image.h"

namespace vodra {

namespace {

std::vector<uint8_t> Png(uint32_t argb, uint32_t width, uint32_t height) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = width;
  png.height = height;
  // On a little-endian host, an 0xAARRGGBB value lies in memory as B, G, R, A, which is the order
  // BGRA reads.
  png.format = PNG_FORMAT_BGRA;
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, argb);
  png_alloc_size_t bytes = 0;
  // The first call, with no buffer, only reports the size needed; the second writes into a buffer
  // of that size.
  EXPECT_TRUE(png_image_write_to_memory(&png, nullptr, &bytes, 0, pixels.data(), 0, nullptr));
  std::vector<uint8_t> out(bytes);
  EXPECT_TRUE(png_image_write_to_memory(&png, out.data(), &bytes, 0, pixels.data(), 0, nullptr));
  out.resize(bytes);
  return out;
}

std::vector<uint8_t> Jpeg(uint32_t argb, uint32_t width, uint32_t height) {
  std::vector<uint8_t> samples(static_cast<size_t>(width) * height * 3);
  // Alpha is dropped: JPEG gets three RGB bytes per pixel.
  for (size_t i = 0; i < samples.size(); i += 3) {
    samples[i] = static_cast<uint8_t>(argb >> 16);
    samples[i + 1] = static_cast<uint8_t>(argb >> 8);
    samples[i + 2] = static_cast<uint8_t>(argb);
  }
  return EncodeJpeg(samples, width, height, 3);
}

// Little-endian, the way BMP and TGA headers store their numbers.
void Put16(std::vector<uint8_t>* v, uint32_t x) {
  v->push_back(static_cast<uint8_t>(x));
  v->push_back(static_cast<uint8_t>(x >> 8));
}

void Put32(std::vector<uint8_t>* v, uint32_t x) {
  Put16(v, x);
  Put16(v, x >> 16);
}

void PutBgr(std::vector<uint8_t>* v, uint32_t argb) {
  v->push_back(static_cast<uint8_t>(argb));
  v->push_back(static_cast<uint8_t>(argb >> 8));
  v->push_back(static_cast<uint8_t>(argb >> 16));
}

std::vector<uint8_t> Bmp(uint32_t argb, uint32_t width, uint32_t height) {
  // BMP rows are padded to 4 bytes: 5 pixels take 15 bytes and are stored as 16.
  const uint32_t stride = (width * 3 + 3) / 4 * 4;
  // A 14-byte file header and a 40-byte info header come before the pixels.
  const uint32_t offset = 14 + 40;
  std::vector<uint8_t> v = {'B', 'M'};
  Put32(&v, offset + stride * height);
  Put32(&v, 0);
  Put32(&v, offset);
  Put32(&v, 40);
  Put32(&v, width);
  // A positive height means the rows go bottom up, which does not matter for a single colour.
  Put32(&v, height);
  Put16(&v, 1);
  Put16(&v, 24);
  for (int i = 0; i < 6; ++i) Put32(&v, 0);
  for (uint32_t y = 0; y < height; ++y) {
    const size_t start = v.size();
    for (uint32_t x = 0; x < width; ++x) PutBgr(&v, argb);
    while (v.size() - start < stride) v.push_back(0);
  }
  return v;
}

std::vector<uint8_t> Tga(uint32_t argb, uint32_t width, uint32_t height) {
  std::vector<uint8_t> v = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Put16(&v, width);
  Put16(&v, height);
  v.push_back(24);
  v.push_back(0);
  // The pixels follow the header with no padding, three bytes each.
  for (uint32_t i = 0; i < width * height; ++i) PutBgr(&v, argb);
  return v;
}

std::vector<uint8_t> Dds(uint32_t argb, uint32_t width, uint32_t height) {
  image::Image picture = image::MakeImage(image::ImageType::Texture2D, image::Format::A8R8G8B8, width, height, 1, 1);
  std::vector<uint8_t>& texels = picture.At(0, 0).bytes;
  // Copies argb in host byte order into each 4-byte texel; any trailing part of a texel is left as
  // made.
  for (size_t i = 0; i + 4 <= texels.size(); i += 4) std::memcpy(&texels[i], &argb, 4);
  std::vector<uint8_t> out;
  EXPECT_TRUE(image::WriteDds(picture, &out));
  return out;
}

}  // namespace

std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& samples, uint32_t width, uint32_t height,
                                int components, int quality, bool adobe, bool ycck) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &mem, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = components;
  // Any component count other than 4 is declared as RGB.
  info.in_color_space = components == 4 ? JCS_CMYK : JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so in_color_space has to be set first.
  jpeg_set_defaults(&info);
  if (components == 4) jpeg_set_colorspace(&info, ycck ? JCS_YCCK : JCS_CMYK);
  // Set after jpeg_set_defaults and jpeg_set_colorspace, which choose their own Adobe-marker
  // setting; this line overrides it.
  info.write_Adobe_marker = adobe ? TRUE : FALSE;
  if (quality >= 0) jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(components);
  for (uint32_t y = 0; y < height; ++y) {
    // jpeg_write_scanlines takes non-const rows, hence the cast.
    JSAMPROW p = const_cast<uint8_t*>(samples.data() + y * stride);
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<uint8_t> out(mem, mem + size);
  jpeg_destroy_compress(&info);
  // The buffer jpeg_mem_dest allocated is freed after the bytes are copied out.
  std::free(mem);
  return out;
}

std::vector<uint8_t> MakeSolidPng(uint32_t argb, uint32_t size) { return Png(argb, size, size); }

std::vector<uint8_t> MakeSolidPicture(const std::string& kind, uint32_t argb, uint32_t width, uint32_t height) {
  if (kind == "png") return Png(argb, width, height);
  if (kind == "jpg") return Jpeg(argb, width, height);
  if (kind == "bmp") return Bmp(argb, width, height);
  if (kind == "tga") return Tga(argb, width, height);
  if (kind == "dds") return Dds(argb, width, height);
  // Any other kind gives no bytes.
  return {};
}

}  // namespace vodra
