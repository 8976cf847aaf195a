// The engine's random numbers: a seedable linear congruential generator of
// 15-bit values (0..32767), the same sequence on every platform.
//
// One process-wide generator serves the engine (Rand, SeedRandom); objects
// that need a sequence of their own hold a Random. Main thread only.
#pragma once

#include <cstdint>

namespace vodra {

class Random {
 public:
  static constexpr int32_t kMax = 32767;

  explicit Random(uint32_t seed = 1) : state_(seed) {}
  void Seed(uint32_t seed) { state_ = seed; }
  // The next value, 0..32767.
  int32_t Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int32_t>((state_ >> 16) & 0x7FFFu);
  }
  // The next value as a float in 0..1 (value / 32767).
  float Unit() { return static_cast<float>(Next()) * (1.0f / kMax); }

 private:
  uint32_t state_;
};

// The engine's generator.
int32_t Rand();
void SeedRandom(uint32_t seed);
Random& EngineRandom();

}  // namespace vodra
