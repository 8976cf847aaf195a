// Sections: construction; playing and pausing; fades; volume and placement;
// data (WAV buffer, Ogg Vorbis stream, decoding, refill); per-frame update;
// markers; lip-sync.
#include "sound/SoundSource.h"

#include <AL/al.h>

#include <algorithm>
#include <cstdio>

#include "core/Config.h"
#include "core/Logger.h"
#include "core/Paths.h"
#include "sound/OggDecoder.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundEnvironment.h"

namespace vodra {

namespace {
// Phoneme digit to mouth-frame offset; other characters count as '0'.
constexpr int32_t kPhonemeOffsets[] = {0, 3, 1};
}  // namespace

// ---------------------------------------------------------------------------
// Construction

SoundSource::SoundSource(SoundEnvironment* environment) : env_(environment) {
  alGetError();
  ALuint name = 0;
  alGenSources(1, &name);
  if (alGetError() == AL_NO_ERROR) source_ = name;
}

SoundSource::~SoundSource() {
  if (source_ != 0) {
    alSourceRewind(source_);
    alSourcei(source_, AL_BUFFER, 0);  // also empties the queue
    alGetError();
  }
  streamBuffers_.clear();  // deletes their OpenAL buffers, now detached
  if (source_ != 0) {
    alDeleteSources(1, &source_);
    alGetError();
  }
  decoder_.reset();  // clears the decoder and closes the file
}

// ---------------------------------------------------------------------------
// Playing and pausing

bool SoundSource::Ready() const {
  if (source_ == 0 || !env_->HasScene()) return false;
  ALint state = 0;
  alGetSourcei(source_, AL_SOURCE_STATE, &state);
  return state != AL_PLAYING;
}

int64_t SoundSource::ActiveMs() const {
  const int64_t now = paused_ ? pauseStartMs_ : timer_.ElapsedMs();
  return now - pausedMs_;
}

int64_t SoundSource::PlayTimeMs() const { return IsPlaying() ? ActiveMs() : 0; }

void SoundSource::Play(float volume) {
  if (!Ready()) return;
  if (paused_) {
    // Play on a paused sound carries on from where it stopped.
    pausedMs_ += timer_.ElapsedMs() - pauseStartMs_;
    paused_ = false;
  } else {
    timer_.Start();
    pausedMs_ = 0;
    pass_ = 0;
    fadingIn_ = fadingOut_ = fadeOutEnded_ = false;
  }
  if (stream_ && stopped_) RestartStream();
  stopped_ = false;
  PlaceAtOwnerOrCamera();
  if (!stream_) alSourcei(source_, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
  finished_ = false;
  started_ = true;
  if (stream_) QueueSpares();
  targetVolume_ = volume_ = volume;
  ApplyGain();
  alSourcePlay(source_);
  alGetError();
}

void SoundSource::PlayFadeIn(float time, float volume) {
  if (!Ready()) return;
  if (paused_) {
    pausedMs_ += timer_.ElapsedMs() - pauseStartMs_;
    paused_ = false;
  } else {
    timer_.Start();
    pausedMs_ = 0;
    pass_ = 0;
  }
  if (stream_ && stopped_) RestartStream();
  stopped_ = false;
  PlaceAtOwnerOrCamera();
  if (!stream_) alSourcei(source_, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);  // a fade-in loops as well
  finished_ = false;
  started_ = true;
  if (stream_) QueueSpares();
  fadingOut_ = fadeOutEnded_ = false;
  volume_ = 0.0f;
  fadingIn_ = true;
  fadeStart_ = static_cast<float>(ActiveMs()) * 0.001f;
  fadeDuration_ = fadeInRemaining_ = std::max(time, 0.0f);
  fadeStartVolume_ = 0.0f;
  targetVolume_ = volume;
  ApplyGain();
  alSourcePlay(source_);
  alGetError();
}

void SoundSource::StartFade(float time) {
  if (source_ == 0 || finished_) return;
  // A fade-out takes over from a fade-in at the volume reached so far.
  fadingIn_ = false;
  fadingOut_ = true;
  fadeStart_ = static_cast<float>(ActiveMs()) * 0.001f;
  fadeDuration_ = fadeOutRemaining_ = std::max(time, 0.0f);
  fadeStartVolume_ = volume_;
}

void SoundSource::Stop() {
  if (source_ != 0) alSourceStop(source_);
  alGetError();
  if (started_) stopped_ = true;
  finished_ = true;
  paused_ = false;
}

void SoundSource::Pause() {
  if (source_ == 0 || !IsPlaying()) return;  // a second pause keeps the first start
  ALint state = 0;
  alGetSourcei(source_, AL_SOURCE_STATE, &state);
  if (state == AL_PLAYING) {
    alSourcePause(source_);
  } else if (!stream_ || endOfData_ || state != AL_STOPPED) {
    // Already played to its end: it is left to report that, and it is not
    // played again on resume.
    alGetError();
    return;
  }
  // (A stream stopped for want of data is held: its refill does not restart
  // it until it resumes.)
  alGetError();
  pauseStartMs_ = timer_.ElapsedMs();
  paused_ = true;
}

void SoundSource::Resume() {
  if (source_ == 0 || !paused_) return;
  pausedMs_ += timer_.ElapsedMs() - pauseStartMs_;
  paused_ = false;
  ALint state = 0;
  alGetSourcei(source_, AL_SOURCE_STATE, &state);
  if (state == AL_PAUSED) {
    alSourcePlay(source_);
  } else if (stream_) {
    Refill();  // takes back what it played and restarts it when data is left
  }
  alGetError();
}

bool SoundSource::IsFinished() {
  if (stopped_) return true;
  if (source_ == 0) return started_;
  if (!stream_) {
    // A WAV that could not be read has nothing to play: done once played.
    if (!wavBuffer_ || !wavBuffer_->HasData()) return started_ && !paused_;
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    alGetError();
    return processed > 0;
  }
  // A stream is not over before it has played, whatever its file held.
  if (!started_) return false;
  ALint queued = 0;
  alGetSourcei(source_, AL_BUFFERS_QUEUED, &queued);
  alGetError();
  // (A looping stream reaches the end of its data only when its start
  // decodes to nothing.)
  if (queued == 0 && endOfData_) {
    alSourceStop(source_);
    alGetError();
    finished_ = true;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Fades (times in seconds of play time)

void SoundSource::FadeInStep() {
  if (volume_ >= targetVolume_) {
    fadingIn_ = false;
    return;
  }
  const float now = static_cast<float>(ActiveMs()) * 0.001f;
  fadeInRemaining_ = fadeStart_ + fadeDuration_ - now;
  float v = fadeDuration_ > 0.0f ? (now - fadeStart_) / fadeDuration_ * targetVolume_ + fadeStartVolume_
                                 : targetVolume_;
  volume_ = std::min(v, targetVolume_);
  ApplyGain();
}

void SoundSource::FadeOutStep() {
  if (volume_ <= 0.0f) {
    fadingOut_ = false;
    fadeOutEnded_ = true;
    if (source_ != 0) alSourceStop(source_);
    alGetError();
    finished_ = true;
    paused_ = false;
    return;
  }
  const float now = static_cast<float>(ActiveMs()) * 0.001f;
  fadeOutRemaining_ = fadeStart_ + fadeDuration_ - now;
  float v = fadeDuration_ > 0.0f ? fadeStartVolume_ - (now - fadeStart_) / fadeDuration_ * fadeStartVolume_ : 0.0f;
  volume_ = std::max(v, 0.0f);
  ApplyGain();
}

// ---------------------------------------------------------------------------
// Volume and placement

void SoundSource::ApplyGain() {
  if (source_ == 0) return;
  alSourcef(source_, AL_GAIN, volume_ * groupFactor_);
  alGetError();
}

void SoundSource::SetVolume(float volume) {
  volume_ = volume;
  ApplyGain();
}

void SoundSource::SetRolloff(float value) {
  rolloff_ = value;
  if (source_ != 0) alSourcef(source_, AL_ROLLOFF_FACTOR, value);
  alGetError();
}

void SoundSource::SetRefDistance(float value) {
  refDistance_ = value;
  if (source_ != 0) alSourcef(source_, AL_REFERENCE_DISTANCE, value);
  alGetError();
}

void SoundSource::SetPosition(const Vec3& p) {
  if (source_ == 0) return;
  alSource3f(source_, AL_POSITION, p.x * kSoundUnitScale, p.y * kSoundUnitScale, p.z * kSoundUnitScale);
  alGetError();
}

void SoundSource::PlaceAtOwnerOrCamera() {
  Vec3 p;
  if (owner && !stream_ && env_->GetOwnerPosition(owner, &p)) {
    SetPosition(p);
    return;
  }
  Vec3 camera, at, up;
  if (!env_->GetCamera(&camera, &at, &up)) return;
  SetPosition({camera.x + at.x * kAheadOfCamera, camera.y + at.y * kAheadOfCamera, camera.z + at.z * kAheadOfCamera});
}

// ---------------------------------------------------------------------------
// Data

void SoundSource::AttachBuffer(SoundBuffer* buffer) {
  wavBuffer_ = buffer;
  if (source_ == 0 || !buffer || !buffer->HasData()) return;
  ALuint name = buffer->name;
  alSourceQueueBuffers(source_, 1, &name);
  alGetError();
}

void SoundSource::OpenStream(const std::string& name, std::vector<std::unique_ptr<SoundBuffer>> buffers,
                             uint32_t chunkSize) {
  fileName_ = name;
  stream_ = true;
  chunkSize_ = chunkSize;
  const std::string what = "Sounds\\" + name;
  decoder_ = std::make_unique<OggDecoder>();
  if (!decoder_->OpenFile(ResolvePath(GetConfig().dataDir + what), what)) {
    // Silent: nothing is queued and the stream finishes as soon as it plays.
    endOfData_ = true;
    return;
  }
  if (source_ != 0) alSourcei(source_, AL_LOOPING, AL_FALSE);
  if (decoder_->hasPhonemes()) {
    phonemes_ = decoder_->phonemes();
    lipSync_ = true;
  }
  rate_ = static_cast<float>(decoder_->rate());
  nominalBitrate_ = static_cast<float>(decoder_->nominalBitrate());
  upperBitrate_ = static_cast<float>(decoder_->upperBitrate());
  lowerBitrate_ = static_cast<float>(decoder_->lowerBitrate());
  length_ = static_cast<float>(decoder_->length());
  const uint32_t format = decoder_->channels() == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
  for (auto& buffer : buffers) {
    buffer->rate = static_cast<uint32_t>(decoder_->rate());
    buffer->fileName = name;
    buffer->format = format;
    SoundBuffer* b = buffer.get();
    streamBuffers_.push_back(std::move(buffer));
    if (Decode(b)) {
      QueueBuffer(b);
    } else {
      spares_.push_back(b);  // the file ended first: kept for the next pass of a loop
    }
  }
  if (queuedCount_ == 0) endOfData_ = true;
}

void SoundSource::QueueBuffer(SoundBuffer* buffer) {
  ALuint name = buffer->name;
  if (source_ != 0) alSourceQueueBuffers(source_, 1, &name);
  alGetError();
  ++queuedCount_;
}

void SoundSource::RestartStream() {
  const size_t queued = streamBuffers_.size() - spares_.size();
  if (source_ != 0) {
    alSourceRewind(source_);
    alSourcei(source_, AL_BUFFER, 0);  // empties the queue
    alGetError();
  }
  unqueuedCount_ += static_cast<uint32_t>(queued);
  spares_.clear();
  for (auto& buffer : streamBuffers_) spares_.push_back(buffer.get());
  endOfData_ = !decoder_ || !decoder_->IsOpen() || !decoder_->Rewind();
  while (!endOfData_ && !spares_.empty() && Decode(spares_.front())) {
    QueueBuffer(spares_.front());
    spares_.erase(spares_.begin());
  }
  if (spares_.size() == streamBuffers_.size()) endOfData_ = true;
}

bool SoundSource::Decode(SoundBuffer* buffer) {
  if (!decoder_ || !decoder_->IsOpen() || chunkSize_ == 0) return false;
  chunk_.resize(chunkSize_);
  const size_t got = decoder_->Read(chunk_.data(), chunk_.size());
  if (got == 0) return false;
  return buffer->SetData(chunk_.data(), got, buffer->format, buffer->rate);
}

void SoundSource::Stream() {
  if (fadingIn_) FadeInStep();
  if (fadingOut_) FadeOutStep();
  if (!stream_) return;
  Refill();
}

bool SoundSource::DecodeNext(SoundBuffer* buffer) {
  if (endOfData_) return false;
  if (Decode(buffer)) return true;
  if (decoder_) decoder_->Rewind();
  // Looping: go on from the start. The markers re-arm when playback itself
  // reaches the next pass (FireMarkers), not when decoding does. A start
  // that decodes to nothing ends the loop too.
  if (loop && Decode(buffer)) return true;
  endOfData_ = true;
  return false;
}

void SoundSource::QueueSpares() {
  if (!loop) return;
  while (!spares_.empty() && DecodeNext(spares_.front())) {
    QueueBuffer(spares_.front());
    spares_.erase(spares_.begin());
  }
}

void SoundSource::Refill() {
  // Only a stream that plays is fed: a stopped one, or one never played,
  // decodes nothing.
  if (source_ == 0 || finished_) return;
  ALint state = 0;
  alGetSourcei(source_, AL_SOURCE_STATE, &state);
  alGetError();
  // A stopped source counts every buffer as processed, also the ones queued
  // since it stopped: one held by a pause waits for its resume.
  if (state == AL_INITIAL || (state == AL_STOPPED && paused_)) return;
  ALint processed = 0;
  alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
  alGetError();
  const uint32_t before = queuedCount_;
  for (; processed > 0; --processed) {
    ALuint name = 0;
    alSourceUnqueueBuffers(source_, 1, &name);
    if (alGetError() != AL_NO_ERROR) break;
    ++unqueuedCount_;
    auto it = std::find_if(streamBuffers_.begin(), streamBuffers_.end(),
                           [name](const std::unique_ptr<SoundBuffer>& b) { return b->name == name; });
    if (it == streamBuffers_.end()) continue;
    if (DecodeNext(it->get())) {
      QueueBuffer(it->get());
    } else {
      spares_.push_back(it->get());
    }
  }
  QueueSpares();
  if (queuedCount_ != before && !paused_) {
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED) alSourcePlay(source_);  // an underrun
  }
  alGetError();
}

// ---------------------------------------------------------------------------
// Per-frame update

bool SoundSource::Update(std::vector<SoundEvent>* events) {
  if (!env_->HasScene()) return false;
  LipSyncStep();
  if (fadingIn_) FadeInStep();
  if (fadingOut_) FadeOutStep();
  PlaceAtOwnerOrCamera();
  if (stream_) Refill();
  bool fired = false;
  if (!markers_.empty()) fired = FireMarkers(events);
  return !fired;
}

// ---------------------------------------------------------------------------
// Markers

uint32_t SoundSource::AddMarker(float time, const std::string& markerTarget, const std::string& markerEvent) {
  SoundMarker marker;
  marker.id = ++markerCounter_;
  marker.time = time;
  marker.target = markerTarget;
  marker.event = markerEvent;
  markers_.push_back(std::move(marker));
  return markers_.back().id;
}

void SoundSource::RemoveMarker(uint32_t markerId) {
  auto it = std::find_if(markers_.begin(), markers_.end(), [markerId](const SoundMarker& m) { return m.id == markerId; });
  if (it != markers_.end()) markers_.erase(it);
}

bool SoundSource::HasMarker(uint32_t markerId) const {
  return std::any_of(markers_.begin(), markers_.end(), [markerId](const SoundMarker& m) { return m.id == markerId; });
}

void SoundSource::ResetMarkers() {
  for (SoundMarker& m : markers_) m.fired = false;
}

int64_t SoundSource::PassMs() {
  int64_t ms = ActiveMs();
  const int64_t lengthMs = static_cast<int64_t>(static_cast<double>(length_) * 1000.0);
  if (stream_ && loop && lengthMs > 0 && ms >= 0) {
    const int64_t pass = ms / lengthMs;
    if (pass > pass_) {
      pass_ = pass;
      ResetMarkers();  // a new pass: every marker fires again
    }
    ms -= pass * lengthMs;
  }
  return ms;
}

bool SoundSource::FireMarkers(std::vector<SoundEvent>* events) {
  if (!IsPlaying()) return false;
  const float now = static_cast<float>(PassMs()) * 0.001f;
  bool fired = false;
  for (SoundMarker& m : markers_) {
    if (m.fired || m.time > now) continue;
    m.fired = true;
    fired = true;
    if (events) events->push_back({true, false, id(), m.id, m.target, m.event});
  }
  return fired;
}

float SoundSource::Duration() const {
  if (stream_) return length_;
  if (!wavBuffer_ || !wavBuffer_->HasData() || wavBuffer_->rate == 0) return 0.0f;
  const uint32_t frame = wavBuffer_->format == AL_FORMAT_MONO8 ? 1 : wavBuffer_->format == AL_FORMAT_STEREO16 ? 4 : 2;
  return static_cast<float>(static_cast<double>(wavBuffer_->size) / frame / wavBuffer_->rate);
}

void SoundSource::FireMarkersAtEnd(std::vector<SoundEvent>* events) {
  const float end = Duration();
  for (SoundMarker& m : markers_) {
    if (m.fired || m.time > end) continue;
    m.fired = true;
    if (events) events->push_back({true, true, id(), m.id, m.target, m.event});
  }
}

// ---------------------------------------------------------------------------
// Lip-sync

void SoundSource::SetLipSync(int32_t base, int32_t value, int32_t action) {
  lipBase_ = base;
  lipValue_ = value;
  lipAction_ = action;
}

void SoundSource::LipSyncStep() {
  if (!lipSync_ || !owner || !env_->CanSpeak(owner)) return;
  const int64_t ms = IsPlaying() ? PassMs() : 0;
  const int64_t index = ms * static_cast<int64_t>(rate_) / (kSamplesPerPhoneme * 1000);
  if (index < 0 || index >= static_cast<int64_t>(phonemes_.size())) return;
  const char c = phonemes_[static_cast<size_t>(index)];
  const int digit = c >= '0' && c <= '2' ? c - '0' : 0;
  env_->ShowMouth(owner, lipAction_, lipBase_ + kPhonemeOffsets[digit]);
  char text[96];
  std::snprintf(text, sizeof text, "Time %d, offset %d, phoneme %d", static_cast<int>(ms), static_cast<int>(index),
                digit);
  env_->SetStatusText(text);
}

void SoundSource::EndLipSync() {
  if (!lipSync_ || !owner || !env_->CanSpeak(owner)) return;
  env_->EndMouth(owner, lipAction_, lipBase_);
}

}  // namespace vodra
