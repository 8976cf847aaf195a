// The object manager's operations on walking characters, animations,
// interpolators, sprite sheets and target markers.
//
// Sections: helpers; pooled effects; walking characters; interpolations;
// animations and actions; bone controls; sprite sheets; target markers.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <strings.h>

#include "anim/Actioner.h"
#include "anim/Animation.h"
#include "anim/FlatAnim.h"
#include "anim/Interpolator.h"
#include "anim/TargetFollower.h"
#include "app/Globals.h"
#include "core/Config.h"
#include "model/MeshObject.h"
#include "nav/PathGrid.h"
#include "objects/ObjectManager.h"
#include "objects/ObjectManagerInternal.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "scene/World.h"
#include "scripthost/ScriptManager.h"

namespace vodra {

// ============================================================================
// [helpers]

namespace {

// The frame's object of that kind: its controller, else the one the world
// holds for it (an interpolation may hold the frame for a while: the world
// still has its walking character or animation); null when neither is.
template <class T>
T* ObjectOfKind(Frame* frame, uint32_t kind) {
  // The controller wins when its kind matches, and the kind is compared before each cast, so a
  // controller of another kind is never cast. Otherwise the world is asked for an object of that
  // kind held for this frame, which covers a frame whose controller is currently an interpolator.
  AttachableObject* c = frame->GetController();
  if (c && c->GetKind() == kind) return static_cast<T*>(c);
  World* world = GetWorld();
  AttachableObject* o = world ? world->FindObjectById(frame, kind) : nullptr;
  return o ? static_cast<T*>(o) : nullptr;
}

// The walking character of an "actioner" frame, or null.
Actioner* ActionerOf(Frame* frame) {
  // A null frame or a frame of another class gives null before any kind lookup, so callers can
  // pass a FindObject result straight in.
  if (!frame || !frame->ClassIs("actioner")) return nullptr;
  return ObjectOfKind<Actioner>(frame, kKindActioner);
}

// The keyframe animation of an "animation" frame, or null.
Animation* AnimationOf(Frame* frame) {
  if (!frame || !frame->ClassIs("animation")) return nullptr;
  return ObjectOfKind<Animation>(frame, kKindAnimation);
}

// The animation that the bone-control and animation commands mean: a
// walking character's base animation, or an animation object's own.
Animation* CurrentAnimationOf(Frame* frame) {
  // A walking character is tried first and answers with its base animation. Any other frame goes
  // to AnimationOf, so a frame that is neither "actioner" nor "animation" gets null.
  if (Actioner* actioner = ActionerOf(frame)) return actioner->BaseAnimation();
  return AnimationOf(frame);
}

// The keyframe animation that moves a "camera" frame; the camera that
// follows the frame goes with it. A level's camera frames get theirs the
// first time a script starts it; a frame without a track has none.
Animation* CameraAnimationOf(Frame* frame) {
  if (!frame || !frame->ClassIs("camera")) return nullptr;
  // An animation the world already holds for the frame is returned as is, so the track is built at
  // most once per frame and later calls find it here.
  if (Animation* own = ObjectOfKind<Animation>(frame, kKindAnimation)) return own;
  World* world = GetWorld();
  if (!world) return nullptr;
  auto* animation = new Animation();
  animation->SetName(frame->GetFullName());
  animation->AttachToModel(frame, false);
  // A frame without a track (no sub-frames), or one the world refuses, is unparented before the
  // delete and reported as null.
  if (animation->SubFrameCount() == 0 || world->AddObject(animation) < 0) {
    animation->SetParent(nullptr, false, false);
    delete animation;
    return nullptr;
  }
  return animation;
}

// Frames of neither class, cameras included; SetFPS and UnAssignControls report success for them
// without changing anything.
bool IsOther(Frame* frame) { return !frame->ClassIs("actioner") && !frame->ClassIs("animation"); }

// The number of frames first..last for any two ints: worked out wide and
// kept within an int.
int32_t FrameSpan(int32_t first, int32_t last) {
  // The count is worked out in 64 bits and then clamped. For example, 5..9 gives 5, 9..5 gives -3
  // (passed on as is), and INT32_MIN..INT32_MAX gives 2^32, clamped to INT32_MAX.
  return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(last) - first + 1, INT32_MIN, INT32_MAX));
}

