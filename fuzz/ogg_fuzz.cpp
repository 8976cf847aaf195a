// The sound manager's Ogg Vorbis stream decoder: open (info, length,
// "PHONEMES" comment), decode to the end in stream-sized chunks, rewind and
// decode again, as a looping stream does.
// Seeds: fuzz_seeds writes three with tools/soundwriter (sndw::OggImage of a
// short tone, mono with "PHONEMES=0120" and stereo, and a chain of a mono
// part and a stereo part at another rate, converted as it is decoded).
#include <vector>

#include "FuzzTarget.h"
#include "sound/OggDecoder.h"

VODRA_FUZZ_TARGET(ogg) {
  using namespace vodra;
  static const bool quiet = (fuzz::QuietEngine(), true);
  (void)quiet;
  OggDecoder decoder;
  const bool open = decoder.OpenMemory(data, size, "fuzz.ogg");
  fuzz::Accept(open);
  if (!open) return 0;
  std::vector<uint8_t> chunk(16384);
  // At most 256 chunks a pass: some small inputs decode to very long silence.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 256; ++i) {
      const size_t got = decoder.Read(chunk.data(), chunk.size());
      if (got == 0) break;
      if (got > chunk.size() || got % (decoder.channels() * 2) != 0) __builtin_trap();
    }
    if (!decoder.Rewind()) break;
  }
  return 0;
}
