#include "sound/OggDecoder.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Logger.h"

namespace vodra {

namespace {
// Consecutive holes after which a stream is taken as broken.
constexpr int kMaxHoles = 64;
// Frames asked of the decoder at a time.
constexpr int kReadFrames = 4096;
// The highest rate converted to or from.
constexpr long kMaxConvertedRate = 1000000;

// A decoded sample as vorbisfile's own 16-bit output rounds and clips it.
int16_t ToSample(float value) {
  const long scaled = std::lrint(static_cast<double>(value * 32768.0f));
  return static_cast<int16_t>(std::clamp(scaled, -32768L, 32767L));
}
}  // namespace

// ---------------------------------------------------------------------------
// Rate conversion of one part of a chain: band-limited interpolation with a
// Blackman-windowed sinc that passes what both rates can carry (cut off just
// below half the lower rate), kZeros zero crossings a side. The kernel is
// tabulated at kSteps points per input frame and read with linear
// interpolation; the weights of each output frame are normalised so that a
// constant comes out unchanged.
class OggDecoder::RateConverter {
 public:
  RateConverter(long from, long to, int channels) : from_(from), to_(to), channels_(channels) {
    const double scale = std::min(1.0, static_cast<double>(to) / static_cast<double>(from));
    const double cutoff = 0.5 * 0.95 * scale;  // cycles per input frame
    half_ = from > to ? static_cast<int>((kZeros * from + to - 1) / to) : kZeros;
    table_.resize(static_cast<size_t>(half_) * kSteps + 2);
    for (size_t i = 0; i < table_.size(); ++i) {
      const double x = static_cast<double>(i) / kSteps;  // input frames from the centre
      if (x >= half_) {
        table_[i] = 0.0f;
        continue;
      }
      const double u = x / half_;
      const double window = 0.42 + 0.5 * std::cos(M_PI * u) + 0.08 * std::cos(2.0 * M_PI * u);
      const double y = 2.0 * cutoff * x;
      const double sinc = y == 0.0 ? 1.0 : std::sin(M_PI * y) / (M_PI * y);
      table_[i] = static_cast<float>(2.0 * cutoff * sinc * window);
    }
  }

  // Takes `count` frames (interleaved) and adds the output frames they
  // complete to `out`.
  void Push(const float* frames, size_t count, std::vector<int16_t>* out) {
    input_.insert(input_.end(), frames, frames + count * channels_);
    received_ += static_cast<int64_t>(count);
    Emit(false, out);
  }
  // The output frames up to the end of the input (silence after it).
  void Finish(std::vector<int16_t>* out) { Emit(true, out); }

 private:
  static constexpr int kZeros = 12;
  static constexpr int kSteps = 256;

  float Kernel(double x) const {
    const double at = std::fabs(x) * kSteps;
    const auto i = static_cast<size_t>(at);
    if (i + 1 >= table_.size()) return 0.0f;
    const auto f = static_cast<float>(at - static_cast<double>(i));
    return table_[i] + (table_[i + 1] - table_[i]) * f;
  }

  void Emit(bool final, std::vector<int16_t>* out) {
    // Output frame n lies at input frame n x from / to.
    const int64_t total = final ? (received_ * to_ + from_ - 1) / from_ : INT64_MAX;
    float weights[2 * kMaxRateRatio * kZeros];
    while (produced_ < total) {
      const int64_t position = produced_ * from_;
      const int64_t centre = position / to_;
      if (!final && centre + half_ >= received_) break;  // the frames after it have not come yet
      const double fraction = static_cast<double>(position % to_) / static_cast<double>(to_);
      const int64_t first = centre - half_ + 1;
      float sum = 0.0f;
      for (int k = 0; k < 2 * half_; ++k) {
        weights[k] = Kernel(fraction - static_cast<double>(k - half_ + 1));
        sum += weights[k];
      }
      const float norm = sum != 0.0f ? 1.0f / sum : 0.0f;
      for (int c = 0; c < channels_; ++c) {
        float value = 0.0f;
        for (int k = 0; k < 2 * half_; ++k) {
          const int64_t frame = first + k;
          if (frame < base_ || frame >= received_) continue;  // before the part or after its end: silence
          value += weights[k] * input_[static_cast<size_t>(frame - base_) * channels_ + c];
        }
        out->push_back(ToSample(value * norm));
      }
      ++produced_;
      // Frames no later output reaches are let go.
      const int64_t keep = (produced_ * from_) / to_ - half_ + 1;
      if (keep - base_ > 4096) {
        input_.erase(input_.begin(), input_.begin() + static_cast<ptrdiff_t>((keep - base_) * channels_));
        base_ = keep;
      }
    }
  }