void PlayFrames(AnimationBase* animation, const std::string& event, int32_t first, int32_t last, bool loop,
                float fps, float blend) {
  // The event is written even when empty, so an empty event clears an earlier one. This differs
  // from MoveTo and StartFlatAnim, which keep the old event when given an empty one.
  animation->SetUserString(0, event.c_str());
  animation->speed = fps;
  const int32_t count = FrameSpan(first, last);
  // Only a keyframe animation uses the blend; any other kind plays the range without it.
  if (animation->GetKind() == kKindAnimation) {
    static_cast<Animation*>(animation)->PlayBlended(first, count, loop, blend);
  } else {
    animation->PlayRange(first, count, loop);
  }
}

// The interpolator the world holds for the frame, or null.
Interpolator* InterpolatorOf(Frame* frame) { return ObjectOfKind<Interpolator>(frame, kKindInterpolator); }

// A sprite sheet drawn without depth test stands this far away.
constexpr float kFlatAnimFarDistance = 1000.0f;

// The interpolator's user string that keeps the start goal's name.
constexpr int kSourceNameString = 2;

// Each frame has at most one interpolator through this path. The one the world already holds for
// the frame is cleared and reused; otherwise a new one is added to the world, and deleted again if
// the world refuses it.
bool StartInterpolation(Frame* frame, Frame* from, Frame* to, float duration, const std::string& event) {
  World* world = GetWorld();
  if (!world) return false;
  Interpolator* interpolator = InterpolatorOf(frame);
  if (interpolator) {
    interpolator->Clear();
  } else {
    interpolator = new Interpolator();
    if (world->AddObject(interpolator) < 0) {
      delete interpolator;
      return false;
    }
  }
  // The frame is handed to the interpolator before Setup. A false Setup ends the call before the
  // event, start name or duration are set.
  interpolator->AddObject(frame, false, true);
  if (!interpolator->Setup(from, to, false)) return false;
  interpolator->SetUserString(0, event.c_str());
  // InterpolateActioner passes the frame itself as the start, which stores an empty start name.
  // GetInterpolate then reports an empty source.
  interpolator->SetUserString(kSourceNameString, from == to ? "" : from->GetFullName());
  interpolator->SetDuration(duration);
  return true;
}

}  // namespace

// ============================================================================
// [pooled effects]

void StartPooledEffect(AttachableObject* object, const Vec3& point, const Vec3& direction, const Vec3& normal) {
  // A null pool slot is ignored.
  if (!object) return;
  // Sprite sheets get the impact together with its direction and surface normal. Every other kind
  // takes only the position and is activated with its subtree.
  if (object->GetKind() == kKindFlatAnim) {
    static_cast<FlatAnim*>(object)->SetImpact(point, direction, normal);
    return;
  }
  // Any other pooled object simply appears at the point.
  if (Frame* frame = object->GetFrame()) {
    frame->SetPosition(point.x, point.y, point.z);
    frame->SetActiveRecursive(true, true);
  }
}

// Returns false with nothing moved when the frame is null or is not an "actioner" frame.
bool ActionerSetPos(Frame* frame, float x, float y, float z) {
  Actioner* actioner = ActionerOf(frame);
  if (!actioner) return false;
  actioner->SetPos(x, y, z);
  return true;
}

// ============================================================================
// [walking characters]

bool ObjectManager::MoveTo(const std::string& name, const std::string& event, const Vec3& goal, float speed,
                           bool check, float stopDistance) {
  Actioner* actioner = ActionerOf(FindObject(name));
  if (!actioner) return false;
  // An empty event leaves the previous arrival event in place.
  if (!event.empty()) actioner->SetUserString(0, event.c_str());
  const bool accepted = actioner->MoveTo(goal.x, goal.y, goal.z, speed, check, stopDistance);
  // The script hears the outcome before the command returns (the event may
  // delete the character: nothing is touched afterwards).
  GetScriptManager().CallHandler(name.c_str(), accepted ? "MoveSuccess" : "MoveError", "");
  return accepted;
}

