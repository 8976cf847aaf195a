#include "video/VideoPlayer.h"

#include <cstring>

#include "core/Logger.h"
#include "core/Paths.h"
#include "platform/d3d/D3D.h"
#include "platform/video/Video.h"
#include "scripthost/ScriptManager.h"
#include "sound/OpenAlSoundManager.h"

namespace vodra {

namespace {

std::unique_ptr<VideoPlayer> g_player;

}  // namespace

VideoPlayer::VideoPlayer() = default;

VideoPlayer::~VideoPlayer() { TearDown(); }

void VideoPlayer::CreatePresenter(void** targetSlot, void** valueSlot) {
  if (presenter_ || !targetSlot || !*targetSlot) return;
  auto* target = static_cast<d3d::Surface*>(*targetSlot);
  d3d::Device* device = target->GetDevice();
  if (!device) return;
  presenter_ = std::make_unique<Presenter>();
  presenter_->target = target;
  presenter_->value = valueSlot ? *valueSlot : nullptr;
  presenter_->device = device;
}

bool VideoPlayer::IsOpen() const { return presenter_ && presenter_->playback; }

int32_t VideoPlayer::PicturesShown() const { return presenter_ ? presenter_->shown : 0; }

bool VideoPlayer::PictureReady() const { return IsOpen() && presenter_->playback->PictureReady(); }

bool VideoPlayer::OpenFile(const char* fileName) {
  const std::string name = fileName ? fileName : "";
  endPending_ = false;
  if (!presenter_) {
    EndAtOnce(name, "there is no picture to show it on");
    return false;
  }
  // A video still playing ends here, without an event: only the new one plays.
  if (presenter_->playback) {
    presenter_->playback->Stop();
    presenter_->playback.reset();
    presenter_->picture.reset();
  }
  presenter_->deviceLost = false;
  // Scripts name videos as every other file ("Videos\Intro.avi").
  std::unique_ptr<video::Playback> playback = video::Playback::Open(ResolvePath(name));
  if (!playback) {
    TearDown();
    EndAtOnce(name, "the file is missing or cannot be played");
    return false;
  }
  presenter_->picture = presenter_->device->CreateTexture(playback->Width(), playback->Height(), 1, 0,
                                                          d3d::Format::A8R8G8B8, d3d::Pool::Managed);
  if (!presenter_->picture) {
    VODRA_LOG_ERROR("Video: no surface of %u x %u for %s", playback->Width(), playback->Height(), name.c_str());
    TearDown();
    EndAtOnce(name, "there is no surface for its pictures");
    return false;
  }
  // On the sound manager's context a film is heard as recorded at the default
  // master volume; the master volume scales it from there.
  playback->SetUnityListenerGain(SoundListener::kGainFactor * SoundListener::kDefaultGain);
  presenter_->playback = std::move(playback);
  return true;
}

bool VideoPlayer::Run() {
  if (!presenter_ || !presenter_->playback) return false;
  if (!presenter_->playback->Start()) {
    TearDown();
    EndAtOnce("", "its playback does not start");
    return false;
  }
  return true;
}

void VideoPlayer::EndAtOnce(const std::string& name, const char* why) {
  VODRA_LOG_ERROR("Video: %s is not played (%s); it ends at once", name.empty() ? "the video" : name.c_str(), why);
  endPending_ = true;
}

bool VideoPlayer::Stop() {
  endPending_ = false;
  if (!presenter_) return false;
  TearDown();
  return true;
}

void VideoPlayer::TearDown() {
  if (!presenter_) return;
  if (presenter_->playback) presenter_->playback->Stop();
  presenter_.reset();
}

void VideoPlayer::ShowNewestPicture() {
  Presenter& p = *presenter_;
  video::Picture picture;
  if (!p.playback->TakePicture(&picture) || !p.picture) return;
  if (p.deviceLost) return;
  d3d::LockedRect locked;
  if (p.picture->LockRect(0, &locked, nullptr, 0) != d3d::Result::Ok) return;
  for (uint32_t y = 0; y < picture.height; ++y) {
    std::memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch,
                picture.texels.data() + static_cast<size_t>(y) * picture.width, picture.width * 4u);
  }
  p.picture->UnlockRect(0);
  std::shared_ptr<d3d::Surface> level = p.picture->GetSurfaceLevel(0);
  if (!level) return;
  // Whole surfaces, no filtering.
  p.device->StretchRect(level.get(), nullptr, p.target, nullptr, false);
  if (p.device->Present() == d3d::Result::DeviceLost) p.deviceLost = true;
  ++p.shown;
}

int32_t VideoPlayer::CheckFinished() {
  if (!presenter_) {
    // A video that could not start ends at once, so that a script waiting
    // for its end goes on.
    if (endPending_) {
      endPending_ = false;
      GetScriptManager().CallHandler("", "AviFinished", "");
    }
    return 1;
  }
  if (!presenter_->playback) {
    // A presenter without a video (the open failed or never happened).
    TearDown();
    return 1;
  }
  // A video ends once its last picture has had its turn and its sound has
  // played, whatever duration its file states (for some streams FFmpeg can
  // only guess one, from the bit rate). The end is read before the newest
  // picture is taken, so that the last picture is shown before the event.
  video::Playback& playback = *presenter_->playback;
  const bool atEnd = playback.AtEnd();
  ShowNewestPicture();
  int32_t state = 0;
  if (presenter_->deviceLost) {
    state = 2;
  } else if (atEnd) {
    state = 1;
  }
  if (state != 0) TearDown();
  if (state == 1) GetScriptManager().CallHandler("", "AviFinished", "");
  return state;
}

VideoPlayer* GetVideoPlayer() {
  if (!g_player) g_player = std::make_unique<VideoPlayer>();
  return g_player.get();
}

void ResetVideoPlayer() { g_player.reset(); }

}  // namespace vodra
