#include "video/VideoPlayer.h"

namespace vodra {

// No video playback is built into the engine yet.
VideoPlayer* GetVideoPlayer() { return nullptr; }

}  // namespace vodra