// A walking character takes the stop with its event. Otherwise the controller must be an animation
// or a sprite sheet.
bool ObjectManager::StopCommand(const std::string& name, const std::string& event, bool value) {
  Frame* frame = FindObject(name);
  if (!frame) return false;
  if (Actioner* actioner = ActionerOf(frame)) {
    actioner->StopCommand(event.c_str(), value);
    return true;
  }
  AttachableObject* c = frame->GetController();
  // An Animation controller counts only on an "animation" frame, while a sprite sheet counts on a
  // frame of any class. For example, a "camera" frame whose controller is an Animation gives
  // false.
  if (c && (frame->ClassIs("animation") || c->GetKind() == kKindFlatAnim) &&
      (c->GetKind() == kKindAnimation || c->GetKind() == kKindFlatAnim)) {
    static_cast<AnimationBase*>(c)->Stop(value);
    return true;
  }
  return false;
}

bool ObjectManager::SetMoveSpeed(const std::string& name, float speed) {
  Actioner* actioner = ActionerOf(FindObject(name));
  if (!actioner) return false;
  actioner->SetSpeed(speed);
  return true;
}

bool ObjectManager::SetActionerPose(const std::string& name, const std::string& event, const Vec3& point,
                                    float speed) {
  Actioner* actioner = ActionerOf(FindObject(name));
  if (!actioner) return false;
  // The turn-end event lives in user string 1, apart from the arrival event in user string 0.
  if (!event.empty()) actioner->SetUserString(1, event.c_str());
  // Only the point's x and y reach RotateTo, and its result is the command's result.
  return actioner->RotateTo(point.x, point.y, false, speed);
}

float ObjectManager::GetPathLength(const std::string& name) {
  // A missing frame and a frame that is not a walking character both read as 0.0.
  Actioner* actioner = ActionerOf(FindObject(name));
  return actioner ? actioner->GetPathLength() : 0.0f;
}

// ============================================================================
// [interpolations]

bool ObjectManager::Interpolate(const std::string& name, const std::string& from, const std::string& to,
                                float duration, const std::string& fromChild, const std::string& toChild,
                                const std::string& event) {
  // All three lookups run before any check. A missing object, start or goal gives false, and no
  // interpolator is touched.
  Frame* frame = FindObject(name);
  Frame* start = FindWithChild(from, fromChild);
  Frame* goal = FindWithChild(to, toChild);
  if (!frame || !start || !goal) return false;
  return StartInterpolation(frame, start, goal, duration, event);
}

bool ObjectManager::InterpolateActioner(const std::string& name, const std::string& target, float duration,
                                        const std::string& child, int32_t, const std::string& event) {
  // The interpolation starts where the object already stands. The unnamed int parameter is not
  // used.
  Frame* frame = FindObject(name);
  Frame* goal = FindWithChild(target, child);
  if (!frame || !goal) return false;
  return StartInterpolation(frame, frame, goal, duration, event);
}

bool ObjectManager::GetInterpolate(const std::string& name, std::string* target, std::string* source, float* state,
                                   std::string* event) {
  // Output pointers are written only on success. On false they keep whatever they held.
  Frame* frame = FindObject(name);
  Interpolator* interpolator = frame ? InterpolatorOf(frame) : nullptr;
  // An ended interpolation has given the frame back: nothing to report,
  // though the world still holds the interpolator for the next one.
  if (!interpolator || !interpolator->target() || interpolator->finished()) return false;
  *target = interpolator->target()->GetFullName();
  *source = interpolator->GetUserString(kSourceNameString);
  *state = static_cast<float>(interpolator->mode());
  *event = interpolator->GetUserString(0);
  return true;
}

// ============================================================================
// [animations and actions]

bool ObjectManager::StartAnim(const std::string& name, const std::string& event, int32_t first, int32_t last,
                              bool loop, float fps, float blend) {
  // A null frame skips CurrentAnimationOf, and CameraAnimationOf(null) is also null. The camera
  // track is tried only when the frame has no walking-character or animation-object animation.
  Frame* frame = FindObject(name);
  Animation* animation = frame ? CurrentAnimationOf(frame) : nullptr;
  if (!animation) animation = CameraAnimationOf(frame);
  if (!animation) return false;
  PlayFrames(animation, event, first, last, loop, fps, blend);
  return true;
}

