// The object manager's operations on walking characters, animations,
// interpolators and target markers.
#include "scene/Frame.h"
#include "script/commands/ObjectManager.h"
#include "script/commands/ObjectManagerInternal.h"

namespace vodra {

// Only the frame is touched: it is moved to point's coordinates and then SetActiveRecursive(true,
// true) is called on it; a null object, or one whose GetFrame() gives null, changes nothing.
void StartPooledEffect(AttachableObject* object, const Vec3& point, const Vec3& direction, const Vec3& normal) {
  // Any other pooled object simply appears at the point.
  if (Frame* frame = object ? object->GetFrame() : nullptr) {
    frame->SetPosition(point.x, point.y, point.z);
    frame->SetActiveRecursive(true, true);
  }
}
// Reports failure whatever frame and coordinates it is given.
bool ActionerSetPos(Frame*, float, float, float) { return false; }

// From here each ObjectManager operation only returns its failure value, without reading its
// arguments: false for the bool ones, 0 for GetPathLength and -1 for the int32_t ones.
bool ObjectManager::MoveTo(const std::string&, const std::string&, const Vec3&, float, bool, float) { return false; }
bool ObjectManager::StopCommand(const std::string&, const std::string&, bool) { return false; }
bool ObjectManager::SetMoveSpeed(const std::string&, float) { return false; }
bool ObjectManager::SetActionerPose(const std::string&, const std::string&, const Vec3&, float) { return false; }
float ObjectManager::GetPathLength(const std::string&) { return 0.0f; }
bool ObjectManager::Interpolate(const std::string&, const std::string&, const std::string&, float, const std::string&,
                                const std::string&, const std::string&) {
  return false;
}
bool ObjectManager::InterpolateActioner(const std::string&, const std::string&, float, const std::string&, int32_t,
                                        const std::string&) {
  return false;
}
// Gives false without writing any of its four out-pointers, so callers see the values they passed
// in.
bool ObjectManager::GetInterpolate(const std::string&, std::string*, std::string*, float*, std::string*) {
  return false;
}
bool ObjectManager::StartAnim(const std::string&, const std::string&, int32_t, int32_t, bool, float, float) {
  return false;
}
bool ObjectManager::PlayAction(const std::string&, const std::string&, int32_t, int32_t, int32_t, bool, float) {
  return false;
}
bool ObjectManager::StopAction(const std::string&, int32_t, bool) { return false; }
// The name and flag lists are not read; the result is -1 for every input.
int32_t ObjectManager::AddAction(const std::string&, const std::vector<std::string>&, const std::vector<bool>&) {
  return -1;
}
// -1 for every name and index.
int32_t ObjectManager::GetFrameCount(const std::string&, int32_t) { return -1; }
bool ObjectManager::SetFPS(const std::string&, float, int32_t) { return false; }
bool ObjectManager::AddAnimationMarker(const std::string&, int32_t, const std::string&) { return false; }
bool ObjectManager::RemoveAnimationMarker(const std::string&, float) { return false; }
// The float pointer and its count are not dereferenced, so any pointer, null included, just gives
// false.
bool ObjectManager::StartFlatAnim(const std::string&, const std::string&, int32_t, int32_t, bool, const float*,
                                  int32_t) {
  return false;
}
bool ObjectManager::CopyControls(const std::string&, const std::string&) { return false; }
bool ObjectManager::GetAssignControls(const std::string&, std::string*, std::string*, int32_t*) { return false; }
bool ObjectManager::AssignControls(const std::string&, const std::string&, const std::string&, int32_t) {
  return false;
}
bool ObjectManager::UnAssignControls(const std::string&) { return false; }
bool ObjectManager::UnAssignControlsById(const std::string&, int32_t) { return false; }
bool ObjectManager::SetTarget(const std::string&, int32_t) { return false; }
// Like SetTarget, reports failure for every name.
bool ObjectManager::RemoveTarget(const std::string&) { return false; }

}  // namespace vodra
