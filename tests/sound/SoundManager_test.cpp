// The sound manager on a loopback device: loading and shared buffers, WAV
// sounds that play and report "FinishSound", handlers that change the
// manager while its events are sent, silent sounds played long after they
// were loaded, groups and placement, pause and resume (also across a sound's
// end), releasing, and a device that failed to start.
#include <AL/al.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "core/Logger.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundFixture.h"

namespace vodra {
namespace {

class SoundManagerTest : public SoundFixture {};

TEST_F(SoundManagerTest, LoadingNamesBuffersAndIds) {
  WriteTone("beep.wav", 0.1);
  OpenAlSoundManager& m = Manager();
  ASSERT_TRUE(m.started());
  ASSERT_NE(m.listener(), nullptr);
  const int32_t a = m.LoadSound("beep.wav", 4, 500000);
  const int32_t b = m.LoadSound("BEEP.wav", 4, 500000);  // the buffer is found without regard to case
  EXPECT_GT(a, 0);
  EXPECT_GT(b, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(m.SoundCount(), 2u);
  EXPECT_EQ(m.BufferCount(), 1u);
  // The type test is a case-sensitive look for ".wav" or ".ogg".
  for (const char* name : {"beep.WAV", "beep.mp3", "", "wav"}) EXPECT_EQ(m.LoadSound(name, 4, 500000), -1) << name;
  EXPECT_EQ(m.LoadSound(nullptr, 4, 500000), -1);
  // Refused names take no OpenAL source: far more of them than OpenAL has
  // sources still leave room for real sounds.
  for (int i = 0; i < 600; ++i) ASSERT_EQ(m.LoadSound("x.mp3", 4, 500000), -1);
  EXPECT_GT(m.LoadSound("beep.wav", 4, 500000), 0);
  EXPECT_EQ(m.GetSoundLength(a), 0.0f);  // a WAV has no length
  EXPECT_EQ(m.GetSoundLength(12345), 0.0f);
}

TEST_F(SoundManagerTest, AWavPlaysAndItsFinishEventReachesItsTarget) {
  WriteTone("beep.wav", 0.1);
  OpenAlSoundManager& m = Manager();
  const int32_t id = m.LoadSound("beep.wav", 4, 500000);
  m.PlaySound(id, nullptr, 1.0f, 0.0f, "Door", "FinishSound", false);
  const std::vector<float> heard = Advance(80);
  EXPECT_TRUE(env_.events.empty());
  EXPECT_GT(sndw::Rms(heard), 0.001);
  Advance(60);
  ASSERT_EQ(env_.events.size(), 1u);
  EXPECT_EQ(env_.events[0], (SentEvent{"Door", "FinishSound", id}));
  EXPECT_EQ(m.SoundCount(), 0u);
  EXPECT_EQ(m.BufferCount(), 1u);  // the buffer stays for the next sound of that name
  EXPECT_LT(sndw::Rms(Advance(50)), 1e-4);
}

TEST_F(SoundManagerTest, ALoopingWavNeverFinishesAlsoWhenFadedIn) {
  WriteTone("beep.wav", 0.05);
  OpenAlSoundManager& m = Manager();
  const int32_t plain = m.LoadSound("beep.wav", 4, 500000);
  const int32_t faded = m.LoadSound("beep.wav", 4, 500000);
  m.PlaySound(plain, nullptr, 1.0f, 0.0f, "", "FinishSound", true);
  m.PlaySound(faded, nullptr, 1.0f, 0.1f, "", "FinishSound", true);
  EXPECT_GT(sndw::Rms(Advance(300)), 0.001);
  EXPECT_TRUE(env_.events.empty());
  EXPECT_EQ(m.SoundCount(), 2u);
}

// Files that cannot be played load as silent sounds, which stay loaded
// however many frames go by and send their finish event once played.
TEST_F(SoundManagerTest, AMissingOrBadSoundIsSilentAndFinishesWhenPlayedLater) {
  std::ofstream(SoundPath("bad.wav")) << "RIFF....WAVEjunk";
  std::ofstream(SoundPath("bad.ogg")) << "OggS but not really";
  OpenAlSoundManager& m = Manager();
  const int32_t missing = m.LoadSound("missing.wav", 4, 500000);
  const int32_t bad = m.LoadSound("bad.wav", 4, 500000);
  const int32_t missingOgg = m.LoadSound("missing.ogg", 4, 500000);
  const int32_t badOgg = m.LoadSound("bad.ogg", 4, 500000);
  for (int32_t id : {missing, bad, missingOgg, badOgg}) ASSERT_GT(id, 0);
  Advance(200);  // loaded but not played: they stay
  EXPECT_EQ(m.SoundCount(), 2u);
  EXPECT_EQ(m.StreamCount(), 2u);
  m.PlaySound(missing, nullptr, 1.0f, 0.0f, "", "FinishSound", false);
  m.PlaySound(bad, nullptr, 1.0f, 0.0f, "", "FinishSound", false);
  m.PlaySound(missingOgg, nullptr, 1.0f, 0.0f, "M", "FinishSound", false);
  m.PlaySound(badOgg, nullptr, 1.0f, 0.0f, "M", "FinishSound", false);
  EXPECT_LT(sndw::Rms(Advance(100)), 1e-4);
  // An empty target is the start-up module; a stream tells only a named one.
  EXPECT_EQ(env_.events, (std::vector<SentEvent>{{"", "FinishSound", missing},
                                                 {"", "FinishSound", bad},
                                                 {"M", "FinishSound", missingOgg},
                                                 {"M", "FinishSound", badOgg}}));
  EXPECT_EQ(m.SoundCount() + m.StreamCount(), 0u);
}

// Names written the Windows way, with folders and names in another case,
// find their files (the type test on the extension is left as it is).
TEST_F(SoundManagerTest, NamesAreFoundWithEitherSeparatorInAnyCase) {
  std::filesystem::create_directories(dir_ / "Sounds" / "voices");
  WriteTone("voices/hello.wav", 0.05);
  WriteOggTone("voices/theme.ogg", 0.05);
  std::filesystem::rename(dir_ / "Sounds", dir_ / "sounds");
  OpenAlSoundManager& m = Manager();
  for (const char* name : {"voices\\hello.wav", "VOICES/Hello.wav", "Voices\\HELLO.wav", "voices\\theme.ogg",
                           "VOICES/Theme.ogg", "Voices\\THEME.ogg"}) {
    const int32_t id = m.LoadSound(name, 4, 500000);
    ASSERT_GT(id, 0) << name;
    m.PlaySound(id, nullptr, 1.0f, 0.0f, "", "FinishSound", false);
    EXPECT_GT(sndw::Rms(Advance(40)), 0.001) << name;
    Advance(100);
    EXPECT_EQ(m.SoundCount(), 0u) << name;
  }
}

// Handlers run after the walk: stopping everything, stopping a sound whose
// event is still to come, and loading new sounds from inside "FinishSound".
TEST_F(SoundManagerTest, FinishHandlersMayStopAndLoadSounds) {
  WriteTone("a.wav", 0.05);
  OpenAlSoundManager& m = Manager();
  std::vector<int32_t> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(m.LoadSound("a.wav", 4, 500000));
  const int32_t longer = m.LoadSound("a.wav", 4, 500000);
  for (int32_t id : ids) m.PlaySound(id, nullptr, 1.0f, 0.0f, "T", "FinishSound", false);
  env_.onEvent = [&](const SentEvent& e) {
    m.StopAllSounds();
    m.StopSound(ids[2]);
    m.StopSound(e.value);
    m.LoadSound("a.wav", 4, 500000);
  };
  Advance(100);
  // Every finished sound is reported, also the one a handler stopped before
  // its turn; sounds that never played stay loaded.
  EXPECT_EQ(env_.events, (std::vector<SentEvent>{{"T", "FinishSound", ids[0]}, {"T", "FinishSound", ids[1]},
                                                 {"T", "FinishSound", ids[2]}}));
  EXPECT_NE(m.Find(longer), nullptr);
  EXPECT_EQ(m.SoundCount(), 4u);  // `longer` and the three the handlers loaded
}

TEST_F(SoundManagerTest, PlacementFollowsOwnerOrCameraAndGroupsApplyOnTheNextGainChange) {
  WriteTone("a.wav", 1.0);
  OpenAlSoundManager& m = Manager();
  env_.cameraPosition = {100, 200, 300};
  SceneObject* owner = Owner(0);
  env_.owners[owner] = {1000, -500, 50};
  const int32_t free = m.LoadSound("a.wav", 4, 500000);
  const int32_t owned = m.LoadSound("a.wav", 4, 500000);
  m.SetFXVolume(0.5f);
  m.PlaySound(free, nullptr, 0.8f, 0.0f, "", "", false);
  m.PlaySound(owned, owner, 1.0f, 0.0f, "", "", false);
  Vec3 p = SourcePosition(free);  // 100000 units ahead of the camera, in OpenAL units
  EXPECT_FLOAT_EQ(p.x, 1.0f);
  EXPECT_FLOAT_EQ(p.y, 1002.0f);
  EXPECT_FLOAT_EQ(p.z, 3.0f);
  p = SourcePosition(owned);
  EXPECT_FLOAT_EQ(p.x, 10.0f);
  EXPECT_FLOAT_EQ(p.y, -5.0f);
  EXPECT_FLOAT_EQ(p.z, 0.5f);
  EXPECT_FLOAT_EQ(Gain(free), 0.4f);
  // The owner moves; the sound follows in the next update.
  env_.owners[owner] = {0, 0, 0};
  Advance(10);
  EXPECT_FLOAT_EQ(SourcePosition(owned).x, 0.0f);
  // A new group volume is heard from the sound's next volume change.
  m.SetFXVolume(0.25f);
  EXPECT_FLOAT_EQ(Gain(free), 0.4f);
  m.SetSoundVolume(free, 0.8f);
  EXPECT_FLOAT_EQ(Gain(free), 0.2f);
  // Rolloff and reference distance, per sound and per group.
  auto floatOf = [&](int32_t id, ALenum what) {
    auto lock = m.Lock();
    float v = 0;
    alGetSourcef(static_cast<ALuint>(id), what, &v);
    return v;
  };
  EXPECT_FLOAT_EQ(floatOf(free, AL_ROLLOFF_FACTOR), 100.0f);
  EXPECT_FLOAT_EQ(floatOf(free, AL_REFERENCE_DISTANCE), 100.0f);
  m.SetSoundRolloff(free, 2.0f);
  m.SetSoundRefDistance(free, 3.0f);
  EXPECT_FLOAT_EQ(floatOf(free, AL_ROLLOFF_FACTOR), 2.0f);
  EXPECT_FLOAT_EQ(floatOf(free, AL_REFERENCE_DISTANCE), 3.0f);
  m.SetFXRolloff(5.0f);
  m.SetFXRefDistance(6.0f);
  EXPECT_FLOAT_EQ(floatOf(owned, AL_ROLLOFF_FACTOR), 5.0f);
  EXPECT_FLOAT_EQ(floatOf(owned, AL_REFERENCE_DISTANCE), 6.0f);
  // The listener follows the camera; the master volume is its gain x 10.
  Advance(10);
  {
    auto lock = m.Lock();
    Vec3 l;
    alGetListener3f(AL_POSITION, &l.x, &l.y, &l.z);
    EXPECT_FLOAT_EQ(l.y, 2.0f);
    float gain = 0;
    alGetListenerf(AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 40.0f);
  }
  m.SetMasterVolume(0.3f);
  auto lock = m.Lock();
  float gain = 0;
  alGetListenerf(AL_GAIN, &gain);
  EXPECT_FLOAT_EQ(gain, 3.0f);
}

// The level a sound is heard at, in dB against its file: 20 log10 of
// min(volume x group x distance factor, 1) x master volume x 10, less 4.5 dB
// for a centred sound in each of two channels. The distance factor is
// ref / (ref + rolloff x (d - ref)) in OpenAL units (engine units / 100), 1
// within the reference distance; a sound without owner (and every stream)
// is 100,000 units ahead of the camera. These are the figures game authors
// are given.
TEST_F(SoundManagerTest, LevelsFollowVolumeGroupDistanceAndListener) {
  WriteTone("tone.wav", 0.5);
  WriteOggTone("tone.ogg", 0.5);
  const double file = 0.5 / std::sqrt(2.0);  // the tone's RMS
  constexpr double kClipped = 99.0;
  constexpr float kNoOwner = -1.0f;
  struct Case {
    const char* name;
    float volume;
    float ownerAhead;  // engine units ahead of the camera, or kNoOwner
    float group;       // SetFXVolume
    float rolloff;     // SetFXRolloff; < 0: the default (100)
    float master;      // SetMasterVolume; < 0: the default (4.0)
    double dB;
  } cases[] = {
      {"tone.wav", 1.0f, kNoOwner, 1.0f, -1, -1, -31.6},    // 40 / 901
      {"tone.ogg", 1.0f, kNoOwner, 1.0f, -1, -1, -11.6},    // 40 / 91
      {"tone.wav", 38.0f, kNoOwner, 1.0f, -1, -1, 0.0},     // the file's own level
      {"tone.wav", 100.0f, kNoOwner, 1.0f, -1, -1, kClipped},
      {"tone.wav", 0.02f, kNoOwner, 1.0f, 0, -1, -6.4},     // no rolloff: 0.02 x 40
      {"tone.wav", 0.02f, kNoOwner, 0.5f, 0, -1, -12.5},    // the group halves it
      {"tone.wav", 0.02f, kNoOwner, 1.0f, 0, 1.0f, -18.5},  // master 1.0: 0.02 x 10
      {"tone.wav", 0.01f, 0.0f, 1.0f, -1, 1.0f, -24.5},     // at the camera: 0.01 x 10
      {"tone.wav", 0.01f, 9000.0f, 1.0f, -1, 1.0f, -24.5},  // within the reference distance
      {"tone.wav", 0.01f, 10100.0f, 1.0f, -1, 1.0f, -30.5}, // 1 beyond it: half
      {"tone.wav", 1.0f, 0.0f, 1.0f, -1, -1, kClipped},     // at the camera: 1 x 40
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " at volume " << c.volume << ", owner " << c.ownerAhead << ", group "
                                    << c.group << ", rolloff " << c.rolloff << ", master " << c.master);
    manager_.reset();
    OpenAlSoundManager& m = Manager();
    m.SetFXVolume(c.group);
    if (c.rolloff >= 0) m.SetFXRolloff(c.rolloff);
    if (c.master >= 0) m.SetMasterVolume(c.master);
    const Vec3& at = env_.cameraAt;  // the camera stands at the origin
    env_.owners[Owner(0)] = {at.x * c.ownerAhead, at.y * c.ownerAhead, at.z * c.ownerAhead};
    const int32_t id = m.LoadSound(c.name, 4, 500000);
    m.PlaySound(id, c.ownerAhead == kNoOwner ? nullptr : Owner(0), c.volume, 0.0f, "", "", false);
    Advance(100);
    const std::vector<float> heard = Advance(200);
    const float peak = *std::max_element(heard.begin(), heard.end());
    if (c.dB == kClipped) {
      EXPECT_GT(peak, 0.999f);
    } else {
      EXPECT_LT(peak, 0.999f);
      EXPECT_NEAR(20.0 * std::log10(sndw::Rms(heard) / file), c.dB, 0.3);
    }
  }
}

TEST_F(SoundManagerTest, NothingPlaysWithoutAScene) {
  WriteTone("a.wav", 1.0);
  OpenAlSoundManager& m = Manager();
  env_.scene = false;
  const int32_t id = m.LoadSound("a.wav", 4, 500000);
  m.PlaySound(id, nullptr, 1.0f, 0.0f, "", "FinishSound", false);
  EXPECT_LT(sndw::Rms(Advance(50)), 1e-4);
  EXPECT_EQ(m.SoundCount(), 1u);
  EXPECT_TRUE(env_.events.empty());
}

// Pausing twice and resuming once resumes each paused sound once, and play
// time leaves the paused interval out.
TEST_F(SoundManagerTest, PauseAndResumeKeepPlayTime) {
  WriteTone("a.wav", 2.0);
  OpenAlSoundManager& m = Manager();
  const int32_t a = m.LoadSound("a.wav", 4, 500000);
  const int32_t idle = m.LoadSound("a.wav", 4, 500000);
  m.PlaySound(a, nullptr, 1.0f, 0.0f, "", "", false);
  Advance(300);
  m.PauseAll();
  Advance(400);
  m.PauseAll();  // the second pause keeps the first pause's start
  Advance(400);
  EXPECT_LT(sndw::Rms(Advance(50)), 1e-4);
  m.ResumeAll();
  Advance(100);
  auto lock = m.Lock();
  EXPECT_TRUE(m.Find(a)->IsPlaying());
  EXPECT_EQ(m.Find(a)->PlayTimeMs(), 400);
  EXPECT_FALSE(m.Find(idle)->IsPlaying());  // never played: resume leaves it
}

// A sound that played to its end just before a pause (no frame has reported
// it yet) is not played again by the resume: it reports once, silently.
TEST_F(SoundManagerTest, ASoundThatEndedBeforeAPauseIsNotHeardAgain) {
  WriteTone("beep.wav", 0.1);
  WriteOggTone("beep.ogg", 0.1);
  OpenAlSoundManager& m = Manager();
  for (const char* name : {"beep.wav", "beep.ogg"}) {
    env_.events.clear();
    const int32_t id = m.LoadSound(name, 4, 500000);
    const int32_t later = m.LoadSound(name, 4, 500000);
    m.PlaySound(id, nullptr, 1.0f, 0.0f, "T", "FinishSound", false);
    EXPECT_GT(sndw::Rms(Advance(150, 10, false)), 0.001) << name;
    m.PauseAll();
    Advance(100, 10, false);
    m.ResumeAll();
    EXPECT_LT(sndw::Rms(Advance(200)), 1e-4) << name;
    EXPECT_EQ(env_.events, (std::vector<SentEvent>{{"T", "FinishSound", id}})) << name;
    // One paused in mid-play goes on to its end after the resume.
    m.PlaySound(later, nullptr, 1.0f, 0.0f, "T", "FinishSound", false);
    Advance(50, 10, false);
    m.PauseAll();
    Advance(10);  // OpenAL's own short fade to silence
    EXPECT_LT(sndw::Rms(Advance(100)), 1e-4) << name;
    m.ResumeAll();
    const std::vector<float> rest = Advance(100);
    const auto loud = std::count_if(rest.begin(), rest.end(), [](float s) { return std::abs(s) > 1e-4f; });
    EXPECT_NEAR(static_cast<double>(loud) / kRate, 0.05, 0.01) << name;
    EXPECT_EQ(env_.events, (std::vector<SentEvent>{{"T", "FinishSound", id}, {"T", "FinishSound", later}})) << name;
  }
}

TEST_F(SoundManagerTest, ReleasingOwnedSounds) {
  WriteTone("a.wav", 1.0);
  WriteOggTone("m.ogg", 0.2);
  OpenAlSoundManager& m = Manager();
  SceneObject *first = Owner(0), *second = Owner(1);
  const int32_t mine = m.LoadSound("a.wav", 4, 500000);
  const int32_t theirs = m.LoadSound("a.wav", 4, 500000);
  const int32_t music = m.LoadSound("m.ogg", 2, 8192);
  const int32_t ownedMusic = m.LoadSound("m.ogg", 2, 8192);
  m.PlaySound(mine, first, 1.0f, 0.0f, "", "FinishSound", false);
  m.PlaySound(theirs, second, 1.0f, 0.0f, "", "FinishSound", false);
  m.PlaySound(music, nullptr, 1.0f, 0.0f, "M", "FinishSound", true);
  m.PlaySound(ownedMusic, first, 1.0f, 0.0f, "M", "FinishSound", true);
  m.ReleaseForObject(first);
  EXPECT_EQ(m.Find(mine), nullptr);
  EXPECT_EQ(m.Find(ownedMusic), nullptr);
  EXPECT_NE(m.Find(theirs), nullptr);
  m.ReleaseAll();  // a level change: sounds with owners go, the music stays
  EXPECT_EQ(m.Find(theirs), nullptr);
  EXPECT_NE(m.Find(music), nullptr);
  Advance(30);
  EXPECT_TRUE(env_.events.empty());  // released sounds send nothing
}

// Playing a sound that plays neither starts it over nor changes its volume;
// a fade asked of a sound that does not play leaves it loaded as it was, to
// be played later at its own volume.
TEST_F(SoundManagerTest, PlayingAPlayingSoundAndFadingAnIdleOneChangeNothing) {
  WriteTone("a.wav", 0.3);
  OpenAlSoundManager& m = Manager();
  const int32_t playing = m.LoadSound("a.wav", 4, 500000);
  const int32_t idle = m.LoadSound("a.wav", 4, 500000);
  m.PlaySound(playing, nullptr, 0.5f, 0.0f, "T", "FinishSound", false);
  Advance(200);
  m.PlaySound(playing, nullptr, 1.0f, 0.0f, "T", "FinishSound", false);
  EXPECT_FLOAT_EQ(Gain(playing), 0.5f);
  {
    auto lock = m.Lock();
    EXPECT_EQ(m.Find(playing)->PlayTimeMs(), 200);
  }
  m.Fade(idle, 0.1f);
  Advance(150);  // the first one's 0.3 s are over: it ends as first played
  EXPECT_EQ(env_.events, (std::vector<SentEvent>{{"T", "FinishSound", playing}}));
  ASSERT_NE(m.Find(idle), nullptr);
  m.PlaySound(idle, nullptr, 1.0f, 0.0f, "T", "FinishSound", false);
  EXPECT_FLOAT_EQ(Gain(idle), 1.0f);
  EXPECT_GT(sndw::Rms(Advance(200)), 0.001);
  Advance(150);
  EXPECT_EQ(env_.events, (std::vector<SentEvent>{{"T", "FinishSound", playing}, {"T", "FinishSound", idle}}));
}

// Every loaded sound holds an OpenAL source until it is released: once all
// are taken, loading gives -1 (also for sounds that never played), and the
// source of a sound stopped or played to its end serves the next load.
TEST_F(SoundManagerTest, LoadingGivesMinusOneOnceEverySourceIsTaken) {
  WriteTone("a.wav", 0.05);
  OpenAlSoundManager& m = Manager();
  std::vector<int32_t> ids;
  for (int i = 0; i < 10000; ++i) {
    const int32_t id = m.LoadSound("a.wav", 4, 500000);
    if (id < 0) break;
    ids.push_back(id);
  }
  ASSERT_GE(ids.size(), 2u);
  ASSERT_LT(ids.size(), 10000u) << "OpenAL gave a source for every load";
  EXPECT_EQ(m.LoadSound("a.wav", 4, 500000), -1);
  m.StopSound(ids.back());
  EXPECT_GT(m.LoadSound("a.wav", 4, 500000), 0);
  EXPECT_EQ(m.LoadSound("a.wav", 4, 500000), -1);
  m.PlaySound(ids.front(), nullptr, 1.0f, 0.0f, "", "", false);
  Advance(150);
  EXPECT_EQ(m.Find(ids.front()), nullptr);
  EXPECT_GT(m.LoadSound("a.wav", 4, 500000), 0);
}

TEST_F(SoundManagerTest, ADeviceThatFailedToStartIsHarmless) {
  ResetLogger();
  manager_ = CreateOpenAlSoundManager(&env_, {true, 1});  // no context at 1 Hz
  OpenAlSoundManager& m = *manager_;
  m.StartThread();
  EXPECT_FALSE(m.started());
  EXPECT_EQ(m.listener(), nullptr);
  // OpenAL starts on a thread of its own; what it has to say reaches the
  // log once the manager's own thread has waited for it.
  std::ifstream log("game.log");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("ERROR: Sound: cannot create the OpenAL context"), std::string::npos) << text;
  WriteTone("a.wav", 0.1);
  EXPECT_EQ(m.LoadSound("a.wav", 4, 500000), -1);
  m.SetMasterVolume(1.0f);
  m.PlaySound(1, nullptr, 1.0f, 0.0f, "", "", false);
  m.Update();
  m.Sync();
  EXPECT_EQ(m.AddMarker(1, 0.0f, "", "e"), -1);
  EXPECT_TRUE(env_.events.empty());
}

// Exit: the application has the manager stop everything first and destroys
// it last; nothing sounds or reports in between, and a second call is
// harmless.
TEST_F(SoundManagerTest, ShutdownStopsEverythingAtOnce) {
  WriteTone("a.wav", 1.0);
  WriteOggTone("m.ogg", 1.0);
  OpenAlSoundManager& m = Manager(true);
  const int32_t a = m.LoadSound("a.wav", 4, 500000);
  const int32_t music = m.LoadSound("m.ogg", 4, 65536);
  m.PlaySound(a, nullptr, 1.0f, 0.0f, "T", "FinishSound", false);
  m.PlaySound(music, nullptr, 1.0f, 0.0f, "T", "FinishSound", false);
  EXPECT_GT(sndw::Rms(Advance(50)), 0.001);
  m.BeginShutdown();
  EXPECT_FALSE(m.threadRunning());
  EXPECT_EQ(m.SoundCount() + m.StreamCount() + m.BufferCount(), 0u);
  EXPECT_EQ(m.listener(), nullptr);
  int16_t out[64];
  EXPECT_FALSE(m.RenderLoopback(out, 32));
  m.Update();
  m.BeginShutdown();
  manager_.reset();
  EXPECT_TRUE(env_.events.empty());
}

}  // namespace
}  // namespace vodra
