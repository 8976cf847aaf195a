// The real executable playing sound through openal-soft's "wave" backend,
// which writes the mixed output to a file: the game's 440 Hz tone must be in
// that file, at that pitch and for its length, and the script must have seen
// its marker and its "FinishSound"; a registered owner hears of its own
// sound's end, an unregistered one plays nothing; a sound to the left of the
// camera the level is drawn from is heard on the left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/BinaryReader.h"
#include "e2e/GameFiles.h"
#include "sound/WavReader.h"
#include "soundwriter/SoundWriter.h"
#include "support/GameRunner.h"

namespace vodra {
namespace {

TEST(SoundGames, ATonePlaysIntoTheCapturedOutput) {
  constexpr int kRate = 44100;
  GameRunner game("sound");
  ASSERT_TRUE(WriteLevel(game));
  std::filesystem::create_directories(game.Dir() / "Sounds");
  ASSERT_TRUE(sndw::WriteWav((game.Dir() / "Sounds" / "tone.wav").string(), sndw::Tone(440.0, 0.5, kRate, 1), kRate, 1));
  ASSERT_TRUE(sndw::WriteWav((game.Dir() / "Sounds" / "click.wav").string(), sndw::Tone(880.0, 0.05, kRate, 1), kRate, 1));
  ASSERT_TRUE(sndw::WriteOgg((game.Dir() / "Sounds" / "music.ogg").string(), sndw::Tone(220.0, 2.5, 22050, 2), 22050, 2));
  const std::filesystem::path captured = CaptureSound(game);
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The length is the application's whole seconds, as a float. The click's
  // end (0.05 s) and the tone's marker (0.25 s) and end (0.5 s) are sent in
  // the frame that finds them: a long frame on a busy machine may find the
  // click's end together with the tone's events, and events found in one
  // frame go sound by sound. Only the tone's own events keep their order.
  std::vector<std::string> lines;
  std::istringstream events(game.ReadFile("events.txt"));
  for (std::string line; std::getline(events, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 7u) << game.ReadFile("events.txt");
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"length 2.0", "not a sound -1", "unregistered None", "marker 1"}));
  std::vector<std::string> later(lines.begin() + 4, lines.end());
  const auto half = std::find(later.begin(), later.end(), "Half 1");
  const auto end = std::find(later.begin(), later.end(), "FinishSound");
  EXPECT_LT(half, end) << game.ReadFile("events.txt");
  std::sort(later.begin(), later.end());
  EXPECT_EQ(later, (std::vector<std::string>{"FinishSound", "Half 1", "crate FinishSound True"}));

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(captured.string(), &bytes));
  WavData wav;
  ASSERT_TRUE(ReadWav(bytes.data(), bytes.size(), &wav, "captured"));
  ASSERT_EQ(wav.channels, 2);
  ASSERT_EQ(wav.bitsPerSample, 16);
  ASSERT_EQ(wav.rate, static_cast<uint32_t>(kRate));
  const std::vector<float> left = LeftChannel(wav);
  // The span of audible samples is the tone: half a second at 440 Hz.
  size_t first = 0, last = 0;
  AudibleSpan(left, 0.002f, &first, &last);
  ASSERT_LT(first, last) << "nothing audible in " << left.size() << " samples";
  EXPECT_NEAR(static_cast<double>(last - first) / kRate, 0.5, 0.03);
  const std::vector<float> tone(left.begin() + static_cast<long>(first), left.begin() + static_cast<long>(last));
  EXPECT_NEAR(sndw::DominantFrequency(std::vector<float>(tone.begin(), tone.begin() + kRate / 5), kRate, 300, 600, 2),
              440.0, 3.0);
  // Amplitude 0.5 under the listener gain 0.5 (panned centre into two
  // channels): clearly heard and never clipped.
  EXPECT_GT(sndw::Rms(tone), 0.05);
  EXPECT_LT(*std::max_element(tone.begin(), tone.end()), 0.5f);
}

