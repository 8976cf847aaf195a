// The real executable playing a video: the pictures and the sound of a test
// AVI, "AviFinished" once at the end, and the sound captured by OpenAL's
// wave backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/BinaryReader.h"
#include "e2e/GameFiles.h"
#include "soundwriter/SoundWriter.h"
#include "support/GameRunner.h"
#include "support/TestAvi.h"

namespace vodra {
namespace {

// The samples of the first channel of a WAV file (16-bit or float), as
// floats in -1..1, and its sample rate.
bool ReadWav(const std::string& bytes, std::vector<float>* samples, int* rate) {
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8); };
  auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at)) | static_cast<uint32_t>(u16(at + 2)) << 16; };
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return false;
  int format = 0, channels = 0, bits = 0;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string id = bytes.substr(at, 4);
    const uint32_t size = u32(at + 4);
    const size_t body = at + 8;
    if (id == "fmt " && body + 16 <= bytes.size()) {
      format = u16(body);
      channels = u16(body + 2);
      *rate = static_cast<int>(u32(body + 4));
      bits = u16(body + 14);
      if (format == 0xFFFE && body + 26 <= bytes.size()) format = u16(body + 24);
    } else if (id == "data" && channels > 0) {
      const size_t end = std::min(bytes.size(), body + size);
      const size_t frame = static_cast<size_t>(channels) * bits / 8;
      for (size_t p = body; frame > 0 && p + frame <= end; p += frame) {
        if (format == 3 && bits == 32) {
          float f;
          std::memcpy(&f, bytes.data() + p, 4);
          samples->push_back(f);
        } else if (format == 1 && bits == 16) {
          samples->push_back(static_cast<int16_t>(u16(p)) / 32768.0f);
        } else if (format == 1 && bits == 8) {
          samples->push_back((static_cast<uint8_t>(bytes[p]) - 128) / 128.0f);
        } else {
          return false;
        }
      }
      return true;
    }
    at = body + size + (size & 1);
  }
  return false;
}

TEST(VideoGames, AVideoPlaysWithItsSoundAndEndsOnce) {
  GameRunner game("video");
  ASSERT_TRUE(WriteLevel(game));
  TestAviOptions film;  // 1 s of pictures and a 440 Hz tone
  ASSERT_TRUE(WriteTestAvi((game.Dir() / "movie.avi").string(), film));
  // OpenAL mixes into a file instead of a device.
  const std::string wav = (game.Dir() / "mix.wav").string();
  std::ofstream((game.Dir() / "alsoft.conf").string()) << "[general]\ndrivers=wave\n[wave]\nfile=" << wav << "\n";
  game.SetEnv("ALSOFT_DRIVERS=wave");
  game.SetEnv("ALSOFT_CONF=" + (game.Dir() / "alsoft.conf").string());

  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(game.ReadFile("events.txt"), "started\nfinished\ndone\n");

  std::vector<float> samples;
  int rate = 0;
  ASSERT_TRUE(ReadWav(game.ReadFile("mix.wav"), &samples, &rate)) << "no readable capture";
  ASSERT_GT(rate, 0);
  // The loudest half second holds the tone: not silent, and about 440 Hz.
  const size_t window = static_cast<size_t>(rate) / 2;
  ASSERT_GT(samples.size(), window);
  double bestEnergy = 0.0;
  size_t best = 0;
  for (size_t start = 0; start + window <= samples.size(); start += window / 4) {
    double e = 0.0;
    for (size_t i = start; i < start + window; ++i) e += samples[i] * samples[i];
    if (e > bestEnergy) {
      bestEnergy = e;
      best = start;
    }
  }
  const double rms = std::sqrt(bestEnergy / window);
  EXPECT_GT(rms, 0.05);
  int crossings = 0;
  for (size_t i = best + 1; i < best + window; ++i) crossings += (samples[i - 1] < 0) != (samples[i] < 0);
  EXPECT_NEAR(crossings / 2.0 / 0.5, 440.0, 20.0);
}

