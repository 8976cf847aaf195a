// Keeps its frame at the world position of another frame, every update
// (orientation untouched), while the frame is active and a target is set.
//
// Saved state: the attached-object link; i32 the target's identifier (-1
// for none); i32 carried value. An identifier the scene does not hold gives
// no target. Main thread only.
#pragma once

#include "scene/SceneObject.h"

namespace vodra {

class TargetFollower : public AttachableObject {
 public:
  TargetFollower();
  ~TargetFollower() override;

  void SetTarget(Frame* target) { target_ = target; }
  Frame* GetTarget() const { return target_; }
  // The value SetTarget gives the follower; saved and loaded with it.
  void SetValue(int32_t value) { carried_ = value; }
  int32_t GetValue() const { return carried_; }

  bool Update(float seconds) override;
  bool Save(BinaryWriter& out, uint32_t argument) override;
  bool Load(BinaryReader& in) override;
  void ForgetFrame(const Frame* frame) override;

 private:
  Frame* target_ = nullptr;
  int32_t carried_ = 0;
};

}  // namespace vodra
