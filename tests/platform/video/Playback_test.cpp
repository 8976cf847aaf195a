// Films of the sizes and formats players meet (YUV 4:2:0 from MPEG-4,
// MPEG-2, motion JPEG and raw files, at widths that are odd or not a
// multiple of 16) play to their end, and their last picture has their
// pixels.
#include "platform/video/Video.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/TestAvi.h"

namespace vodra {
namespace video {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kLeft = 0x3060C0, kRight = 0xE0A020;

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) return false;
  }
  return true;
}

struct FilmCase {
  const char* file;
  TestAviCodec codec;
  int width, height;
};

TEST(Playback, FilmsOfAwkwardWidthsPlayToTheirEndWithTheirPixels) {
  const fs::path dir =
      fs::temp_directory_path() / ("vodra_playback_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const FilmCase cases[] = {
      {"logo.mpg", TestAviCodec::Mpeg2, 600, 450},  // the size of a film that used to end the game
      {"wide.avi", TestAviCodec::Mjpeg, 600, 120},  {"m330.avi", TestAviCodec::Mpeg4, 330, 64},
      {"m328.avi", TestAviCodec::Mpeg4, 328, 40},   {"m40.avi", TestAviCodec::Mpeg4, 40, 32},
      {"r8.avi", TestAviCodec::RawYuv420, 8, 8},    {"odd.avi", TestAviCodec::RawYuv420, 333, 27},
      {"m608.avi", TestAviCodec::Mpeg4, 608, 32},
  };
  for (const FilmCase& c : cases) {
    TestAviOptions film;
    film.codec = c.codec;
    film.width = c.width;
    film.height = c.height;
    film.rgb = kLeft;
    film.rightRgb = kRight;
    film.sound = false;
    film.fps = 25;
    film.frames = 6;
    const std::string path = (dir / c.file).string();
    ASSERT_TRUE(WriteTestAvi(path, film)) << c.file;

    std::unique_ptr<Playback> playback = Playback::Open(path);
    ASSERT_NE(playback, nullptr) << c.file;
    EXPECT_EQ(playback->Width(), static_cast<uint32_t>(c.width)) << c.file;
    EXPECT_EQ(playback->Height(), static_cast<uint32_t>(c.height)) << c.file;
    ASSERT_TRUE(playback->Start()) << c.file;
    Picture last;
    int pictures = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);  // only a hung run
    while (!playback->AtEnd() && std::chrono::steady_clock::now() < deadline) {
      if (playback->TakePicture(&last)) ++pictures;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(playback->AtEnd()) << c.file;
    if (playback->TakePicture(&last)) ++pictures;
    ASSERT_GT(pictures, 0) << c.file;
    ASSERT_EQ(last.width, static_cast<uint32_t>(c.width)) << c.file;
    ASSERT_EQ(last.height, static_cast<uint32_t>(c.height)) << c.file;
    ASSERT_EQ(last.texels.size(), static_cast<size_t>(c.width) * c.height) << c.file;
    // Each half's colour, away from the split and the block edges next to it.
    const int margin = c.width >= 64 ? 12 : 2;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        if (std::abs(x - c.width / 2) < margin) continue;
        const uint32_t texel = last.texels[static_cast<size_t>(y) * c.width + x];
        const uint32_t expected = x < c.width / 2 ? kLeft : kRight;
        ASSERT_TRUE(Near(texel, expected, 10) && (texel >> 24) == 0xFF)
            << c.file << " at " << x << "," << y << ": " << std::hex << texel << " not " << expected;
      }
    }
    playback.reset();
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace video
}  // namespace vodra
