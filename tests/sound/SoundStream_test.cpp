// Streams, fades, markers and lip-sync on a loopback device with an injected
// clock: refills to the end of the data, looping with markers that fire in
// every pass and without a gap, stopped streams that decode nothing and leave
// nothing behind, fade curves, markers that keep their order and their time
// across a pause, handlers that stop the sound whose markers fire, the
// phoneme frames of a speaking owner, and the streaming thread on its own.
#include <AL/al.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/Logger.h"
#include "sound/OggDecoder.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundFixture.h"

namespace vodra {
namespace {

class SoundStreamTest : public SoundFixture {};

// Decoded samples are signed 16-bit: a tone encoded from known samples comes
// back close to them from its very first sample, in each channel.
TEST(OggDecoderTest, FirstSamplesComeBackSigned) {
  const int rate = 22050;
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    const std::vector<int16_t> tone = sndw::Tone(440.0, 0.25, rate, channels);
    const std::vector<uint8_t> image = sndw::OggImage(tone, rate, channels);
    OggDecoder decoder;
    ASSERT_TRUE(decoder.OpenMemory(image.data(), image.size(), "tone.ogg"));
    ASSERT_EQ(decoder.channels(), channels);
    std::vector<int16_t> decoded(static_cast<size_t>(rate / 50 * channels));  // the first 20 ms
    const size_t bytes = decoded.size() * 2;
    ASSERT_EQ(decoder.Read(reinterpret_cast<uint8_t*>(decoded.data()), bytes), bytes);
    int worst = 0;
    for (size_t i = 0; i < decoded.size(); ++i) worst = std::max(worst, std::abs(decoded[i] - tone[i]));
    EXPECT_LT(worst, 1500) << "first samples " << decoded[0] << ", " << decoded[channels] << ", "
                           << decoded[2 * channels] << " for " << tone[0] << ", " << tone[channels] << ", "
                           << tone[2 * channels];
  }
}

// Two Ogg Vorbis images of tones joined into a chained stream.
std::vector<uint8_t> ChainImage(int rate1, int channels1, double hz1, double seconds1, int rate2, int channels2,
                                double hz2, double seconds2) {
  std::vector<uint8_t> image =
      sndw::OggImage(sndw::Tone(hz1, seconds1, rate1, channels1), rate1, channels1, {}, 1);
  const std::vector<uint8_t> second =
      sndw::OggImage(sndw::Tone(hz2, seconds2, rate2, channels2), rate2, channels2, {}, 2);
  image.insert(image.end(), second.begin(), second.end());
  return image;
}

// One channel of interleaved samples, from `from` to `to` seconds, as floats.
std::vector<float> Stretch(const std::vector<int16_t>& samples, int channels, int channel, int rate, double from,
                           double to) {
  std::vector<float> out;
  const auto first = static_cast<size_t>(from * rate), last = static_cast<size_t>(to * rate);
  for (size_t i = first; i < last && i * channels + channel < samples.size(); ++i) {
    out.push_back(samples[i * channels + channel] / 32768.0f);
  }
  return out;
}

// A chained stream plays every part in the format of its first: a part at
// another rate comes out at the first part's rate, a mono part on both
// sides, a stereo part as the mean of its two; its tone keeps its pitch and
// its level, and the length is what comes out, also after a rewind. A part
// that cannot be converted (four channels) ends the sound before it, with a
// log line, and the length counts only what plays.
TEST(OggDecoderTest, EveryPartOfAChainPlaysInTheFormatOfTheFirst) {
  struct Part {
    int rate, channels;
    double hz;
  };
  struct Case {
    const char* name;
    Part first, second;
    bool secondPlays;
  };
  const Case cases[] = {
      {"one format", {44100, 1, 440}, {44100, 1, 660}, true},
      {"stereo at a higher rate after mono", {22050, 1, 440}, {48000, 2, 660}, true},
      {"mono at a lower rate after stereo", {44100, 2, 440}, {11025, 1, 660}, true},
      {"four channels after mono", {44100, 1, 440}, {44100, 4, 660}, false},
  };
  constexpr double kFirst = 0.3, kSecond = 0.4;
  const double level = 0.5 / std::sqrt(2.0);  // a tone of amplitude 0.5
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> image = ChainImage(c.first.rate, c.first.channels, c.first.hz, kFirst, c.second.rate,
                                                  c.second.channels, c.second.hz, kSecond);
    ResetLogger();
    OggDecoder decoder;
    ASSERT_TRUE(decoder.OpenMemory(image.data(), image.size(), "chain.ogg"));
    const int rate = c.first.rate, channels = c.first.channels;
    ASSERT_EQ(decoder.rate(), rate);
    ASSERT_EQ(decoder.channels(), channels);
    const double seconds = kFirst + (c.secondPlays ? kSecond : 0.0);
    EXPECT_NEAR(decoder.length(), seconds, 1e-4);
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass == 0 ? "first pass" : "after a rewind");
      std::vector<int16_t> samples;
      std::vector<int16_t> chunk(1501 * 2);  // an odd size: parts end inside chunks
      for (size_t got; (got = decoder.Read(reinterpret_cast<uint8_t*>(chunk.data()), chunk.size() * 2)) > 0;) {
        ASSERT_EQ(got % (channels * 2), 0u);
        samples.insert(samples.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(got / 2));
      }
      EXPECT_NEAR(static_cast<double>(samples.size() / channels) / rate, decoder.length(), 2.0 / rate);
      for (int channel = 0; channel < channels; ++channel) {
        const std::vector<float> first = Stretch(samples, channels, channel, rate, 0.05, kFirst - 0.05);
        EXPECT_NEAR(sndw::DominantFrequency(first, rate, 300, 800, 5), c.first.hz, 5.0);
        EXPECT_NEAR(sndw::Rms(first), level, 0.05 * level);
        if (!c.secondPlays) continue;
        const std::vector<float> second = Stretch(samples, channels, channel, rate, kFirst + 0.05, seconds - 0.05);
        EXPECT_NEAR(sndw::DominantFrequency(second, rate, 300, 800, 5), c.second.hz, 5.0);
        EXPECT_NEAR(sndw::Rms(second), level, 0.05 * level);
      }
      ASSERT_TRUE(decoder.Rewind());
    }
    std::ifstream log("game.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("part 2 of chain.ogg has 4 channels") != std::string::npos, !c.secondPlays) << text;
  }
}

