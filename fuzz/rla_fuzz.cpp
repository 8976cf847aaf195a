// The RLA reader of background pictures: header, scan-line table, optional
// blocks, run-length planes and the depth floats.
#include <vector>

#include "FuzzTarget.h"
#include "render/RlaReader.h"

VODRA_FUZZ_TARGET(rla) {
  using namespace vodra;
  static const bool quiet = (fuzz::QuietEngine(), true);
  (void)quiet;
  RlaReader reader("fuzz.rla");
  const bool opened = reader.OpenBytes(std::vector<uint8_t>(data, data + size));
  const bool read = opened && reader.ReadImage();
  if (opened) {
    // What the reader hands on holds together, damaged scan lines or not:
    // a depth plane exactly when the file announces one, of the window's
    // size.
    const size_t pixels = static_cast<size_t>(reader.Width()) * static_cast<size_t>(reader.Height());
    if (reader.HasDepth() != reader.AnnouncesDepth()) __builtin_trap();
    if (reader.HasDepth() && reader.Depth().size() != pixels) __builtin_trap();
  }
  fuzz::Accept(read);
  return 0;
}
