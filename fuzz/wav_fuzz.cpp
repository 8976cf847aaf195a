// The sound manager's WAV reader (shared WAV buffers).
// Seeds: fuzz_seeds writes two with tools/soundwriter (sndw::WavImage of a
// short tone, mono and stereo).
#include "FuzzTarget.h"
#include "sound/WavReader.h"

VODRA_FUZZ_TARGET(wav) {
  using namespace vodra;
  static const bool quiet = (fuzz::QuietEngine(), true);
  (void)quiet;
  WavData wav;
  const bool read = ReadWav(data, size, &wav, "fuzz.wav");
  // Whatever was kept is whole sample frames inside the input.
  if (read && (wav.samples.size() > size || wav.samples.size() % (wav.channels * wav.bitsPerSample / 8) != 0)) {
    __builtin_trap();
  }
  fuzz::Accept(read);
  return 0;
}
