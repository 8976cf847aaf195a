// Sections: listener; start and shutdown; the streaming thread; loading;
// playing and stopping; volumes and groups; markers and lip-sync; releasing;
// the per-frame update and its events.
#include "sound/OpenAlSoundManager.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/Logger.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundEnvironment.h"
#include "sound/SoundSource.h"

namespace vodra {

namespace {

// Casts the untyped device and context pointers the manager keeps back to OpenAL's own types.
ALCdevice* Dev(void* p) { return static_cast<ALCdevice*>(p); }
ALCcontext* Ctx(void* p) { return static_cast<ALCcontext*>(p); }

// Compares two names letter by letter, ignoring case, after checking their lengths match so
// std::equal never reads past the end of b. For example "Door.WAV" and "door.wav" match, so
// LoadSound reuses the buffer already loaded under either spelling.
bool SameNameNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) ==
                                                                               std::tolower(static_cast<unsigned char>(y)); });
}

}  // namespace

// ---------------------------------------------------------------------------
// Listener

SoundListener::SoundListener() { SetGain(kDefaultGain); }

// Moves the listener to the environment's camera. If there is no camera the listener stays where
// it was. Only the position is scaled by kSoundUnitScale; the at and up vectors are passed
// unscaled because OpenAL reads only their directions.
void SoundListener::FollowCamera(SoundEnvironment* environment) {
  Vec3 position, at, up;
  if (!environment->GetCamera(&position, &at, &up)) return;
  alListener3f(AL_POSITION, position.x * kSoundUnitScale, position.y * kSoundUnitScale, position.z * kSoundUnitScale);
  const ALfloat orientation[6] = {at.x, at.y, at.z, up.x, up.y, up.z};
  alListenerfv(AL_ORIENTATION, orientation);
  // Clears any error these calls raised, so a later alGetError check does not pick it up.
  alGetError();
}

// Stores the gain as given, but hands OpenAL the gain multiplied by kGainFactor.
void SoundListener::SetGain(float value) {
  gain_ = value;
  alListenerf(AL_GAIN, value * kGainFactor);
  alGetError();
}

// ---------------------------------------------------------------------------
// Start and shutdown

std::unique_ptr<OpenAlSoundManager> CreateOpenAlSoundManager(SoundEnvironment* environment,
                                                             const SoundDeviceOptions& options) {
  return std::make_unique<OpenAlSoundManager>(environment, options);
}

// Starts OpenAL on a separate thread so the constructor returns at once. owner_ records the
// creating thread, so AwaitStart can write the start notes from that thread.
OpenAlSoundManager::OpenAlSoundManager(SoundEnvironment* environment, const SoundDeviceOptions& options)
    : env_(environment), owner_(std::this_thread::get_id()) {
  try {
    starter_ = std::thread([this, options] { Start(options); });
  } catch (const std::system_error&) {
    // If std::thread throws system_error, the start runs on the calling thread and starter_ is
    // never joinable.
    Start(options);  // no thread to spare: start here
  }
}

void OpenAlSoundManager::Start(const SoundDeviceOptions& options) {
  started_ = StartOpenAl(options);
  // The listener exists only when OpenAL started. The calls that use it check for null, so a
  // failed start leaves the game silent.
  if (started_) listener_ = std::make_unique<SoundListener>();
}

void OpenAlSoundManager::AwaitStart() {
  // call_once makes sure only one caller joins starter_, even when the streaming thread and the
  // owner get here together.
  std::call_once(startJoined_, [this] {
    if (starter_.joinable()) starter_.join();
  });
  // The log is the main thread's: what the start had to say is written by
  // the thread that made the manager.
  if (!startNotesWritten_ && std::this_thread::get_id() == owner_) {
    // The notes are flushed once and only on the owner thread. Calls from other threads wait for
    // the start but leave the notes in place.
    startNotesWritten_ = true;
    for (const auto& [level, text] : startNotes_) GetLogger().Write(text.c_str(), level);
    startNotes_.clear();
  }
}

