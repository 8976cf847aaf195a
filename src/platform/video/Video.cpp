// Sections: [files and decoders] [sound] [the worker] [Playback]
#include "platform/video/Video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Logger.h"
#include "platform/video/PictureConverter.h"

namespace vodra {
namespace video {

namespace {

// Pictures decoded ahead of the clock.
constexpr size_t kPicturesAhead = 3;
// Sound kept decoded ahead of the clock, in seconds: the mixer may fall this
// far behind and catch up at once without the source running dry. The source
// starts (and starts again after running dry) only with this much waiting,
// or all that can come without reading further (the rest of the film, or
// what came before kPacketsAhead picture packets). The picture packets read
// on the way wait undecoded.
constexpr double kSoundAhead = 2.0;
// Picture packets kept waiting at most. Once this many wait, the worker
// reads no further for sound: the sound plays what it has, and once that has
// played out the clock runs on by the wall clock (a film whose sound ends
// long before its pictures, or lies far from them in the file), so that the
// pictures fall due, their packets are decoded and reading goes on.
constexpr size_t kPacketsAhead = 512;
// Sound goes onto a playing source only while it holds at least this much not
// yet played (several of the mixer's updates): a buffer that lands on a source
// that has just run out would count as played without being heard.
constexpr double kSoundMargin = 0.05;
// Largest picture accepted (width or height).
constexpr int kMaxSide = 8192;

// Largest time between pictures taken from a stream's frame rate, and the
// step used when the stream states no usable rate.
constexpr double kLongestFrameStep = 10.0;
constexpr double kDefaultFrameStep = 1.0 / 25.0;

// The FFmpeg messages one film has given. A damaged or unusual stream gives
// the same message for every picture: each is logged once per film, told
// apart by its level and its format text (the arguments and the object's
// address vary from picture to picture). Used by one thread at a time: the
// one that opens the film, then its worker.
struct FilmMessages {
  std::set<std::pair<int, std::string>> seen;
};
// The film whose FFmpeg calls run on this thread (its worker, or the thread
// that opens it while it does); null elsewhere.
thread_local FilmMessages* t_filmMessages = nullptr;

class FilmMessageScope {
 public:
  explicit FilmMessageScope(FilmMessages* messages) : previous_(t_filmMessages) { t_filmMessages = messages; }
  ~FilmMessageScope() { t_filmMessages = previous_; }
  FilmMessageScope(const FilmMessageScope&) = delete;
  FilmMessageScope& operator=(const FilmMessageScope&) = delete;

 private:
  FilmMessages* previous_;
};

// FFmpeg's own messages go to the log, warnings and errors only, each once
// per film.
void AvLog(void* object, int level, const char* format, va_list args) {
  if (level > AV_LOG_WARNING || !format) return;
  if (FilmMessages* film = t_filmMessages) {
    if (!film->seen.emplace(level, format).second) return;
  }
  char line[1024];
  int prefix = 1;
  av_log_format_line(object, level, format, args, line, sizeof line, &prefix);
  size_t n = std::strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
  if (level <= AV_LOG_ERROR)
    VODRA_LOG_ERROR("Video: %s", line);
  else
    VODRA_LOG_WARNING("Video: %s", line);
}

void RouteFfmpegMessages() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(AvLog); });
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// [files and decoders]

struct Playback::Impl {
  ~Impl();

  AVFormatContext* format = nullptr;
  AVCodecContext* videoCodec = nullptr;
  AVCodecContext* audioCodec = nullptr;
  int videoStream = -1;
  int audioStream = -1;
  PictureConverter converter;  // worker only
  SwrContext* resampler = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  double duration = 0.0;
  double startTime = 0.0;  // the stream time at which the clock reads 0
  double frameStep = kDefaultFrameStep;  // seconds from one picture to the next, by the stream's frame rate
  uint32_t width = 0, height = 0;
  FilmMessages messages;

