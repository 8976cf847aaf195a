// The sound manager on OpenAL (openal-soft): the device and context, the
// listener, every loaded sound, the shared WAV buffers and the streaming
// thread that keeps Ogg Vorbis streams fed.
//
// Created by the application's constructor (CreateSoundManager) before any
// world exists; the thread starts at once (StartThread) and is joined by the
// destructor. OpenAL itself starts on a thread of its own from the
// constructor (opening the device and creating its context take several
// milliseconds of the game's start-up); whatever needs it waits for that
// start first, so callers see a manager that started in its constructor. Main-thread entry points take the lock re-entrantly, so they
// call one another (and scripts called from events call back in) freely. The
// streaming thread takes the same lock every 10 ms and touches only streams.
// Events (finished sounds, markers) are collected under the lock and sent
// after it, each marker only while its sound still exists.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Logger.h"
#include "sound/SoundManager.h"

namespace vodra {

class SoundBuffer;
class SoundEnvironment;
class SoundSource;
struct SoundEvent;

// How the device is opened. The default device plays; a loopback device
// (tests) mixes only when RenderLoopback asks, at `loopbackRate` stereo.
struct SoundDeviceOptions {
  bool loopback = false;
  int32_t loopbackRate = 44100;
};

// The listener: follows the camera; gain x 10 is the OpenAL listener gain.
class SoundListener {
 public:
  static constexpr float kGainFactor = 10.0f;
  static constexpr float kDefaultGain = 4.0f;  // the master volume until a script sets one
  SoundListener();  // gain 4.0: OpenAL listener gain 40.0
  virtual ~SoundListener() = default;
  void FollowCamera(SoundEnvironment* environment);
  void SetGain(float value);
  float gain() const { return gain_; }

 private:
  float gain_ = kDefaultGain;
};

class OpenAlSoundManager : public SoundManager {
 public:
  // Stream defaults of the application (LoadSound's last two arguments).
  static constexpr int32_t kMaxStreamBuffers = 64;
  static constexpr int32_t kMaxChunkSize = 16 << 20;
  // The distance model's value 0xD001 is OpenAL's (unclamped) inverse
  // distance model.
  static constexpr uint32_t kDistanceModel = 0xD001;

  OpenAlSoundManager(SoundEnvironment* environment, const SoundDeviceOptions& options);
  ~OpenAlSoundManager() override;

  void StartThread() override;
  int32_t LoadSound(const char* name, int32_t bufferCount, int32_t chunkSize) override;
  void PlaySound(int32_t id, SceneObject* owner, float volume, float fadeTime, const char* target, const char* event,
                 bool loop) override;
  void StopSound(int32_t id) override;
  void StopAllSounds() override;
  void PauseAll() override;
  void ResumeAll() override;
  void Fade(int32_t id, float time) override;
  float GetSoundLength(int32_t id) override;
  void SetSoundVolume(int32_t id, float value) override;
  void SetSoundRolloff(int32_t id, float value) override;
  void SetSoundRefDistance(int32_t id, float value) override;
  void SetMusicVolume(float value) override;
  void SetMusicRolloff(float value) override;
  void SetMusicRefDistance(float value) override;
  void SetFXVolume(float value) override;
  void SetFXRolloff(float value) override;
  void SetFXRefDistance(float value) override;
  void SetMasterVolume(float value) override;
  int32_t AddMarker(int32_t id, float time, const char* target, const char* event) override;
  void RemoveMarker(int32_t id, int32_t marker) override;
  void SetLipsyncParams(int32_t id, int32_t base, int32_t value, int32_t action) override;
  void ReleaseAll() override;
  void ReleaseForObject(SceneObject* object) override;
  void Sync() override;
  void Update() override;
  void BeginShutdown() override;

  // ---- inspection (tests, tools) ----
  bool started() {
    AwaitStart();
    return started_;
  }
  bool threadRunning() const { return thread_.joinable(); }
  SoundListener* listener() {
    AwaitStart();
    return listener_.get();
  }
  // The sound with that id, or null. Hold Lock() while using it.
  SoundSource* Find(int32_t id);
  size_t SoundCount();
  size_t StreamCount();
  size_t BufferCount();
  std::unique_lock<std::recursive_mutex> Lock();
  // Loopback devices only: mixes `frames` stereo 16-bit frames into `out`
  // (under the lock, so the streaming thread never meets the mixer).
  bool RenderLoopback(int16_t* out, int32_t frames);
  // Refill passes the streaming thread has run.
  uint64_t threadPasses() const { return threadPasses_.load(); }

 private:
  bool StartOpenAl(const SoundDeviceOptions& options);
  void Start(const SoundDeviceOptions& options);
  void AwaitStart();
  // A log line of the start, kept for the thread that made the manager.
  void Note(LogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void MakeCurrent();
  void ThreadMain();
  void UpdateStreams();
  void SendEvents(const std::vector<SoundEvent>& events);
  void Destroy(int32_t id);

  struct MapEntry {
    std::unique_ptr<SoundSource> source;
    SoundBuffer* buffer = nullptr;
  };

  SoundEnvironment* env_;
  std::unique_ptr<SoundListener> listener_;
  void* device_ = nullptr;   // ALCdevice
  void* context_ = nullptr;  // ALCcontext
  void* renderSamples_ = nullptr;  // alcRenderSamplesSOFT on a loopback device
  float dopplerFactor_ = 1.0f;
  float dopplerVelocity_ = 343.3f;
  bool started_ = false;
  float musicVolume_ = 1.0f, fxVolume_ = 1.0f;
  float musicRolloff_ = 10.0f, musicRefDistance_ = 100.0f;
  float fxRolloff_ = 100.0f, fxRefDistance_ = 100.0f;
  std::map<int32_t, MapEntry> sounds_;  // every WAV sound, by id
  std::vector<std::unique_ptr<SoundSource>> streams_;
  std::vector<std::unique_ptr<SoundBuffer>> buffers_;  // WAV buffers shared by file name
  bool loggedNoSource_ = false;

  std::thread starter_;  // runs Start; joined once by AwaitStart
  std::once_flag startJoined_;
  std::thread::id owner_;  // the thread that made the manager (the log's)
  std::vector<std::pair<LogLevel, std::string>> startNotes_;
  bool startNotesWritten_ = false;
  std::thread closer_;  // destroys the context and closes the device

  std::recursive_mutex lock_;
  std::thread thread_;
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  std::atomic<bool> running_{false};
  std::atomic<bool> worldPresent_{false};
  std::atomic<uint64_t> threadPasses_{0};
};

// Creates the manager on `environment` (which must outlive it).
std::unique_ptr<OpenAlSoundManager> CreateOpenAlSoundManager(SoundEnvironment* environment,
                                                             const SoundDeviceOptions& options = {});

}  // namespace vodra
