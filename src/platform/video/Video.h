// Video files: playback of one file with its sound, over FFmpeg and OpenAL.
//
// Open() reads the file's header (the name is used as given). Start() runs a
// worker thread that demuxes and decodes: pictures go, as they fall due,
// into a one-picture mailbox that the caller empties with TakePicture(); the
// sound track is decoded to 16-bit stereo PCM and streamed through an OpenAL
// source (on the current context, or on a device and context of the
// playback's own when there is none) that neither distance nor position
// touches: only the listener gain does (see SetUnityListenerGain). The
// clock is the sound played so far, or the time since Start() when the file
// has no sound. Where the sound ends before the pictures (or lies further
// from them in the file than the worker reads ahead) the clock runs on by the
// wall clock from where the sound stopped, and follows the sound again
// should more come.
//
// A playback is owned by one caller on the main thread; only the worker
// runs elsewhere, and the mailbox and the clock are shared under a lock.
// Destroying a playback stops the worker and closes the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vodra {
namespace video {

// One decoded picture: width x height A8R8G8B8 texels, rows top first.
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> texels;
  double time = 0.0;  // seconds from the start of the stream
};

class Playback {
 public:
  // Null, with a log line, when the file cannot be opened or has no video
  // stream that can be decoded.
  static std::unique_ptr<Playback> Open(const std::string& fileName);
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // On a context that is not the playback's own (the sound manager's): the
  // listener gain at which the film's sound is heard at the level it was
  // recorded. The film's source gain is its inverse, so a listener gain
  // below it lowers the film in proportion. 1 unless set; read by Start().
  void SetUnityListenerGain(float gain);
  // Starts the worker; false when it cannot start.
  bool Start();
  // Stops the worker and the sound; the playback stays at its position.
  void Stop();

  // The duration the file states, in seconds (0 when it does not say). Only
  // a guess for some streams (FFmpeg may estimate it from the bit rate): the
  // playback's end does not depend on it.
  double Duration() const;
  // Seconds played so far.
  double Position() const;
  // True once the last picture has fallen due and had its time on screen
  // (one frame at the stream's rate) and the sound has played out. Pictures
  // without a timestamp come one frame after the picture before them.
  bool AtEnd() const;
  bool HasSound() const;
  uint32_t Width() const;
  uint32_t Height() const;
  // Moves the newest due picture into `out`; false when none arrived since
  // the last call.
  bool TakePicture(Picture* out);
  // True when a picture waits for TakePicture() (tests).
  bool PictureReady() const;
  // The most pictures the worker has held decoded ahead of the clock at once
  // (tests: it stays small whatever the film).
  size_t MostPicturesAhead() const;

  struct Impl;

 private:
  explicit Playback(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace video
}  // namespace vodra
