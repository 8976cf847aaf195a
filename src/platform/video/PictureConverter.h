// Decoded video frames to pictures: any pixel format swscale reads becomes
// A8R8G8B8 texels, opaque, rows top first, width x height with no padding.
//
// swscale's vector code converts a row in blocks of pixels and stores whole
// blocks, so it writes past the last pixel of a row: up to 60 bytes for
// 4:2:0 at width 1, 32 at width 600 (x86-64, FFmpeg 5.1). It never writes
// into a picture's texels directly. It converts into a scratch image whose
// rows start 64-byte aligned and are padded to a multiple of 32 pixels, with
// spare bytes after the last row and guard bytes after those; the rows are
// then copied out. The guard is checked after every conversion: a store that
// reached it stayed inside the scratch image, is logged, and the spare bytes
// are doubled for the frames that follow.
//
// One converter per decoding thread; it keeps its swscale context and its
// scratch image from frame to frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/video/Video.h"

struct AVFrame;
struct SwsContext;

namespace vodra {
namespace video {

class PictureConverter {
 public:
  PictureConverter() = default;
  ~PictureConverter();
  PictureConverter(const PictureConverter&) = delete;
  PictureConverter& operator=(const PictureConverter&) = delete;

  // Converts `frame` (any size up to what the caller accepts) into `out`:
  // its width, height and texels; its time is left alone. False, with `out`
  // unchanged, when swscale cannot convert the frame's format.
  bool Convert(const AVFrame* frame, Picture* out);

  // Conversions whose stores reached the guard bytes (tests).
  int guardHits() const { return guardHits_; }

  static constexpr size_t kGuardBytes = 64;

 private:
  bool Prepare(uint32_t width, uint32_t height);
  uint8_t* Image() { return scratch_.data() + offset_; }

  SwsContext* scaler_ = nullptr;
  std::vector<uint8_t> scratch_;
  size_t offset_ = 0;   // to the first 64-byte aligned byte of scratch_
  size_t stride_ = 0;   // bytes from one row of the scratch image to the next
  size_t rows_ = 0;     // bytes of the rows (stride x height)
  size_t spare_ = 256;  // bytes after the last row that swscale may write
  uint32_t width_ = 0, height_ = 0;
  int guardHits_ = 0;
};

}  // namespace video
}  // namespace vodra