TEST_F(SoundStreamTest, ANonLoopingStreamRefillsReachesTheEndAndFinishes) {
  WriteOggTone("music.ogg", 0.5);
  OpenAlSoundManager& m = Manager();
  const int32_t id = m.LoadSound("music.ogg", 3, 8192);  // 4096 mono frames a buffer: many refills
  EXPECT_NEAR(m.GetSoundLength(id), 0.5f, 0.01f);
  m.PlaySound(id, nullptr, 1.0f, 0.0f, "Radio", "FinishSound", false);
  std::vector<float> heard = Advance(400);
  EXPECT_TRUE(env_.events.empty());
  {
    auto lock = m.Lock();
    EXPECT_GT(m.Find(id)->unqueuedCount(), 3u);
  }
  const std::vector<float> rest = Advance(300);
  heard.insert(heard.end(), rest.begin(), rest.end());
  ASSERT_EQ(env_.events, (std::vector<SentEvent>{{"Radio", "FinishSound", id}}));
  EXPECT_EQ(m.StreamCount(), 0u);
  // Every sample was heard once: a 440 Hz tone of about half a second.
  size_t loud = 0;
  for (float s : heard) loud += std::abs(s) > 1e-4f;
  EXPECT_NEAR(static_cast<double>(loud) / kRate, 0.5, 0.03);
  EXPECT_NEAR(sndw::DominantFrequency(std::vector<float>(heard.begin(), heard.begin() + kRate / 4), kRate, 300, 600, 5),
              440.0, 5.0);
}

