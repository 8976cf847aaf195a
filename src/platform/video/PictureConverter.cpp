#include "platform/video/PictureConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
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

// The full-range ("J") YUV formats of JPEG decoders as the plain format of
// the same layout; true when `format` was one. swscale takes the J formats
// only with a warning and, since it keeps the plain format in their place,
// makes its cached context afresh for every frame given in one.
bool PlainFromFullRange(AVPixelFormat* format) {
  switch (*format) {
    case AV_PIX_FMT_YUVJ420P: *format = AV_PIX_FMT_YUV420P; return true;
    case AV_PIX_FMT_YUVJ411P: *format = AV_PIX_FMT_YUV411P; return true;
    case AV_PIX_FMT_YUVJ422P: *format = AV_PIX_FMT_YUV422P; return true;
    case AV_PIX_FMT_YUVJ440P: *format = AV_PIX_FMT_YUV440P; return true;
    case AV_PIX_FMT_YUVJ444P: *format = AV_PIX_FMT_YUV444P; return true;
    default: return false;
  }
}

// Has the context read colour YUV as full range (0..255) or not (16..235).
void SetFullRange(SwsContext* scaler, AVPixelFormat format, bool full) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (!desc || (desc->flags & AV_PIX_FMT_FLAG_RGB) || desc->nb_components < 3) return;  // grey and RGB: as they are
  int* inverse = nullptr;
  int* table = nullptr;
  int sourceFull = 0, destinationFull = 0, brightness = 0, contrast = 0, saturation = 0;
  if (sws_getColorspaceDetails(scaler, &inverse, &sourceFull, &table, &destinationFull, &brightness, &contrast,
                               &saturation) < 0 ||
      (sourceFull != 0) == full) {
    return;
  }
  sws_setColorspaceDetails(scaler, inverse, full ? 1 : 0, table, destinationFull, brightness, contrast, saturation);
}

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
  auto format = static_cast<AVPixelFormat>(frame->format);
  const bool fullRange = PlainFromFullRange(&format);
  scaler_ = sws_getCachedContext(scaler_, frame->width, frame->height, format, frame->width, frame->height,
                                 AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!scaler_ || !Prepare(width, height)) return false;
  SetFullRange(scaler_, format, fullRange);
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
