// The object manager: the one service through which the module `engine`'s
// functions act on the scene by name.
//
// It finds frames of the current scene by name (a name cache in front of a
// depth-first search of the scene tree, names compared without regard to
// case), checks their kind by the class part of their name ("actioner",
// "animation", "camera") and calls the frame, its controller (actioner,
// animation, interpolator, physics object) or the world's path grid. It also
// keeps the named screen regions that picking uses and four fixed pools of
// effect objects (impacts, hit markers, explosion pairs) updated each frame.
//
// The name cache holds frame pointers under the names exactly as the
// scripts spelled them; every spelling of a frame has its own entry. The
// cache hears of every frame deletion in any scene (Scene's deletion
// listeners) and drops every entry of a deleted frame, so a deleted subtree
// or a reloaded model never leaves a dangling entry; the LoadLevel command
// empties it (ForgetLevel).
//
// Failures are return values only (false, -1, 0.0 or nothing), never
// exceptions. Every operation runs on the main thread inside a script call.
//
// Lifetime: created on first use by GetObjectManager() (the first command
// that needs it, or the first frame of the application), destroyed at exit;
// it owns the pooled objects. Tests destroy it with ResetObjectManager().
//
// Sections: names; pools, shots and explosions; regions; levels and
// deletion; placing and visibility; per-object commands; walking characters
// and animations (ObjectManagerAnim.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Maths.h"
#include "scene/Scene.h"

namespace vodra {

class AttachableObject;
class Camera;
class Frame;
class PathGrid;
class PhysicsObject;

// A named polygon on the screen that picking finds before the scene.
struct PartViewRegion {
  static constexpr size_t kNameMax = 255;
  std::string name;
  std::vector<Vec3> points;  // x, y in screen pixels; z the depth (the same in every corner)
  bool enabled = true;

  // Enabled, with corners, and the point on the inner side of every edge
  // (a point on an edge counts as outside unless every edge gives 0).
  bool Contains(float x, float y) const;
};

// A fixed-capacity array of pooled effect objects; a full pool refuses more.
class EffectPool {
 public:
  explicit EffectPool(int32_t capacity) : capacity_(capacity) { slots_.reserve(static_cast<size_t>(capacity)); }
  // Takes ownership; the new index, or -1 (logged once) when full.
  int32_t Add(AttachableObject* object);
  int32_t Count() const { return static_cast<int32_t>(slots_.size()); }
  int32_t Capacity() const { return capacity_; }
  AttachableObject* At(int32_t i) const { return i >= 0 && i < Count() ? slots_[static_cast<size_t>(i)] : nullptr; }
  // Deletes every object.
  void Clear();

 private:
  std::vector<AttachableObject*> slots_;
  int32_t capacity_;
  bool warnedFull_ = false;
};

class ObjectManager : public FrameDeletionListener {
 public:
  static constexpr int32_t kImpactCapacity = 20;
  static constexpr int32_t kHitMarkerCapacity = 150;
  static constexpr int32_t kExplosionCapacity = 10;
  // Shots farther than this leave no hit marker.
  static constexpr float kHitMarkerRange = 3000.0f;
  // Objects whose name flags hold "s" are aimed at this much higher.
  static constexpr float kStandingHeight = 160.0f;
  // The program's degrees-to-radians factor (not pi/180).
  static constexpr float kDegreesToRadians = 0.017444444f;
  static constexpr float kRadiansToDegrees = 57.32484f;
  static constexpr float kPlaceRingStep = 40.0f;  // PlaceObject: one ring per 40 units
  static constexpr float kPlaceAngleStep = 45.0f;  // and one direction per 45 degrees
  static constexpr int32_t kPlaceMaxSteps = 8;     // a full turn
  static constexpr int64_t kPlaceMaxRings = 4096;  // rings tried in one call at most

  ObjectManager();
  ~ObjectManager() override;
  ObjectManager(const ObjectManager&) = delete;
  ObjectManager& operator=(const ObjectManager&) = delete;

  // ---- names ----
  // The frame of that name (case ignored): the cache, else the scene tree
  // depth first (a frame before its children); null when none.
  Frame* FindObject(const std::string& name);
  bool Find(const std::string& name) { return FindObject(name) != nullptr; }
  // Erases the cache entry of that exact spelling; true.
  bool RemoveNamed(const std::string& name);
  void ClearCache();
  size_t CacheSize() const { return cache_.size(); }
  bool IsCached(const std::string& name) const { return cache_.count(name) != 0; }
  void OnFrameDeleted(Frame* frame) override;