// A chained stream whose second part has another rate and channel count is
// heard whole, each part at its pitch and at the same level, and its length
// is what plays.
TEST_F(SoundStreamTest, AChainedStreamOfTwoFormatsIsHeardWhole) {
  const std::vector<uint8_t> image = ChainImage(kRate, 1, 440.0, 0.4, 22050, 2, 660.0, 0.4);
  std::ofstream(SoundPath("chain.ogg"), std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  OpenAlSoundManager& m = Manager();
  const int32_t id = m.LoadSound("chain.ogg", 3, 8192);
  EXPECT_NEAR(m.GetSoundLength(id), 0.8f, 0.001f);
  m.PlaySound(id, nullptr, 1.0f, 0.0f, "Radio", "FinishSound", false);
  const std::vector<float> heard = Advance(1200);
  ASSERT_EQ(env_.events, (std::vector<SentEvent>{{"Radio", "FinishSound", id}}));
  size_t first = heard.size(), last = 0;
  for (size_t i = 0; i < heard.size(); ++i) {
    if (std::abs(heard[i]) <= 1e-4f) continue;
    first = std::min(first, i);
    last = i;
  }
  ASSERT_LT(first, last);
  EXPECT_NEAR(static_cast<double>(last + 1 - first) / kRate, 0.8, 0.01);
  const auto at = [&](double from, double to) {
    return std::vector<float>(heard.begin() + static_cast<ptrdiff_t>(first + from * kRate),
                              heard.begin() + static_cast<ptrdiff_t>(first + to * kRate));
  };
  EXPECT_NEAR(sndw::DominantFrequency(at(0.05, 0.35), kRate, 300, 800, 5), 440.0, 5.0);
  EXPECT_NEAR(sndw::DominantFrequency(at(0.45, 0.75), kRate, 300, 800, 5), 660.0, 5.0);
  const double level = sndw::Rms(at(0.05, 0.35));
  EXPECT_GT(level, 0.001);
  EXPECT_NEAR(sndw::Rms(at(0.45, 0.75)), level, 0.05 * level);
}

TEST_F(SoundStreamTest, AStreamWithoutTargetFinishesQuietlyAndABadStreamIsSilent) {
  WriteOggTone("short.ogg", 0.05);
  std::ofstream(SoundPath("bad.ogg")) << "OggS but not really";
  OpenAlSoundManager& m = Manager();
  const int32_t quiet = m.LoadSound("short.ogg", 4, 500000);
  const int32_t bad = m.LoadSound("bad.ogg", 4, 500000);
  const int32_t missing = m.LoadSound("missing.ogg", 4, 500000);
  EXPECT_EQ(m.GetSoundLength(bad), 0.0f);
  m.PlaySound(quiet, nullptr, 1.0f, 0.0f, "", "FinishSound", false);
  m.PlaySound(bad, nullptr, 1.0f, 0.0f, "B", "FinishSound", true);  // even looping
  m.PlaySound(missing, nullptr, 1.0f, 0.0f, "M", "FinishSound", false);
  Advance(100);
  EXPECT_EQ(env_.events, (std::vector<SentEvent>{{"B", "FinishSound", bad}, {"M", "FinishSound", missing}}));
  EXPECT_EQ(m.StreamCount(), 0u);
}

TEST_F(SoundStreamTest, ALoopingStreamRewindsAndItsMarkersFireInEveryPass) {
  WriteOggTone("loop.ogg", 0.3);
  OpenAlSoundManager& m = Manager();
  const int32_t id = m.LoadSound("loop.ogg", 4, 8192);
  ASSERT_EQ(m.AddMarker(id, 0.1f, "Beat", "Tick"), 1);
  m.PlaySound(id, nullptr, 1.0f, 0.0f, "", "FinishSound", true);
  std::vector<int64_t> firedAt;
  env_.onEvent = [&](const SentEvent&) { firedAt.push_back(now_ - 1000); };
  const std::vector<float> heard = Advance(1000);
  // Passes start at 0, 0.3, 0.6 and 0.9 s: the marker fires 0.1 s into each.
  EXPECT_EQ(firedAt, (std::vector<int64_t>{100, 400, 700, 1000}));
  EXPECT_EQ(m.StreamCount(), 1u);
  EXPECT_GT(sndw::Rms(std::vector<float>(heard.end() - kRate / 10, heard.end())), 0.001);  // still playing
}

// Only a stream re-arms its markers in each pass: a looping .wav counts its
// markers' time from its start, across passes, and fires each once.
TEST_F(SoundStreamTest, ALoopingWavFiresEachMarkerOnceCountingFromItsStart) {
  WriteTone("loop.wav", 0.3);
  OpenAlSoundManager& m = Manager();
  const int32_t id = m.LoadSound("loop.wav", 4, 500000);
  ASSERT_GT(id, 0);
  ASSERT_EQ(m.AddMarker(id, 0.1f, "Beat", "Tick"), 1);
  ASSERT_EQ(m.AddMarker(id, 0.4f, "Beat", "Tock"), 2);  // in the second pass
  m.PlaySound(id, nullptr, 1.0f, 0.0f, "", "FinishSound", true);
  std::vector<std::pair<std::string, int64_t>> fired;
  env_.onEvent = [&](const SentEvent& e) { fired.emplace_back(e.event, now_ - 1000); };
  Advance(1000);
  EXPECT_EQ(fired, (std::vector<std::pair<std::string, int64_t>>{{"Tick", 100}, {"Tock", 400}}));
}

// The longest run of samples quieter than `level`.
size_t LongestQuietRun(const std::vector<float>& samples, float level) {
  size_t longest = 0, run = 0;
  for (float s : samples) {
    run = std::abs(s) < level ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

size_t OpenFileCount() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator{}));
}