// Collects log lines during the start, because the start may run off the owner thread. vsnprintf
// cuts a line to 511 characters, and a formatting error (negative length) drops it.
void OpenAlSoundManager::Note(LogLevel level, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length >= 0) startNotes_.emplace_back(level, buffer);
}

bool OpenAlSoundManager::StartOpenAl(const SoundDeviceOptions& options) {
  if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT") == ALC_TRUE) {
    const char* fallback = alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER);
    Note(LogLevel::Info, "Sound: default device \"%s\"", fallback ? fallback : "");
    const char* list = alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
    // ALC_DEVICE_SPECIFIER gives names one after another, each ending in a null, with an empty
    // name at the end. The loop steps past each null and logs at most 12 devices.
    for (int n = 0; list && *list && n < 12; ++n, list += std::strlen(list) + 1) {
      Note(LogLevel::Info, "Sound: device \"%s\"", list);
    }
  }
  std::vector<ALCint> attributes;
  // A loopback device needs both extension functions, looked up by name. The attributes ask for
  // stereo 16-bit output at options.loopbackRate, and the list ends with 0.
  if (options.loopback) {
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    renderSamples_ = alcGetProcAddress(nullptr, "alcRenderSamplesSOFT");
    if (!open || !renderSamples_) {
      Note(LogLevel::Error, "Sound: OpenAL has no loopback device");
      return false;
    }
    device_ = open(nullptr);
    attributes = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                  ALC_FREQUENCY, options.loopbackRate, 0};
  } else {
    // openal-soft has no "MMSYSTEM" device: the default device plays.
    device_ = alcOpenDevice(nullptr);
  }
  if (!device_) {
    Note(LogLevel::Error, "Sound: cannot open the OpenAL device; the game runs without sound");
    return false;
  }
  // A normal device gets null attributes, so OpenAL picks its defaults.
  context_ = alcCreateContext(Dev(device_), attributes.empty() ? nullptr : attributes.data());
  if (!context_ || alcMakeContextCurrent(Ctx(context_)) != ALC_TRUE) {
    Note(LogLevel::Error, "Sound: cannot create the OpenAL context; the game runs without sound");
    if (context_) alcDestroyContext(Ctx(context_));
    context_ = nullptr;
    alcCloseDevice(Dev(device_));
    device_ = nullptr;
    return false;
  }
  // Clears any earlier error, so the check below reflects only the distance model, doppler and
  // speed-of-sound settings.
  alGetError();
  alDistanceModel(static_cast<ALenum>(kDistanceModel));
  alDopplerFactor(dopplerFactor_);
  // The speed of sound: OpenAL 1.1's doppler velocity only scales it.
  alSpeedOfSound(dopplerVelocity_);
  if (alGetError() != AL_NO_ERROR) {
    Note(LogLevel::Error, "Sound: OpenAL set-up failed; the game runs without sound");
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(Ctx(context_));
    alcCloseDevice(Dev(device_));
    context_ = device_ = nullptr;
    return false;
  }
  return true;
}

// BeginShutdown may hand the device close to closer_. Joining it here keeps that thread from
// outliving the manager.
OpenAlSoundManager::~OpenAlSoundManager() {
  BeginShutdown();
  if (closer_.joinable()) closer_.join();
}