  // Sound.
  ALCdevice* ownDevice = nullptr;
  ALCcontext* ownContext = nullptr;
  ALCcontext* context = nullptr;
  ALuint source = 0;
  int sampleRate = 0;
  int channels = 0;               // of the decoded sound: 1 or 2 (always played as 2)
  float unityListenerGain = 1.0f;  // on a shared context
  int64_t samplesDone = 0;  // samples of buffers the source has finished
  std::deque<std::pair<ALuint, int64_t>> queued;  // buffers on the source and their samples
  std::deque<std::pair<ALuint, int64_t>> held;    // decoded buffers not yet on the source
  bool soundPlaying = false;  // the source was started and has not been seen to run out since
  // Once the sound has played out and no more can come without reading
  // further (the file is read, or the picture packets are at their limit),
  // the clock runs on by the wall clock from `soundOverClock`, so that later
  // pictures fall due. Sound that comes after that plays again, the clock
  // following it offset by `soundOffset` so that it goes on from where the
  // wall clock was.
  bool soundOver = false;
  std::chrono::steady_clock::time_point soundOverAt;
  double soundOverClock = 0.0;
  double soundOffset = 0.0;

  // The worker.
  std::thread worker;
  std::atomic<bool> stop{false};
  std::atomic<bool> running{false};
  std::atomic<bool> ended{false};
  std::chrono::steady_clock::time_point started;

  mutable std::mutex lock;
  Picture mailbox;
  bool mailboxFull = false;
  double clock = 0.0;

  std::deque<Picture> ahead;  // worker only
  bool inputDone = false;     // worker only
  // Worker only: the time of the newest picture decoded (-1: none yet), and
  // the time at which the last picture so far has had its turn on screen.
  double lastPictureTime = -1.0;
  double picturesEnd = 0.0;
  std::deque<AVPacket*> picturePackets;  // worker only: read ahead for the sound, not yet decoded
  bool picturesDrained = false;          // worker only: the picture decoder has given its last
  std::atomic<size_t> mostPicturesAhead{0};  // the most decoded pictures waiting at once (tests)

  bool OpenDecoder(int stream, AVCodecContext** out);
  bool OpenSound();
  void CloseSound();
  double SoundClock();
  void ServiceSound();
  double QueuedSoundSeconds() const;
  void QueueSound(const uint8_t* data, int samples);
  void UnqueueFront();  // a played buffer off the source
  void MoveHeldToSource();
  bool SoundDone() const;
  bool NoMoreSoundWithoutReading() const;
  double Clock();
  void DecodeVideo(AVPacket* packet);
  void DecodeAudio(AVPacket* packet);
  void Run();
};

Playback::Impl::~Impl() {
  stop = true;
  if (worker.joinable()) worker.join();
  CloseSound();
  for (AVPacket*& p : picturePackets) av_packet_free(&p);
  av_frame_free(&frame);
  av_packet_free(&packet);
  swr_free(&resampler);
  avcodec_free_context(&videoCodec);
  avcodec_free_context(&audioCodec);
  avformat_close_input(&format);
}

bool Playback::Impl::OpenDecoder(int stream, AVCodecContext** out) {
  const AVCodecParameters* par = format->streams[stream]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) return false;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!ctx) return false;
  if (avcodec_parameters_to_context(ctx, par) < 0 || avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return false;
  }
  *out = ctx;
  return true;
}

// ---------------------------------------------------------------------------
// [sound]

bool Playback::Impl::OpenSound() {
  context = alcGetCurrentContext();
  if (!context) {
    ownDevice = alcOpenDevice(nullptr);
    if (!ownDevice) return false;
    ownContext = alcCreateContext(ownDevice, nullptr);
    if (!ownContext || !alcMakeContextCurrent(ownContext)) return false;
    context = ownContext;
  }
  alGetError();
  alGenSources(1, &source);
  if (alGetError() != AL_NO_ERROR) {
    source = 0;
    return false;
  }
  // The film's sound is heard as recorded: where the listener is, at any
  // distance model, each channel straight to its speaker. On a shared
  // context the listener gain (the game's master volume) applies to every
  // source: the film's gain cancels it at the level given as unity, so that
  // the master volume scales the film in proportion.
  alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
  alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
  if (alIsExtensionPresent("AL_SOFT_direct_channels")) alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
  const float gain = context == ownContext || !(unityListenerGain > 0.0f) ? 1.0f : 1.0f / unityListenerGain;
  alSourcef(source, AL_MAX_GAIN, std::max(1.0f, gain));
  alSourcef(source, AL_GAIN, gain);
  alGetError();
  return true;
}