// A chained Ogg stream whose second part has another rate and channel
// count is heard whole: its length is what plays, each part at its pitch,
// the second as loud as the first.
TEST(SoundGames, AChainedStreamOfTwoFormatsIsHeardWhole) {
  constexpr int kRate = 44100;
  GameRunner game("sound_chain");
  ASSERT_TRUE(WriteLevel(game));
  std::filesystem::create_directories(game.Dir() / "Sounds");
  // 1.2 s of 440 Hz, stereo at 44,100 Hz, then 0.8 s of 660 Hz, mono at
  // 22,050 Hz. (A stereo stream is heard as it is; a mono one would be
  // placed far ahead of the camera, and barely heard.)
  std::vector<uint8_t> chain = sndw::OggImage(sndw::Tone(440.0, 1.2, kRate, 2), kRate, 2, {}, 1);
  const std::vector<uint8_t> second = sndw::OggImage(sndw::Tone(660.0, 0.8, 22050, 1), 22050, 1, {}, 2);
  chain.insert(chain.end(), second.begin(), second.end());
  std::ofstream((game.Dir() / "Sounds" / "chain.ogg").string(), std::ios::binary)
      .write(reinterpret_cast<const char*>(chain.data()), static_cast<std::streamsize>(chain.size()));
  const std::filesystem::path captured = CaptureSound(game);
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(game.ReadFile("events.txt"), "length 2.0\nFinishSound\n");  // whole seconds

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(captured.string(), &bytes));
  WavData wav;
  ASSERT_TRUE(ReadWav(bytes.data(), bytes.size(), &wav, "captured"));
  ASSERT_EQ(wav.rate, static_cast<uint32_t>(kRate));
  const std::vector<float> left = LeftChannel(wav);
  size_t first = 0, last = 0;
  AudibleSpan(left, 0.002f, &first, &last);
  ASSERT_LT(first, last) << "nothing audible in " << left.size() << " samples";
  EXPECT_NEAR(static_cast<double>(last - first) / kRate, 2.0, 0.03);
  const auto part = [&](double from, double to) {
    return std::vector<float>(left.begin() + static_cast<long>(first + from * kRate),
                              left.begin() + static_cast<long>(first + to * kRate));
  };
  EXPECT_NEAR(sndw::DominantFrequency(part(0.2, 1.0), kRate, 300, 800, 2), 440.0, 3.0);
  EXPECT_NEAR(sndw::DominantFrequency(part(1.3, 1.9), kRate, 300, 800, 2), 660.0, 3.0);
  const double level = sndw::Rms(part(0.2, 1.0));
  EXPECT_GT(level, 0.01);
  EXPECT_NEAR(sndw::Rms(part(1.3, 1.9)), level, 0.1 * level);
}

// Missing sounds played 0.2 s of game time after they were loaded (frames
// went by meanwhile): the .wav and the .ogg each send "FinishSound" once,
// and PlaySoundAL answers each one's id.
TEST(SoundGames, MissingSoundsPlayedLaterStillFinish) {
  GameRunner game("sound_missing");
  ASSERT_TRUE(WriteLevel(game));
  std::filesystem::create_directories(game.Dir() / "Sounds");
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(game.ReadFile("events.txt"),
            "load missing.wav True\nload missing.ogg True\nplay wav True\nplay ogg True\n"
            "Handler FinishSound wav\nListener FinishSound ogg\ndone\n");
}

// The listener stands at the camera the level is drawn from: with the level
// camera "main_camera" current, a hum (440 Hz) 600 units to its left is heard
// in the left channel, and the music (220 Hz, no owner) ahead of it in both
// alike. The engine's own camera, which is not drawn, looks the other way.
TEST(SoundGames, ASoundLeftOfTheLevelCameraIsHeardOnTheLeft) {
  constexpr int kRate = 44100;
  GameRunner game("listener");
  ASSERT_TRUE(WriteLevel(game));
  std::filesystem::create_directories(game.Dir() / "Sounds");
  ASSERT_TRUE(sndw::WriteWav((game.Dir() / "Sounds" / "hum.wav").string(), sndw::Tone(440.0, 1.0, kRate, 1), kRate, 1));
  ASSERT_TRUE(
      sndw::WriteOgg((game.Dir() / "Sounds" / "music.ogg").string(), sndw::Tone(220.0, 3.0, 22050, 1), 22050, 1));
  const std::filesystem::path captured = CaptureSound(game);
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(game.ReadFile("events.txt"), "hum True\nmusic True\nFinishSound\n");

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(captured.string(), &bytes));
  WavData wav;
  ASSERT_TRUE(ReadWav(bytes.data(), bytes.size(), &wav, "captured"));
  ASSERT_EQ(wav.channels, 2);
  ASSERT_EQ(wav.bitsPerSample, 16);
  ASSERT_EQ(wav.rate, static_cast<uint32_t>(kRate));
  const std::vector<float> left = StereoChannel(wav, 0), right = StereoChannel(wav, 1);
  const double humLeft = sndw::Strength(left, kRate, 440.0), humRight = sndw::Strength(right, kRate, 440.0);
  const double musicLeft = sndw::Strength(left, kRate, 220.0), musicRight = sndw::Strength(right, kRate, 220.0);
  ASSERT_GT(humLeft, 1e-3) << "no hum in " << left.size() << " samples";
  ASSERT_GT(musicLeft + musicRight, 1e-4) << "no music in " << left.size() << " samples";
  // At least 12 dB louder on the left; the music within 3 dB of the middle.
  EXPECT_GT(humLeft, 4.0 * humRight) << humLeft << " left, " << humRight << " right";
  EXPECT_NEAR(20.0 * std::log10(musicLeft / musicRight), 0.0, 3.0) << musicLeft << " left, " << musicRight << " right";
}

}  // namespace
}  // namespace vodra
