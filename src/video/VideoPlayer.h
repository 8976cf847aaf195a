// The video player: plays one video file at a time over the renderer's back
// buffer. Scripts start a video with StartAvi (the application creates the
// presenter from the renderer's back-buffer slot, opens the file and runs
// it) and stop it with StopAvi. While a video plays the application's frame
// polls CheckFinished and does nothing else; each poll shows the newest
// picture, stretched over the whole back buffer, and presents it. When the
// video has ended the player closes it and sends "AviFinished" to the
// start-up module's Handler.
//
// Pictures and sound are decoded on the playback's own thread
// (platform/video); presenting happens on the main thread, inside the poll,
// since the GL device belongs to that thread.
//
// A process-wide singleton created on first use by GetVideoPlayer() and
// destroyed at exit. Main thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace vodra {

namespace d3d {
class Device;
class Surface;
class Texture;
}  // namespace d3d
namespace video {
class Playback;
}

class VideoPlayer {
 public:
  VideoPlayer();
  ~VideoPlayer();

  // Creates the presenter for the surface in `targetSlot` (the renderer's
  // back buffer) and keeps the value in `valueSlot`; nothing when a
  // presenter exists or the slot holds no surface.
  void CreatePresenter(void** targetSlot, void** valueSlot);
  // Opens the file for the presenter (a video still open is closed first,
  // without an event); the name is a data path like any other (either
  // separator, any case). False, forgetting the presenter, when the file
  // cannot be played or there is no presenter: the failure is logged and
  // the next poll sends "AviFinished", as for a video that has ended.
  bool OpenFile(const char* fileName);
  // Starts the open video; on failure closes it and forgets the presenter
  // (and the next poll sends "AviFinished").
  bool Run();
  // Closes the open video without an event (a failed start's pending event
  // is dropped too); false when none is open.
  bool Stop();
  // 0 while a video plays (its newest picture shown), 1 when none plays (a
  // video that has just ended is closed and "AviFinished" sent), 2 when
  // presenting found the device lost (the video is closed; the application
  // sends the event once the device is back).
  int32_t CheckFinished();

  bool HasPresenter() const { return presenter_ != nullptr; }
  bool IsOpen() const;
  // Pictures presented since the presenter was made (tests).
  int32_t PicturesShown() const;
  // A picture waits to be shown by the next poll (tests).
  bool PictureReady() const;

 private:
  struct Presenter {
    d3d::Surface* target = nullptr;
    void* value = nullptr;
    d3d::Device* device = nullptr;
    std::shared_ptr<d3d::Texture> picture;  // the video surface, a texture of the video's size
    std::atomic<bool> deviceLost{false};
    std::unique_ptr<video::Playback> playback;
    int32_t shown = 0;
  };
  void TearDown();
  void ShowNewestPicture();
  // Logs why the video `name` does not play and has the next poll end it.
  void EndAtOnce(const std::string& name, const char* why);

  std::unique_ptr<Presenter> presenter_;
  bool endPending_ = false;  // a start failed: the next poll sends "AviFinished"
};

// The video player, created on first use.
VideoPlayer* GetVideoPlayer();
// Destroys the player (tests; exit).
void ResetVideoPlayer();

}  // namespace vodra