bool ObjectManager::PlayAction(const std::string& name, const std::string& event, int32_t index, int32_t first,
                               int32_t last, bool loop, float fps) {
  // Actions always play without blending.
  Actioner* actioner = ActionerOf(FindObject(name));
  Animation* action = actioner ? actioner->GetAction(index) : nullptr;
  if (!action) return false;
  PlayFrames(action, event, first, last, loop, fps, 0.0f);
  return true;
}

// A negative index stops the base animation and leaves its event string as it was. An action index
// empties the action's event string before stopping it.
bool ObjectManager::StopAction(const std::string& name, int32_t index, bool value) {
  Actioner* actioner = ActionerOf(FindObject(name));
  if (!actioner) return false;
  if (index < 0) {
    actioner->BaseAnimation()->Stop(value);
    return true;
  }
  Animation* action = actioner->GetAction(index);
  if (!action) return false;
  action->SetUserString(0, "");
  action->Stop(value);
  return true;
}

int32_t ObjectManager::AddAction(const std::string& name, const std::vector<std::string>& parts,
                                 const std::vector<bool>& flags) {
  // -1 when the object is missing or not a walking character; otherwise the character's own
  // result.
  Actioner* actioner = ActionerOf(FindObject(name));
  return actioner ? actioner->AddAction(parts, flags) : -1;
}

// Only -1 selects the controller form, and that form accepts a controller of any kind. Every other
// index, negative ones too, asks the walking character for that action.
int32_t ObjectManager::GetFrameCount(const std::string& name, int32_t index) {
  Frame* frame = FindObject(name);
  if (!frame) return -1;
  if (index != -1) {
    Actioner* actioner = ActionerOf(frame);
    Animation* action = actioner ? actioner->GetAction(index) : nullptr;
    // The action's current frame, as the controller form reads it.
    return action ? action->GetFrameCount() : -1;
  }
  AttachableObject* controller = frame->GetController();
  return controller ? controller->GetFrameCount() : -1;
}

// Index -1 sets the rate of the current animation. Any other index sets the rate of that action
// only.
bool ObjectManager::SetFPS(const std::string& name, float fps, int32_t index) {
  Frame* frame = FindObject(name);
  if (!frame) return false;
  if (index != -1) {
    Actioner* actioner = ActionerOf(frame);
    Animation* action = actioner ? actioner->GetAction(index) : nullptr;
    if (!action) return false;
    action->speed = fps;
    return true;
  }
  // Cameras and other plain frames succeed with nothing changed.
  if (IsOther(frame)) return true;
  Animation* animation = CurrentAnimationOf(frame);
  if (!animation) return false;
  animation->speed = fps;
  return true;
}

bool ObjectManager::AddAnimationMarker(const std::string& name, int32_t frame, const std::string& event) {
  Actioner* actioner = ActionerOf(FindObject(name));
  if (!actioner) return false;
  // The marker is registered under the name the script used, not the frame's full name.
  actioner->AddAnimationMarker(name, frame, event);
  return true;
}

bool ObjectManager::RemoveAnimationMarker(const std::string& name, float marker) {
  Actioner* actioner = ActionerOf(FindObject(name));
  if (!actioner) return false;
  // The float marker becomes an int through TruncateClamped, bounded by the int range.
  actioner->BaseAnimation()->RemoveMarkers(TruncateClamped(marker, INT32_MIN, INT32_MAX));
  return true;
}

// ============================================================================
// [bone controls]

bool ObjectManager::CopyControls(const std::string& name, const std::string& source) {
  // Both frames need an animation, and they must differ. Naming one object twice, or two names
  // that reach the same animation, gives false.
  Frame* frame = FindObject(name);
  Frame* from = FindObject(source);
  Animation* target = frame ? CurrentAnimationOf(frame) : nullptr;
  Animation* origin = from ? CurrentAnimationOf(from) : nullptr;
  if (!target || !origin || target == origin) return false;
  return target->CopyBoneControls(*origin, 0.0f);
}

