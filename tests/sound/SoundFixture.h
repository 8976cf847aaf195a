// What the sound tests share: a fake environment (scene, camera, owners,
// recorded events and mouth frames), a temporary data directory with a
// "Sounds" folder, an injected clock in milliseconds and a manager on an
// OpenAL loopback device, so that a test decides when audio is mixed.
#pragma once

#include <AL/al.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Config.h"
#include "core/HiResTimer.h"
#include "sound/OpenAlSoundManager.h"
#include "sound/SoundEnvironment.h"
#include "sound/SoundSource.h"
#include "soundwriter/SoundWriter.h"

namespace vodra {

struct SentEvent {
  std::string target;
  std::string event;
  int32_t value;
  bool operator==(const SentEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const SentEvent& e) {
  return os << "{" << e.target << ", " << e.event << ", " << e.value << "}";
}

struct MouthCall {
  int32_t action;
  int32_t frame;
  bool stop;
  bool operator==(const MouthCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const MouthCall& m) {
  return os << "{" << m.action << ", " << m.frame << (m.stop ? ", stop}" : "}");
}

class FakeSoundEnvironment : public SoundEnvironment {
 public:
  bool HasScene() override { return scene; }
  bool HasWorld() override { return world; }
  bool GetCamera(Vec3* p, Vec3* a, Vec3* u) override {
    if (!camera) return false;
    *p = cameraPosition;
    *a = cameraAt;
    *u = cameraUp;
    return true;
  }
  bool GetOwnerPosition(SceneObject* owner, Vec3* p) override {
    auto it = owners.find(owner);
    if (it == owners.end()) return false;
    *p = it->second;
    return true;
  }
  void SendEvent(const std::string& target, const std::string& event, int32_t value) override {
    events.push_back({target, event, value});
    if (onEvent) onEvent(events.back());
  }
  void SetStatusText(const std::string& text) override { status = text; }
  bool CanSpeak(SceneObject* owner) override { return speakers.count(owner) > 0; }
  void ShowMouth(SceneObject*, int32_t action, int32_t frame) override { mouth.push_back({action, frame, false}); }
  void EndMouth(SceneObject*, int32_t action, int32_t base) override { mouth.push_back({action, base, true}); }

  bool scene = true, world = true, camera = true;
  Vec3 cameraPosition{0, 0, 0}, cameraAt{0, 1, 0}, cameraUp{0, 0, 1};
  std::map<SceneObject*, Vec3> owners;
  std::map<SceneObject*, bool> speakers;
  std::vector<SentEvent> events;
  std::function<void(const SentEvent&)> onEvent;
  std::vector<MouthCall> mouth;
  std::string status;
};

class SceneObject;

class SoundFixture : public testing::Test {
 protected:
  static constexpr int kRate = 44100;

  // Owners are opaque to the sound manager: any distinct address will do.
  SceneObject* Owner(int n) { return reinterpret_cast<SceneObject*>(&owners_[n]); }

  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vodra_sound_" + std::to_string(::getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "Sounds");
    ResetConfig();
    GetConfig().dataDir = dir_.string() + "/";
    // The clock is installed before any timer exists and removed after the
    // manager (and its thread) is gone.
    SetTestClock([this] { return now_.load(); }, 1000);
  }

  void TearDown() override {
    manager_.reset();
    SetTestClock({}, 0);
    ResetConfig();
    std::filesystem::remove_all(dir_);
  }

  OpenAlSoundManager& Manager(bool thread = false) {
    if (!manager_) {
      manager_ = CreateOpenAlSoundManager(&env_, {true, kRate});
      if (thread) manager_->StartThread();
    }
    return *manager_;
  }

  std::string SoundPath(const std::string& name) const { return (dir_ / "Sounds" / name).string(); }
  void WriteTone(const std::string& name, double seconds, double hz = 440.0, int channels = 1) {
    ASSERT_TRUE(sndw::WriteWav(SoundPath(name), sndw::Tone(hz, seconds, kRate, channels), kRate, channels));
  }
  void WriteOggTone(const std::string& name, double seconds, const std::vector<std::string>& comments = {},
                    int channels = 1) {
    ASSERT_TRUE(sndw::WriteOgg(SoundPath(name), sndw::Tone(440.0, seconds, kRate, channels), kRate, channels,
                               comments));
  }

  // Moves the clock on by `ms` and mixes that much audio (left channel
  // returned as floats), in steps of `stepMs`, each followed by a
  // per-frame update when `update` is set.
  std::vector<float> Advance(int64_t ms, int64_t stepMs = 10, bool update = true) {
    std::vector<float> left;
    for (int64_t done = 0; done < ms; done += stepMs) {
      const int64_t step = std::min(stepMs, ms - done);
      now_ += step;
      std::vector<int16_t> mixed(static_cast<size_t>(step * kRate / 1000) * 2);
      manager_->RenderLoopback(mixed.data(), static_cast<int32_t>(mixed.size() / 2));
      for (size_t i = 0; i < mixed.size(); i += 2) left.push_back(mixed[i] / 32768.0f);
      if (update) manager_->Update();
    }
    return left;
  }

  float Gain(int32_t id) {
    auto lock = manager_->Lock();
    float gain = -1.0f;
    alGetSourcef(static_cast<ALuint>(id), AL_GAIN, &gain);
    return gain;
  }
  Vec3 SourcePosition(int32_t id) {
    auto lock = manager_->Lock();
    Vec3 p;
    alGetSource3f(static_cast<ALuint>(id), AL_POSITION, &p.x, &p.y, &p.z);
    return p;
  }

  std::filesystem::path dir_;
  char owners_[8] = {};
  std::atomic<int64_t> now_{1000};
  FakeSoundEnvironment env_;
  std::unique_ptr<OpenAlSoundManager> manager_;
};

}  // namespace vodra