  long from_, to_;
  int channels_;
  int half_ = 0;  // input frames a side that an output frame reads
  std::vector<float> table_;
  std::vector<float> input_;  // interleaved frames from base_ on
  int64_t base_ = 0;
  int64_t received_ = 0;
  int64_t produced_ = 0;
};

// The bytes behind the decoder: a file of its own, or a memory image.
struct OggDecoder::Input {
  FILE* file = nullptr;
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  ~Input() {
    if (file) std::fclose(file);
  }
};

struct OggDecoder::State {
  OggVorbis_File vf{};
};

namespace {

size_t ReadCallback(void* ptr, size_t size, size_t count, void* source) {
  auto* in = static_cast<OggDecoder::Input*>(source);
  if (size == 0 || count == 0) return 0;
  if (count > SIZE_MAX / size) count = SIZE_MAX / size;
  if (in->file) return std::fread(ptr, size, count, in->file);
  const size_t left = in->size - in->pos;
  const size_t items = std::min(count, left / size);
  std::memcpy(ptr, in->data + in->pos, items * size);
  in->pos += items * size;
  return items;
}

int SeekCallback(void* source, ogg_int64_t offset, int origin) {
  auto* in = static_cast<OggDecoder::Input*>(source);
  if (in->file) {
    std::clearerr(in->file);
    static const int kOrigins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2) return -1;
    return fseeko(in->file, static_cast<off_t>(offset), kOrigins[origin]) == 0 ? 0 : -1;
  }
  int64_t base = 0;
  switch (origin) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<int64_t>(in->pos); break;
    case SEEK_END: base = static_cast<int64_t>(in->size); break;
    default: return -1;
  }
  if ((offset > 0 && base > INT64_MAX - offset)) return -1;
  const int64_t target = base + offset;
  if (target < 0 || static_cast<uint64_t>(target) > in->size) return -1;
  in->pos = static_cast<size_t>(target);
  return 0;
}

// The file is closed with the decoder, not by vorbisfile.
int CloseCallback(void*) { return 0; }

long TellCallback(void* source) {
  auto* in = static_cast<OggDecoder::Input*>(source);
  if (in->file) return static_cast<long>(ftello(in->file));
  return static_cast<long>(in->pos);
}

}  // namespace

OggDecoder::OggDecoder() : state_(std::make_unique<State>()) {}

OggDecoder::~OggDecoder() {
  if (open_) ov_clear(&state_->vf);
}

bool OggDecoder::OpenFile(const std::string& path, const std::string& what) {
  input_ = std::make_unique<Input>();
  input_->file = std::fopen(path.c_str(), "rb");
  if (!input_->file) {
    VODRA_LOG_ERROR("Sound: cannot open %s", what.c_str());
    input_.reset();
    return false;
  }
  return Open(what);
}

bool OggDecoder::OpenMemory(const uint8_t* data, size_t size, const std::string& what) {
  input_ = std::make_unique<Input>();
  input_->data = data;
  input_->size = data ? size : 0;
  return Open(what);
}

bool OggDecoder::Open(const std::string& what) {
  const ov_callbacks callbacks = {ReadCallback, SeekCallback, CloseCallback, TellCallback};
  const int result = ov_open_callbacks(input_.get(), &state_->vf, nullptr, 0, callbacks);
  if (result != 0) {
    // vorbisfile leaves nothing to clear after a failed open.
    VODRA_LOG_ERROR("Sound: %s is not an Ogg Vorbis stream (%d)", what.c_str(), result);
    input_.reset();
    return false;
  }
  open_ = true;
  const vorbis_info* info = ov_info(&state_->vf, -1);
  if (!info || (info->channels != 1 && info->channels != 2) || info->rate <= 0 || info->rate > INT_MAX) {
    VODRA_LOG_ERROR("Sound: %s has %d channels at %ld Hz; only mono and stereo play", what.c_str(),
                    info ? info->channels : 0, info ? info->rate : 0L);
    ov_clear(&state_->vf);
    open_ = false;
    input_.reset();
    return false;
  }
  channels_ = info->channels;
  rate_ = info->rate;
  nominal_ = info->bitrate_nominal;
  upper_ = info->bitrate_upper;
  lower_ = info->bitrate_lower;
  // The parts that play and their length. (A stream that cannot seek shows
  // only its first part here; its length is then unknown.)
  const long parts = std::max(1L, ov_streams(&state_->vf));
  playableParts_ = 0;
  length_ = 0.0;
  partRate_ = rate_;
  for (long i = 0; i < parts; ++i) {
    const vorbis_info* part = ov_info(&state_->vf, static_cast<int>(i));
    if (i > 0 && (!part || !Convertible(part->channels, part->rate))) {
      VODRA_LOG_ERROR("Sound: part %ld of %s has %d channels at %ld Hz and cannot be converted to %d at %ld Hz; "
                      "the sound ends before it",
                      i + 1, what.c_str(), part ? part->channels : 0, part ? part->rate : 0L, channels_, rate_);
      break;
    }
    const ogg_int64_t frames = ov_pcm_total(&state_->vf, static_cast<int>(i));
    length_ = frames >= 0 && length_ >= 0.0 ? length_ + static_cast<double>(frames) / static_cast<double>(part->rate)
                                          : -1.0;
    ++playableParts_;
  }
  if (length_ < 0.0) length_ = 0.0;
  // vorbisfile leaves a chain after opening it past a first part whose sound
  // is all on one page: it starts from the first sample itself.
  if (parts > 1 && ov_pcm_seek(&state_->vf, 0) != 0) {
    VODRA_LOG_ERROR("Sound: %s cannot be read from its start", what.c_str());
    ov_clear(&state_->vf);
    open_ = false;
    input_.reset();
    return false;
  }
  if (const vorbis_comment* comment = ov_comment(&state_->vf, -1)) {
    for (int i = 0; i < comment->comments; ++i) {
      if (!comment->user_comments[i] || comment->comment_lengths[i] < 0) continue;
      const std::string text(comment->user_comments[i], static_cast<size_t>(comment->comment_lengths[i]));
      if (text.rfind("PHONEMES", 0) != 0) continue;
      const size_t eq = text.find('=');
      phonemes_ = eq == std::string::npos ? std::string() : text.substr(eq + 1);
      hasPhonemes_ = true;
      break;
    }
  }
  return true;
}