bool ObjectManager::GetAssignControls(const std::string& name, std::string* first, std::string* second,
                                      int32_t* id) {
  Frame* frame = FindObject(name);
  if (!frame) return false;
  // The outputs are reset before the lookup. A found object without bindings therefore returns
  // true with empty names and id -1.
  first->clear();
  second->clear();
  *id = -1;
  Animation* animation = CurrentAnimationOf(frame);
  // Binding 0 is the controlling frame and binding 1 the bound part. The id is the part's
  // sub-frame index within this animation.
  Frame* other = animation ? animation->BindingFrame(0) : nullptr;
  Frame* part = animation ? animation->BindingFrame(1) : nullptr;
  if (other && part) {
    *first = other->GetFullName();
    *second = part->GetFullName();
    *id = animation->SubFrameIndex(part->GetFullName());
  }
  return true;
}

bool ObjectManager::AssignControls(const std::string& name, const std::string& child, const std::string& controller,
                                   int32_t index, const std::map<std::string, std::string>& controls) {
  // The controller frame must exist even before the animation is chosen.
  Frame* frame = FindObject(name);
  Frame* other = FindObject(controller);
  if (!frame || !other) return false;
  Animation* animation = nullptr;
  // A non-negative index needs a walking character and its action. A negative index takes the
  // current animation, so it also works on "animation" frames.
  if (index >= 0) {
    Actioner* actioner = ActionerOf(frame);
    animation = actioner ? actioner->GetAction(index) : nullptr;
  } else {
    animation = CurrentAnimationOf(frame);
  }
  return animation && animation->AssignBoneControls(child.c_str(), other, controls);
}

bool ObjectManager::UnAssignControls(const std::string& name) {
  Frame* frame = FindObject(name);
  if (!frame) return false;
  // Frames of neither class succeed without change, like in SetFPS.
  if (IsOther(frame)) return true;
  Animation* animation = CurrentAnimationOf(frame);
  if (!animation) return false;
  animation->UnAssignBoneControls();
  return true;
}

bool ObjectManager::UnAssignControlsById(const std::string& name, int32_t index) {
  Frame* frame = FindObject(name);
  if (!frame) return false;
  // Only walking characters have actions. Any other found frame reports success untouched.
  if (!frame->ClassIs("actioner")) return true;
  Actioner* actioner = ActionerOf(frame);
  Animation* action = actioner ? actioner->GetAction(index) : nullptr;
  if (!action) return false;
  action->UnAssignBoneControls();
  return true;
}

// ============================================================================
// [sprite sheets]

bool ObjectManager::AddFlatAnim(const std::string& name, const float rect[4], float size, const std::string& picture,
                                int32_t cols, int32_t rows) {
  Scene* scene = ActiveScene();
  World* world = GetWorld();
  Frame* root = scene ? scene->GetRoot() : nullptr;
  if (!root || !world) return false;
  // A size of 0 or less gives Create the fixed far distance of 1000 in place of a size.
  FlatAnim* flat = FlatAnim::Create(name.c_str(), rect, size > 0.0f ? size : kFlatAnimFarDistance, cols, rows);
  if (!flat) return false;
  RenderStateRecord state;
  state.textures[0] = scene->LoadTexture((GetConfig().dataDir + "Images\\" + picture).c_str(), false);
  // The render-state value is 0.1 for a depth-tested sheet and 1.0 for one drawn without depth
  // test, matching the effect chosen below.
  state.value = size > 0.0f ? 0.1f : 1.0f;
  auto* mesh = new MeshObject();
  mesh->BeginPresetBuild(scene->AddRenderState(state));
  mesh->ChooseEffect(size > 0.0f ? "flatanim" : "flatanimnoz");
  // The quad frame is created under the root and carries a single matrix. The sprite sheet is then
  // parented to it.
  auto* frame = new Frame(root);
  frame->SetName(name.c_str());
  frame->matrices.Allocate(1);
  frame->matrices.Add(Matrix4());
  frame->clipDisable = 1;
  frame->SetModel(mesh);
  flat->SetParent(frame, false, true);
  // If the world refuses the sheet, both the sheet and its new frame are deleted, so nothing of
  // the call is left in the scene.
  if (world->AddObject(flat) < 0) {
    delete flat;
    delete frame;
    return false;
  }
  return true;
}

