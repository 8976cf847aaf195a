// An Ogg Vorbis decoder for the sound manager's streams: vorbisfile over the
// engine's own file stream (or a memory image), giving little-endian signed
// 16-bit samples, the stream's info, its length and its "PHONEMES" comment.
//
// Only mono and stereo streams open (OpenAL's 16-bit formats). A hole in the
// data is skipped; any other decoding error ends the data. A chained stream
// whose channel count changes ends where it changes. Not thread-safe: the
// owning sound's lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vodra {

class OggDecoder {
 public:
  OggDecoder();
  ~OggDecoder();
  OggDecoder(const OggDecoder&) = delete;
  OggDecoder& operator=(const OggDecoder&) = delete;

  // Opens a file (an on-disk path) or a memory image that must outlive the
  // decoder. False with a log line naming `what`; the decoder stays closed.
  bool OpenFile(const std::string& path, const std::string& what);
  bool OpenMemory(const uint8_t* data, size_t size, const std::string& what);
  bool IsOpen() const { return open_; }

  // Decodes up to `bytes` bytes (whole sample frames) into `out`; the count
  // written, 0 at the end of the data or after an error.
  size_t Read(uint8_t* out, size_t bytes);
  // Back to sample 0. False when the stream cannot seek.
  bool Rewind();

  int channels() const { return channels_; }
  long rate() const { return rate_; }
  long nominalBitrate() const { return nominal_; }
  long upperBitrate() const { return upper_; }
  long lowerBitrate() const { return lower_; }
  // Total length in seconds (0 when unknown).
  double length() const { return length_; }
  // The text after "=" of the first comment beginning with "PHONEMES".
  bool hasPhonemes() const { return hasPhonemes_; }
  const std::string& phonemes() const { return phonemes_; }

  struct Input;  // the bytes behind the decoder (used by its callbacks)

 private:
  bool Open(const std::string& what);

  std::unique_ptr<Input> input_;
  struct State;
  std::unique_ptr<State> state_;
  bool open_ = false;
  bool failed_ = false;  // a decoding error ended the data
  int channels_ = 0;
  long rate_ = 0, nominal_ = 0, upper_ = 0, lower_ = 0;
  double length_ = 0.0;
  bool hasPhonemes_ = false;
  std::string phonemes_;
};

}  // namespace vodra
