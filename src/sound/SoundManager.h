// The sound manager: the OpenAL device, every loaded sound and the streaming
// thread. The application object owns the one instance (created by its
// constructor, deleted first by its destructor); scripts reach it through the
// application's sound forwarders, by integer sound id.
//
// This is the interface the application drives; OpenAlSoundManager is the
// engine's one implementation. When the application holds none, every
// forwarder does nothing or returns -1.
#pragma once

#include <cstdint>
#include <memory>

namespace vodra {

class SceneObject;

class SoundManager {
 public:
  virtual ~SoundManager() = default;

  // Starts the streaming thread (the constructor's caller does this at once).
  virtual void StartThread() = 0;
  // Loads "Sounds\<name>" (".wav" shared buffers, ".ogg" streamed with
  // `bufferCount` buffers of `chunkSize` bytes). The new sound's id, or -1.
  virtual int32_t LoadSound(const char* name, int32_t bufferCount, int32_t chunkSize) = 0;
  // Plays a loaded sound for `owner` (may be null) at `volume`, fading in
  // over `fadeTime` seconds when positive; `target`/`event` name the handler
  // told when it finishes.
  virtual void PlaySound(int32_t id, SceneObject* owner, float volume, float fadeTime, const char* target,
                         const char* event, bool loop) = 0;
  virtual void StopSound(int32_t id) = 0;
  virtual void StopAllSounds() = 0;
  virtual void PauseAll() = 0;
  virtual void ResumeAll() = 0;
  // Fades a playing sound out over `time` seconds.
  virtual void Fade(int32_t id, float time) = 0;
  // Length of a stream in seconds; 0 for a WAV sound or an unknown id.
  virtual float GetSoundLength(int32_t id) = 0;
  virtual void SetSoundVolume(int32_t id, float value) = 0;
  virtual void SetSoundRolloff(int32_t id, float value) = 0;
  virtual void SetSoundRefDistance(int32_t id, float value) = 0;
  virtual void SetMusicVolume(float value) = 0;
  virtual void SetMusicRolloff(float value) = 0;
  virtual void SetMusicRefDistance(float value) = 0;
  virtual void SetFXVolume(float value) = 0;
  virtual void SetFXRolloff(float value) = 0;
  virtual void SetFXRefDistance(float value) = 0;
  virtual void SetMasterVolume(float value) = 0;
  // A marker at `time` seconds that sends `event` to `target`; its id.
  virtual int32_t AddMarker(int32_t id, float time, const char* target, const char* event) = 0;
  virtual void RemoveMarker(int32_t id, int32_t marker) = 0;
  virtual void SetLipsyncParams(int32_t id, int32_t base, int32_t value, int32_t action) = 0;
  // Releases every sound that has an owner (level change).
  virtual void ReleaseAll() = 0;
  virtual void ReleaseForObject(SceneObject* object) = 0;
  // Waits for the streaming thread's current pass to end.
  virtual void Sync() = 0;
  // Once per frame, from the application's frame.
  virtual void Update() = 0;
  // Stops and destroys every sound, ends the streaming thread and starts
  // closing the device in the background; the destructor waits for that.
  // The application calls it first at exit, so the device winds down while
  // the renderer and the world are destroyed.
  virtual void BeginShutdown() {}
};

// Creates the game's sound manager on the default OpenAL device (a manager
// whose device failed to open still exists and plays nothing).
std::unique_ptr<SoundManager> CreateSoundManager();

}  // namespace vodra
