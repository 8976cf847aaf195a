// One loaded sound: an OpenAL source with either one shared WAV buffer or a
// queue of buffers refilled from an Ogg Vorbis stream, with its playing
// state, fades, owner object, finish event, markers and lip-sync.
//
// The sound manager creates, plays, updates and destroys sources under its
// lock; the streaming thread runs only Stream() (refill and fades), under the
// same lock. Needs the manager's OpenAL context current.
//
// Time: a source's play time is the time since it started less every paused
// interval, so markers, fades and lip-sync all stand still while it is paused
// and go on from where they were when it resumes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/HiResTimer.h"
#include "core/Maths.h"

namespace vodra {

class OggDecoder;
class SceneObject;
class SoundBuffer;
class SoundEnvironment;

// A time marker: sends `event` to `target` once the play time reaches `time`.
struct SoundMarker {
  std::string event;
  std::string target;  // empty: the start-up module
  float time = 0.0f;   // seconds of play time
  bool fired = false;
  uint32_t id = 0;     // 1, 2, 3 ... within its sound
};

// An event collected during an update and sent once the walk is over.
struct SoundEvent {
  bool marker = false;   // a marker (else the sound's finish event)
  bool atEnd = false;    // a marker fired as its sound ended (the sound is gone)
  int32_t sound = 0;     // the sound's id
  uint32_t markerId = 0;
  std::string target;
  std::string event;
};

// Engine units to OpenAL units.
constexpr float kSoundUnitScale = 0.01f;
// A sound without owner (and every stream) sits this far ahead of the camera.
constexpr float kAheadOfCamera = 100000.0f;
// One phoneme digit per this many samples.
constexpr int64_t kSamplesPerPhoneme = 3072;

class SoundSource {
 public:
  explicit SoundSource(SoundEnvironment* environment);  // generates the OpenAL source
  virtual ~SoundSource();
  SoundSource(const SoundSource&) = delete;
  SoundSource& operator=(const SoundSource&) = delete;

  bool IsValid() const { return source_ != 0; }
  // The sound's id: its OpenAL source name.
  int32_t id() const { return static_cast<int32_t>(source_); }

  // ---- playing ----
  // Plays at `volume` (nothing without a scene or while already playing).
  void Play(float volume);
  // Plays from silence, fading in to `volume` over `time` seconds.
  void PlayFadeIn(float time, float volume);
  // Fades a playing sound out over `time` seconds, from its current volume.
  void StartFade(float time);
  void Stop();
  void Pause();
  void Resume();
  bool IsPaused() const { return paused_; }
  // Playing and not paused (by this source's own bookkeeping).
  bool IsPlaying() const { return !finished_ && !paused_; }
  // A WAV: its buffer has been played through. A stream: its queue is empty
  // at the end of its data (and it does not loop); it is then stopped. A
  // sound stopped after it played has ended as well; one never played has
  // not.
  bool IsFinished();
  bool finished() const { return finished_; }
  bool fadeOutEnded() const { return fadeOutEnded_; }
  bool fadingIn() const { return fadingIn_; }
  bool fadingOut() const { return fadingOut_; }
  // Play time in milliseconds (paused intervals excluded); 0 when stopped.
  int64_t PlayTimeMs() const;

  // ---- volume and placement ----
  void SetVolume(float volume);          // gain = volume x group factor
  // Stores the music or effects factor; it is heard from the next gain change.
  void SetGroupFactor(float factor) { groupFactor_ = factor; }
  void SetRolloff(float value);
  void SetRefDistance(float value);
  void SetPosition(const Vec3& engineUnits);
  float volume() const { return volume_; }
  float targetVolume() const { return targetVolume_; }
  float groupFactor() const { return groupFactor_; }

  // ---- data ----
  // Queues the shared WAV buffer (a one-entry queue, so that OpenAL reports
  // it processed when it has played).
  void AttachBuffer(SoundBuffer* buffer);
  // Opens data directory + "Sounds\" + name as an Ogg Vorbis stream and
  // queues the given buffers, each filled with up to `chunkSize` bytes; the
  // ones left empty (a short file) are kept for a looping stream's later
  // passes. A stream that cannot be opened stays silent and finishes once
  // played.
  void OpenStream(const std::string& name, std::vector<std::unique_ptr<SoundBuffer>> buffers, uint32_t chunkSize);
  bool IsStream() const { return stream_; }
  float length() const { return length_; }
  float rate() const { return rate_; }
  const std::string& phonemes() const { return phonemes_; }
  bool lipSyncOn() const { return lipSync_; }
  uint32_t queuedCount() const { return queuedCount_; }
  uint32_t unqueuedCount() const { return unqueuedCount_; }

