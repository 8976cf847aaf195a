// Moves frames from their current pose to the pose of another object's
// frames: one PoseSegment per driven frame, played as an animation whose
// frame number is the interpolation parameter.
//
// Use: AddObject for each frame to drive (the interpolator becomes its
// controller; a controller it displaces is given the frame back at the end),
// Setup(from, to) to set the segments from the two frames' world poses (each
// driven frame is then posed in the world, whatever its parent), then
// SetDuration(speed) to start. The run ends exactly on the target pose;
// OnFinished then sends user string 0 (when set) to the frame's full name.
// Obstacles on the path grid at the frame or below it hold the cells under
// their place at every step (ObstacleMove), not only when the run ends.
//
// Saved state: the animation base; i32 driven-frame count and each frame's
// identifier; i32 segment count and the 100-byte segments; f32 longest
// length, f32 step; i32 re-attach frame identifier and i32 its object's kind
// (-1, -1 for none); 20 user strings. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "anim/AnimationBase.h"
#include "anim/PoseSegment.h"

namespace vodra {

class Frame;

class Interpolator : public AnimationBase {
 public:
  Interpolator();
  ~Interpolator() override;

  // Drives `frame` (and, with `recursive`, every descendant), each with a
  // new segment. `flag` is kept for the callers' sake and not used.
  void AddObject(Frame* frame, bool flag, bool recursive);
  // Sets segment i from from's frame i to to's frame i (each list is the
  // frame followed by its descendants, depth first). With `check` the three
  // lists must have the same length, else false; without it the shortest
  // length counts and driven frames beyond it are dropped.
  bool Setup(Frame* from, Frame* to, bool check);
  // n = longest length / speed x animation speed frames (at least 1): plays
  // frames 0 .. n, t = frame / n, so the last frame shows the target pose.
  void SetDuration(float speed);

  void SetFrame(int32_t frame) override;
  void OnFinished() override;
  // The frame count of the displaced controller (the object being moved),
  // -1 when the frame had none: scripts asking an interpolated object read
  // the object's own frame, not the interpolation's step.
  int32_t GetFrameCount() override;
  void Clear() override;
  bool Save(BinaryWriter& out, uint32_t argument) override;
  bool Load(BinaryReader& in) override;
  void ForgetFrame(const Frame* frame) override;

  bool finished() const { return finished_; }
  size_t DrivenCount() const { return frames_.size(); }
  const PoseSegment* SegmentAt(size_t i) const { return i < segments_.size() ? segments_[i].get() : nullptr; }
  float longest() const { return longest_; }
  float step() const { return step_; }
  Frame* target() const { return target_; }

 private:
  AttachableObject* ResolveReattach() const;
  static void PlaceInWorld(Frame* frame, const Vec3& position, const Quaternion& rotation);

  bool finished_ = true;  // no run under way
  std::vector<Frame*> frames_;
  std::vector<std::unique_ptr<PoseSegment>> segments_;
  float longest_ = 0.0f;
  float step_ = 0.0f;
  // The controller displaced by AddObject: its frame and kind (found again
  // through the world at the end, so a deleted object is never touched).
  AttachableObject* reattach_ = nullptr;
  Frame* reattachFrame_ = nullptr;
  uint32_t reattachKind_ = 0;
  Frame* target_ = nullptr;
  float durationSpeed_ = 0.0f;
};

}  // namespace vodra