  // ---- pools, shots and explosions ----
  EffectPool& ImpactPool() { return impacts_; }
  EffectPool& HitMarkerPool() { return hitMarkers_; }
  EffectPool& ExplosionPoolA() { return explosionsA_; }
  EffectPool& ExplosionPoolB() { return explosionsB_; }
  // Updates every pooled object (impacts, hit markers, explosions A, B); true.
  bool UpdateAll();
  // The nearest scene hit on origin -> origin + direction x length starts
  // the first free impact there and places the first free hit marker
  // (nearer than kHitMarkerRange). False when nothing was hit.
  bool Shot(const Vec3& origin, const Vec3& direction, float length);
  // Starts the first free explosion pair at the point; false when none is free.
  bool Explosion(const Vec3& point);

  // ---- regions ----
  // A region of (x, y) corners at `depth`, enabled, replacing one of the
  // same name.
  void AddActive(const std::string& name, const std::vector<std::pair<int32_t, int32_t>>& points, float depth);
  // The containing region nearest the eye (smallest depth; the earlier
  // name on a tie), or null.
  const PartViewRegion* RegionAt(float x, float y) const;
  PartViewRegion* FindRegion(const std::string& name);
  size_t RegionCount() const { return regions_.size(); }

  // ---- levels and deletion ----
  // Empties the cache and the regions: the LoadLevel command calls it
  // before the level loads.
  void ForgetLevel();
  // Removes the object from the grid, the world, the renderer's target
  // window, its target marker, the cache and the sounds, then deletes its
  // frame with its subtree. False when not found.
  bool DeleteObject(const std::string& name);

  // ---- placing and visibility ----
  // Looks for free ground around (x, y, z): rings of 40 units up to
  // maxDistance (from the far end when fromFar), one direction per 45
  // degrees over angleRange about `direction`. The first free candidate
  // gets the ground height, is activated and marked on the grid; false
  // (the object back where it was) when none is free.
  bool PlaceObject(const std::string& name, const Vec3& point, const Vec3& direction, float maxDistance,
                   float angleRange, Vec3* out, bool fromFar);
  // Within maxDistance of the eye, inside half the field of view (degrees)
  // about the view direction, and no level geometry in between (the
  // object's own does not count). A zero view direction, or the eye at the
  // target, sees nothing.
  bool IsObjectVisible(const std::string& name, const Vec3& eye, const Vec3& view, float fieldOfView,
                       float maxDistance);

  // ---- per-object commands ----
  // "Camera" (any case) is the scene's camera in GetPos, SetWorldPosition,
  // GetOrientation and SetOrientation.
  bool GetPos(const std::string& name, const std::string& child, Vec3* out);
  // See ObjectManager.cpp for the modes.
  bool SetPos(const std::string& name, float x, float y, float z, int32_t flags, int32_t mode);
  bool SetWorldPosition(const std::string& name, const Vec3& p);
  bool GetOrientation(const std::string& name, float out[4]);
  bool SetOrientation(const std::string& name, const float q[4]);
  // The first three rows of the world matrix of the object (or its child).
  bool GetBasis(const std::string& name, const std::string& child, Vec3 axes[3]);
  bool RotateAngle(const std::string& name, float degrees);
  bool SetScale(const std::string& name, float factor);
  // Copies the world matrix of `source` (or its child) onto `target`.
  bool SetEqual(const std::string& target, const std::string& source, const std::string& child);
  bool SetOpacity(const std::string& name, float opacity);
  bool SetVisible(const std::string& name, bool visible, const std::string& child);
  // A region of that name: its enabled flag only. Otherwise the object (or
  // its child) and its controller.
  bool SetActive(const std::string& name, bool active, const std::string& child, bool recursive);
  bool SetDActive(const std::string& name, bool on);
  bool SetPActive(const std::string& name, bool on);
  bool ThrowObject(const std::string& name, const Vec3& to, float speed);
  bool SetUserBoundBox(const std::string& name, const Vec3& min, const Vec3& max);
  // "PathGrid" (exactly): the grid's rectangle; else the model's bounds.
  bool GetBoundBox(const std::string& name, Vec3* min, Vec3* max);
  bool SendMessage(const std::string& name, const std::string& message, const std::string& argument);
  bool SetTargetWindowObject(const std::string& name);
  // The picture "Images\<file>" as the render state of the object (or child).
  bool AssignTexture(const std::string& name, const std::string& child, const std::string& file);
  bool AddMirror(const std::string& name, float height, const std::vector<std::string>& names);
  void ClearMirrors();
  bool SetLightPos(const std::string& name, const Vec3& p);
  // The path grid's dynamic obstacles: mode 0 probes the object's (or its
  // child's) cells with `value`, any other mode marks it as an obstacle.
  bool AddDynamicObject(const std::string& name, int32_t mode, const std::string& child, int32_t value);
  bool DeleteDynamicObject(const std::string& name, bool keepGeometry);
  // Flattens the terrain under the object (World::SmoothBackground);
  // DeleteObject puts it back. False when the object is not found or no
  // terrain lay under it.
  bool SmoothBackground(const std::string& name);
  // Picking at a screen point: "GUI" over an interactive control, else the
  // nearest of a region, the background and the scene's geometry. `out`
  // gets the point and its depth.
  bool Pick(int32_t x, int32_t y, std::string* name, float out[4]);

