#include "sound/OggDecoder.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/Logger.h"

namespace vodra {

namespace {
// Consecutive holes after which a stream is taken as broken.
constexpr int kMaxHoles = 64;
}  // namespace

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
  const double total = ov_time_total(&state_->vf, -1);
  length_ = total > 0.0 ? total : 0.0;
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

size_t OggDecoder::Read(uint8_t* out, size_t bytes) {
  if (!open_ || failed_) return 0;
  const size_t frame = static_cast<size_t>(channels_) * 2;
  bytes -= bytes % frame;
  size_t got = 0;
  int holes = 0;
  while (got < bytes) {
    int section = 0;
    const int want = static_cast<int>(std::min<size_t>(bytes - got, 1 << 20));
    const long n = ov_read(&state_->vf, reinterpret_cast<char*>(out + got), want, 0, 2, 1, &section);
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
    if (n == 0) break;
    const vorbis_info* info = ov_info(&state_->vf, section);
    if (!info || info->channels != channels_ || info->rate != rate_) {
      failed_ = true;  // a chained stream changed its layout: stop before the new part
      break;
    }
    holes = 0;
    got += static_cast<size_t>(n);
  }
  return got - got % frame;
}

bool OggDecoder::Rewind() {
  if (!open_) return false;
  failed_ = false;
  if (ov_pcm_seek(&state_->vf, 0) != 0) {
    failed_ = true;
    return false;
  }
  return true;
}

}  // namespace vodra