bool ObjectManager::StartFlatAnim(const std::string& name, const std::string& event, int32_t first, int32_t last,
                                  bool loop, const float* table, int32_t fps) {
  World* world = GetWorld();
  // The sheet is looked up by name among the world's objects, not through the frame cache.
  AttachableObject* object = world ? world->FindObjectByName(name.c_str()) : nullptr;
  if (!object || object->GetKind() != kKindFlatAnim) return false;
  auto* flat = static_cast<FlatAnim*>(object);
  // The table is replaced even when null, so passing null drops a previous table.
  flat->SetFrameTable(table);
  if (!event.empty()) flat->SetUserString(0, event.c_str());
  flat->speed = static_cast<float>(fps);
  // A negative first frame plays the whole sheet and ignores last.
  if (first < 0) return flat->PlayAll(loop);
  // For example, first 2 and last 5 play 4 frames.
  return flat->PlayRange(first, FrameSpan(first, last), loop);
}

bool ObjectManager::CreateFuncObject(const std::string& name) {
  Frame* frame = FindObject(name);
  World* world = GetWorld();
  // Nothing checks for an animation the world already holds. Each successful call adds another one
  // for the frame.
  if (!frame || !world || !frame->ClassIs("animation")) return false;
  auto* animation = new Animation();
  animation->SetName(frame->GetFullName());
  animation->AttachToModel(frame, false);
  if (world->AddObject(animation) < 0) {
    delete animation;
    return false;
  }
  return true;
}

// ============================================================================
// [target markers]

bool ObjectManager::SetTarget(const std::string& name, int32_t value) {
  Frame* object = FindObject(name);
  Scene* scene = ActiveScene();
  World* world = GetWorld();
  Frame* root = scene ? scene->GetRoot() : nullptr;
  if (!object || !root || !world) return false;
  std::vector<Frame*> targets;
  // The "target" frames are collected from each child of the root; the root itself is not
  // searched.
  for (Frame* c = root->GetFirstChild(); c; c = c->GetNextSibling()) c->CollectByType("target", &targets);
  Frame* marker = nullptr;
  // The first inactive marker is reused; RemoveTarget deactivates markers to free them.
  for (Frame* t : targets) {
    if (!t->IsActive()) {
      marker = t;
      break;
    }
  }
  if (!marker) {
    char text[32];
    // A new marker is numbered one past the count of markers found. For example, three busy
    // markers lead to "f~target~4".
    std::snprintf(text, sizeof text, "f~target~%d", static_cast<int>(targets.size()) + 1);
    marker = new Frame(root);
    marker->SetName(text);
  }
  marker->SetActiveRecursive(true, true);
  // The marker starts at the object's current world position.
  const Vec3 p = object->GetWorldPosition();
  marker->SetPosition(p.x, p.y, p.z);
  TargetFollower* follower = nullptr;
  // A marker that already has a follower keeps it and is pointed at the new object.
  if (AttachableObject* c = marker->GetController(); c && c->GetKind() == kKindTargetFollower) {
    follower = static_cast<TargetFollower*>(c);
  } else {
    follower = new TargetFollower();
    follower->SetParent(marker, false, true);
  }
  follower->SetTarget(object);
  follower->SetValue(value);
  follower->SetActive(true);
  // The follower is added to the world on every call, reused or new. If the world refuses it, the
  // follower is deleted and the marker deactivated again, so the marker is free.
  if (world->AddObject(follower) < 0) {
    delete follower;
    marker->SetActiveRecursive(false, true);
    return false;
  }
  return true;
}

bool ObjectManager::RemoveTarget(const std::string& name) {
  Frame* object = FindObject(name);
  World* world = GetWorld();
  if (!object || !world) return false;
  bool removed = false;
  // Every follower aimed at the object is cleared, so an object marked several times loses all its
  // markers. The result is true when at least one was found.
  for (int32_t i = 0; i < world->Count(); ++i) {
    AttachableObject* o = world->ObjectAt(i);
    if (!o || o->GetKind() != kKindTargetFollower) continue;
    auto* follower = static_cast<TargetFollower*>(o);
    if (follower->GetTarget() != object) continue;
    follower->SetTarget(nullptr);
    // An inactive marker is free for the next SetTarget.
    if (Frame* marker = follower->GetFrame()) marker->SetActiveRecursive(false, true);
    removed = true;
  }
  return removed;
}

}  // namespace vodra