  // ---- walking characters and animations (ObjectManagerAnim.cpp) ----
  // Walking characters (class "actioner"). MoveTo sends "MoveSuccess" or
  // "MoveError" to the script object `name` before it returns; a non-empty
  // event becomes the arrival event (user string 0).
  bool MoveTo(const std::string& name, const std::string& event, const Vec3& goal, float speed, bool check,
              float stopDistance);
  bool StopCommand(const std::string& name, const std::string& event, bool value);
  bool SetMoveSpeed(const std::string& name, float speed);
  // Turns the character to face the point; a non-empty event becomes the
  // turn-end event (user string 1).
  bool SetActionerPose(const std::string& name, const std::string& event, const Vec3& point, float speed);
  float GetPathLength(const std::string& name);
  // Interpolations: the object moves from `from` (or its child) to `to`
  // over the duration; `event` goes to the object's script at the end.
  bool Interpolate(const std::string& name, const std::string& from, const std::string& to, float duration,
                   const std::string& fromChild, const std::string& toChild, const std::string& event);
  bool InterpolateActioner(const std::string& name, const std::string& target, float duration,
                           const std::string& child, int32_t value, const std::string& event);
  // The goal's full name, the start's (empty when the same), the state and
  // the event of the object's interpolator; false without one.
  bool GetInterpolate(const std::string& name, std::string* target, std::string* source, float* state,
                      std::string* event);
  // Animations and actions.
  bool StartAnim(const std::string& name, const std::string& event, int32_t first, int32_t last, bool loop,
                 float fps, float blend);
  bool PlayAction(const std::string& name, const std::string& event, int32_t index, int32_t first, int32_t last,
                  bool loop, float fps);
  bool StopAction(const std::string& name, int32_t index, bool value);
  int32_t AddAction(const std::string& name, const std::vector<std::string>& parts, const std::vector<bool>& flags);
  // index -1: the controller's count; else action `index`'s. -1 when missing.
  int32_t GetFrameCount(const std::string& name, int32_t index);
  // index -1: the current action's (or the animation's) rate.
  bool SetFPS(const std::string& name, float fps, int32_t index);
  bool AddAnimationMarker(const std::string& name, int32_t frame, const std::string& event);
  bool RemoveAnimationMarker(const std::string& name, float marker);
  // A new sprite sheet of cols x rows cells of the picture "Images\<picture>"
  // on a quad frame of that name under the root (drawn at `size`, or
  // without depth test when size is 0 or less), added to the world.
  bool AddFlatAnim(const std::string& name, const float rect[4], float size, const std::string& picture, int32_t cols,
                   int32_t rows);
  // The sprite sheet of that name in the world; `table` null keeps none.
  bool StartFlatAnim(const std::string& name, const std::string& event, int32_t first, int32_t last, bool loop,
                     const float* table, int32_t fps);
  // Bone controls.
  bool CopyControls(const std::string& name, const std::string& source);
  bool GetAssignControls(const std::string& name, std::string* first, std::string* second, int32_t* id);
  // index -1: the current animation; else action `index` of a walking
  // character. `controls` maps bone names of the other model to track names.
  bool AssignControls(const std::string& name, const std::string& child, const std::string& controller,
                      int32_t index, const std::map<std::string, std::string>& controls);
  bool UnAssignControls(const std::string& name);
  bool UnAssignControlsById(const std::string& name, int32_t index);
  // A new animation of an "animation" frame's model, added to the world.
  bool CreateFuncObject(const std::string& name);
  // Target markers: a "f~target~N" frame that follows the object.
  bool SetTarget(const std::string& name, int32_t value);
  bool RemoveTarget(const std::string& name);

 private:
  Scene* ActiveScene() const;
  Camera* SceneCamera() const;
  Frame* FindWithChild(const std::string& name, const std::string& child);
  static bool IsCameraName(const std::string& name);
  // Level geometry on the segment from -> to, other than `object`'s own.
  bool Occluded(Frame* object, const Vec3& from, const Vec3& to, float* distance = nullptr, Vec3* normal = nullptr);
  // Every path-grid cell under the frame's bounds (widened by `widen`
  // cells) free of other objects, static blocks and heightless cells.
  bool PlaceFree(PathGrid* grid, Frame* frame);

  std::map<std::string, Frame*> cache_;
  std::unordered_multimap<Frame*, std::string> cacheByFrame_;
  EffectPool impacts_{kImpactCapacity};
  EffectPool hitMarkers_{kHitMarkerCapacity};
  EffectPool explosionsA_{kExplosionCapacity};
  EffectPool explosionsB_{kExplosionCapacity};
  std::map<std::string, PartViewRegion> regions_;
};

// The object manager, created on first use.
ObjectManager* GetObjectManager();
// Destroys it (tests); the next GetObjectManager() makes a new one.
void ResetObjectManager();

}  // namespace vodra
