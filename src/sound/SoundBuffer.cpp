/*
 * Wraps one OpenAL buffer: the constructor generates its name (left 0 on failure), Load reads and
 * parses a WAV file from the data directory and passes its samples to SetData, which uploads them
 * and records format, rate and size only once OpenAL accepts them. The destructor deletes the
 * name.
 */
#include "sound/SoundBuffer.h"

#include <AL/al.h>

#include <filesystem>
#include <vector>

#include "core/BinaryReader.h"
#include "core/Config.h"
#include "core/Logger.h"
#include "core/Paths.h"
#include "sound/WavReader.h"

namespace vodra {

namespace {
// WAV files above this size are refused before they are read.
constexpr size_t kMaxWavBytes = 256u << 20;
}  // namespace

std::atomic<int> SoundBuffer::created_{0};

SoundBuffer::SoundBuffer() {
  // Clears any earlier error so the check below sees only alGenBuffers' own.
  alGetError();
  ALuint id = 0;
  alGenBuffers(1, &id);
  if (alGetError() == AL_NO_ERROR) name = id;
  ++created_;
}

SoundBuffer::~SoundBuffer() {
  if (name != 0 && alIsBuffer(name)) {
    alDeleteBuffers(1, &name);
    alGetError();
  }
}

bool SoundBuffer::Load(const std::string& file) {
  fileName = file;
  const std::string what = "Sounds\\" + file;
  const std::string path = ResolvePath(GetConfig().dataDir + what);
  if (!FileExists(GetConfig().dataDir + what)) {
    VODRA_LOG_ERROR("Sound: cannot find %s", what.c_str());
    return false;
  }
  std::error_code ec;
  const uintmax_t fileSize = std::filesystem::file_size(path, ec);
  std::vector<uint8_t> bytes;
  if (ec || fileSize > kMaxWavBytes || !ReadWholeFile(path, &bytes)) {
    VODRA_LOG_ERROR("Sound: cannot read %s", what.c_str());
    return false;
  }
  WavData wav;
  if (!ReadWav(bytes.data(), bytes.size(), &wav, what)) return false;
  // Any channel count but 1 counts as stereo and any depth but 8 as 16-bit; 2 channels at 8 bits
  // gives AL_FORMAT_STEREO8.
  const uint32_t fmt = wav.channels == 1 ? (wav.bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16)
                                         : (wav.bitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16);
  return SetData(wav.samples.data(), wav.samples.size(), fmt, wav.rate);
}

bool SoundBuffer::SetData(const void* samples, size_t bytes, uint32_t fmt, uint32_t frequency) {
  // A nameless buffer, empty data or more bytes than ALsizei holds are refused with every field
  // unchanged.
  if (name == 0 || bytes == 0 || bytes > INT32_MAX) return false;
  alGetError();
  alBufferData(name, static_cast<ALenum>(fmt), samples, static_cast<ALsizei>(bytes), static_cast<ALsizei>(frequency));
  if (alGetError() != AL_NO_ERROR) return false;
  format = fmt;
  rate = frequency;
  size = static_cast<uint32_t>(bytes);
  return true;
}

}  // namespace vodra
