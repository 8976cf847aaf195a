// The video player: plays one video file at a time into the renderer's back
// buffer on its own thread. A process-wide singleton reached through
// GetVideoPlayer(); main thread only, except for its presenting thread.
//
// This is the interface the application and the entry use. Until the engine
// has video playback, GetVideoPlayer() gives null and every caller skips it.
#pragma once

#include <cstdint>

namespace vodra {

class VideoPlayer {
 public:
  virtual ~VideoPlayer() = default;

  // Creates the presenter from the renderer's back-buffer slot and device
  // window slot; nothing when a presenter exists.
  virtual void CreatePresenter(void** backBufferSlot, void** deviceWindowSlot) = 0;
  virtual bool OpenFile(const char* fileName) = 0;
  virtual bool Run() = 0;
  // Stops the open video without an event; false when none is open.
  virtual bool Stop() = 0;
  // 0 while a video plays, 1 when none plays (a video that has just ended is
  // closed and "AviFinished" sent), 2 when playback broke off on a lost device.
  virtual int32_t CheckFinished() = 0;
};

// The video player, or null when the engine has no video playback.
VideoPlayer* GetVideoPlayer();

}  // namespace vodra
