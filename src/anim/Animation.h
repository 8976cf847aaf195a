// Keyframe animation of a model's sub-frames.
//
// Each animated sub-frame of a model (a bone or a part) has a track in the
// scene named after the sub-frame's full name, with position, rotation and
// scale keys per frame (model/KeyTrack.h). The animation pairs sub-frames
// with tracks, shows frames through AnimationBase, blends from the current
// pose into the start of a new range over a given game time, and reports the
// end of a run to the scripts (user string 0, sent to the model frame, or to
// its parent when a walking character controls the parent).
//
// Frames past a short track show that track's last key, and later tracks
// are shown at that lowered frame too; each key array is read within its own
// length, and a track without keys shows the rest pose (origin, identity,
// unit scale).
//
// Bone controls: AssignBoneControls lets the bones of another model (frames
// whose full name holds "Bip" or "Bone", or stands in the control map) follow
// this animation's tracks of the same name (or of the name the map gives).
//
// Saved state: the animation base; i32 attached frame; i32 sub-frame count
// and each frame; i32 track count and each track's name (i32 length, bytes);
// four i32 frames of the control binding; i32 count and frames of the saved
// sub-frame list; 20 user strings. Frames are saved-order identifiers (-1 for
// none). A saved track name the scene does not know is skipped with its
// sub-frame.
//
// Frames deleted (ForgetFrame): a deleted sub-frame drops its track with it;
// losing the model frame stops the animation, until Rebind gives it the
// model's frame again. Across a load (NoteFramePlaces, FindFramesAgain) the
// animation rebinds to the model frame at its model's place and takes back
// its bone controls on the frames at their places. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "anim/AnimationBase.h"
#include "anim/PoseSegment.h"
#include "scene/FramePlace.h"

namespace vodra {

class Frame;
class KeyTrack;

class Animation : public AnimationBase {
 public:
  Animation();
  ~Animation() override;

  // Binds to the model frame and every descendant that has a track (the
  // last track added decides the frame count). Nothing when already bound.
  // The animation becomes the frame's controller when it has none.
  virtual void AttachToModel(Frame* model, bool flag);
  // PlayRange, then a blend of `blendTime` seconds of game time from the
  // pose last shown into the range's first frame (0: show it at once).
  virtual bool PlayBlended(int32_t first, int32_t count, bool loop, float blendTime);
  // After the scene's frames were read again (a saved game): binds to the
  // new model frame as AttachToModel does and goes on with the run it had
  // when it lost its model. Nothing while it still has a model.
  void Rebind(Frame* model);
  // The part animation of actions: for each name, the frame of that name
  // (the model itself or below it) and, with its flag, its descendants.
  void BindParts(Frame* model, const std::vector<std::string>& names, const std::vector<bool>& flags);
  // Appends the frame and the scene's track of its full name (nothing
  // without a track, or when the arrays are full).
  void AddSubFrame(Frame* frame);
  // The first sub-frame whose full name contains `name`, or -1.
  int32_t SubFrameIndex(const char* name) const;

  // Bone controls (see above). Assign fails (false) when `subFrame` names no
  // sub-frame or the other model has no frames.
  bool AssignBoneControls(const char* subFrame, Frame* otherModel, const std::map<std::string, std::string>& controls);
  void UnAssignBoneControls();
  // Takes over another animation's binding and range, restarting the range.
  bool CopyBoneControls(const Animation& other, float blendTime);

  bool PlayAll(bool loop) override;
  void Stop(bool finishRun) override;
  void SetFrame(int32_t frame) override;
  void OnFinished() override;
  bool Update(float gameTime) override;
  void ApplyFrame() override;
  bool Save(BinaryWriter& out, uint32_t argument) override;
  bool Load(BinaryReader& in) override;
  void ForgetFrame(const Frame* frame) override;
  void NoteFramePlaces(const Scene& scene) override;
  void FindFramesAgain(const Scene& scene) override;

  int32_t SubFrameCount() const { return static_cast<int32_t>(subFrames_.size()); }
  Frame* SubFrameAt(int32_t i) const { return i >= 0 && i < SubFrameCount() ? subFrames_[i] : nullptr; }
  const KeyTrack* TrackAt(int32_t i) const { return i >= 0 && i < SubFrameCount() ? tracks_[i] : nullptr; }
  int32_t lastApplied() const { return lastApplied_; }
  bool blending() const { return blendDuration_ > 0.0f; }
  size_t BoundBoneCount() const { return bound_.size(); }
  Frame* BindingFrame(int i) const { return i >= 0 && i < 4 ? binding_[i] : nullptr; }

  bool apply = true;  // clear: SetFrame only records the frame

 private:
  // The track's pose at frame f, each key array read within its length.
  static void KeyPose(const KeyTrack& track, int32_t f, Vec3* position, Quaternion* rotation, Vec3* scale);
  void BindBones(Frame* otherModel, const std::map<std::string, std::string>& controls);
  void SetCapacity(int32_t n);

  std::vector<Frame*> subFrames_;
  std::vector<KeyTrack*> tracks_;
  int32_t capacity_ = 0;
  // Control binding: the other model, the found sub-frame, the other
  // model's first frame, the next sub-frame.
  Frame* binding_[4] = {nullptr, nullptr, nullptr, nullptr};
  std::vector<Frame*> savedSubFrames_;
  std::vector<std::pair<Frame*, int32_t>> bound_;  // other model's bone, track index
  std::vector<std::unique_ptr<PoseSegment>> blend_;
  float blendDuration_ = 0.0f;
  float blendStart_ = 0.0f;
  int32_t lastApplied_ = -1;
  int32_t modeBeforeLoss_ = kStopped;  // the mode when the model frame went
  // NoteFramePlaces: the places of the model frame and of the frames of the
  // bone controls (binding, saved sub-frames, bound bones with their tracks).
  struct Places {
    FramePlace model;
    FramePlace binding[4];
    std::vector<FramePlace> saved;
    std::vector<std::pair<FramePlace, int32_t>> bound;
  };
  Places places_;
};

}  // namespace vodra
