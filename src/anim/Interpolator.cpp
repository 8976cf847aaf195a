#include "anim/Interpolator.h"

#include <algorithm>
#include <cmath>

#include "anim/AnimContext.h"
#include "app/Globals.h"
#include "core/BinaryReader.h"
#include "core/Logger.h"
#include "nav/PathGrid.h"
#include "scene/Frame.h"
#include "scene/World.h"

namespace vodra {

namespace {

// The frame followed by its descendants, depth first.
std::vector<Frame*> FrameAndDescendants(Frame* frame) {
  std::vector<Frame*> out{frame};
  frame->CollectChildren(&out, true, false, false);
  return out;
}

void PoseOf(Frame* frame, Vec3* position, Quaternion* rotation) {
  frame->ComputeWorldMatrix(nullptr, false);
  frame->world.ToQuaternion(position, rotation);
}

}  // namespace

Interpolator::Interpolator() { kind_ = kKindInterpolator; }
Interpolator::~Interpolator() = default;

void Interpolator::AddObject(Frame* frame, bool, bool recursive) {
  if (!frame) return;
  AttachableObject* controller = frame->GetController();
  if (controller && controller != this && finished_) {
    reattach_ = controller;
    reattachFrame_ = frame;
    reattachKind_ = controller->GetKind();
  }
  SetParent(frame, false, true);
  std::vector<Frame*> added{frame};
  if (recursive) frame->CollectChildren(&added, true, false, false);
  for (Frame* f : added) {
    frames_.push_back(f);
    segments_.push_back(std::make_unique<PoseSegment>());
  }
}

bool Interpolator::Setup(Frame* from, Frame* to, bool check) {
  if (!from || !to) return false;
  target_ = to;
  const std::vector<Frame*> a = FrameAndDescendants(from);
  const std::vector<Frame*> b = FrameAndDescendants(to);
  if (check && (a.size() != frames_.size() || b.size() != frames_.size())) return false;
  const size_t n = std::min({a.size(), b.size(), frames_.size()});
  frames_.resize(n);
  segments_.resize(n);
  longest_ = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    Vec3 p0, p1;
    Quaternion q0, q1;
    PoseOf(a[i], &p0, &q0);
    PoseOf(b[i], &p1, &q1);
    segments_[i]->Set(p0, q0, p1, q1);
    longest_ = std::max(longest_, static_cast<float>(segments_[i]->Length()));
  }
  return true;
}

void Interpolator::SetDuration(float speedValue) {
  // At least one step, so a zero length or speed ends at once on the target.
  const double frames = double(longest_) / double(speedValue) * double(speed);
  int32_t n = 1;
  if (std::isfinite(frames) && frames >= 1.0) n = static_cast<int32_t>(std::min(frames, 1e7));
  frameCount_ = n + 1;
  step_ = 1.0f / static_cast<float>(n);
  durationSpeed_ = speedValue;
  PlayRange(0, n + 1, false);
  finished_ = false;
}

void Interpolator::SetFrame(int32_t frame) {
  const float t = std::clamp(static_cast<float>(frame) * step_, 0.0f, 1.0f);
  // An obstacle on the path grid keeps to its cells at every step.
  const ObstacleMove follow(anim::Grid(), frame_);
  for (size_t i = 0; i < frames_.size(); ++i) {
    if (!frames_[i]) continue;
    Vec3 p;
    Quaternion q;
    segments_[i]->Evaluate(t, &p, &q);
    PlaceInWorld(frames_[i], p, q);
  }
}

// The segments hold world poses. Each frame gets the local pose that puts it
// there under its parent as the parent now stands: a frame's parent comes
// before it in the driven list, so a child follows its moved parent instead
// of taking the parent's transform twice.
void Interpolator::PlaceInWorld(Frame* frame, const Vec3& p, const Quaternion& q) {
  const Vec3 unit{1.0f, 1.0f, 1.0f};
  Frame* parent = frame->GetParent();
  if (!parent) {
    frame->SetTransformParts(p, q, unit);
    return;
  }
  parent->ComputeWorldMatrix(nullptr, false);
  Matrix4 inverse;
  if (!parent->world.Inverse(&inverse)) {
    frame->SetTransformParts(p, q, unit);
    return;
  }
  Matrix4 world;
  world.FromQuaternion(q.x, q.y, q.z, q.w, p.x, p.y, p.z);
  Matrix4 local;
  Matrix4::Multiply(&local, &world, &inverse);
  // Under a parent without scale the local pose is a rotation and a
  // position again; under a scaled one the matrix is taken as it is.
  bool rigid = true;
  for (int row = 0; row < 3 && rigid; ++row) {
    const float len2 = local(row, 0) * local(row, 0) + local(row, 1) * local(row, 1) + local(row, 2) * local(row, 2);
    rigid = std::fabs(len2 - 1.0f) < 1e-3f;
  }
  if (!rigid) {
    frame->SetMatrix(local.m);
    return;
  }
  Vec3 lp;
  Quaternion lq;
  local.ToQuaternion(&lp, &lq);
  frame->SetTransformParts(lp, lq, unit);
}

