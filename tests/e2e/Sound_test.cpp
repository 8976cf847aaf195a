// The real executable playing sound through openal-soft's "wave" backend,
// which writes the mixed output to a file: the game's 440 Hz tone must be in
// that file, at that pitch and for its length, and the script must have seen
// its marker and its "FinishSound"; a registered owner hears of its own
// sound's end, an unregistered one plays nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/BinaryReader.h"
#include "e2e/GameFiles.h"
#include "ercwriter/DemoLevel.h"
#include "sound/WavReader.h"
#include "soundwriter/SoundWriter.h"
#include "support/GameRunner.h"

namespace vodra {
namespace {

TEST(SoundGames, ATonePlaysIntoTheCapturedOutput) {
  constexpr int kRate = 44100;
  GameRunner game("sound");
  ASSERT_TRUE(ercw::WriteDemoLevel(game.Dir().string()));
  std::filesystem::rename(game.Dir() / ercw::kDemoLevelFile, game.Dir() / "level.erc");
  std::filesystem::create_directories(game.Dir() / "Sounds");
  ASSERT_TRUE(sndw::WriteWav((game.Dir() / "Sounds" / "tone.wav").string(), sndw::Tone(440.0, 0.5, kRate, 1), kRate, 1));
  ASSERT_TRUE(sndw::WriteWav((game.Dir() / "Sounds" / "click.wav").string(), sndw::Tone(880.0, 0.05, kRate, 1), kRate, 1));
  ASSERT_TRUE(sndw::WriteOgg((game.Dir() / "Sounds" / "music.ogg").string(), sndw::Tone(220.0, 2.5, 22050, 2), 22050, 2));
  const std::filesystem::path captured = CaptureSound(game);
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The length is the application's whole seconds, as a float.
  EXPECT_EQ(game.ReadFile("events.txt"), "length 2.0\nnot a sound -1\nunregistered None\nmarker 1\n"
            "crate FinishSound True\nHalf 1\nFinishSound\n");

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

// Missing sounds played 0.2 s of game time after they were loaded (frames
// went by meanwhile): the .wav and the .ogg each send "FinishSound" once,
// and PlaySoundAL answers each one's id.
TEST(SoundGames, MissingSoundsPlayedLaterStillFinish) {
  GameRunner game("sound_missing");
  ASSERT_TRUE(ercw::WriteDemoLevel(game.Dir().string()));
  std::filesystem::rename(game.Dir() / ercw::kDemoLevelFile, game.Dir() / "level.erc");
  std::filesystem::create_directories(game.Dir() / "Sounds");
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(game.ReadFile("events.txt"),
            "load missing.wav True\nload missing.ogg True\nplay wav True\nplay ogg True\n"
            "Handler FinishSound wav\nListener FinishSound ogg\ndone\n");
}

}  // namespace
}  // namespace vodra
