/*
 * Implements naming, user strings, hit counting and the frame link of world objects. SetName
 * splits a full name into flags, class and name parts. The base hit methods clamp the accumulator
 * and call virtual hooks, and AttachableObject adds a "Hit" call to the scripts. An
 * AttachableObject keeps one attached frame and may hold its controller places; LeaveFrame clears
 * those before the pointer changes. SaveLink writes a frame's save-order identifier and Load
 * resolves it through the current scene, so identifiers must be assigned before saving and the
 * frames read before loading.
 */
#include "scene/SceneObject.h"

#include <strings.h>

#include <cstring>

#include "core/BinaryReader.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "scripthost/ScriptManager.h"

namespace vodra {

SceneObject::SceneObject() = default;
SceneObject::~SceneObject() = default;

bool SceneObject::SetActive(bool active) {
  active_ = active;
  return active_;
}

// Example "ms~door~front~x": first is 2, so the flags are "ms" and modelReference is set; second
// is 7, so the class is "door"; third is 13, so the name length is 13-7-1=5, "front". Text without
// "~" changes only the full name, and the parts keep their old values.
void SceneObject::SetName(const char* text) {
  if (!text) text = "";
  std::string work(text, strnlen(text, kFullNameMax));
  fullName_ = work;
  const size_t first = work.find('~');
  if (first == std::string::npos) return;
  flagsPart_ = work.substr(0, std::min(first, kPartMax));
  if (flagsPart_.find_first_of("ms") != std::string::npos) modelReference = true;
  const size_t second = work.find('~', first + 1);
  if (second == std::string::npos) return;
  classPart_ = work.substr(first + 1, std::min(second - first - 1, kPartMax));
  const size_t third = work.find('~', second + 1);
  // Without a third "~", the name part runs to the end of the text.
  const size_t nameLength = (third == std::string::npos ? work.size() : third) - second - 1;
  namePart_ = work.substr(second + 1, std::min(nameLength, kPartMax));
}

void SceneObject::ReceiveMessage(const char*, const char*) {}
bool SceneObject::Save(BinaryWriter&, uint32_t) { return true; }
bool SceneObject::Load(BinaryReader&) { return true; }

void SceneObject::AddHit(float amount, const HitInfo* hit) {
  hitAccumulator += amount;
  // After the clamp, any later hit with a non-negative amount reaches the limit again and calls
  // the hook again.
  if (hitAccumulator >= hitLimit) {
    hitAccumulator = hitLimit;
    OnHitLimitArg(hit);
  }
}

void SceneObject::AddHitAmount(float amount) {
  hitAccumulator += amount;
  if (hitAccumulator >= hitLimit) {
    hitAccumulator = hitLimit;
    OnHitLimit();
  }
}

void SceneObject::OnHitLimit() {}
void SceneObject::OnHitLimitArg(const HitInfo*) {}

void SceneObject::SetUserString(int index, const char* text) {
  if (index < 0 || index >= kUserStringCount) return;
  if (!text) text = "";
  userStrings_[index].assign(text, strnlen(text, kUserStringMax));
}

const char* SceneObject::GetUserString(int index) const {
  if (index < 0 || index >= kUserStringCount) return nullptr;
  return userStrings_[index].c_str();
}

bool SceneObject::HasDynamicFlag() const { return flagsPart_.find_first_of("dD") != std::string::npos; }

bool SceneObject::FullNameIs(const char* name) const { return name && strcasecmp(fullName_.c_str(), name) == 0; }
bool SceneObject::ClassIs(const char* cls) const { return cls && strcasecmp(classPart_.c_str(), cls) == 0; }
bool SceneObject::FlagsHold(char letter) const { return flagsPart_.find(letter) != std::string::npos; }

// ---- AttachableObject ----

AttachableObject::AttachableObject() = default;

AttachableObject::~AttachableObject() { LeaveFrame(); }

void AttachableObject::LeaveFrame() {
  if (!frame_) return;
  // Only the places that name this object are cleared; other controllers of the frame stay.
  if (frame_->GetController() == this) frame_->SetController(nullptr, false);
  if (frame_->GetController2() == this) frame_->SetController2(nullptr, false);
  frame_ = nullptr;
}

bool AttachableObject::ReadLink(BinaryReader& in, bool* active, uint32_t* frameId) {
  uint8_t byte = 0;
  if (!in.ReadU8(&byte) || !in.ReadU32(frameId)) return false;
  *active = byte != 0;
  return true;
}

bool AttachableObject::Load(BinaryReader& in) {
  bool active = false;
  uint32_t id = 0;
  if (!ReadLink(in, &active, &id)) return false;
  SetActive(active);
  Scene* scene = Scene::Current();
  // 0xFFFFFFFF becomes -1 here. When no frame is found, the object keeps its current attachment
  // and Load still succeeds.
  Frame* frame = scene ? scene->FrameById(static_cast<int32_t>(id)) : nullptr;
  if (frame) {
    if (frame != frame_) LeaveFrame();
    frame_ = frame;
    frame->SetController(this, false);
  }
  return true;
}

void AttachableObject::AddHit(float amount, const HitInfo* hit) {
  SceneObject::AddHit(amount, hit);
  if (frame_) GetScriptManager().CallHandler(frame_->GetFullName(), "Hit", "f", static_cast<double>(amount));
}

void AttachableObject::ApplyFrame() {}

void AttachableObject::SetParent(Frame* frame, bool asSecond, bool asFirst) {
  if (frame != frame_) LeaveFrame();
  frame_ = frame;
  if (!frame) return;
  // With neither flag, the frame is stored but no controller place is taken.
  if (asSecond) {
    frame->SetController2(this, false);
  } else if (asFirst) {
    frame->SetController(this, false);
  }
}

void AttachableObject::NotifyHit(uint32_t, uint32_t, float value) {
  if (frame_) GetScriptManager().CallHandler(frame_->GetFullName(), "Hit", "f", static_cast<double>(value));
}

bool AttachableObject::Save(BinaryWriter& out, uint32_t) { return SaveLink(out); }

bool AttachableObject::SaveLink(BinaryWriter& out) {
  out.WriteU8(active_ ? 1 : 0);
  // A missing frame or a negative identifier is written as 0xFFFFFFFF.
  out.WriteU32(frame_ && frame_->identifier >= 0 ? static_cast<uint32_t>(frame_->identifier) : 0xFFFFFFFFu);
  return true;
}

void AttachableObject::Clear() {}
int32_t AttachableObject::GetFrameCount() { return 0; }

bool ReturnTrue() { return true; }

}  // namespace vodra
