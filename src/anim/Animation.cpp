// Sections: binding; showing frames; blending; bone controls; saved state.
#include "anim/Animation.h"

#include <algorithm>
#include <cstring>

#include "core/BinaryReader.h"
#include "core/Config.h"
#include "core/Logger.h"
#include "model/KeyTrack.h"
#include "scene/Frame.h"
#include "scene/Scene.h"

namespace vodra {

namespace {

KeyTrack* FindKeyTrack(const Frame* frame, const std::string& name) {
  // The frame's own scene is searched before the current one. The dynamic_cast drops any track
  // that is not a key track.
  Scene* scene = frame && frame->GetScene() ? frame->GetScene() : Scene::Current();
  return scene ? dynamic_cast<KeyTrack*>(scene->FindTrack(name.c_str())) : nullptr;
}

bool HasText(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

}  // namespace

Animation::Animation() { kind_ = kKindAnimation; }
Animation::~Animation() = default;

// ---------------------------------------------------------------------------
// binding

void Animation::SetCapacity(int32_t n) {
  // Setting the capacity drops every bound frame and track pair, so callers set it before adding
  // sub-frames.
  subFrames_.clear();
  tracks_.clear();
  capacity_ = std::max(n, 0);
}

void Animation::AttachToModel(Frame* model, bool) {
  // Nothing happens when the animation is already attached or there is no model, so a second
  // attach keeps the first binding.
  if (frame_ || !model) return;
  SetParent(model, false, model->GetController() == nullptr);
  // A nested animation frame drives its own part of the model: the
  // collection stops there.
  std::vector<Frame*> below;
  model->CollectAnimations(&below);
  // The capacity is one more than the number of nested frames, to make room for the model itself
  // as sub-frame 0.
  SetCapacity(static_cast<int32_t>(below.size()) + 1);
  AddSubFrame(model);
  for (Frame* f : below) AddSubFrame(f);
}

void Animation::Rebind(Frame* model) {
  if (frame_ || !model) return;
  // Bone controls name frames of another model that went with the old
  // frames: they end here (FindFramesAgain takes them back).
  bound_.clear();
  savedSubFrames_.clear();
  for (Frame*& f : binding_) f = nullptr;
  AttachToModel(model, false);
  // Restores the mode that ForgetFrame saved, so a run that stopped when its model went away
  // carries on with the new one.
  mode_ = modeBeforeLoss_;
}

void Animation::BindParts(Frame* model, const std::vector<std::string>& names, const std::vector<bool>& flags) {
  if (!model) return;
  std::vector<Frame*> parts;
  for (size_t i = 0; i < names.size(); ++i) {
    Frame* part = model->FindChild(names[i].c_str(), true);
    if (!part) continue;
    parts.push_back(part);
    // A flag beyond the end of `flags` counts as false. A name that is not found is skipped, and
    // the capacity equals the found count, so every found part fits.
    if (i < flags.size() && flags[i]) part->CollectChildren(&parts, true, false, false);
  }
  // Unlike AttachToModel, this rebinds the parts even when the animation is already attached.
  if (!frame_) SetParent(model, false, model->GetController() == nullptr);
  SetCapacity(static_cast<int32_t>(parts.size()));
  for (Frame* f : parts) AddSubFrame(f);
}

void Animation::AddSubFrame(Frame* frame) {
  if (!frame) return;
  KeyTrack* track = FindKeyTrack(frame, frame->GetFullName());
  if (!track) return;
  // The frame count follows the last track looked up, even one rejected for lack of capacity, and
  // is clamped to fit an int32.
  frameCount_ = static_cast<int32_t>(std::min<uint32_t>(track->frameCount, INT32_MAX));
  if (static_cast<int32_t>(subFrames_.size()) >= capacity_) return;
  subFrames_.push_back(frame);
  tracks_.push_back(track);
}

int32_t Animation::SubFrameIndex(const char* name) const {
  if (!name) return -1;
  for (size_t i = 0; i < subFrames_.size(); ++i)
    if (subFrames_[i] && HasText(subFrames_[i]->GetFullName(), name)) return static_cast<int32_t>(i);
  return -1;
}

// ---------------------------------------------------------------------------
// showing frames

void Animation::KeyPose(const KeyTrack& track, int32_t f, Vec3* position, Quaternion* rotation, Vec3* scale) {
  // A frame past a key list's end uses its last key. Empty lists give the identity pose, so `at`
  // is only called on lists that are not empty.
  auto at = [f](const auto& keys) { return std::min(static_cast<size_t>(f), keys.size() - 1); };
  *position = track.positions.empty() ? Vec3{} : track.positions[at(track.positions)];
  *rotation = track.rotations.empty() ? Quaternion{} : track.rotations[at(track.rotations)];
  *scale = track.scales.empty() ? Vec3{1.0f, 1.0f, 1.0f} : track.scales[at(track.scales)];
}

void Animation::SetFrame(int32_t f) {
  f = std::max(f, 0);
  if (apply) {
    // `shown` records the clamped frame of each track, so bound bones take exactly the pose their
    // track showed.
    std::vector<int32_t> shown(tracks_.size(), 0);
    for (size_t i = 0; i < tracks_.size(); ++i) {
      const KeyTrack* track = tracks_[i];
      if (!track) continue;
      // A short track lowers the frame for itself and the tracks after it.
      const int64_t keys = track->frameCount;
      // Example: with f=40 and tracks of 60, 30 and 50 frames, the frames shown are 40, 29 and 29,
      // because the lowered f carries on to the later tracks.
      if (f >= keys) f = static_cast<int32_t>(std::max<int64_t>(keys - 1, 0));
      shown[i] = f;
      // A pair without a sub-frame shows no pose, but its track has already lowered f for the
      // tracks after it.
      if (!subFrames_[i]) continue;
      Vec3 p, s;
      Quaternion q;
      KeyPose(*track, f, &p, &q, &s);
      subFrames_[i]->SetTransformParts(p, q, s);
    }
    for (const auto& [bone, index] : bound_) {
      if (!bone || index < 0 || static_cast<size_t>(index) >= tracks_.size() || !tracks_[index]) continue;
      Vec3 p, s;
      Quaternion q;
      KeyPose(*tracks_[index], shown[index], &p, &q, &s);
      bone->SetTransformParts(p, q, s);
    }
  }
  // When apply is false, f is only clamped at zero, and lastApplied_ still records it.
  lastApplied_ = f;
}

void Animation::ApplyFrame() { SetFrame(GetFrameCount()); }

bool Animation::PlayAll(bool loop) {
  const bool ok = AnimationBase::PlayAll(loop);
  // Frame 0 is shown at once, even when the base PlayAll reports failure.
  SetFrame(0);
  return ok;
}

void Animation::Stop(bool finishRun) {
  // Clearing the blend first makes the next Update take the normal path instead of finishing the
  // blend.
  blendDuration_ = 0.0f;
  AnimationBase::Stop(finishRun);
}

void Animation::OnFinished() {
  const std::string event = GetUserString(0);
  // An empty user string 0 means there is no finish event. An unparented frame sends nothing.
  if (!frame_ || !frame_->GetParent() || event.empty()) return;
  Frame* parent = frame_->GetParent();
  AttachableObject* owner = parent->GetController();
  // When the model's parent is controlled by an "actioner", the event goes to that parent's full
  // name. Otherwise it goes to this animation's frame.
  const bool toParent = owner && owner->ClassIs("actioner");
  anim::SendEvent(toParent ? parent->GetFullName() : frame_->GetFullName(), event);
}

bool Animation::Update(float gameTime) {
  if (blendDuration_ > 0.0f) {
    // A start of zero means the blend has not begun, so the first Update after PlayBlended takes
    // its game time as the start.
    if (blendStart_ == 0.0f) blendStart_ = gameTime;
    float t = (gameTime - blendStart_) / blendDuration_;
    // Example: with a duration of 0.5, a start of 10.0 and a game time of 10.25, t is 0.5. Past
    // 10.5, t clamps to 1 and the blend ends, so the next Update plays normally.
    if (t > 1.0f) {
      t = 1.0f;
      blendDuration_ = 0.0f;
    }
    if (apply) {
      for (size_t i = 0; i < blend_.size() && i < subFrames_.size(); ++i) {
        if (!subFrames_[i]) continue;
        Vec3 p;
        Quaternion q;
        blend_[i]->Evaluate(t, &p, &q);
        subFrames_[i]->SetTransformParts(p, q, Vec3{1.0f, 1.0f, 1.0f});
      }
    }
    // The base run does not advance while a blend is going on.
    return true;
  }
  // The base Update may fire markers or the finish event, which can delete this object. The watch
  // keeps ApplyFrame from touching a deleted object.
  const anim::Liveness::Watch alive = liveness_.watch();
  AnimationBase::Update(gameTime);
  if (alive.alive() && mode_ == kHeld) ApplyFrame();
  return true;
}

// ---------------------------------------------------------------------------
// blending

bool Animation::PlayBlended(int32_t first, int32_t count, bool loop, float blendTime) {
  // The pose on show before the range starts (PlayRange shows its first frame).
  const int32_t before = lastApplied_;
  blendDuration_ = 0.0f;
  const anim::Liveness::Watch alive = liveness_.watch();
  // If PlayRange's events deleted this object, the method returns true without touching any
  // member.
  if (!PlayRange(first, count, loop)) return false;
  if (!alive.alive()) return true;
  // The negated comparison sends a NaN blend time down the no-blend path too.
  if (!(blendTime > 0.0f)) {
    SetFrame(first);
    return true;
  }
  // If nothing has been shown yet, the blend runs from the range's first frame to itself.
  const int32_t start = before >= 0 ? before : first;
  blend_.clear();
  for (size_t i = 0; i < tracks_.size(); ++i) {
    // A pair without a track still gets a segment, so blend_ stays index-aligned with subFrames_.
    auto segment = std::make_unique<PoseSegment>();
    if (!tracks_[i]) {
      blend_.push_back(std::move(segment));
      continue;
    }
    Vec3 p0, p1, s;
    Quaternion q0, q1;
    // Both poses clamp to the track's last key, as SetFrame does. Scale is read but not blended,
    // and Update always sets a scale of one.
    KeyPose(*tracks_[i], std::min<int64_t>(start, std::max<int64_t>(int64_t(tracks_[i]->frameCount) - 1, 0)), &p0,
            &q0, &s);
    KeyPose(*tracks_[i], std::min<int64_t>(first, std::max<int64_t>(int64_t(tracks_[i]->frameCount) - 1, 0)), &p1,
            &q1, &s);
    segment->Set(p0, q0, p1, q1);
    blend_.push_back(std::move(segment));
  }
  blendDuration_ = blendTime;
  blendStart_ = 0.0f;
  // Shows the starting pose now. Update then moves each part from it to `first` over blendTime
  // seconds.
  SetFrame(start);
  return true;
}

// ---------------------------------------------------------------------------
// bone controls

void Animation::BindBones(Frame* otherModel, const std::map<std::string, std::string>& controls) {
  bound_.clear();
  if (!otherModel) return;
  std::vector<Frame*> frames{otherModel};
  otherModel->CollectChildren(&frames, true, false, false);
  for (Frame* f : frames) {
    const std::string name = f->GetFullName();
    std::string follows = name;
    // By default, frames whose names contain "Bip" or "Bone" follow the track with their own name.
    // A control entry matches a frame's full name or name part without regard to case, and an
    // empty value keeps the frame's own name.
    bool controlled = HasText(name.c_str(), "Bip") || HasText(name.c_str(), "Bone");
    for (const auto& [key, value] : controls) {
      if (EqualsNoCase(key, name) || EqualsNoCase(key, f->GetNamePart())) {
        controlled = true;
        follows = value.empty() ? name : value;
        break;
      }
    }
    if (!controlled) continue;
    for (size_t i = 0; i < tracks_.size(); ++i) {
      // The first track with the followed name wins. A controlled frame with no such track stays
      // unbound.
      if (tracks_[i] && EqualsNoCase(tracks_[i]->name, follows)) {
        bound_.emplace_back(f, static_cast<int32_t>(i));
        break;
      }
    }
  }
}

bool Animation::AssignBoneControls(const char* subFrame, Frame* otherModel,
                                   const std::map<std::string, std::string>& controls) {
  UnAssignBoneControls();
  const int32_t i = SubFrameIndex(subFrame);
  if (i < 0 || !otherModel) return false;
  // binding_ holds the other model, the matched sub-frame, the other model's first child, and the
  // next sub-frame (null when the match is the last one).
  binding_[0] = otherModel;
  binding_[1] = subFrames_[static_cast<size_t>(i)];
  binding_[2] = otherModel->GetFirstChild();
  binding_[3] = static_cast<size_t>(i) + 1 < subFrames_.size() ? subFrames_[static_cast<size_t>(i) + 1] : nullptr;
  // The sub-frames are kept so that UnAssignBoneControls can put them back.
  savedSubFrames_ = subFrames_;
  BindBones(otherModel, controls);
  // Shows the last frame again, so the newly bound bones take their pose at once.
  if (lastApplied_ >= 0) SetFrame(lastApplied_);
  return true;
}

void Animation::UnAssignBoneControls() {
  // Returns early when nothing is assigned, so calling this before every assignment costs little.
  if (!binding_[0] && bound_.empty() && savedSubFrames_.empty()) return;
  // The saved list is restored only while its size still matches the current sub-frames.
  if (savedSubFrames_.size() == subFrames_.size()) subFrames_ = savedSubFrames_;
  savedSubFrames_.clear();
  bound_.clear();
  for (Frame*& f : binding_) f = nullptr;
  if (lastApplied_ >= 0) ApplyFrame();
}

bool Animation::CopyBoneControls(const Animation& other, float blendTime) {
  UnAssignBoneControls();
  for (int i = 0; i < 4; ++i) binding_[i] = other.binding_[i];
  if (binding_[0]) {
    savedSubFrames_ = subFrames_;
    BindBones(binding_[0], {});
    // Bones named by the other's control map follow the same tracks here.
    for (const auto& [bone, index] : other.bound_) {
      if (!bone || index < 0 || static_cast<size_t>(index) >= other.tracks_.size() || !other.tracks_[index]) continue;
      // Bones already bound by name keep their tracks. Only the other's extra bones are added,
      // each matched to a track of the same name here.
      const bool have = std::any_of(bound_.begin(), bound_.end(), [bone = bone](const auto& b) { return b.first == bone; });
      if (have) continue;
      for (size_t i = 0; i < tracks_.size(); ++i) {
        if (tracks_[i] && EqualsNoCase(tracks_[i]->name, other.tracks_[index]->name)) {
          bound_.emplace_back(bone, static_cast<int32_t>(i));
          break;
        }
      }
    }
  }
  // Continues the other's range and looping, blending from the pose currently shown.
  return PlayBlended(other.rangeStart_, other.rangeEnd_ - other.rangeStart_, other.loop_, blendTime);
}

void Animation::ForgetFrame(const Frame* frame) {
  // Without its model there is nothing to show: the run stops (a kept
  // animation must not send markers once its level is gone).
  if (frame_ && frame_ == frame) {
    // The mode is kept so that Rebind can restore it.
    modeBeforeLoss_ = mode_;
    mode_ = kStopped;
  }
  AttachableObject::ForgetFrame(frame);
  // The track goes with its sub-frame: the scene deletes its tracks right
  // after its frames (Scene::Clear), so no pair may outlive its frame.
  for (size_t i = 0; i < subFrames_.size(); ++i) {
    if (subFrames_[i] != frame) continue;
    subFrames_[i] = nullptr;
    tracks_[i] = nullptr;
  }
  for (Frame*& f : savedSubFrames_)
    if (f == frame) f = nullptr;
  for (Frame*& f : binding_)
    if (f == frame) f = nullptr;
  bound_.erase(std::remove_if(bound_.begin(), bound_.end(), [frame](const auto& b) { return b.first == frame; }),
               bound_.end());
}

// The model, bindings, saved sub-frames and bones are recorded as scene places, so FindFramesAgain
// can find them in a reloaded scene.
void Animation::NoteFramePlaces(const Scene& scene) {
  places_ = Places();
  places_.model = scene.PlaceOf(frame_);
  for (int i = 0; i < 4; ++i) places_.binding[i] = scene.PlaceOf(binding_[i]);
  for (Frame* f : savedSubFrames_) places_.saved.push_back(scene.PlaceOf(f));
  for (const auto& [bone, index] : bound_) places_.bound.emplace_back(scene.PlaceOf(bone), index);
}

void Animation::FindFramesAgain(const Scene& scene) {
  // Works only for an unattached animation that recorded a model place.
  if (frame_ || places_.model.Empty()) return;
  Frame* model = scene.FindPlace(places_.model);
  if (!model) return;
  Rebind(model);
  // The bone controls, on the frames at their places (a bone or a part that
  // is not there is left out, as a deleted one is).
  for (int i = 0; i < 4; ++i) binding_[i] = scene.FindPlace(places_.binding[i]);
  // Saved sub-frames come back only when their count matches the sub-frames after rebinding;
  // otherwise none are restored.
  if (places_.saved.size() == subFrames_.size()) {
    for (const FramePlace& place : places_.saved) savedSubFrames_.push_back(scene.FindPlace(place));
  }
  for (const auto& [place, index] : places_.bound) {
    Frame* bone = scene.FindPlace(place);
    // A bone whose track index lies past the rebound tracks is dropped.
    if (bone && index >= 0 && static_cast<size_t>(index) < tracks_.size()) bound_.emplace_back(bone, index);
  }
}

// ---------------------------------------------------------------------------
// saved state

bool Animation::Save(BinaryWriter& out, uint32_t argument) {
  AnimationBase::Save(out, argument);
  // Order after the base state: the model id, then the sub-frame count and ids, the track count
  // and names (the same count), four binding ids, the saved sub-frame count and ids, and the user
  // strings.
  out.WriteI32(anim::FrameIndex(frame_));
  // Pairs whose frame is gone are left out.
  std::vector<size_t> live;
  for (size_t i = 0; i < subFrames_.size(); ++i)
    if (subFrames_[i] && tracks_[i]) live.push_back(i);
  out.WriteI32(static_cast<int32_t>(live.size()));
  // Frames without a scene identifier are written as -1 and load back as null.
  for (size_t i : live) out.WriteI32(anim::FrameIndex(subFrames_[i]));
  out.WriteI32(static_cast<int32_t>(live.size()));
  for (size_t i : live) out.WriteString32(tracks_[i]->name);
  for (Frame* f : binding_) out.WriteI32(anim::FrameIndex(f));
  out.WriteI32(static_cast<int32_t>(savedSubFrames_.size()));
  for (Frame* f : savedSubFrames_) out.WriteI32(anim::FrameIndex(f));
  anim::WriteUserStrings(out, *this);
  return true;
}

bool Animation::Load(BinaryReader& in) {
  if (!AnimationBase::Load(in)) return false;
  const int32_t attached = in.I32();
  int32_t n = 0;
  // Every count and list is read before any frame or track link is resolved. A failed read
  // therefore returns before the links change.
  if (!in.ok() || !in.ReadCount(&n, 4)) return false;
  std::vector<int32_t> frames(static_cast<size_t>(n));
  for (int32_t& f : frames) f = in.I32();
  int32_t nt = 0;
  if (!in.ok() || !in.ReadCount(&nt, 4)) return false;
  std::vector<std::string> names(static_cast<size_t>(nt));
  for (std::string& name : names) {
    if (!in.ReadString32(&name, KeyTrack::kNameMax)) return false;
  }
  int32_t binding[4];
  for (int32_t& b : binding) b = in.I32();
  int32_t ns = 0;
  if (!in.ok() || !in.ReadCount(&ns, 4)) return false;
  std::vector<int32_t> saved(static_cast<size_t>(ns));
  for (int32_t& f : saved) f = in.I32();
  if (!in.ok() || !anim::ReadUserStrings(in, this)) return false;

  if (!frame_) {
    // A saved model link is used only when the animation is not already attached.
    if (Frame* f = anim::FrameAt(attached)) SetParent(f, false, f->GetController() == nullptr);
  }
  subFrames_.clear();
  tracks_.clear();
  // Ids and names are paired by position, and any extra entries in the longer list are ignored.
  const size_t pairs = std::min(frames.size(), names.size());
  for (size_t i = 0; i < pairs; ++i) {
    Frame* f = anim::FrameAt(frames[i]);
    KeyTrack* track = f ? FindKeyTrack(f, names[i]) : nullptr;
    // A pair whose frame or track is missing is skipped with a warning. Later pairs move down, and
    // the capacity becomes the number kept.
    if (!track) {
      VODRA_LOG_WARNING("Animation: saved track %s or its frame is not in the scene; skipped", names[i].c_str());
      continue;
    }
    subFrames_.push_back(f);
    tracks_.push_back(track);
  }
  capacity_ = static_cast<int32_t>(subFrames_.size());
  for (int i = 0; i < 4; ++i) binding_[i] = anim::FrameAt(binding[i]);
  savedSubFrames_.clear();
  for (int32_t f : saved) savedSubFrames_.push_back(anim::FrameAt(f));
  bound_.clear();
  // Bones are rebound by name only, because the control map is not saved. After a load, only
  // frames named with "Bip" or "Bone" follow a track.
  if (binding_[0]) BindBones(binding_[0], {});
  // Saved sub-frames whose count no longer matches are replaced by the current ones. Without a
  // binding there is nothing to restore, so the list is cleared.
  if (savedSubFrames_.size() != subFrames_.size()) savedSubFrames_ = subFrames_;
  if (!binding_[0]) savedSubFrames_.clear();
  return true;
}

}  // namespace vodra