void Playback::Impl::CloseSound() {
  if (source) {
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    alDeleteSources(1, &source);
    source = 0;
  }
  for (auto& q : queued) alDeleteBuffers(1, &q.first);
  queued.clear();
  for (auto& h : held) alDeleteBuffers(1, &h.first);
  held.clear();
  soundPlaying = false;
  if (ownContext) {
    if (alcGetCurrentContext() == ownContext) alcMakeContextCurrent(nullptr);
    alcDestroyContext(ownContext);
    ownContext = nullptr;
  }
  if (ownDevice) {
    alcCloseDevice(ownDevice);
    ownDevice = nullptr;
  }
}

double Playback::Impl::SoundClock() {
  ALint offset = 0;
  alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
  return static_cast<double>(samplesDone + offset) / sampleRate;
}

double Playback::Impl::QueuedSoundSeconds() const {
  int64_t samples = 0;
  for (const auto& q : queued) samples += q.second;
  for (const auto& h : held) samples += h.second;
  return sampleRate > 0 ? static_cast<double>(samples) / sampleRate : 0.0;
}

// OpenAL counts every buffer of a stopped source as played, and a source
// that plays out its last buffer stops even when another is being appended
// at that moment. So the sound goes onto the source only while it is seen
// playing with more than kSoundMargin left, and a source seen stopped has
// then played every buffer on it: they all go, and the source waits for a
// full lead of sound (or all that can come without reading further) before
// it plays on from where it ran out. Nothing is skipped however late the
// worker runs: the sound pauses instead, and the clock (the samples played)
// with it.
void Playback::Impl::ServiceSound() {
  if (soundPlaying) {
    // The counts before the state: read while the source still plays, they
    // are exact.
    ALint processed = 0, offset = 0, state = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) {
      // The offset counts from the first buffer on the source, played or not.
      int64_t left = -static_cast<int64_t>(offset);
      for (const auto& q : queued) left += q.second;
      for (ALint i = 0; i < processed && !queued.empty(); ++i) UnqueueFront();
      if (static_cast<double>(left) >= kSoundMargin * sampleRate) MoveHeldToSource();
      return;
    }
    while (!queued.empty()) UnqueueFront();
    soundPlaying = false;
    if (!NoMoreSoundWithoutReading() || !held.empty())
      VODRA_LOG_INFO("Video: the sound ran dry at %.2f s; it waits for %.2f s of sound", SoundClock(), kSoundAhead);
  }
  if (!held.empty() && (NoMoreSoundWithoutReading() || QueuedSoundSeconds() >= kSoundAhead)) {
    MoveHeldToSource();
    alSourcePlay(source);
    soundPlaying = true;
  }
}

void Playback::Impl::MoveHeldToSource() {
  while (!held.empty()) {
    alSourceQueueBuffers(source, 1, &held.front().first);
    queued.push_back(held.front());
    held.pop_front();
  }
}

bool Playback::Impl::SoundDone() const { return !soundPlaying && queued.empty() && held.empty(); }

bool Playback::Impl::NoMoreSoundWithoutReading() const {
  return inputDone || picturePackets.size() >= kPacketsAhead;
}