void OpenAlSoundManager::BeginShutdown() {
  // Waits for the start first, so the starter thread no longer touches the members torn down here.
  AwaitStart();
  {
    // running_ is changed under wakeMutex_, so the streaming thread's wait cannot test it just
    // before the change and then miss the notify.
    std::lock_guard<std::mutex> wake(wakeMutex_);
    running_ = false;
  }
  wake_.notify_all();
  // The streaming thread is joined before lock_ is taken. If lock_ were held, a thread blocked in
  // UpdateStreams' Lock would never finish and the join would never return.
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::recursive_mutex> guard(lock_);
  MakeCurrent();
  for (auto& [id, entry] : sounds_) entry.source->Stop();
  for (auto& stream : streams_) stream->Stop();
  sounds_.clear();
  streams_.clear();
  // Buffers go last because the sources stopped and destroyed above queue them.
  buffers_.clear();  // after the sources that queue them
  listener_.reset();
  renderSamples_ = nullptr;
  if (!context_ && !device_) return;
  // Destroying the context waits for the mixer thread's next wake-up (up to
  // one mixing period): that wait happens off the caller's thread.
  if (context_ && alcGetCurrentContext() == Ctx(context_)) alcMakeContextCurrent(nullptr);
  // The lambda captures copies of the pointers, because the members are set to null before the
  // close runs, possibly on another thread.
  auto close = [device = device_, context = context_] {
    if (context) alcDestroyContext(Ctx(context));
    if (device) alcCloseDevice(Dev(device));
  };
  context_ = device_ = nullptr;
  try {
    closer_ = std::thread(close);
  } catch (const std::system_error&) {
    // If no thread can be made, the close runs here and the caller waits for it.
    close();
  }
}

void OpenAlSoundManager::MakeCurrent() {
  // Switches context only when another one is current, so repeated locks add no OpenAL call.
  if (context_ && alcGetCurrentContext() != Ctx(context_)) alcMakeContextCurrent(Ctx(context_));
}

// Every public call goes through this: it waits for the start, takes the recursive lock and makes
// the context current. Because the lock is recursive, nested calls such as PlaySound calling Find
// can lock again.
std::unique_lock<std::recursive_mutex> OpenAlSoundManager::Lock() {
  AwaitStart();
  std::unique_lock<std::recursive_mutex> guard(lock_);
  MakeCurrent();
  return guard;
}

bool OpenAlSoundManager::RenderLoopback(int16_t* out, int32_t frames) {
  auto guard = Lock();
  // renderSamples_ is set only on the loopback path. With the stereo 16-bit attributes, out must
  // hold frames times 2 samples.
  if (!renderSamples_ || !device_ || frames <= 0) return false;
  reinterpret_cast<LPALCRENDERSAMPLESSOFT>(renderSamples_)(Dev(device_), out, frames);
  return true;
}

// ---------------------------------------------------------------------------
// The streaming thread

void OpenAlSoundManager::StartThread() {
  // Does nothing while a thread already runs. running_ is set before the thread starts, so its
  // first wait does not return at once.
  if (thread_.joinable()) return;
  running_ = true;
  thread_ = std::thread([this] { ThreadMain(); });
}

void OpenAlSoundManager::ThreadMain() {
  for (;;) {
    {
      std::unique_lock<std::mutex> wake(wakeMutex_);
      // Wakes every 10 ms to refill streams, or at once when shutdown clears running_ and
      // notifies.
      wake_.wait_for(wake, std::chrono::milliseconds(10), [this] { return !running_.load(); });
      if (!running_) return;
    }
    // Streams are fed only while a world is present. PlaySound and Update set worldPresent_ from
    // the environment.
    if (worldPresent_) UpdateStreams();
  }
}

// Each pass refills every stream that has neither finished nor faded out. threadPasses_ counts the
// passes made.
void OpenAlSoundManager::UpdateStreams() {
  auto guard = Lock();
  alGetError();
  for (auto& stream : streams_) {
    if (!stream->finished() && !stream->fadeOutEnded()) stream->Stream();
  }
  ++threadPasses_;
}

// Taking and then dropping the lock waits for the start and for any streaming pass in progress.
void OpenAlSoundManager::Sync() { auto guard = Lock(); }

// ---------------------------------------------------------------------------
// Loading

SoundSource* OpenAlSoundManager::Find(int32_t id) {
  auto guard = Lock();
  auto it = sounds_.find(id);
  // Effects are found by map lookup; streams are found by a linear scan.
  if (it != sounds_.end()) return it->second.source.get();
  for (auto& stream : streams_) {
    if (stream->id() == id) return stream.get();
  }
  return nullptr;
}

size_t OpenAlSoundManager::SoundCount() { auto guard = Lock(); return sounds_.size(); }
size_t OpenAlSoundManager::StreamCount() { auto guard = Lock(); return streams_.size(); }
size_t OpenAlSoundManager::BufferCount() { auto guard = Lock(); return buffers_.size(); }

