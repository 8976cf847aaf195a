// An Ogg Vorbis decoder for the sound manager's streams: vorbisfile over the
// engine's own file stream (or a memory image), giving little-endian signed
// 16-bit samples, the stream's info, its length and its "PHONEMES" comment.
//
// Only mono and stereo streams open (OpenAL's 16-bit formats). The first
// part of a chained stream sets the format that comes out: a later part at
// another rate or with the other channel count (mono or stereo) is converted
// to it; a part that cannot be (more channels, or a rate more than
// kMaxRateRatio times higher or lower) ends the data where it begins, with a
// log line when the stream is opened. A hole in the data is skipped; any
// other decoding error ends the data. Not thread-safe: the owning sound's
// lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
  // Length in seconds of what plays: every part up to the first that cannot
  // be converted (0 when unknown).
  double length() const { return length_; }
  // The text after "=" of the first comment beginning with "PHONEMES".
  bool hasPhonemes() const { return hasPhonemes_; }
  const std::string& phonemes() const { return phonemes_; }

  struct Input;  // the bytes behind the decoder (used by its callbacks)

  // The largest ratio between a part's rate and the stream's that is
  // converted.
  static constexpr long kMaxRateRatio = 24;

 private:
  class RateConverter;

  bool Open(const std::string& what);
  // Whether a later part of `channels` at `rate` can be converted.
  bool Convertible(int channels, long rate) const;
  // Converts `count` frames of the part being read (one float array per
  // channel) to the stream's format, onto pending_.
  void Convert(float* const* pcm, size_t count);
  // The rest of the part being read (what its rate converter holds) onto
  // pending_.
  void FinishPart();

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

  int playableParts_ = 1;  // parts of the chain that play (the first one that cannot ends the data)
  int part_ = -1;          // the part being read (-1: none yet)
  int partChannels_ = 0;
  long partRate_ = 0;
  bool ended_ = false;     // the decoder gave its last samples
  std::unique_ptr<RateConverter> converter_;  // while the part being read has another rate
  std::vector<int16_t> pending_;  // converted samples not yet read
  size_t pendingAt_ = 0;
};

}  // namespace vodra
