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

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Logger.h"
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

// Films whose file states a wrong duration or none, or whose pictures carry
// no timestamps, play to their last picture: a bare MPEG-1 video stream
// (FFmpeg guesses its duration from the bit rate its header states, far too
// short), an MPEG-1 program stream whose packets carry no timestamps (its
// pictures are timed by the stream's frame rate), and a motion-JPEG film.
// Pictures come whole frames apart, the last one (a colour of its own) at
// its time, and the film ends no sooner than one frame after it.
TEST(Playback, FilmsPlayToTheirLastPictureWhateverTheirFilesState) {
  const fs::path dir = fs::temp_directory_path() / ("vodra_playback_end_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const NamedTestFilm& c : MisstatedLengthFilms(kLeft, kRight)) {
    SCOPED_TRACE(c.file);
    const TestAviOptions& film = c.film;
    ASSERT_EQ(film.width * film.height, 64 * 48);
    const std::string path = (dir / c.file).string();
    ASSERT_TRUE(WriteTestAvi(path, film));
    std::unique_ptr<Playback> playback = Playback::Open(path);
    ASSERT_NE(playback, nullptr);
    ASSERT_TRUE(playback->Start());
    const double step = 1.0 / film.fps;
    Picture picture;
    double last = -1.0;
    int pictures = 0;
    auto take = [&] {
      if (!playback->TakePicture(&picture)) return;
      ++pictures;
      // A whole number of frames after the one before.
      if (last >= 0.0) {
        const double frames = (picture.time - last) / step;
        EXPECT_GE(std::lround(frames), 1) << picture.time << " after " << last;
        EXPECT_NEAR(frames, std::round(frames), 1e-3) << picture.time << " after " << last;
      }
      last = picture.time;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // only a hung run
    while (!playback->AtEnd() && std::chrono::steady_clock::now() < deadline) {
      take();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(playback->AtEnd());
    take();
    EXPECT_GT(pictures, 1);
    EXPECT_NEAR(picture.time, (film.frames - 1) * step, 1e-3);
    ASSERT_EQ(picture.texels.size(), 64u * 48u);
    EXPECT_TRUE(Near(picture.texels[24 * 64 + 32], kRight, 10)) << std::hex << picture.texels[24 * 64 + 32];
    EXPECT_GE(playback->Position(), film.frames * step - 1e-3);
  }
  fs::remove_all(dir);
}

// What FFmpeg says about a film goes to the log once per film, however often
// the film makes it say it: an MPEG-4 film damaged in every picture gives
// the same complaints picture after picture. Played twice, each complaint
// (its numbers and the decoder's address aside) is in the log twice.
TEST(Playback, EachOfTheLibrariesMessagesIsLoggedOncePerFilm) {
  const fs::path dir = fs::temp_directory_path() / ("vodra_playback_log_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  TestAviOptions film;
  film.codec = TestAviCodec::Mpeg4;
  film.rgb = kLeft;
  film.rightRgb = kRight;
  film.sound = false;
  film.fps = 25;
  film.frames = 20;
  const std::string path = (dir / "damaged.avi").string();
  ASSERT_TRUE(WriteTestAvi(path, film));
  // The last three bytes of every picture of the film (its "00dc" chunks
  // before the index) turned.
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t index = bytes.find("idx1");
  int damaged = 0;
  for (size_t at = bytes.find("00dc"); at < index && at + 8 <= bytes.size(); at = bytes.find("00dc", at + 4)) {
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (size < 8 || at + 8 + size > bytes.size()) continue;
    for (size_t i = size - 3; i < size; ++i) bytes[at + 8 + i] ^= 0x55;
    ++damaged;
  }
  ASSERT_EQ(damaged, film.frames);
  std::ofstream(path, std::ios::binary) << bytes;

  ResetLogger();
  for (int play = 0; play < 2; ++play) {
    std::unique_ptr<Playback> playback = Playback::Open(path);
    ASSERT_NE(playback, nullptr);
    ASSERT_TRUE(playback->Start());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // only a hung run
    while (!playback->AtEnd() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(playback->AtEnd()) << "play " << play;
  }
  std::map<std::string, int> said;  // FFmpeg's lines without their numbers and addresses
  std::ifstream log("game.log");
  for (std::string line; std::getline(log, line);) {
    if (line.find("Video: [") == std::string::npos) continue;
    ++said[PlainFfmpegLine(line, false)];
  }
  EXPECT_FALSE(said.empty()) << "the damaged film gave no message";
  for (const auto& [line, times] : said) EXPECT_EQ(times, 2) << line;
  fs::remove_all(dir);
}

// A film played on a loopback device, which mixes only when asked: the
// tests mix in bursts, as a mixer thread that falls behind catches up at
// once. Every mixed sample of the left channel is kept.
class LoopbackFilm : public ::testing::Test {
 protected:
  static constexpr int kRate = 44100;
  static constexpr double kLevel = 0.5;  // the tone's peak

  void SetUp() override {
    openLoopback_ = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    render_ = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    ASSERT_TRUE(openLoopback_ && render_);
    device_ = openLoopback_(nullptr);
    ASSERT_NE(device_, nullptr);
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                 ALC_FREQUENCY, kRate, 0};
    context_ = alcCreateContext(device_, attributes);
    ASSERT_TRUE(context_ && alcMakeContextCurrent(context_));
    dir_ = fs::temp_directory_path() / ("vodra_playback_mix_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }

  void TearDown() override {
    playback_.reset();
    alcMakeContextCurrent(nullptr);
    if (context_) alcDestroyContext(context_);
    if (device_) alcCloseDevice(device_);
    fs::remove_all(dir_);
  }

  // Starts a film of a 440 Hz tone `seconds` long.
  void Play(int seconds) {
    TestAviOptions film;
    film.frames = seconds * film.fps;
    Play(film);
  }
  void Play(TestAviOptions film, const char* file = "tone.avi") {
    film.toneLevel = kLevel;
    const std::string path = (dir_ / file).string();
    ASSERT_TRUE(WriteTestAvi(path, film));
    playback_ = Playback::Open(path);
    ASSERT_NE(playback_, nullptr);
    ASSERT_TRUE(playback_->Start());
  }

  // Mixes `samples` at once; while the film's sound plays, its clock never
  // passes what was mixed (pass false once the sound may have ended).
  void Mix(int samples, bool clockFollowsSound = true) {
    std::vector<int16_t> stereo(static_cast<size_t>(samples) * 2);
    render_(device_, stereo.data(), samples);
    for (int i = 0; i < samples; ++i) mixed_.push_back(stereo[2 * i] / 32768.0f);
    if (clockFollowsSound) {
      EXPECT_LE(playback_->Position(), static_cast<double>(mixed_.size()) / kRate + 1e-3);
    }
  }

  // Mixes 10 ms at a time until the film ends, the clock checked against the
  // sound mixed until `soundSamples` are mixed; neither the clock nor the
  // pictures go back. `afterMix` runs after each mix. `pictureTime`: the
  // last picture's (-1: none).
  void PlayToTheEnd(size_t soundSamples, double* pictureTime, const std::function<void()>& afterMix = nullptr) {
    double position = 0.0;
    *pictureTime = -1.0;
    Picture picture;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // only a hung run
    while (!playback_->AtEnd() && std::chrono::steady_clock::now() < deadline) {
      Mix(kRate / 100, mixed_.size() < soundSamples);
      const double now = playback_->Position();
      ASSERT_GE(now, position);
      position = now;
      if (playback_->TakePicture(&picture)) {
        ASSERT_GT(picture.time, *pictureTime);
        *pictureTime = picture.time;
      }
      if (afterMix) afterMix();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(playback_->AtEnd()) << "the film never ended; its clock stopped at " << playback_->Position() << " s";
    if (playback_->TakePicture(&picture)) *pictureTime = picture.time;
  }

  // Seconds of tone mixed (the energy over the tone's mean square), whether
  // any was heard, and the longest silence between its first and its last
  // audible sample.
  double ToneSeconds() const {
    double energy = 0.0;
    for (float s : mixed_) energy += static_cast<double>(s) * s;
    return energy / (kLevel * kLevel / 2) / kRate;
  }
  bool Heard() const {
    return std::any_of(mixed_.begin(), mixed_.end(), [](float s) { return std::fabs(s) > 0.01f; });
  }
  double LongestGapSeconds() const {
    size_t first = mixed_.size(), last = 0;
    for (size_t i = 0; i < mixed_.size(); ++i) {
      if (std::fabs(mixed_[i]) > 0.01f) {
        first = std::min(first, i);
        last = i;
      }
    }
    size_t gap = 0, run = 0;
    for (size_t i = first; i <= last && i < mixed_.size(); ++i) {
      run = std::fabs(mixed_[i]) > 0.01f ? 0 : run + 1;
      gap = std::max(gap, run);
    }
    return static_cast<double>(gap) / kRate;
  }

  std::unique_ptr<Playback> playback_;
  std::vector<float> mixed_;

 private:
  LPALCLOOPBACKOPENDEVICESOFT openLoopback_ = nullptr;
  LPALCRENDERSAMPLESSOFT render_ = nullptr;
  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
  fs::path dir_;
};

// A film's sound that runs dry (the game stalled for longer than the sound
// decoded ahead) goes on where it stopped once more is decoded: the clock
// never runs ahead of the sound mixed while sound is left, and the whole
// tone is heard. (Once the last of it is mixed, the clock runs on by the
// wall clock to the last picture.)
TEST_F(LoopbackFilm, SoundThatRanDryGoesOnWhereItStopped) {
  Play(5);
  const int burst = kRate * 5 / 2;  // more than the worker keeps decoded ahead
  const size_t whole = static_cast<size_t>(5 * kRate);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // only a hung run
  while (!playback_->AtEnd() && std::chrono::steady_clock::now() < deadline) {
    Mix(burst, mixed_.size() + static_cast<size_t>(burst) < whole);
    if (mixed_.size() >= whole) continue;
    // The worker sees the source dry and queues more; however long that
    // takes, the clock never passes what was mixed.
    const double before = playback_->Position();
    const auto wait = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (playback_->Position() == before && !playback_->AtEnd() && std::chrono::steady_clock::now() < wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_LE(playback_->Position(), static_cast<double>(mixed_.size()) / kRate + 1e-3);
  }
  ASSERT_TRUE(playback_->AtEnd());
  EXPECT_NEAR(ToneSeconds(), 5.0, 0.05);
  EXPECT_NEAR(playback_->Position(), 5.0, 0.05);
}

// A film's sound starts only with its lead decoded: a mixer that falls
// behind just after the first sound is heard and then mixes the rest at once
// finds all of a short film's sound waiting, and it plays without a gap.
TEST_F(LoopbackFilm, SoundStartsWithItsLeadSoALateMixerFindsItWhole) {
  Play(1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // only a hung run
  while (!Heard() && std::chrono::steady_clock::now() < deadline) {
    Mix(kRate / 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(Heard()) << "no sound";
  Mix(kRate * 3 / 2);
  EXPECT_LT(LongestGapSeconds(), 0.005);
  EXPECT_NEAR(ToneSeconds(), 1.0, 0.03);
  while (!playback_->AtEnd() && std::chrono::steady_clock::now() < deadline) {
    Mix(kRate / 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(playback_->AtEnd());
  EXPECT_NEAR(playback_->Position(), 1.0, 0.01);
}

// A film ends once both its pictures and its sound are done. Sound that
// ends before the pictures (files often carry less sound than pictures)
// leaves the clock running on from where the sound ended, so the later
// pictures still fall due; sound that goes on past the pictures is heard
// whole first; a film without sound keeps time by the wall clock.
TEST_F(LoopbackFilm, AFilmEndsOnceItsPicturesAndItsSoundAreDone) {
  struct Case {
    const char* name;
    int frames;           // at 10 a second
    double soundSeconds;  // 0: no sound
  };
  const Case cases[] = {
      {"sound a quarter as long as the pictures", 20, 0.5},
      {"sound a little shorter than the pictures", 20, 1.8},
      {"sound longer than the pictures", 10, 2.0},
      {"no sound", 10, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mixed_.clear();
    TestAviOptions film;
    film.frames = c.frames;
    film.sound = c.soundSeconds > 0.0;
    film.soundSeconds = c.soundSeconds;
    Play(film);
    ASSERT_NE(playback_, nullptr);
    const double lastTime = (c.frames - 1) / static_cast<double>(film.fps);
    const auto soundSamples = static_cast<size_t>(std::lround(c.soundSeconds * kRate));
    double pictureTime = -1.0;
    ASSERT_NO_FATAL_FAILURE(PlayToTheEnd(soundSamples, &pictureTime));
    EXPECT_NEAR(pictureTime, lastTime, 1e-3);
    EXPECT_GE(playback_->Position(), lastTime);
    EXPECT_EQ(playback_->HasSound(), film.sound);
    if (film.sound) {
      EXPECT_NEAR(ToneSeconds(), c.soundSeconds, 0.03);
      EXPECT_LT(LongestGapSeconds(), 0.005);
      if (c.soundSeconds > c.frames / 10.0) {
        EXPECT_NEAR(playback_->Position(), c.soundSeconds, 0.01);
      }
    }
    playback_.reset();
  }
}

// A film whose sound ends long before its pictures, here with far more
// picture packets after the sound's end than the worker keeps read ahead for
// the sound, keeps only a few pictures decoded at a time however long it
// runs: the worker reads no further for sound once its packets are at their
// limit, and the clock runs on by the wall clock from where the sound
// stopped. Sound that comes again after such a stretch plays whole, and the
// clock follows it again (it waits for the mixer) without going back. Each
// film plays to its end, its clock and its pictures never going back.
TEST_F(LoopbackFilm, AFilmWhoseSoundEndsLongBeforeItsPicturesHoldsFewPicturesDecoded) {
  struct Case {
    const char* name;
    double soundAgainAt;  // 0: the tone plays once
  };
  const Case cases[] = {
      {"a tone at the start only", 0.0},
      {"a tone at the start and again near the end", 3.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mixed_.clear();
    TestAviOptions film;
    film.codec = TestAviCodec::RawYuv420;
    film.width = 16;
    film.height = 16;
    film.fps = 250;
    film.frames = 1000;  // 4 s, 750 pictures or more with no sound
    film.soundSeconds = 0.5;
    film.soundAgainAt = c.soundAgainAt;
    Play(film, "tone.mkv");  // an AVI file keeps no gap in its sound
    ASSERT_NE(playback_, nullptr);
    const double lastTime = (film.frames - 1) / static_cast<double>(film.fps);
    const auto soundSamples = static_cast<size_t>(std::lround(film.soundSeconds * kRate));
    double pictureTime = -1.0;
    bool heardAgain = false;
    size_t lastHeard = 0;  // the index of the last audible sample mixed
    ASSERT_NO_FATAL_FAILURE(PlayToTheEnd(soundSamples, &pictureTime, [&] {
      // The tone again after a silence: with the mixer held up the clock
      // waits for it.
      bool again = false;
      for (size_t i = mixed_.size() - kRate / 100; i < mixed_.size(); ++i) {
        if (std::fabs(mixed_[i]) <= 0.01f) continue;
        again = again || (lastHeard > 0 && i - lastHeard > kRate / 5);
        lastHeard = i;
      }
      if (again && !heardAgain) {
        heardAgain = true;
        // Once the worker has seen what was mixed, the clock stands still.
        double before = playback_->Position();
        const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(5);  // only a clock that runs on
        do {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          const double last = before;
          before = playback_->Position();
          if (before == last) break;
        } while (std::chrono::steady_clock::now() < settle);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(playback_->Position(), before) << "the clock ran on without the sound";
      }
    }));
    EXPECT_NEAR(pictureTime, lastTime, 1e-3);
    EXPECT_GE(playback_->Position(), lastTime);
    EXPECT_LE(playback_->MostPicturesAhead(), 8u);
    EXPECT_NEAR(ToneSeconds(), c.soundAgainAt > 0.0 ? 2 * film.soundSeconds : film.soundSeconds, 0.03);
    EXPECT_EQ(heardAgain, c.soundAgainAt > 0.0);
    if (c.soundAgainAt == 0.0) {
      EXPECT_LT(LongestGapSeconds(), 0.005);
    }
    playback_.reset();
  }
}

}  // namespace
}  // namespace video
}  // namespace vodra