// The film's clock: the sound played, or the wall clock from where the sound
// stopped while it has played out and no more can come (a film whose sound
// ends before its pictures: the later pictures must still fall due). Sound
// that comes after that takes the clock back, going on from where the wall
// clock was: the pictures neither go back nor wait.
double Playback::Impl::Clock() {
  ServiceSound();
  const auto wallNow = std::chrono::steady_clock::now();
  if (soundOver) {
    const double wall = soundOverClock + std::chrono::duration<double>(wallNow - soundOverAt).count();
    if (!soundPlaying) return wall;
    soundOver = false;
    soundOffset = wall - SoundClock();
  } else if (SoundDone() && NoMoreSoundWithoutReading()) {
    soundOver = true;
    soundOverAt = wallNow;
    soundOverClock = SoundClock() + soundOffset;
    return soundOverClock;
  }
  return SoundClock() + soundOffset;
}

void Playback::Impl::UnqueueFront() {
  ALuint buffer = 0;
  alSourceUnqueueBuffers(source, 1, &buffer);
  samplesDone += queued.front().second;
  alDeleteBuffers(1, &queued.front().first);
  queued.pop_front();
}

void Playback::Impl::QueueSound(const uint8_t* data, int samples) {
  if (samples <= 0) return;
  // Mono goes to both speakers at its own level (OpenAL would pan a mono
  // source into them 4.5 dB down).
  std::vector<int16_t> stereo;
  if (channels == 1) {
    stereo.resize(static_cast<size_t>(samples) * 2);
    const auto* mono = reinterpret_cast<const int16_t*>(data);
    for (int i = 0; i < samples; ++i) stereo[2 * i] = stereo[2 * i + 1] = mono[i];
    data = reinterpret_cast<const uint8_t*>(stereo.data());
  }
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  alBufferData(buffer, AL_FORMAT_STEREO16, data, samples * 2 * static_cast<int>(sizeof(int16_t)), sampleRate);
  held.emplace_back(buffer, samples);
}

// ---------------------------------------------------------------------------
// [the worker]

void Playback::Impl::DecodeVideo(AVPacket* pkt) {
  if (avcodec_send_packet(videoCodec, pkt) < 0 && pkt) return;
  while (avcodec_receive_frame(videoCodec, frame) == 0) {
    if (frame->width != static_cast<int>(width) || frame->height != static_cast<int>(height)) {
      av_frame_unref(frame);
      continue;  // a stream that changes size mid-way: keep the first size
    }
    Picture p;
    if (!converter.Convert(frame, &p)) {
      av_frame_unref(frame);
      continue;
    }
    // A picture without a timestamp of its own comes one frame after the
    // one before: a program stream may carry none at all, and a bare video
    // stream's are guesses that come a frame late.
    const int64_t pts = frame->pts;
    const AVRational base = format->streams[videoStream]->time_base;
    if (pts != AV_NOPTS_VALUE) {
      p.time = pts * av_q2d(base) - startTime;
    } else {
      p.time = lastPictureTime < 0.0 ? 0.0 : lastPictureTime + frameStep;
    }
    lastPictureTime = p.time;
    picturesEnd = std::max(picturesEnd, p.time + frameStep);
    ahead.push_back(std::move(p));
    if (ahead.size() > mostPicturesAhead) mostPicturesAhead = ahead.size();
    av_frame_unref(frame);
  }
}

void Playback::Impl::DecodeAudio(AVPacket* pkt) {
  if (avcodec_send_packet(audioCodec, pkt) < 0 && pkt) return;
  std::vector<uint8_t> pcm;
  while (avcodec_receive_frame(audioCodec, frame) == 0) {
    const int outSamples = swr_get_out_samples(resampler, frame->nb_samples);
    if (outSamples > 0) {
      pcm.resize(static_cast<size_t>(outSamples) * channels * sizeof(int16_t));
      uint8_t* out[1] = {pcm.data()};
      const int got = swr_convert(resampler, out, outSamples, const_cast<const uint8_t**>(frame->extended_data),
                                  frame->nb_samples);
      if (got > 0) QueueSound(pcm.data(), got);
    }
    av_frame_unref(frame);
  }
}

