// Decoded frames of every common pixel format and of awkward widths become
// tight A8R8G8B8 pictures with the right pixels, and swscale's stores past
// the ends of rows stay inside the converter's scratch image (its guard
// bytes untouched): the check holds in any build, since the stores happen
// inside FFmpeg where no sanitizer looks.
#include "platform/video/PictureConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace vodra {
namespace video {
namespace {

constexpr uint32_t kColours[4] = {0x3060C0, 0xE0A020, 0x20C040, 0x808080};  // the quadrants, row by row

uint32_t ColourAt(int x, int y, int width, int height) {
  return kColours[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
}

// A frame of `format` showing four coloured quadrants (split at the halves).
// It is converted at an even size and then cut to its own, since swscale
// gets the last chroma sample of an odd row or column wrong when it writes
// subsampled formats.
AVFrame* QuadrantFrame(AVPixelFormat format, int width, int height) {
  const int evenWidth = width + width % 2, evenHeight = height + height % 2;
  AVFrame* bgra = av_frame_alloc();
  bgra->format = AV_PIX_FMT_BGRA;
  bgra->width = evenWidth;
  bgra->height = evenHeight;
  EXPECT_GE(av_frame_get_buffer(bgra, 0), 0);
  for (int y = 0; y < evenHeight; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(bgra->data[0] + y * bgra->linesize[0]);
    for (int x = 0; x < evenWidth; ++x) {
      row[x] = 0xFF000000u | ColourAt(std::min(x, width - 1), std::min(y, height - 1), width, height);
    }
  }
  AVFrame* out = av_frame_alloc();
  out->format = format;
  out->width = evenWidth;
  out->height = evenHeight;
  EXPECT_GE(av_frame_get_buffer(out, 0), 0);
  SwsContext* sws = sws_getContext(evenWidth, evenHeight, AV_PIX_FMT_BGRA, evenWidth, evenHeight, format, SWS_POINT,
                                   nullptr, nullptr, nullptr);
  EXPECT_NE(sws, nullptr);
  if (sws) sws_scale(sws, bgra->data, bgra->linesize, 0, evenHeight, out->data, out->linesize);
  sws_freeContext(sws);
  av_frame_free(&bgra);
  out->width = width;
  out->height = height;
  return out;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) return false;
  }
  return true;
}

TEST(PictureConverter, EveryFormatAndWidthGivesTightOpaquePicturesWithinTheScratchImage) {
  const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_NV12,
                                   AV_PIX_FMT_YUYV422, AV_PIX_FMT_YUV422P,  AV_PIX_FMT_YUV444P,
                                   AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_BGR24, AV_PIX_FMT_RGB24};
  // Widths where swscale's blocks overrun the row (1, 8, 40, 328, 330, 600),
  // odd ones, and multiples of 16 that do not.
  const int widths[] = {1, 2, 7, 8, 40, 64, 328, 330, 333, 600, 608};
  const int heights[] = {1, 6, 17};
  PictureConverter converter;  // one for all: sizes and formats change from frame to frame
  for (AVPixelFormat format : formats) {
    for (int width : widths) {
      for (int height : heights) {
        const std::string what = std::string(av_get_pix_fmt_name(format)) + " " + std::to_string(width) + " x " +
                                 std::to_string(height);
        AVFrame* frame = QuadrantFrame(format, width, height);
        Picture picture;
        picture.time = 2.5;
        ASSERT_TRUE(converter.Convert(frame, &picture)) << what;
        av_frame_free(&frame);
        EXPECT_EQ(converter.guardHits(), 0) << what;
        ASSERT_EQ(picture.width, static_cast<uint32_t>(width)) << what;
        ASSERT_EQ(picture.height, static_cast<uint32_t>(height)) << what;
        ASSERT_EQ(picture.texels.size(), static_cast<size_t>(width) * height) << what;
        EXPECT_EQ(picture.time, 2.5) << what;
        // Every pixel is opaque; those three or more pixels from a quadrant's
        // edge have its colour (chroma is shared by neighbours).
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < width; ++x) {
            const uint32_t texel = picture.texels[static_cast<size_t>(y) * width + x];
            ASSERT_EQ(texel >> 24, 0xFFu) << what << " at " << x << "," << y;
            const bool nearEdge = (width > 1 && std::abs(2 * x + 1 - width) < 6) ||
                                  (height > 1 && std::abs(2 * y + 1 - height) < 6);
            if (nearEdge) continue;
            const uint32_t expected = ColourAt(x, y, width, height);
            ASSERT_TRUE(Near(texel & 0xFFFFFF, expected, 6))
                << what << " at " << x << "," << y << ": " << std::hex << texel << " not " << expected;
          }
        }
      }
    }
  }
}

// Full-range YUV frames, as JPEG decoders give them, convert with their
// colours and without swscale's complaint about their format (which it
// would make again for every frame), also when the format changes between
// frames.
TEST(PictureConverter, FullRangeFramesConvertWithoutAComplaint) {
  // What swscale says while the converter converts (the frames are made
  // with swscale too).
  static std::vector<std::string>* said = nullptr;
  std::vector<std::string> lines;
  av_log_set_callback([](void*, int level, const char* format, va_list) {
    if (said && level <= AV_LOG_WARNING) said->push_back(format ? format : "");
  });
  PictureConverter converter;
  for (int round = 0; round < 3; ++round) {
    for (AVPixelFormat format : {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ444P}) {
      const std::string what = av_get_pix_fmt_name(format);
      AVFrame* frame = QuadrantFrame(format, 64, 32);
      Picture picture;
      said = &lines;
      const bool converted = converter.Convert(frame, &picture);
      said = nullptr;
      av_frame_free(&frame);
      ASSERT_TRUE(converted) << what;
      for (auto [x, y] : {std::pair{8, 8}, std::pair{56, 8}, std::pair{8, 24}, std::pair{56, 24}}) {
        const uint32_t texel = picture.texels[static_cast<size_t>(y) * 64 + x] & 0xFFFFFF;
        EXPECT_TRUE(Near(texel, ColourAt(x, y, 64, 32), 6)) << what << " at " << x << "," << y << ": " << std::hex << texel;
      }
    }
  }
  av_log_set_callback(av_log_default_callback);
  said = nullptr;
  EXPECT_TRUE(lines.empty()) << lines.size() << " complaints, the first: " << lines.front();
}

TEST(PictureConverter, AFrameSwscaleCannotReadIsRefusedAndThePictureKept) {
  PictureConverter converter;
  for (AVPixelFormat format : {AV_PIX_FMT_NONE, AV_PIX_FMT_VAAPI}) {  // none, and one only hardware holds
    AVFrame* frame = av_frame_alloc();
    frame->format = format;
    frame->width = 16;
    frame->height = 16;
    Picture picture;
    picture.width = 3;
    EXPECT_FALSE(converter.Convert(frame, &picture)) << format;
    EXPECT_EQ(picture.width, 3u);
    av_frame_free(&frame);
  }
  Picture picture;
  EXPECT_FALSE(converter.Convert(nullptr, &picture));
}

}  // namespace
}  // namespace video
}  // namespace vodra
