/*
 * Wires the animation classes into the world's factories. The frame makers create an object and
 * bind it to the given frame. The kind factory handles its own kinds and passes every other kind
 * to the maker that was installed before it. A static mouth driver sends lip-sync frames to an
 * Actioner's actions. A level animation gets its markers from the frame's property text before it
 * starts looping.
 */
#include "anim/AnimServices.h"

#include <cstdlib>
#include <string>

#include "anim/Actioner.h"
#include "anim/Animation.h"
#include "anim/Interpolator.h"
#include "anim/Player.h"
#include "anim/TargetFollower.h"
#include "core/Config.h"
#include "scene/Frame.h"
#include "scene/World.h"
#include "sound/SoundEnvironment.h"

namespace vodra {

namespace {

// Lip-sync moves a walking character's mouth action: a held frame of it.
class ActionerMouth : public MouthDriver {
 public:
  // Objects that are not Actioners are ignored, because the dynamic_cast yields null for them.
  void ShowFrame(SceneObject* actioner, int32_t action, int32_t frame) override {
    if (auto* a = dynamic_cast<Actioner*>(actioner)) a->PlayActionWith(action, frame);
  }
  void Stop(SceneObject* actioner, int32_t action, int32_t base) override {
    auto* a = dynamic_cast<Actioner*>(actioner);
    if (!a) return;
    // The base frame is shown first and the action is then stopped, so the mouth rests on that
    // pose.
    a->PlayActionWith(action, base);
    a->SetActionState(action, AnimationBase::kStopped);
  }
};

// Only spaces and tabs are stripped. A string that is entirely blank comes back empty.
std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

void AddLevelMarkers(Frame* frame, Animation* animation) {
  const std::string& text = frame->GetPropertyText();
  size_t at = 0;
  // Lines split at either CR or LF. A CRLF pair therefore leaves an empty line between them, which
  // has no '=' and is skipped.
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t eq = line.find('=');
    // The key is trimmed and compared without regard to case, so " Marker =" also counts.
    if (eq == std::string::npos || !EqualsNoCase(Trim(line.substr(0, eq)), "marker")) continue;
    std::string fields[3];
    size_t from = eq + 1;
    // The first two fields end at a comma, and the third takes the rest of the line, commas
    // included. Missing fields stay empty. For example, "marker=12,Hit" gives frame 12, event
    // "Hit" and target "".
    for (int i = 0; i < 3 && from <= line.size(); ++i) {
      size_t comma = i < 2 ? line.find(',', from) : std::string::npos;
      if (comma == std::string::npos) comma = line.size();
      fields[i] = Trim(line.substr(from, comma - from));
      from = comma + 1;
    }
    char* stop = nullptr;
    const long markerFrame = std::strtol(fields[0].c_str(), &stop, 10);
    // strtol must consume the whole field, so "12x" is rejected. An empty or negative frame, a
    // frame above INT32_MAX, or an empty event also skips the line.
    if (fields[0].empty() || *stop != '\0' || fields[1].empty() || markerFrame < 0 || markerFrame > INT32_MAX) continue;
    // AddMarker takes the target first, then the frame and the event.
    animation->AddMarker(fields[2], static_cast<int32_t>(markerFrame), fields[1]);
  }
}

}  // namespace

Animation* MakeLevelAnimation(Frame* frame) {
  auto* animation = new Animation();
  animation->SetName(frame->GetFullName());
  animation->AttachToModel(frame, false);
  AddLevelMarkers(frame, animation);
  animation->PlayAll(true);
  return animation;
}

void InstallAnimServices() {
  // The driver is static, so the pointer handed to SetMouthDriver stays valid for the life of the
  // program.
  static ActionerMouth mouth;
  SetMouthDriver(&mouth);
  WorldClasses& classes = GetWorldClasses();
  classes.animation = [](Frame* frame) -> AttachableObject* { return MakeLevelAnimation(frame); };
  classes.actioner = [](Frame* frame) -> AttachableObject* {
    auto* actioner = new Actioner();
    actioner->Attach(frame);
    return actioner;
  };
  classes.player = []() -> AttachableObject* { return new Player(); };
  // Kinds made elsewhere (fly texts, physics objects) keep their maker.
  classes.newObjectOfKind = [others = classes.newObjectOfKind](uint32_t kind) -> AttachableObject* {
    switch (kind) {
      case kKindInterpolator: return new Interpolator();
      case kKindActioner: return new Actioner();
      case kKindTargetFollower: return new TargetFollower();
      default: return others ? others(kind) : nullptr;
    }
  };
  classes.attachActioner = [](AttachableObject* object) {
    // Objects of any other kind pass through untouched. The static_cast depends on the kind check
    // just before it.
    if (object && object->GetKind() == kKindActioner) static_cast<Actioner*>(object)->Attach(object->GetFrame());
  };
}

}  // namespace vodra