void Playback::Impl::Run() {
  const FilmMessageScope scope(&messages);
  started = std::chrono::steady_clock::now();
  while (!stop) {
    double now = 0.0;
    if (source) {
      now = Clock();
    } else {
      now = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    {
      std::lock_guard<std::mutex> guard(lock);
      clock = now;
      // Every due picture replaces the one in the mailbox.
      while (!ahead.empty() && ahead.front().time <= now) {
        mailbox = std::move(ahead.front());
        mailboxFull = true;
        ahead.pop_front();
      }
    }
    // Pictures from the packets already read first, then from the file.
    if (!picturePackets.empty() && ahead.size() < kPicturesAhead) {
      DecodeVideo(picturePackets.front());
      av_packet_free(&picturePackets.front());
      picturePackets.pop_front();
      continue;
    }
    if (inputDone && picturePackets.empty() && !picturesDrained) {
      picturesDrained = true;
      DecodeVideo(nullptr);
      continue;
    }
    const bool needPictures = ahead.size() < kPicturesAhead;
    const bool needSound = source && QueuedSoundSeconds() < kSoundAhead && picturePackets.size() < kPacketsAhead;
    if (!inputDone && (needPictures || needSound)) {
      const int r = av_read_frame(format, packet);
      if (r < 0) {
        // End of the file (or an unreadable rest): drain the sound decoder
        // (the picture decoder once its waiting packets are decoded).
        inputDone = true;
        if (audioCodec) DecodeAudio(nullptr);
        if (source) ServiceSound();
      } else {
        if (packet->stream_index == videoStream) {
          AVPacket* later = av_packet_alloc();
          if (later) {
            av_packet_move_ref(later, packet);
            picturePackets.push_back(later);
          }
        } else if (packet->stream_index == audioStream && source) {
          DecodeAudio(packet);
        }
        av_packet_unref(packet);
      }
      continue;
    }
    if (picturesDrained && ahead.empty() && now >= picturesEnd) {
      // The end once the last picture has had its turn and the last sound
      // has played (ServiceSound above has seen the source run out and taken
      // every buffer off it), whatever duration the file states.
      if (!source || SoundDone()) {
        ended = true;
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (source) alSourceStop(source);
  running = false;
}

// ---------------------------------------------------------------------------
// [Playback]

std::unique_ptr<Playback> Playback::Open(const std::string& fileName) {
  RouteFfmpegMessages();
  auto impl = std::make_unique<Impl>();
  const FilmMessageScope scope(&impl->messages);
  int r = avformat_open_input(&impl->format, fileName.c_str(), nullptr, nullptr);
  if (r < 0) {
    VODRA_LOG_ERROR("Video: cannot open %s: %s", fileName.c_str(), AvError(r).c_str());
    return nullptr;
  }
  r = avformat_find_stream_info(impl->format, nullptr);
  if (r < 0) {
    VODRA_LOG_ERROR("Video: cannot read %s: %s", fileName.c_str(), AvError(r).c_str());
    return nullptr;
  }
  impl->videoStream = av_find_best_stream(impl->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (impl->videoStream < 0 || !impl->OpenDecoder(impl->videoStream, &impl->videoCodec)) {
    VODRA_LOG_ERROR("Video: %s has no picture stream this engine can decode", fileName.c_str());
    return nullptr;
  }
  const int w = impl->videoCodec->width, h = impl->videoCodec->height;
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
    VODRA_LOG_ERROR("Video: %s has pictures of %d x %d", fileName.c_str(), w, h);
    return nullptr;
  }
  impl->width = static_cast<uint32_t>(w);
  impl->height = static_cast<uint32_t>(h);
  // The picture rate: the stream's average, else its base rate, else the
  // decoder's.
  const AVStream* pictures = impl->format->streams[impl->videoStream];
  for (const AVRational rate : {pictures->avg_frame_rate, pictures->r_frame_rate, impl->videoCodec->framerate}) {
    if (rate.num <= 0 || rate.den <= 0) continue;
    const double step = av_q2d(av_inv_q(rate));
    if (step >= 1.0 / 1000.0 && step <= kLongestFrameStep) {
      impl->frameStep = step;
      break;
    }
  }
  impl->audioStream = av_find_best_stream(impl->format, AVMEDIA_TYPE_AUDIO, -1, impl->videoStream, nullptr, 0);
  if (impl->audioStream >= 0 && !impl->OpenDecoder(impl->audioStream, &impl->audioCodec)) {
    VODRA_LOG_WARNING("Video: the sound of %s cannot be decoded; playing without it", fileName.c_str());
    impl->audioStream = -1;
  }
  if (impl->audioCodec) {
    AVCodecContext* a = impl->audioCodec;
    const int channels = a->ch_layout.nb_channels >= 2 ? 2 : 1;
    AVChannelLayout out;
    av_channel_layout_default(&out, channels);
    AVChannelLayout in;
    if (av_channel_layout_copy(&in, &a->ch_layout) < 0 || in.nb_channels <= 0) av_channel_layout_default(&in, 1);
    const int rate = a->sample_rate > 0 && a->sample_rate <= 384000 ? a->sample_rate : 0;
    if (rate == 0 || swr_alloc_set_opts2(&impl->resampler, &out, AV_SAMPLE_FMT_S16, rate, &in, a->sample_fmt, rate, 0,
                                         nullptr) < 0 ||
        swr_init(impl->resampler) < 0) {
      swr_free(&impl->resampler);
      avcodec_free_context(&impl->audioCodec);
      impl->audioStream = -1;
      VODRA_LOG_WARNING("Video: the sound of %s cannot be converted; playing without it", fileName.c_str());
    } else {
      impl->sampleRate = rate;
      impl->channels = channels;
    }
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
  }
  const int64_t d = impl->format->duration;
  impl->duration = d > 0 && d != AV_NOPTS_VALUE ? static_cast<double>(d) / AV_TIME_BASE : 0.0;
  // Streams need not start at 0 (an MPEG program stream starts after its
  // muxer's delay): pictures fall due from the start of the stream that
  // drives the clock, the sound when there is one.
  const AVStream* clockStream = impl->format->streams[impl->audioCodec ? impl->audioStream : impl->videoStream];
  if (clockStream->start_time != AV_NOPTS_VALUE) {
    impl->startTime = static_cast<double>(clockStream->start_time) * av_q2d(clockStream->time_base);
  } else if (impl->format->start_time != AV_NOPTS_VALUE) {
    impl->startTime = static_cast<double>(impl->format->start_time) / AV_TIME_BASE;
  }
  impl->packet = av_packet_alloc();
  impl->frame = av_frame_alloc();
  if (!impl->packet || !impl->frame) return nullptr;
  return std::unique_ptr<Playback>(new Playback(std::move(impl)));
}

Playback::Playback(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Playback::~Playback() = default;

bool Playback::Start() {
  Impl& p = *impl_;
  if (p.running || p.worker.joinable()) return false;
  if (p.audioCodec && !p.OpenSound()) {
    VODRA_LOG_WARNING("Video: no sound device; playing without sound");
    p.CloseSound();
  }
  p.stop = false;
  p.running = true;
  p.worker = std::thread([&p] { p.Run(); });
  return true;
}

void Playback::Stop() {
  impl_->stop = true;
  if (impl_->worker.joinable()) impl_->worker.join();
  impl_->CloseSound();
}

double Playback::Duration() const { return impl_->duration; }

double Playback::Position() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->clock;
}

void Playback::SetUnityListenerGain(float gain) { impl_->unityListenerGain = gain; }

bool Playback::AtEnd() const { return impl_->ended; }
bool Playback::HasSound() const { return impl_->audioCodec != nullptr; }
uint32_t Playback::Width() const { return impl_->width; }
uint32_t Playback::Height() const { return impl_->height; }

size_t Playback::MostPicturesAhead() const { return impl_->mostPicturesAhead; }

bool Playback::PictureReady() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->mailboxFull;
}

bool Playback::TakePicture(Picture* out) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  if (!impl_->mailboxFull) return false;
  *out = std::move(impl_->mailbox);
  impl_->mailboxFull = false;
  return true;
}

}  // namespace video
}  // namespace vodra