bool OggDecoder::Convertible(int channels, long rate) const {
  if (channels != 1 && channels != 2) return false;
  if (rate == rate_) return true;
  return rate > 0 && rate <= kMaxConvertedRate && rate_ <= kMaxConvertedRate && rate <= rate_ * kMaxRateRatio &&
         rate_ <= rate * kMaxRateRatio;
}

void OggDecoder::Convert(float* const* pcm, size_t count) {
  if (!converter_ && partChannels_ == channels_) {
    for (size_t i = 0; i < count; ++i) {
      for (int c = 0; c < channels_; ++c) pending_.push_back(ToSample(pcm[c][i]));
    }
    return;
  }
  // Mono to both sides; stereo to mono as the mean of the two.
  std::vector<float> frames(count * static_cast<size_t>(channels_));
  for (size_t i = 0; i < count; ++i) {
    for (int c = 0; c < channels_; ++c) {
      frames[i * channels_ + c] = partChannels_ == channels_ ? pcm[c][i]
                                  : partChannels_ == 1     ? pcm[0][i]
                                                           : 0.5f * (pcm[0][i] + pcm[1][i]);
    }
  }
  if (converter_) {
    converter_->Push(frames.data(), count, &pending_);
  } else {
    for (float v : frames) pending_.push_back(ToSample(v));
  }
}

void OggDecoder::FinishPart() {
  if (converter_) converter_->Finish(&pending_);
  converter_.reset();
}

size_t OggDecoder::Read(uint8_t* out, size_t bytes) {
  if (!open_ || failed_) return 0;
  const size_t frameBytes = static_cast<size_t>(channels_) * 2;
  const size_t frames = bytes / frameBytes;
  size_t done = 0;  // frames written
  int holes = 0;
  while (done < frames) {
    if (pendingAt_ < pending_.size()) {
      const size_t n = std::min(frames - done, (pending_.size() - pendingAt_) / static_cast<size_t>(channels_));
      std::memcpy(out + done * frameBytes, pending_.data() + pendingAt_, n * frameBytes);
      pendingAt_ += n * static_cast<size_t>(channels_);
      done += n;
      continue;
    }
    pending_.clear();
    pendingAt_ = 0;
    if (ended_) break;
    // About as many frames of the part as the caller still wants (its own
    // rate may differ from the stream's).
    const auto want = static_cast<int>(std::min<uint64_t>(
        (frames - done) * static_cast<uint64_t>(partRate_) / static_cast<uint64_t>(rate_) + 1, kReadFrames));
    float** pcm = nullptr;
    int section = 0;
    const long n = ov_read_float(&state_->vf, &pcm, want, &section);
    if (n == OV_HOLE) {
      if (++holes > kMaxHoles) {
        failed_ = true;
        break;
      }
      continue;
    }
    if (n < 0) {
      failed_ = true;
      break;
    }
    if (n == 0) {
      FinishPart();
      ended_ = true;
      continue;
    }
    holes = 0;
    if (section != part_) {
      FinishPart();
      const vorbis_info* info = ov_info(&state_->vf, section);
      if (section < 0 || section >= playableParts_ || !info || !Convertible(info->channels, info->rate)) {
        ended_ = true;  // a part that cannot be converted: logged when the stream was opened
        continue;
      }
      part_ = section;
      partChannels_ = info->channels;
      partRate_ = info->rate;
      if (info->rate != rate_) converter_ = std::make_unique<RateConverter>(info->rate, rate_, channels_);
    }
    Convert(pcm, static_cast<size_t>(n));
  }
  return done * frameBytes;
}

bool OggDecoder::Rewind() {
  if (!open_) return false;
  failed_ = false;
  ended_ = false;
  part_ = -1;
  partRate_ = rate_;
  converter_.reset();
  pending_.clear();
  pendingAt_ = 0;
  if (ov_pcm_seek(&state_->vf, 0) != 0) {
    failed_ = true;
    return false;
  }
  return true;
}

}  // namespace vodra