  // The refill step: fades, then (streams that play) every processed buffer
  // is decoded again and re-queued, and a looping stream queues its spare
  // buffers too, so that a pass is queued before the previous one ends.
  // Streaming thread and per-frame update; a stopped stream decodes nothing.
  void Stream();
  // The per-frame update: lip-sync, fades, position, refill, markers. Due
  // markers are marked fired and collected into `events`. False without a
  // scene or when a marker became due.
  bool Update(std::vector<SoundEvent>* events);

  // ---- markers and lip-sync ----
  uint32_t AddMarker(float time, const std::string& target, const std::string& event);
  void RemoveMarker(uint32_t id);
  bool HasMarker(uint32_t id) const;
  void ResetMarkers();
  // Collects (and marks fired) every marker whose time has come.
  bool FireMarkers(std::vector<SoundEvent>* events);
  // A sound that played to its end: collects every marker within its length
  // not yet fired (frames too slow to see them in time), before its finish.
  void FireMarkersAtEnd(std::vector<SoundEvent>* events);
  // Length in seconds: a stream's, or the WAV buffer's.
  float Duration() const;
  void SetLipSync(int32_t base, int32_t value, int32_t action);
  void LipSyncStep();
  void EndLipSync();

  // Set by the manager's PlaySound.
  SceneObject* owner = nullptr;
  std::string event;   // finish event
  std::string target;  // receives it (empty: the start-up module)
  bool loop = false;

 private:
  void FadeInStep();
  void FadeOutStep();
  void Refill();
  bool Decode(SoundBuffer* buffer);
  // The next chunk into `buffer`; at the end of the data a looping stream
  // goes on from the start, any other sets end of data. False without data.
  bool DecodeNext(SoundBuffer* buffer);
  // Queues the spare buffers of a looping stream while it has data.
  void QueueSpares();
  // A stream played again after it was stopped: empties the queue and fills
  // it from the start of the file.
  void RestartStream();
  void QueueBuffer(SoundBuffer* buffer);
  void PlaceAtOwnerOrCamera();
  void ApplyGain();
  // Milliseconds since the start, paused intervals excluded (also when stopped).
  int64_t ActiveMs() const;
  // The play time within the current pass of a looping stream.
  int64_t PassMs();
  bool Ready() const;

  SoundEnvironment* env_;
  HiResTimer timer_;
  uint32_t source_ = 0;
  float targetVolume_ = 0.0f;
  float volume_ = 0.0f;
  bool fadingIn_ = false, fadingOut_ = false, fadeOutEnded_ = false;
  float fadeInRemaining_ = 0.0f, fadeOutRemaining_ = 0.0f;
  float fadeStart_ = 0.0f, fadeDuration_ = 0.0f, fadeStartVolume_ = 0.0f;
  float groupFactor_ = 1.0f;
  float rolloff_ = 1.0f, refDistance_ = 1.0f;
  bool stream_ = false;
  bool endOfData_ = false;
  uint32_t chunkSize_ = 0;
  float length_ = 0.0f;
  std::string fileName_;
  std::unique_ptr<OggDecoder> decoder_;
  std::vector<std::unique_ptr<SoundBuffer>> streamBuffers_;
  std::vector<SoundBuffer*> spares_;  // stream buffers not in the OpenAL queue
  std::vector<uint8_t> chunk_;
  SoundBuffer* wavBuffer_ = nullptr;  // shared; owned by the manager
  std::vector<SoundMarker> markers_;
  uint32_t markerCounter_ = 0;
  int64_t pass_ = 0;  // passes a looping stream has begun
  std::string phonemes_;
  bool lipSync_ = false;
  float rate_ = 0.0f, nominalBitrate_ = 0.0f, upperBitrate_ = 0.0f, lowerBitrate_ = 0.0f;
  int32_t lipAction_ = 0, lipBase_ = 0, lipValue_ = 0;
  uint32_t queuedCount_ = 0, unqueuedCount_ = 0;
  bool finished_ = true;
  bool started_ = false;  // played at least once
  bool stopped_ = false;  // stopped by Stop after it played
  bool paused_ = false;
  int64_t pausedMs_ = 0;      // paused-time total
  int64_t pauseStartMs_ = 0;  // timer reading when paused
};

}  // namespace vodra
