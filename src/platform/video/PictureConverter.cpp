#include "platform/video/PictureConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <new>

#include "core/Logger.h"

namespace vodra {
namespace video {

namespace {

constexpr uint8_t kGuardByte = 0xA5;
// Rows are padded to a whole number of the widest block swscale stores.
constexpr uint32_t kRowPixels = 32;

}  // namespace

PictureConverter::~PictureConverter() { sws_freeContext(scaler_); }

bool PictureConverter::Prepare(uint32_t width, uint32_t height) {
  if (!scratch_.empty() && width == width_ && height == height_) return true;
  stride_ = static_cast<size_t>((width + kRowPixels - 1) / kRowPixels * kRowPixels) * 4;
  rows_ = stride_ * height;
  try {
    scratch_.assign(63 + rows_ + spare_ + kGuardBytes, 0);
  } catch (const std::bad_alloc&) {
    scratch_.clear();
    return false;
  }
  offset_ = (64 - reinterpret_cast<uintptr_t>(scratch_.data()) % 64) % 64;
  std::memset(Image() + rows_ + spare_, kGuardByte, kGuardBytes);
  width_ = width;
  height_ = height;
  return true;
}

bool PictureConverter::Convert(const AVFrame* frame, Picture* out) {
  if (!frame || frame->width <= 0 || frame->height <= 0 || frame->format < 0) return false;
  const auto width = static_cast<uint32_t>(frame->width);
  const auto height = static_cast<uint32_t>(frame->height);
  scaler_ = sws_getCachedContext(scaler_, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                 frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                 nullptr);
  if (!scaler_ || !Prepare(width, height)) return false;
  uint8_t* dst[4] = {Image(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {static_cast<int>(stride_), 0, 0, 0};
  if (sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, dst, dstStride) <= 0) return false;

  out->width = width;
  out->height = height;
  out->texels.resize(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y) {
    uint32_t* row = out->texels.data() + static_cast<size_t>(y) * width;
    std::memcpy(row, Image() + y * stride_, static_cast<size_t>(width) * 4);
    for (uint32_t x = 0; x < width; ++x) row[x] |= 0xFF000000u;  // pictures are opaque
  }

  const uint8_t* guard = Image() + rows_ + spare_;
  for (size_t i = 0; i < kGuardBytes; ++i) {
    if (guard[i] == kGuardByte) continue;
    if (guardHits_++ == 0) {
      VODRA_LOG_ERROR("Video: converting a %u x %u picture wrote more than %zu bytes past its rows; the margin grows",
                      width, height, spare_);
    }
    spare_ *= 2;
    scratch_.clear();  // made again, with the wider margin, for the next frame
    break;
  }
  return true;
}

}  // namespace video
}  // namespace vodra