// Names written the Windows way play; a name that finds no file still ends
// with "AviFinished", so the script waiting for it goes on.
TEST(VideoGames, WindowsNamesPlayAndAMissingFilmEndsAtOnce) {
  GameRunner game("video");
  ASSERT_TRUE(WriteLevel(game));
  std::filesystem::create_directories(game.Dir() / "films");
  TestAviOptions film;
  film.sound = false;
  film.frames = 3;
  ASSERT_TRUE(WriteTestAvi((game.Dir() / "films" / "intro.avi").string(), film));
  std::ofstream((game.Dir() / "films.txt").string()) << "Films\\INTRO.avi\nfilms\\missing.avi\nFILMS/Intro.AVI\n";

  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(game.ReadFile("events.txt"),
            "started Films\\INTRO.avi\nfinished\nstarted films\\missing.avi\nfinished\n"
            "started FILMS/Intro.AVI\nfinished\ndone\n");
  EXPECT_NE(game.ReadFile("game.log").find("films\\missing.avi is not played"), std::string::npos);
}

// A film whose sound ends well before its pictures still ends (its clock
// runs on past the sound), and so does one whose sound outlasts them: the
// script waiting for "AviFinished" goes on after each.
TEST(VideoGames, FilmsWhoseSoundIsShorterOrLongerThanTheirPicturesEnd) {
  GameRunner game("video");
  ASSERT_TRUE(WriteLevel(game));
  TestAviOptions film;
  film.frames = 20;  // 2 s of pictures
  film.soundSeconds = 0.5;
  ASSERT_TRUE(WriteTestAvi((game.Dir() / "short.avi").string(), film));
  film.frames = 5;
  film.soundSeconds = 1.0;
  ASSERT_TRUE(WriteTestAvi((game.Dir() / "long.avi").string(), film));
  std::ofstream((game.Dir() / "films.txt").string()) << "short.avi\nlong.avi\n";

  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(game.ReadFile("events.txt"), "started short.avi\nfinished\nstarted long.avi\nfinished\ndone\n");
}

// Films whose pictures swscale converts in blocks wider than their rows
// (YUV 4:2:0 at 600, 330 and 8 pixels wide) play to their end one after the
// other, and the game goes on to its own end.
TEST(VideoGames, FilmsOfAwkwardWidthsPlayToTheirEnd) {
  GameRunner game("video");
  ASSERT_TRUE(WriteLevel(game));
  struct Film {
    const char* file;
    TestAviCodec codec;
    int width, height;
  };
  const Film films[] = {{"logo.mpg", TestAviCodec::Mpeg2, 600, 450},
                        {"w330.avi", TestAviCodec::Mpeg4, 330, 248},
                        {"w8.avi", TestAviCodec::RawYuv420, 8, 6}};
  std::string list, expected;
  for (const Film& f : films) {
    TestAviOptions film;
    film.codec = f.codec;
    film.width = f.width;
    film.height = f.height;
    film.fps = 25;
    film.frames = 8;
    film.sound = false;
    film.rightRgb = 0xE0A020;
    ASSERT_TRUE(WriteTestAvi((game.Dir() / f.file).string(), film)) << f.file;
    list += std::string(f.file) + "\n";
    expected += "started " + std::string(f.file) + "\nfinished\n";
  }
  std::ofstream((game.Dir() / "films.txt").string()) << list;

  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(game.ReadFile("events.txt"), expected + "done\n");
  EXPECT_EQ(game.ReadFile("game.log").find("margin grows"), std::string::npos);
}

