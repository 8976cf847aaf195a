/*
 * Drives the frame playback that the animation subclasses share. PlayRange sets the range and mode
 * and shows the first frame. Update turns the accumulated frame time into whole-frame steps, and
 * each step calls the subclass's SetFrame and then fires the markers it reached. At the end of a
 * range Update either goes back to the start (looping) or shows the last played frame and stops,
 * calling OnFinished in both cases. SetFrame, OnFinished and marker events may run script code
 * that deletes this object, so a liveness check follows each of these calls and returns at once
 * when the object is gone.
 */
#include "anim/AnimationBase.h"

#include <algorithm>
#include <cmath>

#include "core/BinaryReader.h"
#include "core/Config.h"
#include "core/Logger.h"

namespace vodra {

// ---------------------------------------------------------------------------
// markers

AnimationMarker::AnimationMarker(const std::string& target, int32_t frame, const std::string& event)
    : target_(target), frame_(frame), event_(event) {}

// The fired byte is set before any script code runs from the event.
void AnimationMarker::Fire() {
  fired = true;
  // Copies: the event may delete this marker.
  const std::string target = target_, event = event_;
  anim::SendEvent(target, event, {ScriptArg(frame_)});
}

// Every marker already on this frame takes the new event but keeps its own target; the target is
// used only when a new marker is created.
void AnimationBase::AddMarker(const std::string& target, int32_t frame, const std::string& event) {
  bool found = false;
  for (auto& m : markers_) {
    if (m->frame() != frame) continue;
    m->SetEvent(event);
    found = true;
  }
  if (!found) markers_.push_back(std::make_unique<AnimationMarker>(target, frame, event));
}

void AnimationBase::RemoveMarkers(int32_t frame) {
  markers_.erase(std::remove_if(markers_.begin(), markers_.end(), [frame](const auto& m) { return m->frame() == frame; }),
                 markers_.end());
}

void AnimationBase::ClearFired() {
  for (auto& m : markers_) m->fired = false;
}

bool AnimationBase::FireMarkers(int32_t upTo) {
  const anim::Liveness::Watch alive = liveness_.watch();
  // By index: a script may add or remove markers from inside an event.
  for (size_t i = 0; i < markers_.size(); ++i) {
    AnimationMarker* m = markers_[i].get();
    const int32_t f = m->frame();
    // Example: with rangeStart_ 10, rangeEnd_ 20 and upTo 15, markers at 12 and 15 fire and one at
    // 16 waits; a jump from 11 to 15 fires 12 and 15 together.
    if (f < rangeStart_ || f > rangeEnd_ || !m->active || m->fired || f > upTo) continue;
    m->Fire();
    if (!alive.alive()) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// playing

AnimationBase::AnimationBase() = default;
AnimationBase::~AnimationBase() = default;

bool AnimationBase::PlayRange(int32_t first, int32_t count, bool loop) {
  // Computed in 64 bits so first + count cannot overflow. For example, first 5 and count 3 give
  // last 7, and markers on frames 5..7 become active even when the range is then rejected.
  const int64_t last = int64_t(first) + count - 1;
  for (auto& m : markers_) m->active = first <= m->frame() && m->frame() <= last;
  if (first < 0 || count < 0 || first >= frameCount_ || last >= frameCount_) return false;
  // The stored end is exclusive: first 5 and count 3 give rangeEnd_ 8, which Update treats as the
  // end of the run.
  rangeEnd_ = first + count;
  runField_ = 0;
  mode_ = kPlaying;
  loop_ = loop;
  current_ = rangeStart_ = first;
  previous_ = -1;
  // If SetFrame deleted this animation, true is still returned but no member is touched
  // afterwards.
  const anim::Liveness::Watch alive = liveness_.watch();
  SetFrame(first);
  if (!alive.alive()) return true;
  FireMarkers(current_);
  return true;
}

bool AnimationBase::PlayAll(bool loop) { return PlayRange(0, frameCount_ - 1, loop); }

void AnimationBase::Stop(bool finishRun) {
  mode_ = finishRun ? kFinishRun : kStopped;
  // When an event deleted this object, the fired bytes are left as they are.
  if (!FireMarkers(current_)) return;
  ClearFired();
}

bool AnimationBase::Update(float) {
  if (frameCount_ <= 0 || mode_ == kHeld || mode_ == kStopped) return true;
  accumulator += GetConfig().timeScale * speed * anim::FrameTime();
  // After PlayRange previous_ is -1, so the first update goes on even below a whole frame. With n
  // = 0 it shows the start frame again and records it in previous_.
  if (accumulator < 1.0f && current_ == previous_) return true;
  previous_ = current_;
  // A huge step (a long pause, a silly speed) still ends at the range end.
  const float whole = std::floor(std::max(accumulator, 0.0f));
  // Example: an accumulator of 2.7 gives n = 2 and leaves 0.7. A negative accumulator gives n = 0
  // and is kept unchanged.
  const int64_t n = whole < 1e9f ? static_cast<int64_t>(whole) : int64_t(1e9);
  accumulator -= static_cast<float>(n);
  // Example: in range 0..10 at frame 8, n = 5 ends at 10, not 13.
  current_ = static_cast<int32_t>(std::min<int64_t>(int64_t(current_) + n, rangeEnd_));
  const anim::Liveness::Watch alive = liveness_.watch();
  if (current_ >= rangeEnd_) {
    // Markers fire up to the last played frame; rangeEnd_ itself is never shown.
    if (!FireMarkers(current_ - 1)) return true;
    ClearFired();
    // current_ is reset before OnFinished, so the subclass's handler sees the start frame. Mode
    // kFinishRun ends the loop here.
    if (loop_ && mode_ != kFinishRun) {
      current_ = rangeStart_;
      OnFinished();
      if (!alive.alive()) return true;
      SetFrame(current_);
      if (!alive.alive()) return true;
      FireMarkers(current_);
    } else {
      // The last played frame is shown again, and only then does the mode become stopped, before
      // OnFinished.
      SetFrame(current_ - 1);
      if (!alive.alive()) return true;
      mode_ = kStopped;
      OnFinished();
    }
    return true;
  }
  SetFrame(current_);
  if (!alive.alive()) return true;
  FireMarkers(current_);
  return true;
}

int32_t AnimationBase::GetFrameCount() { return mode_ == kStopped ? current_ - 1 : current_; }

// ---------------------------------------------------------------------------
// saved state

bool AnimationBase::Save(BinaryWriter& out, uint32_t) {
  // The write order must match the read order in Load.
  SaveLink(out);
  out.WriteF32(accumulator);
  out.WriteI32(runField_);
  out.WriteI32(frameCount_);
  out.WriteI32(rangeStart_);
  out.WriteI32(rangeEnd_);
  out.WriteI32(current_);
  out.WriteU8(loop_ ? 1 : 0);
  out.WriteI32(mode_);
  out.WriteI32(carried_);
  out.WriteF32(speed);
  return true;
}

bool AnimationBase::Load(BinaryReader& in) {
  if (!AttachableObject::Load(in)) return false;
  float acc = 0.0f, spd = 0.0f;
  int32_t field = 0, count = 0, start = 0, end = 0, cur = 0, mode = 0, carried = 0;
  uint8_t loop = 0;
  if (!in.ReadF32(&acc) || !in.ReadI32(&field) || !in.ReadI32(&count) || !in.ReadI32(&start) ||
      !in.ReadI32(&end) || !in.ReadI32(&cur) || !in.ReadU8(&loop) || !in.ReadI32(&mode) || !in.ReadI32(&carried) ||
      !in.ReadF32(&spd))
    return false;
  // Bad values are rejected and the reader is marked failed before any of these members changes.
  if (mode < kPlaying || mode > kStopped || count < 0 || start < 0 || end < start || !std::isfinite(acc) ||
      !std::isfinite(spd)) {
    VODRA_LOG_ERROR("Animation: saved state is malformed (mode %d, frames %d, range %d..%d)", mode, count, start, end);
    in.Fail();
    return false;
  }
  accumulator = acc;
  runField_ = field;
  frameCount_ = count;
  rangeStart_ = start;
  rangeEnd_ = end;
  // Example: saved start 4, end 10 and current 12 load as 10. previous_ is set equal to current_,
  // so the first Update waits for a whole frame.
  current_ = std::clamp(cur, start, end);
  previous_ = current_;
  loop_ = loop != 0;
  mode_ = mode;
  carried_ = carried;
  speed = spd;
  return true;
}

}  // namespace vodra