int32_t OpenAlSoundManager::LoadSound(const char* name, int32_t bufferCount, int32_t chunkSize) {
  auto guard = Lock();
  const std::string file = name ? name : "";
  // The kind is chosen by a case-sensitive search for ".wav" or ".ogg" anywhere in the name, and
  // ".wav" wins. For example "a.ogg.wav" loads as a wav sound.
  const bool wav = file.find(".wav") != std::string::npos;
  const bool ogg = !wav && file.find(".ogg") != std::string::npos;
  if (!wav && !ogg) {
    VODRA_LOG_ERROR("Sound: \"%s\" is neither a .wav nor an .ogg file", file.c_str());
    return -1;
  }
  auto source = std::make_unique<SoundSource>(env_);
  if (!source->IsValid()) {
    // A failure to get a source is logged only the first time, so a full pool does not flood the
    // log.
    if (!loggedNoSource_) VODRA_LOG_ERROR("Sound: no OpenAL source is free for \"%s\"", file.c_str());
    loggedNoSource_ = true;
    return -1;
  }
  const int32_t id = source->id();
  if (wav) {
    SoundBuffer* buffer = nullptr;
    // If more than one buffer matches, the last one found is used. Buffers stay in buffers_ until
    // shutdown, so later loads of the same file reuse them.
    for (auto& b : buffers_) {
      if (SameNameNoCase(b->fileName, file)) buffer = b.get();
    }
    if (!buffer) {
      buffers_.push_back(std::make_unique<SoundBuffer>());
      buffer = buffers_.back().get();
      buffer->Load(file);  // a failed load leaves it empty: the sound is silent
    }
    source->AttachBuffer(buffer);
    source->SetRefDistance(fxRefDistance_);
    source->SetRolloff(fxRolloff_);
    sounds_[id] = MapEntry{std::move(source), buffer};
    return id;
  }
  // Keeps stream settings in range. For example chunkSize 1000 becomes 4096, and bufferCount 0
  // becomes 1.
  const int32_t count = std::clamp(bufferCount, 1, kMaxStreamBuffers);
  const int32_t chunk = std::clamp(chunkSize, 4096, kMaxChunkSize);
  std::vector<std::unique_ptr<SoundBuffer>> buffers;
  for (int32_t i = 0; i < count; ++i) buffers.push_back(std::make_unique<SoundBuffer>());
  source->OpenStream(file, std::move(buffers), static_cast<uint32_t>(chunk));
  source->SetRefDistance(musicRefDistance_);
  source->SetRolloff(musicRolloff_);
  streams_.push_back(std::move(source));
  return id;
}

// ---------------------------------------------------------------------------
// Playing and stopping

void OpenAlSoundManager::PlaySound(int32_t id, SceneObject* owner, float volume, float fadeTime, const char* target,
                                   const char* event, bool loop) {
  auto guard = Lock();
  // Refreshes worldPresent_ so the streaming thread starts feeding streams as soon as a world
  // exists.
  worldPresent_ = env_->HasWorld();
  SoundSource* s = Find(id);
  if (!s) return;
  s->owner = owner;
  s->target = target ? target : "";
  s->event = event ? event : "";
  s->loop = loop;
  // The group factor is taken from the current music or FX volume each time the sound plays.
  s->SetGroupFactor(s->IsStream() ? musicVolume_ : fxVolume_);
  if (fadeTime > 0.0f) {
    s->PlayFadeIn(fadeTime, volume);
  } else {
    s->Play(volume);
  }
}

// Callers must already hold the lock. Each source is stopped before it is erased.
void OpenAlSoundManager::Destroy(int32_t id) {
  auto it = sounds_.find(id);
  if (it != sounds_.end()) {
    it->second.source->Stop();
    sounds_.erase(it);
    return;
  }
  auto st = std::find_if(streams_.begin(), streams_.end(), [id](const auto& s) { return s->id() == id; });
  if (st != streams_.end()) {
    (*st)->Stop();
    streams_.erase(st);
  }
}

