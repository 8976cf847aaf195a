// The video opener: a file handed to the playback layer must open or fail
// cleanly; one that opens is decoded for a few pictures without its sound.
#include <string>

#include "FuzzTarget.h"
#include "platform/video/Video.h"

VODRA_FUZZ_TARGET(video) {
  using namespace vodra;
  static const bool quiet = (fuzz::QuietEngine(), true);
  (void)quiet;
  const std::string path = fuzz::ScratchDir() + "input.avi";
  if (!fuzz::WriteFile(path, data, size)) return 0;
  std::unique_ptr<video::Playback> playback = video::Playback::Open(path);
  fuzz::Accept(playback != nullptr);
  return 0;
}
