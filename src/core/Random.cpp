/*
 * Holds the single process-wide generator behind Rand and SeedRandom.
 */
#include "core/Random.h"

namespace vodra {

Random& EngineRandom() {
  static Random random;
  return random;
}

int32_t Rand() { return EngineRandom().Next(); }
void SeedRandom(uint32_t seed) { EngineRandom().Seed(seed); }

}  // namespace vodra
