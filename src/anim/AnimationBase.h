// The common base of the world's time-driven animations (keyframe
// Animation, sprite-sheet FlatAnim, pose Interpolator), and its markers.
//
// An animation has a frame count (positions 0 .. count - 1; the subclass
// sets it) and plays a range [start, end) of it once or in a loop at `speed`
// frames per second. Each update adds frame time x time scale x speed to an
// accumulator and advances the current frame by its whole part; every new
// frame goes to the subclass (SetFrame), the end of a run to OnFinished.
// Modes: 0 playing, 1 playing to the end of the run and then stopping,
// 2 held (time does not advance), 3 stopped.
//
// Markers are script events bound to frame numbers: a marker fires once per
// run when the current frame reaches (or jumps past) its frame, sending its
// event ("i", frame) to the script object named by its target. Events may
// delete the animation: the base stops at once when it did.
//
// Saved state (Save/Load): the attached-object link; f32 accumulator, i32
// the run field, i32 frame count, i32 range start, i32 range end, i32 current
// frame; u8 loop; i32 mode, i32 carried value; f32 speed. Markers and the
// previous frame are not saved. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "anim/AnimContext.h"
#include "scene/SceneObject.h"

namespace vodra {

class AnimationMarker {
 public:
  AnimationMarker(const std::string& target, int32_t frame, const std::string& event);
  void SetEvent(const std::string& text) { event_ = text; }
  // Sets the fired byte and sends the event ("i", frame) to the target.
  void Fire();

  const std::string& target() const { return target_; }
  const std::string& event() const { return event_; }
  int32_t frame() const { return frame_; }
  bool fired = false;   // fired in the current run
  bool active = false;  // the frame lies in the played range

 private:
  std::string target_;
  int32_t frame_;
  std::string event_;
};

class AnimationBase : public AttachableObject {
 public:
  enum Mode : int32_t { kPlaying = 0, kFinishRun = 1, kHeld = 2, kStopped = 3 };
  static constexpr float kDefaultSpeed = 30.0f;

  AnimationBase();
  ~AnimationBase() override;

  // Plays frames first .. first + count - 1; false (only the markers' active
  // bytes changed) when first is negative, count negative, or the range
  // leaves the frame count.
  virtual bool PlayRange(int32_t first, int32_t count, bool loop);
  // PlayRange(0, frame count - 1, loop): the count holds one position past
  // the last played frame.
  virtual bool PlayAll(bool loop);
  // Mode 1 (finish the run, then stop) or 3 (stop at once); fires the
  // markers up to the current frame and clears their fired bytes.
  virtual void Stop(bool finishRun);
  // Shows frame `frame` (the subclass).
  virtual void SetFrame(int32_t frame) = 0;
  // The end of a run (the subclass).
  virtual void OnFinished() = 0;

  // Advances by the frame time (the argument, game time, is not used here).
  bool Update(float gameTime) override;
  // The current frame, minus 1 when stopped.
  int32_t GetFrameCount() override;
  bool Save(BinaryWriter& out, uint32_t argument) override;
  bool Load(BinaryReader& in) override;

  // Markers: a frame that has markers gives them the new event; otherwise a
  // new marker is appended.
  void AddMarker(const std::string& target, int32_t frame, const std::string& event);
  void RemoveMarkers(int32_t frame);
  void ClearFired();
  // Fires, in order, every active marker not yet fired whose frame lies in
  // the range and is at most `upTo`. False when an event deleted this object.
  bool FireMarkers(int32_t upTo);
  size_t MarkerCount() const { return markers_.size(); }
  const AnimationMarker* MarkerAt(size_t i) const { return i < markers_.size() ? markers_[i].get() : nullptr; }

  int32_t frameCount() const { return frameCount_; }
  void SetFrameCountValue(int32_t count) { frameCount_ = count; }
  int32_t current() const { return current_; }
  void SetCurrent(int32_t frame) { current_ = frame; }
  int32_t rangeStart() const { return rangeStart_; }
  int32_t rangeEnd() const { return rangeEnd_; }
  bool loop() const { return loop_; }
  int32_t mode() const { return mode_; }
  void SetMode(int32_t mode) { mode_ = mode; }

  float speed = kDefaultSpeed;  // frames per second
  float accumulator = 0.0f;     // the part of a frame not yet played

 protected:
  anim::Liveness liveness_;
  int32_t runField_ = 0;  // set to 0 by PlayRange; saved
  int32_t frameCount_ = 0;
  int32_t rangeStart_ = 0;
  int32_t rangeEnd_ = 0;
  int32_t current_ = 0;
  int32_t previous_ = 0;
  bool loop_ = true;
  int32_t mode_ = kStopped;
  std::vector<uint32_t> values_;  // the subclasses' 4-byte values
  std::vector<std::unique_ptr<AnimationMarker>> markers_;
  int32_t carried_ = 0;  // saved, no other use
};

}  // namespace vodra
