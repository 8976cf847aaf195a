// Films of the sizes and formats players meet (YUV 4:2:0 from MPEG-4,
// MPEG-2, motion JPEG and raw files, at widths that are odd or not a
// multiple of 16) play to their end, and their last picture has their
// pixels. Picture times count from the start of the film, also where the
// file's timestamps do not start at 0 (the .ts films start at 0.5 s, as
// MPEG streams start after their muxer's delay), so the last picture falls
// due within the film's duration.
#include "platform/video/Video.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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
      {"logo.ts", TestAviCodec::Mpeg2, 600, 450},  // the size of a film that used to end the game
      {"wide.avi", TestAviCodec::Mjpeg, 600, 120},  {"m330.avi", TestAviCodec::Mpeg4, 330, 64},
      {"m328.avi", TestAviCodec::Mpeg4, 328, 40},   {"m40.avi", TestAviCodec::Mpeg4, 40, 32},
      {"r8.avi", TestAviCodec::RawYuv420, 8, 8},    {"odd.avi", TestAviCodec::RawYuv420, 333, 27},
      {"m608.avi", TestAviCodec::Mpeg4, 608, 32},   {"m4.ts", TestAviCodec::Mpeg4, 330, 32},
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
    EXPECT_NEAR(last.time, (film.frames - 1) / 25.0, 1e-3) << c.file;
    EXPECT_LE(last.time, playback->Duration()) << c.file;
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

// A film's sound that runs dry (the game stalled for longer than the sound
// queued ahead) goes on where it stopped once more is decoded: the clock
// never runs ahead of the sound mixed, and the whole tone is heard. The
// mixer is a loopback device that mixes only when asked, in bursts longer
// than the sound kept queued.
TEST(Playback, SoundThatRanDryGoesOnWhereItStopped) {
  constexpr int kRate = 44100;
  auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  ASSERT_TRUE(openLoopback && render);
  ALCdevice* device = openLoopback(nullptr);
  ASSERT_NE(device, nullptr);
  const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                               ALC_FREQUENCY, kRate, 0};
  ALCcontext* context = alcCreateContext(device, attributes);
  ASSERT_TRUE(context && alcMakeContextCurrent(context));

  const fs::path dir = fs::temp_directory_path() / ("vodra_playback_dry_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  TestAviOptions film;  // 2 s of a 440 Hz tone at half of full scale
  film.frames = 20;
  film.toneLevel = 0.5;
  const std::string path = (dir / "tone.avi").string();
  ASSERT_TRUE(WriteTestAvi(path, film));
  std::unique_ptr<Playback> playback = Playback::Open(path);
  ASSERT_NE(playback, nullptr);
  ASSERT_TRUE(playback->Start());

  const int burst = kRate * 3 / 4;  // more than the worker keeps queued
  std::vector<int16_t> mixed(static_cast<size_t>(burst) * 2);
  double rendered = 0.0, energy = 0.0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // only a hung run
  while (!playback->AtEnd() && std::chrono::steady_clock::now() < deadline) {
    render(device, mixed.data(), burst);
    rendered += static_cast<double>(burst) / kRate;
    for (int i = 0; i < burst; ++i) energy += std::pow(mixed[2 * i] / 32768.0, 2);
    // The worker sees the source dry and queues more; however long that
    // takes, the clock never passes what was mixed.
    const double before = playback->Position();
    ASSERT_LE(before, rendered + 1e-3);
    const auto wait = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (playback->Position() == before && !playback->AtEnd() && std::chrono::steady_clock::now() < wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_LE(playback->Position(), rendered + 1e-3);
  }
  ASSERT_TRUE(playback->AtEnd());
  // Seconds of tone mixed: the energy over the tone's mean square.
  EXPECT_NEAR(energy / (0.5 * 0.5 / 2) / kRate, 2.0, 0.05);
  EXPECT_NEAR(playback->Position(), 2.0, 0.05);
  playback.reset();
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
  alcCloseDevice(device);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace video
}  // namespace vodra
