// The RLA reader of background pictures: header, scan-line table, optional
// blocks, run-length planes and the depth floats.
//
// Pending: this target moves up to fuzz/ once the fuzz build
// (fuzz/CMakeLists.txt, FuzzTarget.h, the seed writer) is on main. Its seeds
// come from tools/rlawriter (the seed writer's RlaSeeds: Put("rla", name,
// rlawriter::WriteRla(image)) for a depth picture, one with 'P' and 'D'
// blocks of versions 1000 and 999, one with a matte and 16-bit channels and
// one without depth; the fuzz build then links vodra_tool_rlawriter); its
// dictionary is fuzz/dict/rla.dict.
#include <vector>

#include "FuzzTarget.h"
#include "render/RlaReader.h"

VODRA_FUZZ_TARGET(rla) {
  using namespace vodra;
  RlaReader reader("fuzz.rla");
  bool read = reader.OpenBytes(std::vector<uint8_t>(data, data + size)) && reader.ReadImage();
  if (read) {
    // What the reader hands on holds together: a depth plane exactly when
    // the file announces one, of the window's size.
    const size_t pixels = static_cast<size_t>(reader.Width()) * static_cast<size_t>(reader.Height());
    if (reader.HasDepth() != reader.AnnouncesDepth()) __builtin_trap();
    if (reader.HasDepth() && reader.Depth().size() != pixels) __builtin_trap();
  }
  fuzz::Accept(read);
  return 0;
}