// A looping stream stopped by StopAllSounds decodes nothing more (the
// streaming thread leaves it alone, and the next frame reports and releases
// it); played again before that, it starts over from its beginning.
TEST_F(SoundStreamTest, AStoppedStreamDecodesNothingAndStartsOverWhenPlayed) {
  std::vector<int16_t> samples = sndw::Tone(440.0, 0.3, kRate, 1);
  const std::vector<int16_t> high = sndw::Tone(880.0, 0.7, kRate, 1);
  samples.insert(samples.end(), high.begin(), high.end());
  ASSERT_TRUE(sndw::WriteOgg(SoundPath("two.ogg"), samples, kRate, 1));
  OpenAlSoundManager& m = Manager(true);
  const int32_t id = m.LoadSound("two.ogg", 4, 8192);
  m.PlaySound(id, nullptr, 1.0f, 0.0f, "T", "FinishSound", true);
  std::vector<float> heard = Advance(600);
  EXPECT_NEAR(sndw::DominantFrequency(std::vector<float>(heard.end() - kRate / 10, heard.end()), kRate, 300, 1000, 5),
              880.0, 5.0);
  auto counts = [&] {
    auto lock = m.Lock();
    const SoundSource* s = m.Find(id);
    return std::make_pair(s->queuedCount(), s->unqueuedCount());
  };
  m.StopAllSounds();
  const auto stopped = counts();
  const uint64_t passes = m.threadPasses();
  for (int i = 0; i < 60000 && m.threadPasses() < passes + 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(m.threadPasses(), passes + 5);
  EXPECT_EQ(counts(), stopped);
  // Played again in the same frame: from the start (440 Hz), its queue
  // filled anew.
  m.PlaySound(id, nullptr, 1.0f, 0.0f, "T", "FinishSound", true);
  EXPECT_EQ(counts(), std::make_pair(stopped.first + 4, stopped.second + 4));
  heard = Advance(200);
  EXPECT_NEAR(sndw::DominantFrequency(heard, kRate, 300, 1000, 5), 440.0, 5.0);
  EXPECT_TRUE(env_.events.empty());
  // Stopped for good: the next frame reports it once and releases it.
  m.StopAllSounds();
  Advance(100);
  EXPECT_EQ(env_.events, (std::vector<SentEvent>{{"T", "FinishSound", id}}));
  EXPECT_EQ(m.StreamCount(), 0u);
}

// The demo's Load: stop everything, then play the music again by its name.
// Any number of rounds leave one stream, the same open files and the
// sources free.
TEST_F(SoundStreamTest, StoppingAndReplayingByNameLeavesNothingBehind) {
  WriteOggTone("music.ogg", 2.0);
  OpenAlSoundManager& m = Manager(true);
  auto round = [&] {
    m.StopAllSounds();
    const int32_t id = m.LoadSound("music.ogg", 4, 16384);
    m.PlaySound(id, nullptr, 0.5f, 0.0f, "", "", true);
    Advance(20);
    return id;
  };
  ASSERT_GT(round(), 0);
  const size_t files = OpenFileCount();
  const int created = SoundBuffer::CreatedCount();
  for (int i = 0; i < 300; ++i) ASSERT_GT(round(), 0) << "round " << i;
  EXPECT_EQ(m.StreamCount(), 1u);
  EXPECT_EQ(OpenFileCount(), files);
  EXPECT_EQ(SoundBuffer::CreatedCount() - created, 300 * 4);  // nothing else made on the way
  EXPECT_GT(sndw::Rms(Advance(200)), 0.001);
}

// A looping stream shorter than one stream buffer loops without a gap: its
// next pass is queued before the current one ends.
TEST_F(SoundStreamTest, AShortLoopingStreamLoopsWithoutAGap) {
  WriteOggTone("short.ogg", 0.1234);
  OpenAlSoundManager& m = Manager();
  const int32_t id = m.LoadSound("short.ogg", 4, 500000);
  m.PlaySound(id, nullptr, 1.0f, 0.0f, "", "", true);
  Advance(10);  // the mixer starts it
  const std::vector<float> heard = Advance(1000);
  const float peak = *std::max_element(heard.begin(), heard.end());
  ASSERT_GT(peak, 0.01f);
  EXPECT_LT(LongestQuietRun(heard, peak * 0.05f), 8u);
  auto lock = m.Lock();
  ALint queued = 0, state = 0;
  alGetSourcei(static_cast<ALuint>(id), AL_BUFFERS_QUEUED, &queued);
  alGetSourcei(static_cast<ALuint>(id), AL_SOURCE_STATE, &state);
  EXPECT_GE(queued, 2);
  EXPECT_EQ(state, AL_PLAYING);
}

// Fade curves on the injected clock: the gain follows volume x group factor.
TEST_F(SoundStreamTest, FadeCurves) {
  WriteTone("a.wav", 5.0);
  OpenAlSoundManager& m = Manager();
  m.SetFXVolume(0.5f);
  const int32_t id = m.LoadSound("a.wav", 4, 500000);
  m.PlaySound(id, nullptr, 0.8f, 1.0f, "", "Faded", false);  // fade in over 1 s to 0.8
  // Alongside, one over 0.8 s, whose step at 0.9 s lands past its end: it
  // stops at the volume asked for, not beyond.
  const int32_t shorter = m.LoadSound("a.wav", 4, 500000);
  m.PlaySound(shorter, nullptr, 0.8f, 0.8f, "", "", false);
  struct Step {
    int64_t advanceMs;
    float gain, shorterGain;
  } fadeIn[] = {{0, 0.0f, 0.0f},    {250, 0.1f, 0.125f}, {250, 0.2f, 0.25f},
                {400, 0.36f, 0.4f}, {100, 0.4f, 0.4f},   {500, 0.4f, 0.4f}};
  for (const Step& s : fadeIn) {
    Advance(s.advanceMs, std::max<int64_t>(s.advanceMs, 1));
    EXPECT_NEAR(Gain(id), s.gain, 1e-4) << "fade-in at " << now_ - 1000;
    EXPECT_NEAR(Gain(shorter), s.shorterGain, 1e-4) << "shorter fade-in at " << now_ - 1000;
  }
  m.StopSound(shorter);
  // Paused half-way through a fade-out, it carries on from where it was.
  m.Fade(id, 2.0f);
  const struct {
    int64_t advanceMs;
    float gain;
  } fadeOut[] = {{500, 0.3f}, {500, 0.2f}};
  for (const auto& s : fadeOut) {
    Advance(s.advanceMs, s.advanceMs);
    EXPECT_NEAR(Gain(id), s.gain, 1e-4) << "fade-out at " << now_ - 1000;
  }
  m.PauseAll();
  Advance(3000, 3000);
  m.ResumeAll();
  Advance(500, 500);
  EXPECT_NEAR(Gain(id), 0.1f, 1e-4);
  EXPECT_TRUE(env_.events.empty());
  Advance(500, 500);  // volume 0: the sound stops at the next step and reports in the one after
  Advance(10, 10);
  EXPECT_TRUE(env_.events.empty());
  Advance(10, 10);
  EXPECT_EQ(env_.events, (std::vector<SentEvent>{{"", "Faded", id}}));
}

TEST_F(SoundStreamTest, AFadeOverNoTimeStopsAtTheNextStepAndAFadeOutTakesOverAFadeIn) {
  WriteTone("a.wav", 5.0);
  OpenAlSoundManager& m = Manager();
  const int32_t a = m.LoadSound("a.wav", 4, 500000);
  const int32_t b = m.LoadSound("a.wav", 4, 500000);
  m.PlaySound(a, nullptr, 1.0f, 0.0f, "", "A", false);
  m.PlaySound(b, nullptr, 1.0f, 1.0f, "", "B", false);
  Advance(500, 500);
  EXPECT_NEAR(Gain(b), 0.5f, 1e-4);
  m.Fade(a, 0.0f);
  m.Fade(b, 1.0f);  // from the 0.5 reached, not from the fade-in's target
  Advance(10, 10);
  EXPECT_FLOAT_EQ(Gain(a), 0.0f);
  EXPECT_NEAR(Gain(b), 0.495f, 1e-4);
  Advance(20, 10);
  EXPECT_EQ(env_.events, (std::vector<SentEvent>{{"", "A", a}}));
  m.Fade(12345, 1.0f);  // no such sound: nothing
}

TEST_F(SoundStreamTest, MarkersFireInOrderAndNeverEarlyAcrossAPause) {
  WriteTone("a.wav", 5.0);
  OpenAlSoundManager& m = Manager();
  const int32_t id = m.LoadSound("a.wav", 4, 500000);
  EXPECT_EQ(m.AddMarker(id, 0.5f, "X", "First"), 1);
  EXPECT_EQ(m.AddMarker(id, 0.5f, "Y", "Second"), 2);
  EXPECT_EQ(m.AddMarker(id, 0.2f, "Z", "Early"), 3);
  EXPECT_EQ(m.AddMarker(id, 0.9f, "Z", "Removed"), 4);
  EXPECT_EQ(m.AddMarker(id, 0.0f, "Z", "AtOnce"), 5);
  m.RemoveMarker(id, 4);
  m.RemoveMarker(id, 99);
  EXPECT_EQ(m.AddMarker(777, 0.0f, "Z", "Nobody"), -1);
  m.PlaySound(id, nullptr, 1.0f, 0.0f, "", "", false);
  Advance(10);
  EXPECT_EQ(env_.events, (std::vector<SentEvent>{{"Z", "AtOnce", 5}}));
  Advance(290);
  m.PauseAll();
  Advance(2000);
  EXPECT_EQ(env_.events.size(), 2u);  // only "Early" while paused
  m.ResumeAll();
  Advance(190);
  EXPECT_EQ(env_.events.size(), 2u);  // 0.49 s of play time
  Advance(10);
  EXPECT_EQ(env_.events, (std::vector<SentEvent>{
                             {"Z", "AtOnce", 5}, {"Z", "Early", 3}, {"X", "First", 1}, {"Y", "Second", 2}}));
  Advance(1000);
  EXPECT_EQ(env_.events.size(), 4u);
}

// Frames too slow to see a marker in time: a sound that played to its end
// still sends the markers within its length, before its finish event.
TEST_F(SoundStreamTest, MarkersWithinASoundFireBeforeItsFinishEvenWhenFramesAreSlow) {
  WriteTone("a.wav", 0.1);
  WriteOggTone("b.ogg", 0.1);
  OpenAlSoundManager& m = Manager();
  const int32_t a = m.LoadSound("a.wav", 4, 500000);
  const int32_t b = m.LoadSound("b.ogg", 4, 500000);
  for (int32_t id : {a, b}) {
    m.AddMarker(id, 0.05f, "M", "Inside");
    m.AddMarker(id, 0.5f, "M", "Beyond");
    m.PlaySound(id, nullptr, 1.0f, 0.0f, "F", "FinishSound", false);
  }
  Advance(300, 10, false);
  m.Update();
  m.Update();
  EXPECT_EQ(env_.events, (std::vector<SentEvent>{{"M", "Inside", 1},
                                                 {"F", "FinishSound", a},
                                                 {"M", "Inside", 1},
                                                 {"F", "FinishSound", b}}));
}

// A marker handler that stops its sound: the sound's other due markers are
// not sent, and the walk over the other sounds goes on.
TEST_F(SoundStreamTest, AMarkerHandlerMayStopItsSound) {
  WriteTone("a.wav", 5.0);
  OpenAlSoundManager& m = Manager();
  const int32_t a = m.LoadSound("a.wav", 4, 500000);
  const int32_t b = m.LoadSound("a.wav", 4, 500000);
  m.AddMarker(a, 0.1f, "", "StopMe");
  m.AddMarker(a, 0.1f, "", "NeverSent");
  m.AddMarker(b, 0.1f, "", "Other");
  m.PlaySound(a, nullptr, 1.0f, 0.0f, "", "FinishSound", false);
  m.PlaySound(b, nullptr, 1.0f, 0.0f, "", "FinishSound", false);
  env_.onEvent = [&](const SentEvent& e) {
    if (e.event == "StopMe") m.StopAllSounds(), m.StopSound(a);
  };
  Advance(100, 100);
  std::vector<std::string> names;
  for (const SentEvent& e : env_.events) names.push_back(e.event);
  EXPECT_EQ(names, (std::vector<std::string>{"StopMe", "Other"}));
}

// "PHONEMES=0120" at 44,100 Hz: one digit per 3072 samples (69.7 ms); the
// mouth shows base, base + 3, base + 1, base; other characters count as '0'.
TEST_F(SoundStreamTest, LipSyncMovesTheSpeakersMouth) {
  WriteOggTone("speech.ogg", 1.0, {"ARTIST=nobody", "PHONEMES=0120x"});
  OpenAlSoundManager& m = Manager();
  SceneObject *speaker = Owner(0), *statue = Owner(1);
  env_.speakers[speaker] = true;
  const int32_t id = m.LoadSound("speech.ogg", 4, 500000);
  const int32_t mute = m.LoadSound("speech.ogg", 4, 500000);
  {
    auto lock = m.Lock();
    EXPECT_TRUE(m.Find(id)->lipSyncOn());
    EXPECT_EQ(m.Find(id)->phonemes(), "0120x");
  }
  m.SetLipsyncParams(id, 10, 0, 7);
  m.SetLipsyncParams(mute, 10, 0, 7);
  m.PlaySound(id, speaker, 1.0f, 0.0f, "", "", false);
  m.PlaySound(mute, statue, 1.0f, 0.0f, "", "", false);  // not a walking character: no lip-sync
  m.Update();
  for (int i = 0; i < 4; ++i) Advance(70, 70);
  EXPECT_EQ(env_.mouth, (std::vector<MouthCall>{{7, 10, false}, {7, 13, false}, {7, 11, false}, {7, 10, false},
                                               {7, 10, false}}));
  EXPECT_EQ(env_.status, "Time 280, offset 4, phoneme 0");
  env_.mouth.clear();
  Advance(70, 70);  // past the text: the mouth keeps its frame
  EXPECT_TRUE(env_.mouth.empty());
  m.Fade(id, 0.0f);
  Advance(30);
  EXPECT_EQ(env_.mouth, (std::vector<MouthCall>{{7, 10, true}}));
}

// The streaming thread alone keeps a stream fed (no per-frame updates) while
// the main thread mixes and changes the stream's group settings.
TEST_F(SoundStreamTest, TheStreamingThreadRefillsOnItsOwn) {
  WriteOggTone("long.ogg", 3.0, {}, 2);
  OpenAlSoundManager& m = Manager(true);
  ASSERT_TRUE(m.threadRunning());
  const int32_t id = m.LoadSound("long.ogg", 4, 16384);
  m.PlaySound(id, nullptr, 1.0f, 0.0f, "", "", false);
  m.Update();  // tells the thread that a world exists
  std::vector<float> heard;
  for (int i = 0; i < 100; ++i) {
    const std::vector<float> part = Advance(10, 10, false);
    heard.insert(heard.end(), part.begin(), part.end());
    m.SetMusicVolume(0.5f + 0.001f * i);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (i % 10 == 0) m.Sync();
  }
  EXPECT_GT(m.threadPasses(), 0u);
  {
    auto lock = m.Lock();
    EXPECT_GT(m.Find(id)->unqueuedCount(), 4u);
  }
  // Still fed at the end (over 300 ms, so that one late pass cannot matter).
  EXPECT_GT(sndw::Rms(std::vector<float>(heard.end() - kRate * 3 / 10, heard.end())), 0.001);
  manager_.reset();  // joins the thread
}

}  // namespace
}  // namespace vodra
