// One OpenAL buffer: the samples of a WAV file (shared by every sound of that
// name through the sound manager) or one chunk of an Ogg Vorbis stream.
// Created and destroyed on the main thread, or under the manager's lock;
// needs the manager's OpenAL context to be current.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vodra {

class SoundBuffer {
 public:
  SoundBuffer();  // generates the OpenAL buffer (name 0 when that fails)
  virtual ~SoundBuffer();
  SoundBuffer(const SoundBuffer&) = delete;
  SoundBuffer& operator=(const SoundBuffer&) = delete;

  // Reads data directory + "Sounds\" + `name` as a WAV file. A missing or
  // unreadable file leaves the buffer empty (and logs); false then.
  bool Load(const std::string& name);
  // Fills the buffer with `bytes` bytes of 16-bit or 8-bit PCM.
  bool SetData(const void* samples, size_t bytes, uint32_t format, uint32_t rate);
  bool HasData() const { return size > 0; }

  std::string fileName;
  uint32_t name = 0;    // OpenAL buffer name
  uint32_t rate = 0;
  uint32_t format = 0;  // OpenAL format (AL_FORMAT_MONO16 ...)
  uint32_t size = 0;    // bytes of sample data

  // Buffers created since the process started.
  static int CreatedCount() { return created_.load(); }

 private:
  static std::atomic<int> created_;
};

}  // namespace vodra