void OpenAlSoundManager::StopSound(int32_t id) {
  auto guard = Lock();
  Destroy(id);
}

void OpenAlSoundManager::StopAllSounds() {
  auto guard = Lock();
  // Sources are stopped but their entries stay in the lists.
  for (auto& [id, entry] : sounds_) entry.source->Stop();
  for (auto& stream : streams_) stream->Stop();
}

void OpenAlSoundManager::PauseAll() {
  auto guard = Lock();
  for (auto& [id, entry] : sounds_) entry.source->Pause();
  for (auto& stream : streams_) stream->Pause();
}

void OpenAlSoundManager::ResumeAll() {
  auto guard = Lock();
  for (auto& [id, entry] : sounds_) entry.source->Resume();
  for (auto& stream : streams_) stream->Resume();
}

void OpenAlSoundManager::Fade(int32_t id, float time) {
  auto guard = Lock();
  if (SoundSource* s = Find(id)) s->StartFade(time);
}

float OpenAlSoundManager::GetSoundLength(int32_t id) {
  auto guard = Lock();
  SoundSource* s = Find(id);
  // Gives a length only for streams; wav sounds and unknown ids give 0.
  return s && s->IsStream() ? s->length() : 0.0f;
}

// ---------------------------------------------------------------------------
// Volumes and groups

void OpenAlSoundManager::SetSoundVolume(int32_t id, float value) {
  auto guard = Lock();
  if (SoundSource* s = Find(id)) s->SetVolume(value);
}

void OpenAlSoundManager::SetSoundRolloff(int32_t id, float value) {
  auto guard = Lock();
  if (SoundSource* s = Find(id)) s->SetRolloff(value);
}

void OpenAlSoundManager::SetSoundRefDistance(int32_t id, float value) {
  auto guard = Lock();
  if (SoundSource* s = Find(id)) s->SetRefDistance(value);
}

void OpenAlSoundManager::SetMusicVolume(float value) {
  auto guard = Lock();
  // The stored value also applies to sounds played later, through PlaySound's group factor.
  musicVolume_ = value;
  for (auto& stream : streams_) stream->SetGroupFactor(value);
}

void OpenAlSoundManager::SetMusicRolloff(float value) {
  auto guard = Lock();
  musicRolloff_ = value;
  for (auto& stream : streams_) stream->SetRolloff(value);
}

void OpenAlSoundManager::SetMusicRefDistance(float value) {
  auto guard = Lock();
  musicRefDistance_ = value;
  for (auto& stream : streams_) stream->SetRefDistance(value);
}

void OpenAlSoundManager::SetFXVolume(float value) {
  auto guard = Lock();
  fxVolume_ = value;
  for (auto& [id, entry] : sounds_) entry.source->SetGroupFactor(value);
}

void OpenAlSoundManager::SetFXRolloff(float value) {
  auto guard = Lock();
  fxRolloff_ = value;
  for (auto& [id, entry] : sounds_) entry.source->SetRolloff(value);
}

void OpenAlSoundManager::SetFXRefDistance(float value) {
  auto guard = Lock();
  fxRefDistance_ = value;
  for (auto& [id, entry] : sounds_) entry.source->SetRefDistance(value);
}

void OpenAlSoundManager::SetMasterVolume(float value) {
  auto guard = Lock();
  // Ignored when OpenAL did not start and there is no listener.
  if (listener_) listener_->SetGain(value);
}

// ---------------------------------------------------------------------------
// Markers and lip-sync

int32_t OpenAlSoundManager::AddMarker(int32_t id, float time, const char* target, const char* event) {
  auto guard = Lock();
  SoundSource* s = Find(id);
  if (!s) return -1;
  // Gives -1 for an unknown sound. Null strings are passed on as empty ones.
  return static_cast<int32_t>(s->AddMarker(time, target ? target : "", event ? event : ""));
}