// Films whose files misstate their length play to their end one after the
// other: a bare MPEG-1 video stream (its duration a guess from the bit rate,
// far too short), an MPEG-1 program stream without timestamps (its pictures
// timed by the stream's frame rate) and a motion-JPEG film. Each
// "AviFinished" comes no sooner than the film's length after its start, and
// the log does not hold FFmpeg's complaint about the motion-JPEG pictures.
TEST(VideoGames, FilmsWhoseFilesMisstateTheirLengthPlayToTheirEnd) {
  GameRunner game("video");
  ASSERT_TRUE(WriteLevel(game));
  const std::vector<NamedTestFilm> films = MisstatedLengthFilms(0x3060C0, 0xE0A020);
  std::string list, expected;
  for (const NamedTestFilm& f : films) {
    ASSERT_TRUE(WriteTestAvi((game.Dir() / f.file).string(), f.film)) << f.file;
    list += std::string(f.file) + "\n";
    expected += "started " + std::string(f.file) + "\nfinished\n";
  }
  std::ofstream((game.Dir() / "films.txt").string()) << list;

  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(game.ReadFile("events.txt"), expected + "done\n");
  // "<event> <seconds>" a line: each film's start, then its end.
  std::istringstream times(game.ReadFile("times.txt"));
  for (const NamedTestFilm& f : films) {
    std::string started, finished;
    ASSERT_TRUE(std::getline(times, started) && std::getline(times, finished));
    const double from = std::stod(started.substr(started.rfind(' ') + 1));
    const double to = std::stod(finished.substr(finished.rfind(' ') + 1));
    EXPECT_GE(to - from, static_cast<double>(f.film.frames) / f.film.fps - 0.02) << f.file;
  }
  EXPECT_EQ(game.ReadFile("game.log").find("deprecated pixel format"), std::string::npos);
}

// A film's sound is heard at the level it was recorded at the default master
// volume: not raised by the listener gain, not panned down, not clipped. Half
// the master volume halves it.
TEST(VideoGames, AFilmIsHeardAtItsRecordedLevelAndTheMasterVolumeScalesIt) {
  constexpr double kPeak = 0.5;                   // the film's tone
  const double fileRms = kPeak / std::sqrt(2.0);  // -9 dBFS
  double rms[2] = {};
  const char* volumes[2] = {nullptr, "2.0"};  // the default (4.0), then half of it
  for (int run = 0; run < 2; ++run) {
    GameRunner game("video");
    ASSERT_TRUE(WriteLevel(game));
    TestAviOptions film;  // 1 s, 440 Hz, mono
    film.toneLevel = kPeak;
    ASSERT_TRUE(WriteTestAvi((game.Dir() / "movie.avi").string(), film));
    if (volumes[run]) std::ofstream((game.Dir() / "volume.txt").string()) << volumes[run];
    const std::filesystem::path captured = CaptureSound(game);

    const GameRun result = game.Run();
    EXPECT_FALSE(result.timedOut);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(game.ReadFile("events.txt"), "started\nfinished\ndone\n");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(captured.string(), &bytes));
    WavData wav;
    ASSERT_TRUE(vodra::ReadWav(bytes.data(), bytes.size(), &wav, "captured"));
    ASSERT_EQ(wav.channels, 2);
    ASSERT_EQ(wav.bitsPerSample, 16);
    for (int channel = 0; channel < 2; ++channel) {
      const std::vector<float> samples = StereoChannel(wav, channel);
      size_t first = 0, last = 0;
      AudibleSpan(samples, 0.01f, &first, &last);
      ASSERT_LT(first + wav.rate / 2, last) << "run " << run << " channel " << channel << ": no tone";
      // The steady middle of the tone, away from its start and its end.
      const std::vector<float> tone(samples.begin() + static_cast<long>(first + wav.rate / 10),
                                    samples.begin() + static_cast<long>(last - wav.rate / 10));
      const double level = sndw::Rms(tone);
      const float peak = std::max(*std::max_element(tone.begin(), tone.end()),
                                  -*std::min_element(tone.begin(), tone.end()));
      EXPECT_LT(peak, 0.99f) << "run " << run << " channel " << channel << ": clipped";
      if (channel == 0) rms[run] = level;
      EXPECT_NEAR(level, rms[run], rms[run] * 0.02) << "run " << run << ": the channels differ";
    }
  }
  EXPECT_NEAR(20.0 * std::log10(rms[0] / fileRms), 0.0, 2.0) << "captured RMS " << rms[0] << ", file " << fileRms;
  EXPECT_NEAR(20.0 * std::log10(rms[1] / rms[0]), -6.02, 0.5) << rms[1] << " against " << rms[0];
}

}  // namespace
}  // namespace vodra
