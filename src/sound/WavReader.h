// The WAV (RIFF "WAVE") reader behind the sound manager's shared buffers.
//
// Reads uncompressed PCM, 8 or 16 bits, mono or stereo (the formats OpenAL
// plays directly) through the checked reader: every chunk is bounded by its
// parent, unknown chunks are skipped by size, and a short "data" chunk keeps
// the whole sample frames it holds. Anything else fails with a log line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vodra {

struct WavData {
  uint16_t channels = 0;       // 1 or 2
  uint16_t bitsPerSample = 0;  // 8 or 16
  uint32_t rate = 0;           // sample frames per second
  std::vector<uint8_t> samples;  // little-endian PCM, whole frames only
};

// Largest sample rate accepted (above it the file is taken as corrupt).
constexpr uint32_t kWavMaxRate = 384000;

// Decodes a WAV image held in memory. `what` names it in log lines.
bool ReadWav(const uint8_t* data, size_t size, WavData* out, const std::string& what);

}  // namespace vodra