void OpenAlSoundManager::RemoveMarker(int32_t id, int32_t marker) {
  auto guard = Lock();
  if (SoundSource* s = Find(id)) s->RemoveMarker(static_cast<uint32_t>(marker));
}

void OpenAlSoundManager::SetLipsyncParams(int32_t id, int32_t base, int32_t value, int32_t action) {
  auto guard = Lock();
  if (SoundSource* s = Find(id)) s->SetLipSync(base, value, action);
}

// ---------------------------------------------------------------------------
// Releasing

void OpenAlSoundManager::ReleaseAll() {
  auto guard = Lock();
  for (auto it = sounds_.begin(); it != sounds_.end();) {
    if (it->second.source->owner) {
      it->second.source->Stop();
      it = sounds_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = streams_.begin(); it != streams_.end();) {
    if ((*it)->owner) {
      (*it)->Stop();
      it = streams_.erase(it);
    } else {
      ++it;
    }
  }
}

void OpenAlSoundManager::ReleaseForObject(SceneObject* object) {
  auto guard = Lock();
  // The null check comes after the lock, so it still waits for the start.
  if (!object) return;
  // Ids are collected first because Destroy erases from the containers that are being walked.
  std::vector<int32_t> owned;
  for (auto& [id, entry] : sounds_) {
    if (entry.source->owner == object) owned.push_back(id);
  }
  for (auto& stream : streams_) {
    if (stream->owner == object) owned.push_back(stream->id());
  }
  for (int32_t id : owned) Destroy(id);
}

// ---------------------------------------------------------------------------
// Per-frame update

void OpenAlSoundManager::Update() {
  // Events are gathered under the lock and sent after it is released, so handlers can call back
  // into the manager.
  std::vector<SoundEvent> events;
  {
    auto guard = Lock();
    worldPresent_ = env_->HasWorld();
    if (listener_) listener_->FollowCamera(env_);
    for (auto it = sounds_.begin(); it != sounds_.end();) {
      SoundSource* s = it->second.source.get();
      // playing is read before the end test, because ending markers fire only for a sound that
      // reached its end while still playing.
      const bool playing = s->IsPlaying();  // not stopped, not faded out
      if (!s->IsFinished() && !s->fadeOutEnded()) {
        s->Update(&events);
        ++it;
        continue;
      }
      // A faded-out sound skips its end markers but still ends its lip-sync and sends its own
      // event.
      if (playing && !s->fadeOutEnded()) s->FireMarkersAtEnd(&events);
      s->EndLipSync();
      // Sends the sound's own event with its id, its target and its event name.
      if (!s->event.empty()) events.push_back({false, false, s->id(), 0, s->target, s->event});
      it = sounds_.erase(it);
    }
    for (auto it = streams_.begin(); it != streams_.end();) {
      SoundSource* s = it->get();
      const bool playing = s->IsPlaying();
      if (!s->IsFinished() && !s->fadeOutEnded()) {
        s->Update(&events);
        ++it;
        continue;
      }
      if (playing && !s->fadeOutEnded()) s->FireMarkersAtEnd(&events);
      s->EndLipSync();
      // A stream tells only a named target.
      if (!s->event.empty() && !s->target.empty()) events.push_back({false, false, s->id(), 0, s->target, s->event});
      it = streams_.erase(it);
    }
  }
  SendEvents(events);
}

void OpenAlSoundManager::SendEvents(const std::vector<SoundEvent>& events) {
  for (const SoundEvent& e : events) {
    // Markers fired during playback are checked again, because an earlier handler ran without the
    // lock and may have stopped the sound or removed the marker.
    if (e.marker && !e.atEnd) {
      // An earlier handler may have stopped the sound or removed the marker.
      auto guard = Lock();
      SoundSource* s = Find(e.sound);
      if (!s || !s->HasMarker(e.markerId)) continue;
    }
    // Marker events pass the marker's id; other events pass the sound's id.
    env_->SendEvent(e.target, e.event, e.marker ? static_cast<int32_t>(e.markerId) : e.sound);
  }
}

}  // namespace vodra
