// Sections: construction and attaching; walking; stones; turning; triggers
// and placing; actions; update; saved state.
#include "anim/Actioner.h"

#include <algorithm>
#include <cmath>

#include "anim/Animation.h"
#include "core/BinaryReader.h"
#include "core/Logger.h"
#include "scene/Frame.h"
#include "scene/Scene.h"

namespace vodra {

namespace {

// Walking distances are measured only in the horizontal plane; z never counts.
float Length2D(float x, float y) { return std::sqrt(x * x + y * y); }

// Whether the segment a -> b passes through the inside of the box (min, max),
// whose faces are outside (as for a point).
bool SegmentCrossesBox(const Vec3& a, const Vec3& b, const Vec3& min, const Vec3& max) {
  // Works one axis at a time: it narrows the fraction range [enter, leave] of the segment lying
  // between that axis's two faces and fails as soon as the range is empty. For example, a=(0,0,0),
  // b=(10,0,0) and a box from (4,-1,-1) to (6,1,1) give x 0.4..0.6, with y and z inside, so the
  // result is true.
  const float from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z};
  const float lo[3] = {min.x, min.y, min.z}, hi[3] = {max.x, max.y, max.z};
  float enter = 0.0f, leave = 1.0f;
  for (int i = 0; i < 3; ++i) {
    const float d = to[i] - from[i];
    if (d == 0.0f) {
      // With no movement along this axis, the start coordinate must lie strictly between the
      // faces, or no part of the segment can be inside.
      if (!(lo[i] < from[i] && from[i] < hi[i])) return false;
      continue;
    }
    float t0 = (lo[i] - from[i]) / d, t1 = (hi[i] - from[i]) / d;
    // A negative direction makes the far face come first; the swap keeps t0 as the entering
    // fraction.
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
    // Strict comparison: a segment that only grazes a face, edge or corner does not count as
    // crossing.
    if (!(enter < leave)) return false;
  }
  return true;
}

// t = 0 gives a and t = 1 gives b; values in between blend each axis linearly.
Vec3 Lerp(const Vec3& a, const Vec3& b, float t) {
  return Vec3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

void WriteVec(BinaryWriter& out, const Vec3& v) {
  out.WriteF32(v.x);
  out.WriteF32(v.y);
  out.WriteF32(v.z);
}

// Reads x, y and z in the order WriteVec writes them, stopping at the first failed read.
bool ReadVec(BinaryReader& in, Vec3* v) { return in.ReadF32(&v->x) && in.ReadF32(&v->y) && in.ReadF32(&v->z); }

}  // namespace

// ---------------------------------------------------------------------------
// construction and attaching

Actioner::Actioner() : base_(std::make_unique<Animation>()) {
  kind_ = kKindActioner;
  // Trigger frames are collected only here, from the scene active at construction; inside_ holds a
  // parallel flag per trigger, all starting outside.
  if (Scene* scene = anim::ActiveScene()) {
    if (Frame* root = scene->GetRoot()) root->CollectByType("TRIGGER", &triggers_);
  }
  inside_.assign(triggers_.size(), 0);
}

Actioner::~Actioner() = default;

void Actioner::Attach(Frame* frame) {
  if (!frame) return;
  SetParent(frame, false, true);
  SetName(frame->GetFullName());
  // The frame's first child is the model that the base animation and every later action bind to.
  actionModel_ = frame->GetFirstChild();
  if (actionModel_) base_->AttachToModel(actionModel_, false);
  facing_ = FacingFromFrame();
}

// Facing is the negated x and y of the world matrix's second row, with z dropped; without a frame
// the stored facing is returned unchanged.
Vec3 Actioner::FacingFromFrame() {
  if (!frame_) return facing_;
  frame_->ComputeWorldMatrix(nullptr, false);
  return Vec3{-frame_->world(1, 0), -frame_->world(1, 1), 0.0f};
}

bool Actioner::Send(const std::string& event, const std::vector<ScriptArg>& args) {
  if (!frame_) return false;
  const std::string target = frame_->GetFullName();
  // An event may destroy this actioner or take its frame. The watch lets the caller learn of that,
  // and a false return tells it to touch nothing further.
  const anim::Liveness::Watch alive = liveness_.watch();
  anim::SendEvent(target, event, args);
  return alive.alive() && frame_ != nullptr;
}

bool Actioner::SendArrival() {
  // User string 0 names the arrival event; when it is empty there is no event, and that counts as
  // success.
  const std::string event = GetUserString(0);
  return event.empty() ? true : Send(event);
}

// ---------------------------------------------------------------------------
// walking

void Actioner::StartSegment(Vec3 from, Vec3 to) {
  segStart_ = from;
  segTarget_ = to;
  // Only the horizontal offset is kept, so total_ and remaining_ both start as the flat length of
  // the segment.
  delta_ = Vec3{to.x - from.x, to.y - from.y, 0.0f};
  total_ = remaining_ = Length2D(delta_.x, delta_.y);
}

bool Actioner::MoveTo(float x, float y, float z, float speed, bool check, float stopDistance) {
  if (!frame_) return false;
  // Bumping the command count lets a FollowSegment step that is running a trigger event see that
  // the scripts have given a new order.
  ++commands_;
  stopDistance_ = stopDistance;
  if ((state_ & kMoving) && !path_.empty()) StepOutOfStones();
  facing_ = FacingFromFrame();
  occupantCheck = check;
  speed_ = speed;
  const Vec3 position = frame_->GetPosition();
  const Vec3 target{x, y, z};
  segStart_ = position;
  if (std::fabs(x - position.x) <= kArrivedDistance && std::fabs(y - position.y) <= kArrivedDistance) {
    // Already there: the next update reports the arrival.
    state_ |= kMoving;
    segTarget_ = target;
    path_.clear();
    current_ = 0;
    return true;
  }
  PathGrid* grid = anim::Grid();
  // A target the grid cannot locate fails before any path is sought, leaving the moving flag as it
  // was.
  if (!grid || !grid->LocatePoint(target, nullptr, nullptr, nullptr, check)) return false;
  grid->FindPath(position, target, nullptr, check);
  path_ = grid->Points();
  if (path_.empty()) {
    state_ &= ~kMoving;
    current_ = 0;
    grid->ClearStones();
    return false;
  }
  // The stones given for this walk are this walk's only.
  StoneRecord stones[kMaxStones];
  const int n = grid->GetStones(stones);
  // The count is clamped to [0, kMaxStones], so a negative count or one that exceeds the array
  // never reaches assign.
  stones_.assign(stones, stones + std::clamp(n, 0, kMaxStones));
  grid->ClearStones();
  // With more than one point the walk heads first for path_[1]; a one-point path walks to
  // path_[0].
  current_ = path_.size() > 1 ? 1 : 0;
  state_ |= kMoving;
  StartSegment(position, path_[current_]);
  Send("StartSegment", {ScriptArg(double(segTarget_.x)), ScriptArg(double(segTarget_.y)), ScriptArg(double(segTarget_.z))});
  return true;
}

// Requires frame_. The footprint is cleared before the move and marked after it, so the grid's
// occupancy follows the frame.
void Actioner::PlaceFrame(float x, float y, float z) {
  PathGrid* grid = anim::Grid();
  if (grid) grid->ClearFootprint(frame_);
  frame_->SetPosition(x, y, z);
  if (grid) grid->MarkFootprint(frame_);
}

void Actioner::SnapToGround() {
  PathGrid* grid = anim::Grid();
  if (!grid || !grid->HasCells() || !frame_) return;
  const Vec3 local = frame_->GetPosition();
  const float z = grid->HeightAt(frame_->GetWorldPosition(), kGroundStep);
  // Only x and y are kept from the local position; when the grid gives a non-finite height the old
  // z stays.
  if (std::isfinite(z)) frame_->SetPosition(local.x, local.y, z);
}

bool Actioner::FollowSegment() {
  // Every step tests the triggers over the whole way it went, also the step
  // that reaches a corner or the end of the walk: arriving inside a box is
  // heard before the arrival. The scripts may start another walk or stop
  // this one from a trigger's event; the step then leaves the rest to them.
  const Vec3 before = frame_->GetWorldPosition();
  // If the scripts start or stop a walk from an event, commands_ changes, and this step then sends
  // neither the arrival nor the next StartSegment.
  const uint32_t command = commands_;
  auto tested = [&] { return triggers_.empty() || TestTriggers(&before); };
  // Ends the walk early once the rest of the path is shorter than the stop distance: with a stop
  // distance of 2 and 1.5 units left, the frame stops where it is.
  if (stopDistance_ > 0.0f && GetPathLength() < stopDistance_) {
    StepOutOfStones();
    state_ &= ~kMoving;
    if (!tested()) return false;
    return command != commands_ || SendArrival();
  }
  // This also covers MoveTo's already-there case, where path_ is empty and current_ 0 is already
  // past the end.
  if (current_ >= path_.size()) {
    state_ &= ~kMoving;
    PlaceFrame(segTarget_.x, segTarget_.y, frame_->GetPosition().z);
    SnapToGround();
    if (!tested()) return false;
    return command != commands_ || SendArrival();
  }
  // For example, with total 10, speed 4 and a scaled frame time of 0.5, remaining_ falls from 10
  // to 8, so done is 0.2 and the frame stands a fifth of the way along.
  remaining_ -= anim::ScaledFrameTime() * speed_;
  if (remaining_ >= 0.0f) {
    // A segment of length 0 is done at once (no 0 / 0).
    const float done = total_ > 0.0f ? 1.0f - remaining_ / total_ : 1.0f;
    PlaceFrame(segStart_.x + (segTarget_.x - segStart_.x) * done, segStart_.y + (segTarget_.y - segStart_.y) * done,
               frame_->GetPosition().z);
    SnapToGround();
    return tested();
  }
  // On overshoot the frame is set on the corner, and the excess is not carried over, because
  // StartSegment gives the next segment its full length.
  PlaceFrame(segTarget_.x, segTarget_.y, frame_->GetPosition().z);
  SnapToGround();
  ++current_;
  const bool arrived = current_ >= path_.size();
  if (arrived) {
    state_ &= ~kMoving;
  } else {
    StartSegment(segTarget_, path_[current_]);
  }
  if (!tested()) return false;
  if (command != commands_) return true;
  if (arrived) return SendArrival();
  return Send("StartSegment",
              {ScriptArg(double(segTarget_.x)), ScriptArg(double(segTarget_.y)), ScriptArg(double(segTarget_.z))});
}

float Actioner::GetPathLength() const {
  // The rest of the current segment plus every later segment: with 3 units left and two more
  // segments of 4 and 5, the result is 12.
  if (path_.empty()) return 0.0f;
  // The last step overshoots the corner: what is left never runs below 0.
  float length = std::max(0.0f, remaining_);
  for (size_t i = current_; i + 1 < path_.size(); ++i)
    length += Length2D(path_[i + 1].x - path_[i].x, path_[i + 1].y - path_[i].y);
  return length;
}

// ---------------------------------------------------------------------------
// stones

bool Actioner::InStone(const Vec3& p) {
  PathGrid* grid = anim::Grid();
  if (!grid || stones_.empty()) return false;
  // Tests only the stones kept from this walk's path search.
  return grid->TestStone(p, stones_.data(), static_cast<int>(stones_.size())) != nullptr;
}

void Actioner::StepOutOfStones() {
  PathGrid* grid = anim::Grid();
  if (!grid || !frame_) return;
  auto locates = [&](const Vec3& p) { return grid->LocatePoint(p, nullptr, nullptr, nullptr, occupantCheck); };
  // Nothing moves while the frame stands on a locatable cell outside every stone.
  if (locates(frame_->GetPosition()) && !InStone(frame_->GetPosition())) return;
  // Forward along the segment in steps of 5 units, the segment's end last.
  const int kMaxSteps = 100000;
  for (int step = 0; step < kMaxSteps; ++step) {
    remaining_ -= kStoneStep;
    // Each try uses up remaining_ along the current segment; if even the segment's end is blocked,
    // the frame stays where it was.
    const Vec3 candidate =
        remaining_ > 0.0f ? Lerp(segStart_, segTarget_, total_ > 0.0f ? 1.0f - remaining_ / total_ : 1.0f) : segTarget_;
    if (locates(candidate) && !InStone(candidate)) {
      PlaceFrame(candidate.x, candidate.y, candidate.z);
      SnapToGround();
      return;
    }
    if (remaining_ <= 0.0f) return;
  }
}

// ---------------------------------------------------------------------------
// turning

bool Actioner::RotateTo(float x, float y, bool, float degreesPerSecond) {
  if (!frame_) return false;
  PathGrid* grid = anim::Grid();
  if (grid) grid->ClearFootprint(frame_);
  // The speed is stored in radians per second; 0 or less turns at once.
  turnSpeed_ = degreesPerSecond * kPi / 180.0f;
  turned_ = 0.0f;
  const Vec3 old = FacingFromFrame();
  const Vec3 position = frame_->GetWorldPosition();
  Vec3 wanted{x - position.x, y - position.y, 0.0f};
  const float length = Length2D(wanted.x, wanted.y);
  if (length > 0.0001f) {
    wanted.x /= length;
    wanted.y /= length;
  } else {
    wanted = old;  // a point on the character itself: keep the facing
  }
  // The facing angle is measured with atan2(x, y), and the frame's rotation is reset to match it,
  // so the turn starts from the measured facing rather than from whatever the matrix held.
  const float a0 = std::atan2(old.x, old.y);
  frame_->SetRotationZ(-a0 - kPi);
  const float delta = std::atan2(wanted.x, wanted.y) - a0;
  float other = 2.0f * kPi - std::fabs(delta);
  if (delta < 0.0f) other = -other;
  // Takes the shorter way round: a delta of 300 degrees gives other = 60, which is smaller, so the
  // turn is +60 instead of -300; a delta of 90 degrees turns by -90.
  const float angle = std::fabs(delta) <= std::fabs(other) ? -delta : other;
  if (turnSpeed_ > 0.0f) {
    turnAngle_ = angle;
    turnStart_ = frame_->local;
    // The start matrix keeps only its rotation; the position is put back when the turn ends.
    turnStart_(3, 0) = turnStart_(3, 1) = turnStart_(3, 2) = 0.0f;
    state_ |= kTurning;
  } else {
    frame_->RotateZ(angle);
  }
  if (grid) grid->MarkFootprint(frame_);
  return true;
}

bool Actioner::UpdateTurn() {
  const float step = anim::ScaledFrameTime() * turnSpeed_;
  // turned_ grows in the direction of turnAngle_, so one comparison per sign decides whether the
  // turn is done.
  turned_ += turnAngle_ > 0.0f ? step : -step;
  const bool reached = turnAngle_ > 0.0f ? turned_ >= turnAngle_ : turned_ <= turnAngle_;
  PathGrid* grid = anim::Grid();
  if (grid) grid->ClearFootprint(frame_);
  if (!reached) {
    frame_->RotateZ(turnAngle_ > 0.0f ? step : -step);
    if (grid) grid->MarkFootprint(frame_);
    return true;
  }
  // The finishing step does not rotate by step; it rebuilds the matrix below instead.
  state_ &= ~kTurning;
  // The whole angle from the start matrix: no error gathered over the steps.
  const Vec3 position = frame_->GetPosition();
  Matrix4 r, m;
  Matrix4::RotationZ(&r, turnAngle_);
  Matrix4::Multiply(&m, &turnStart_, &r);
  m(3, 0) = position.x;
  m(3, 1) = position.y;
  m(3, 2) = position.z;
  frame_->SetMatrix(m.m);
  if (grid) grid->MarkFootprint(frame_);
  const std::string event = GetUserString(1);
  // User string 1 names the event sent when the turn ends; when it is empty, FinishRotate is sent.
  return Send(event.empty() ? "FinishRotate" : event);
}

// ---------------------------------------------------------------------------
// triggers and placing

bool Actioner::TestTriggers(const Vec3* from) {
  if (!frame_) return false;
  // By index: an event may delete trigger frames (their entries become null).
  for (size_t i = 0; i < triggers_.size(); ++i) {
    Frame* trigger = triggers_[i];
    if (!trigger || !trigger->GetModel() || !frame_) continue;
    const Vec3 p = frame_->GetWorldPosition();
    Vec3 min, max;
    trigger->GetBounds(&min, &max);
    // The test is strict, so a point on a face counts as outside, as in SegmentCrossesBox.
    const bool in = min.x < p.x && p.x < max.x && min.y < p.y && p.y < max.y && min.z < p.z && p.z < max.z;
    if (in == (inside_[i] != 0)) {
      // Outside before and after: crossed in between all the same?
      if (in || !from || !SegmentCrossesBox(*from, p, min, max)) continue;
      const std::string name = trigger->GetNamePart();
      if (!Send("TriggerIn", {ScriptArg(name)})) return false;
      if (!Send("TriggerOut", {ScriptArg(name)})) return false;
      continue;
    }
    // The flag is updated before the event, so a nested update triggered by that event does not
    // send it again.
    inside_[i] = in ? 1 : 0;
    if (!Send(in ? "TriggerIn" : "TriggerOut", {ScriptArg(std::string(trigger->GetNamePart()))})) return false;
  }
  return true;
}

bool Actioner::SetPos(float x, float y, float z) {
  PathGrid* grid = anim::Grid();
  if (!grid || !frame_) return false;
  int32_t cx = 0, cy = 0, layer = 0;
  // Only layers 0 and 1 are accepted, and the height comes from that layer's cell. The given z
  // only helps locate the point.
  if (!grid->LocatePoint(Vec3{x, y, z}, &cx, &cy, &layer, true) || layer < 0 || layer > 1) return false;
  PlaceFrame(x, y, grid->Cell(cx, cy).height[layer]);
  // Without a start point no pass-through is looked for; only changes of inside or outside are
  // reported.
  TestTriggers();
  return true;
}

void Actioner::StopCommand(const char* name, bool flag) {
  // Bumping commands_ makes a FollowSegment step running a trigger event drop the rest of the old
  // walk.
  ++commands_;
  if ((state_ & kMoving) && !path_.empty()) StepOutOfStones();
  state_ = 0;
  const anim::Liveness::Watch alive = liveness_.watch();
  base_->Stop(flag);
  // Stopping the base animation may run scripts that destroy this actioner; if that happens, no
  // member is touched afterwards.
  if (!alive.alive()) return;
  if (flag && name && *name) base_->SetUserString(0, name);
  // Clearing the user strings drops the arrival and turn-end event names along with the walk.
  for (int i = 0; i < kUserStringCount; ++i) SetUserString(i, "");
  path_.clear();
  current_ = 0;
}

// ---------------------------------------------------------------------------
// actions

int32_t Actioner::AddAction(const std::vector<std::string>& names, const std::vector<bool>& flags) {
  if (!actionModel_) return -1;
  // Capacity is kActionCapacity after construction and at least the loaded count after Load;
  // further actions are refused with -1.
  if (static_cast<int32_t>(actions_.size()) >= actionCapacity_) {
    VODRA_LOG_WARNING("Actioner %s: no room for a further action (%d held)", GetFullName(), actionCapacity_);
    return -1;
  }
  auto action = std::make_unique<Animation>();
  action->BindParts(actionModel_, names, flags);
  actions_.push_back(std::move(action));
  // The new action's index, counted from 0 in the order actions were added.
  return static_cast<int32_t>(actions_.size()) - 1;
}

Animation* Actioner::GetAction(int32_t i) const {
  // Indices outside [0, ActionCount()) give null, and every caller then does nothing.
  return i >= 0 && i < ActionCount() ? actions_[static_cast<size_t>(i)].get() : nullptr;
}

void Actioner::PlayActionWith(int32_t i, int32_t frame) {
  Animation* action = GetAction(i);
  if (!action) return;
  // The action is held on the given frame, set as both its current and shown frame.
  action->SetMode(AnimationBase::kHeld);
  action->SetCurrent(frame);
  action->SetFrame(frame);
}

void Actioner::SetActionState(int32_t i, int32_t mode) {
  Animation* action = GetAction(i);
  // Modes outside the range from kPlaying to kStopped are ignored.
  if (action && mode >= AnimationBase::kPlaying && mode <= AnimationBase::kStopped) action->SetMode(mode);
}

void Actioner::AddAnimationMarker(const std::string& name, int32_t frame, const std::string& event) {
  base_->AddMarker(name, frame, event);
}

// ---------------------------------------------------------------------------
// update

bool Actioner::Update(float gameTime) {
  // Always returns true. Walking runs first, then turning, then the animations; each may lose the
  // frame or the actioner through events, so each stage checks again.
  if (!frame_) return true;
  if ((state_ & kMoving) && !FollowSegment()) return true;
  if (frame_ && (state_ & kTurning) && !UpdateTurn()) return true;
  if (!frame_ || !frame_->IsActive() || frame_->IsHidden()) return true;
  const bool inView = frame_->IsInView();
  const anim::Liveness::Watch alive = liveness_.watch();
  auto run = [&](Animation* a) {
    // Out of view, an animation still advances its time but does not apply its pose; apply is
    // turned back on only if the actioner survived.
    if (!inView) a->apply = false;
    a->Update(gameTime);
    if (alive.alive()) a->apply = true;
    return alive.alive();
  };
  if (!run(base_.get())) return true;
  for (size_t i = 0; i < actions_.size(); ++i) {
    if (!run(actions_[i].get())) return true;
  }
  return true;
}

void Actioner::ApplyFrame() { base_->ApplyFrame(); }
int32_t Actioner::GetFrameCount() { return base_->GetFrameCount(); }

void Actioner::ForgetFrame(const Frame* frame) {
  if (frame_ && frame_ == frame) {
    state_ = 0;
    path_.clear();
    current_ = 0;
  }
  AttachableObject::ForgetFrame(frame);
  if (actionModel_ == frame) actionModel_ = nullptr;
  // Forgotten triggers are nulled rather than erased, so inside_ stays aligned by index.
  for (Frame*& t : triggers_)
    if (t == frame) t = nullptr;
  base_->ForgetFrame(frame);
  for (auto& a : actions_) a->ForgetFrame(frame);
}

// ---------------------------------------------------------------------------
// saved state

bool Actioner::Save(BinaryWriter& out, uint32_t argument) {
  // Loading must read these fields in this same order.
  SaveLink(out);
  base_->Save(out, argument);
  out.WriteI32(static_cast<int32_t>(actions_.size()));
  for (auto& a : actions_) a->Save(out, argument);
  out.WriteU32(state_);
  WriteVec(out, baseFacing_);
  WriteVec(out, facing_);
  WriteVec(out, delta_);
  out.WriteI32(static_cast<int32_t>(path_.size()));
  for (const Vec3& p : path_) WriteVec(out, p);
  WriteVec(out, segTarget_);
  WriteVec(out, segStart_);
  out.WriteF32(heights[0]);
  out.WriteF32(heights[1]);
  out.WriteF32(speed_);
  for (float f : turnStart_.m) out.WriteF32(f);
  out.WriteF32(turnSpeed_);
  out.WriteF32(turnAngle_);
  out.WriteF32(turned_);
  // current_ is saved clamped to the path's size.
  out.WriteI32(static_cast<int32_t>(std::min(current_, path_.size())));
  anim::WriteUserStrings(out, *this);
  return true;
}

bool Actioner::Load(BinaryReader& in) {
  // The actioner's own fields change only after every read below has succeeded; the base and link
  // data are loaded first.
  if (!AttachableObject::Load(in) || !base_->Load(in)) return false;
  int32_t n = 0;
  if (!in.ReadCount(&n, 4)) return false;
  std::vector<std::unique_ptr<Animation>> actions;
  for (int32_t i = 0; i < n; ++i) {
    auto a = std::make_unique<Animation>();
    if (!a->Load(in)) return false;
    actions.push_back(std::move(a));
  }
  uint32_t state = 0;
  Vec3 baseFacing, facing, delta, target, start;
  int32_t points = 0;
  if (!in.ReadU32(&state) || !ReadVec(in, &baseFacing) || !ReadVec(in, &facing) || !ReadVec(in, &delta) ||
      !in.ReadCount(&points, 12))
    return false;
  std::vector<Vec3> path(static_cast<size_t>(points));
  for (Vec3& p : path) ReadVec(in, &p);
  float h0 = 0, h1 = 0, speed = 0, turnSpeed = 0, turnAngle = 0, turned = 0;
  Matrix4 turnStart;
  int32_t current = 0;
  if (!ReadVec(in, &target) || !ReadVec(in, &start) || !in.ReadF32(&h0) || !in.ReadF32(&h1) || !in.ReadF32(&speed))
    return false;
  for (float& f : turnStart.m) in.ReadF32(&f);
  if (!in.ReadF32(&turnSpeed) || !in.ReadF32(&turnAngle) || !in.ReadF32(&turned) || !in.ReadI32(&current) ||
      !anim::ReadUserStrings(in, this))
    return false;

  actions_ = std::move(actions);
  // Room for further actions after a load, as after construction.
  actionCapacity_ = std::max(kActionCapacity, n);
  // Only the moving and turning bits of the saved state are kept.
  state_ = state & (kMoving | kTurning);
  baseFacing_ = baseFacing;
  facing_ = facing;
  delta_ = delta;
  path_ = std::move(path);
  // An index past the path is clamped to its size: a saved 7 on a three-point path becomes 3,
  // which FollowSegment treats as the end of the walk.
  current_ = static_cast<size_t>(std::clamp<int64_t>(current, 0, static_cast<int64_t>(path_.size())));
  segTarget_ = target;
  segStart_ = start;
  heights[0] = h0;
  heights[1] = h1;
  speed_ = speed;
  turnStart_ = turnStart;
  turnSpeed_ = turnSpeed;
  turnAngle_ = turnAngle;
  turned_ = turned;
  // The segment's lengths are not saved: what is left is measured from the
  // frame's place, so the walk goes on from where it was.
  total_ = Length2D(delta_.x, delta_.y);
  remaining_ = total_;
  if (frame_) {
    const Vec3 p = frame_->GetPosition();
    // For example, with a saved delta of length 10 and the frame 4 units from the target, the walk
    // goes on with 4 units left; the value is capped at total_.
    remaining_ = std::min(total_, Length2D(segTarget_.x - p.x, segTarget_.y - p.y));
  }
  return true;
}

}  // namespace vodra
