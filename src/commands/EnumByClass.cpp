/*
 * Answers EnumByClass queries. Names come from the script manager's class index, and positions and
 * line of sight come from whichever EnumByClassScene was set through SetEnumByClassScene. The
 * result lists the registered objects that pass the distance, cone and optional occlusion tests,
 * sorted by distance. GameScene provides positions and line of sight from the current scene's
 * frames and pick tree.
 */
#include "commands/EnumByClass.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/Globals.h"
#include "core/Maths.h"
#include "objects/ObjectManager.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "scripthost/ScriptManager.h"

namespace vodra {

namespace {
EnumByClassScene* g_scene = nullptr;
constexpr double kDegreesToHalfRadians = 0.008726646259971648;  // pi / 360

class GameScene : public EnumByClassScene {
 public:
  bool Position(const std::string& name, float out[3]) override {
    Frame* frame = Find(name);
    if (frame == nullptr) return false;
    Vec3 p = frame->GetWorldPosition();
    if (frame->FlagsHold('s')) p.z += ObjectManager::kStandingHeight;
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
    return true;
  }

  bool Occluded(const std::string& name, const float from[3], const float to[3]) override {
    Scene* scene = GetScene();
    if (scene == nullptr) return false;
    // The level's pick tree: static geometry only, the object's own faces
    // (the nearest ones when the point lies inside it) left out.
    StaticPickHit hit;
    return scene->PickTreeQuery(Vec3{from[0], from[1], from[2]}, Vec3{to[0], to[1], to[2]}, Find(name), &hit) &&
           hit.distance > 0.0f;
  }

 private:
  // Objects by name as every object command finds them.
  static Frame* Find(const std::string& name) { return GetScene() ? GetObjectManager()->FindObject(name) : nullptr; }
};
}  // namespace

void SetEnumByClassScene(EnumByClassScene* scene) { g_scene = scene; }

EnumByClassScene* GameEnumByClassScene() {
  static GameScene scene;
  return &scene;
}

PyObject* EnumByClass(const EnumByClassQuery& q) {
  PyObject* list = PyList_New(0);
  // Without a scene, the empty list comes back; if the list allocation fails, null comes back.
  if (list == nullptr || g_scene == nullptr) return list;
  ScriptManager& sm = GetScriptManager();

  float dir[3] = {q.direction[0], q.direction[1], q.direction[2]};
  const float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  // A zero direction stays zero, so every dot product is 0 and acos gives pi/2: objects away from
  // the origin then pass only when the cone opens to about 180 degrees.
  if (length > 0.0f) {
    for (float& c : dir) c /= length;
  }
  // Half the opening in radians: 90 degrees gives about 0.785, which is 45 degrees on each side of
  // the direction.
  const double angle = q.angleDegrees * kDegreesToHalfRadians;

  struct Found {
    float distance;
    PyObject* object;
  };
  std::vector<Found> found;
  for (const std::string& name : sm.NamesOfClass(q.className)) {
    float p[3];
    if (!g_scene->Position(name, p)) continue;
    const float v[3] = {p[0] - q.origin[0], p[1] - q.origin[1], p[2] - q.origin[2]};
    const float dist = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (dist > q.distance) continue;
    // An object exactly at the origin has no direction from it, so it skips the cone test.
    if (dist > 0.0f) {
      const float dot = (v[0] * dir[0] + v[1] * dir[1] + v[2] * dir[2]) / dist;
      // The clamp stops rounding just past ±1 from handing acos a value that yields NaN.
      if (std::acos(std::clamp(dot, -1.0f, 1.0f)) > angle) continue;
    }
    if (q.occlusion && g_scene->Occluded(name, q.origin, p)) continue;
    if (PyObject* object = sm.FindRegistered(name)) found.push_back({dist, object});
  }
  // Stable, so objects at equal distances keep their class-index order.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.distance < b.distance; });
  for (const Found& f : found) PyList_Append(list, f.object);
  return list;
}

}  // namespace vodra
