/*
 * Copies the target's world position into the follower's frame each update. The target is saved as
 * a frame index together with the carried value, and it is cleared when that frame is forgotten.
 */
#include "anim/TargetFollower.h"

#include "anim/AnimContext.h"
#include "core/BinaryReader.h"
#include "scene/Frame.h"

namespace vodra {

TargetFollower::TargetFollower() { kind_ = kKindTargetFollower; }
TargetFollower::~TargetFollower() = default;

bool TargetFollower::Update(float) {
  if (!frame_ || !frame_->IsActive() || !target_) return true;
  const Vec3 p = target_->GetWorldPosition();
  frame_->SetPosition(p.x, p.y, p.z);
  return true;
}

bool TargetFollower::Save(BinaryWriter& out, uint32_t) {
  SaveLink(out);
  out.WriteI32(anim::FrameIndex(target_));
  out.WriteI32(carried_);
  return true;
}

bool TargetFollower::Load(BinaryReader& in) {
  // The base link is read first, matching the SaveLink call that Save makes first.
  if (!AttachableObject::Load(in)) return false;
  int32_t target = -1, carried = 0;
  if (!in.ReadI32(&target) || !in.ReadI32(&carried)) return false;
  target_ = anim::FrameAt(target);
  carried_ = carried;
  return true;
}

void TargetFollower::ForgetFrame(const Frame* frame) {
  AttachableObject::ForgetFrame(frame);
  if (target_ == frame) target_ = nullptr;
}

}  // namespace vodra