AttachableObject* Interpolator::ResolveReattach() const {
  if (!reattachFrame_) return nullptr;
  if (World* world = GetWorld()) return world->FindObjectById(reattachFrame_, reattachKind_);
  return reattach_;
}

void Interpolator::OnFinished() {
  finished_ = true;
  if (frame_) {
    if (AttachableObject* back = ResolveReattach()) frame_->SetController(back, false);
  }
  const std::string event = GetUserString(0);
  if (frame_ && !event.empty()) anim::SendEvent(frame_->GetFullName(), event);
}

int32_t Interpolator::GetFrameCount() {
  // The frame count of the object being moved: the controller that gets the
  // frame back at the end; none without one.
  AttachableObject* driven = ResolveReattach();
  return driven && driven != this ? driven->GetFrameCount() : -1;
}

void Interpolator::Clear() {
  frames_.clear();
  segments_.clear();
}

void Interpolator::ForgetFrame(const Frame* frame) {
  AttachableObject::ForgetFrame(frame);
  for (Frame*& f : frames_)
    if (f == frame) f = nullptr;
  if (reattachFrame_ == frame) {
    reattachFrame_ = nullptr;
    reattach_ = nullptr;
  }
  if (target_ == frame) target_ = nullptr;
}

bool Interpolator::Save(BinaryWriter& out, uint32_t argument) {
  AnimationBase::Save(out, argument);
  out.WriteI32(static_cast<int32_t>(frames_.size()));
  for (Frame* f : frames_) out.WriteI32(anim::FrameIndex(f));
  out.WriteI32(static_cast<int32_t>(segments_.size()));
  for (const auto& s : segments_) s->Save(out);
  out.WriteF32(longest_);
  out.WriteF32(step_);
  if (reattachFrame_ && ResolveReattach()) {
    out.WriteI32(anim::FrameIndex(reattachFrame_));
    out.WriteI32(static_cast<int32_t>(reattachKind_));
  } else {
    out.WriteI32(-1);
    out.WriteI32(-1);
  }
  anim::WriteUserStrings(out, *this);
  return true;
}

bool Interpolator::Load(BinaryReader& in) {
  if (!AnimationBase::Load(in)) return false;
  int32_t n = 0;
  if (!in.ReadCount(&n, 4)) return false;
  std::vector<Frame*> frames;
  for (int32_t i = 0; i < n; ++i) frames.push_back(anim::FrameAt(in.I32()));
  int32_t segments = 0;
  if (!in.ok() || !in.ReadCount(&segments, PoseSegment::kSavedSize)) return false;
  std::vector<std::unique_ptr<PoseSegment>> loaded;
  for (int32_t i = 0; i < segments; ++i) {
    auto s = std::make_unique<PoseSegment>();
    if (!s->Load(in)) return false;
    loaded.push_back(std::move(s));
  }
  float longest = 0.0f, step = 0.0f;
  int32_t reattachIndex = -1, reattachKind = -1;
  if (!in.ReadF32(&longest) || !in.ReadF32(&step) || !in.ReadI32(&reattachIndex) || !in.ReadI32(&reattachKind))
    return false;
  if (!anim::ReadUserStrings(in, this)) return false;
  // Frames and segments go in pairs.
  const size_t pairs = std::min(frames.size(), loaded.size());
  frames.resize(pairs);
  loaded.resize(pairs);
  frames_ = std::move(frames);
  segments_ = std::move(loaded);
  longest_ = longest;
  step_ = std::isfinite(step) ? step : 0.0f;
  reattach_ = nullptr;
  reattachFrame_ = reattachIndex >= 0 ? anim::FrameAt(reattachIndex) : nullptr;
  reattachKind_ = static_cast<uint32_t>(reattachKind);
  finished_ = mode_ == kStopped;
  return true;
}

}  // namespace vodra
