// Sections: helpers; singleton; names; pools, shots and explosions;
// regions; levels and deletion; placing and visibility; per-object
// commands; picking.
#include "objects/ObjectManager.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <strings.h>

#include "app/Globals.h"
#include "core/Config.h"
#include "core/Logger.h"
#include "gui/GUIManager.h"
#include "model/MeshObject.h"
#include "nav/PathGrid.h"
#include "objects/ObjectManagerInternal.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "render/MapView.h"
#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/Frame.h"
#include "scene/Model.h"
#include "scene/PickRay.h"
#include "scene/Scene.h"
#include "scene/World.h"

namespace vodra {

// ============================================================================
// [helpers]

namespace {

// Component-wise vector helpers used by the shot, visibility and pick code below.
Vec3 Add(const Vec3& a, const Vec3& b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Scaled(const Vec3& a, float f) { return Vec3{a.x * f, a.y * f, a.z * f}; }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }

// Matrix product through Matrix4::Multiply, returned by value so that WorldOf and SetWorldMatrix
// can chain it.
Matrix4 Mul(const Matrix4& a, const Matrix4& b) {
  Matrix4 r;
  Matrix4::Multiply(&r, &a, &b);
  return r;
}

// The frame's world matrix from its ancestors' local matrices.
Matrix4 WorldOf(const Frame* frame) {
  Matrix4 w = frame->local;
  // Each ancestor's local matrix is multiplied on the right. With the row layout used here
  // (translation in row 3), the child's own transform applies first. A frame without a parent
  // returns its local matrix unchanged.
  for (const Frame* a = frame->GetParent(); a; a = a->GetParent()) w = Mul(w, a->local);
  return w;
}

// Gives the frame the world matrix `world` (its local matrix relative to
// its parent's world matrix).
void SetWorldMatrix(Frame* frame, const Matrix4& world) {
  // Without a parent, or when the parent's world matrix has no inverse, the given world matrix is
  // written as the local one.
  Matrix4 local = world;
  if (Frame* parent = frame->GetParent()) {
    Matrix4 inverse;
    // local = world x inverse(parent world), which undoes WorldOf's product, so WorldOf(frame)
    // afterwards yields `world`.
    if (WorldOf(parent).Inverse(&inverse)) local = Mul(world, inverse);
  }
  frame->SetMatrix(local.m);
  // The world matrix is recomputed at once, so that later reads of the frame's world position see
  // the new place.
  frame->ComputeWorldMatrix(nullptr, true);
}

// Null when there is no world; every caller checks it before touching the grid.
PathGrid* WorldGrid() {
  World* world = GetWorld();
  return world ? world->GetPathGrid() : nullptr;
}

// The frame's physics object: its second controller, else its controller.
PhysicsObject* PhysicsOf(Frame* frame) {
  // The second controller is tried before the first; a controller of any other kind is skipped
  // rather than cast.
  for (AttachableObject* o : {frame->GetController2(), frame->GetController()}) {
    if (o && o->GetKind() == kKindPhysics) return static_cast<PhysicsObject*>(o);
  }
  return nullptr;
}

// The box of the frame's model and its children's; false when none has one.
bool HierarchyBox(Frame* frame, Vec3* min, Vec3* max) {
  frame->ComputeWorldMatrix(nullptr, true);
  // World matrices and bounds are recomputed first, so the boxes read below match the current
  // placement.
  frame->RecomputeBounds(true);
  bool any = false;
  std::vector<Frame*> frames{frame};
  // The frame itself leads the list, followed by the descendants that CollectChildren gathers.
  frame->CollectChildren(&frames, true, false, false);
  for (Frame* f : frames) {
    if (!f->GetModel()) continue;
    Vec3 a, b;
    f->GetBounds(&a, &b);
    // A box whose min x exceeds its max x counts as empty and is left out.
    if (a.x > b.x) continue;
    // The first usable box seeds min and max; each later box widens them by its two corners.
    if (!any) {
      *min = a;
      *max = b;
      any = true;
    } else {
      Vec3GrowBox(min, max, a);
      Vec3GrowBox(min, max, b);
    }
  }
  return any;
}

// The cell rectangle under the frame's box (its position without one).
void CellBox(PathGrid* grid, Frame* frame, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  Vec3 min, max;
  // With no box anywhere in the hierarchy, the rectangle shrinks to the single cell under the
  // frame's world position. Callers treat a negative cell index as off the grid.
  if (!HierarchyBox(frame, &min, &max)) min = max = frame->GetWorldPosition();
  *x0 = grid->WorldToCellX(min.x);
  *y0 = grid->WorldToCellY(min.y);
  *x1 = grid->WorldToCellX(max.x);
  *y1 = grid->WorldToCellY(max.y);
}

}  // namespace

// ============================================================================
// [singleton]

namespace {
std::unique_ptr<ObjectManager>& Instance() {
  // A function-local static. GetObjectManager builds the manager on first use, and
  // ResetObjectManager destroys it, so the next GetObjectManager call makes a fresh one.
  static std::unique_ptr<ObjectManager> instance;
  return instance;
}
}  // namespace

ObjectManager* GetObjectManager() {
  auto& instance = Instance();
  if (!instance) instance = std::make_unique<ObjectManager>();
  return instance.get();
}

void ResetObjectManager() { Instance().reset(); }

// Registers as a scene deletion listener so that OnFrameDeleted can drop cached pointers to
// deleted frames; the destructor unregisters before it clears the pools and the caches.
ObjectManager::ObjectManager() { Scene::AddDeletionListener(this); }

ObjectManager::~ObjectManager() {
  Scene::RemoveDeletionListener(this);
  impacts_.Clear();
  hitMarkers_.Clear();
  explosionsA_.Clear();
  explosionsB_.Clear();
  ClearCache();
  regions_.clear();
}

Scene* ObjectManager::ActiveScene() const {
  Scene* scene = GetScene();
  // GetScene() is preferred; Scene::Current() is used only when it is null.
  return scene ? scene : Scene::Current();
}

// Case-insensitive, so "camera" and "CAMERA" both address the scene camera rather than a frame.
bool ObjectManager::IsCameraName(const std::string& name) { return strcasecmp(name.c_str(), "Camera") == 0; }

Camera* ObjectManager::SceneCamera() const {
  Scene* scene = ActiveScene();
  if (!scene) return nullptr;
  // A camera named "CAMERA" wins over the scene's current camera.
  Camera* camera = scene->FindCamera("CAMERA");
  return camera ? camera : scene->GetCurrentCamera();
}

// ============================================================================
// [names]

Frame* ObjectManager::FindObject(const std::string& name) {
  // A cache hit returns without searching the scene. A miss searches the whole subtree of the root
  // and stores the frame under the name and in the reverse frame-to-name multimap, so
  // OnFrameDeleted can drop every name of a deleted frame. A name that is not found is not cached,
  // so the next call searches again.
  auto it = cache_.find(name);
  if (it != cache_.end()) return it->second;
  Scene* scene = ActiveScene();
  Frame* root = scene ? scene->GetRoot() : nullptr;
  if (!root) return nullptr;
  Frame* frame = root->FindChild(name.c_str(), true);
  if (frame) {
    cache_[name] = frame;
    cacheByFrame_.emplace(frame, name);
  }
  return frame;
}

// Drops one name from both maps. The reverse multimap can hold several names for one frame, so
// only the pair carrying this name is erased. An unknown name also returns true.
bool ObjectManager::RemoveNamed(const std::string& name) {
  auto it = cache_.find(name);
  if (it == cache_.end()) return true;
  auto range = cacheByFrame_.equal_range(it->second);
  for (auto r = range.first; r != range.second; ++r) {
    if (r->second == name) {
      cacheByFrame_.erase(r);
      // The loop stops right after the erase, because erasing invalidates r.
      break;
    }
  }
  cache_.erase(it);
  return true;
}

void ObjectManager::ClearCache() {
  cache_.clear();
  cacheByFrame_.clear();
}

void ObjectManager::OnFrameDeleted(Frame* frame) {
  auto range = cacheByFrame_.equal_range(frame);
  // Every name that maps to the deleted frame leaves the name map, and then the whole range leaves
  // the reverse map, so no cached pointer to the frame survives.
  for (auto r = range.first; r != range.second; ++r) cache_.erase(r->second);
  cacheByFrame_.erase(range.first, range.second);
  // Pooled objects outlive levels; their frames do not.
  for (EffectPool* pool : {&impacts_, &hitMarkers_, &explosionsA_, &explosionsB_}) {
    for (int32_t i = 0; i < pool->Count(); ++i) {
      if (AttachableObject* o = pool->At(i)) o->ForgetFrame(frame);
    }
  }
}

Frame* ObjectManager::FindWithChild(const std::string& name, const std::string& child) {
  Frame* frame = FindObject(name);
  // An empty child name returns the named frame itself. Otherwise the child is searched
  // recursively below it, and a child that is missing yields null.
  if (!frame || child.empty()) return frame;
  return frame->FindChild(child.c_str(), true);
}

// ============================================================================
// [pools, shots and explosions]

int32_t EffectPool::Add(AttachableObject* object) {
  // Returns the new object's index, or -1 for a null object or a full pool. Once warnedFull_ is
  // set, the warning is not logged again on later attempts.
  if (!object) return -1;
  if (Count() >= capacity_) {
    if (!warnedFull_) VODRA_LOG_WARNING("Effect pool of %d objects is full", capacity_);
    warnedFull_ = true;
    return -1;
  }
  slots_.push_back(object);
  // The index is Count() - 1 after the push, for example 0 for the first object.
  return Count() - 1;
}

void EffectPool::Clear() {
  std::vector<AttachableObject*> slots;
  // The slots are swapped out before the deletes, so the pool is already empty while the objects'
  // destructors run.
  slots.swap(slots_);
  for (AttachableObject* o : slots) delete o;
}

bool ObjectManager::UpdateAll() {
  // The game time is read once and shared by every pooled object; the result is true whatever the
  // updates do.
  const float time = ApplicationGameTime();
  for (EffectPool* pool : {&impacts_, &hitMarkers_, &explosionsA_, &explosionsB_}) {
    for (int32_t i = 0; i < pool->Count(); ++i) {
      if (AttachableObject* o = pool->At(i)) o->Update(time);
    }
  }
  return true;
}

// Casts a segment of `length` times `direction` against the static geometry. On a hit it restarts
// the first impact effect whose frame is idle, and for near hits it shows the first inactive hit
// marker.
bool ObjectManager::Shot(const Vec3& origin, const Vec3& direction, float length) {
  const Vec3 end = Add(origin, Scaled(direction, length));
  float distance = -1.0f;
  Vec3 normal;
  if (!Occluded(nullptr, origin, end, &distance, &normal)) return false;
  const float unit = Length(direction);
  // t turns the hit distance into a multiple of direction: with direction (2,0,0) and a hit 10
  // units away, t = 5 and the point is origin + (10,0,0).
  const float t = unit > 0.0f ? distance / unit : -1.0f;
  // Also rejects NaN and the zero-length direction, whose t is -1.
  if (!(t > 0.0f)) return false;
  const Vec3 point = Add(origin, Scaled(direction, t));
  // When every impact frame is busy, no impact is shown, but the shot still reports a hit.
  for (int32_t i = 0; i < impacts_.Count(); ++i) {
    AttachableObject* o = impacts_.At(i);
    if (o && o->GetFrame() && !o->GetFrame()->IsActive()) {
      StartPooledEffect(o, point, direction, normal);
      break;
    }
  }
  // t counts lengths of `direction`, so it equals the hit distance only for a unit direction.
  if (t < kHitMarkerRange) {
    for (int32_t i = 0; i < hitMarkers_.Count(); ++i) {
      AttachableObject* o = hitMarkers_.At(i);
      // Hit markers are chosen by the object's own active state, not by their frame's.
      if (o && !o->IsActive()) {
        if (o->GetFrame()) o->GetFrame()->PlaceAtHit(normal, point);
        o->SetActive(true);
        break;
      }
    }
  }
  return true;
}

bool ObjectManager::Explosion(const Vec3& point) {
  const Vec3 up{0.0f, 0.0f, 1.0f};
  // The two explosion pools are paired by index: slot i of B needs a frame that is idle, and A's
  // object at the same index, when present, starts alongside it. Both effects use up as their
  // direction and normal. False when no B slot is idle.
  for (int32_t i = 0; i < explosionsB_.Count(); ++i) {
    AttachableObject* b = explosionsB_.At(i);
    if (!b || !b->GetFrame() || b->GetFrame()->IsActive()) continue;
    if (AttachableObject* a = explosionsA_.At(i)) StartPooledEffect(a, point, up, up);
    StartPooledEffect(b, point, up, up);
    return true;
  }
  return false;
}

// ============================================================================
// [regions]

bool PartViewRegion::Contains(float x, float y) const {
  // A region without corners has no inside.
  if (!enabled || points.empty()) return false;
  // The point is inside when the sign test agrees on every edge, which suits a convex polygon in
  // either winding. For the square (0,0),(1,0),(1,1),(0,1), the point (0.5,0.5) gives -0.5 on
  // every edge and is inside; (2,0.5) gives mixed signs and is outside.
  const size_t n = points.size();
  auto positive = [&](size_t i) {
    const Vec3& c = points[i];
    const Vec3& p = points[i == 0 ? n - 1 : i - 1];
    // The sign of the cross product of edge prev->current with prev->point tells which side of the
    // edge the point lies on.
    return (c.y - p.y) * (x - p.x) - (c.x - p.x) * (y - p.y) > 0.0f;
  };
  const bool side = positive(0);
  for (size_t i = 1; i < n; ++i) {
    if (positive(i) != side) return false;
  }
  return true;
}

void ObjectManager::AddActive(const std::string& name, const std::vector<std::pair<int32_t, int32_t>>& points,
                              float depth) {
  PartViewRegion region;
  // The stored name is cut to kNameMax characters while the map key keeps the full name, so Pick
  // can report a shorter name than the one used to add the region.
  region.name = name.substr(0, PartViewRegion::kNameMax);
  // Every corner carries the same depth as its z; RegionAt and Pick read the depth from the first
  // corner. A second call with the same name replaces the region.
  for (const auto& [x, y] : points) region.points.push_back(Vec3{static_cast<float>(x), static_cast<float>(y), depth});
  regions_[name] = std::move(region);
}

const PartViewRegion* ObjectManager::RegionAt(float x, float y) const {
  // Among the regions that contain the point, the one with the smallest depth wins; depths of
  // 1000000 or more never win, and a tie keeps the region met first in map order. Contains refuses
  // regions without corners, so points[0] exists.
  const PartViewRegion* best = nullptr;
  float bestDepth = 1000000.0f;
  for (const auto& [name, region] : regions_) {
    if (!region.Contains(x, y)) continue;
    if (region.points[0].z < bestDepth) {
      bestDepth = region.points[0].z;
      best = &region;
    }
  }
  return best;
}

PartViewRegion* ObjectManager::FindRegion(const std::string& name) {
  auto it = regions_.find(name);
  return it == regions_.end() ? nullptr : &it->second;
}

// ============================================================================
// [levels and deletion]

void ObjectManager::ForgetLevel() {
  // Only the name cache and the regions go; the effect pools are kept, since their objects outlive
  // levels.
  ClearCache();
  regions_.clear();
}

// Before the delete, the frame is taken out of every holder that keeps a pointer to it: grid
// obstacles and footprints, terrain smoothing, map markers, the world's object list, the target
// window, targets, the name cache and application sounds.
bool ObjectManager::DeleteObject(const std::string& name) {
  Frame* frame = FindObject(name);
  Scene* scene = frame ? frame->GetScene() : nullptr;
  // The root holds the whole level: it is never deleted by name.
  if (!frame || (scene && frame == scene->GetRoot()) || !frame->GetParent()) return false;
  World* world = GetWorld();
  PathGrid* grid = WorldGrid();
  if (grid) {
    grid->RemoveDynamicObject(frame, false);
    // An actioner's footprint is cleared, and so is any footprint the grid still records under the
    // frame's id.
    if (frame->GetController() && frame->GetController()->GetKind() == kKindActioner) grid->ClearFootprint(frame);
    if (grid->ContainsId(frame)) grid->ClearFootprint(frame);
  }
  if (frame->terrainSmoothed && scene && scene->GetHooks()) scene->GetHooks()->RestoreTerrainUnder(frame);
  if (world) {
    // The map view keeps no marker of it.
    for (int32_t i = 0; i < world->Count(); ++i) {
      AttachableObject* o = world->ObjectAt(i);
      if (o && o->GetKind() == kKindMapView) static_cast<MapView*>(o)->RemoveMarker(frame);
    }
    world->RemoveObject(frame);
  }
  if (scene && scene->GetTargetWindowFrame() == frame) scene->SetTargetWindowFrame(nullptr);
  RemoveTarget(name);
  RemoveNamed(name);
  ReleaseApplicationSoundsFor(frame);
  // Checked again after the removals above; a footprint that the grid still holds for the frame is
  // cleared before the delete.
  if (grid && grid->ContainsId(frame)) grid->ClearFootprint(frame);
  // The scene tells every holder of the subtree's frames (the world's
  // objects, the grid, cameras, lights, mirrors and this cache) as each goes.
  delete frame;
  return true;
}

// ============================================================================
// [placing and visibility]

bool ObjectManager::PlaceFree(PathGrid* grid, Frame* frame) {
  // The place is free when the frame's cell rectangle is on the grid, no other frame occupies a
  // cell inside it, and no cell inside it or in the one-cell ring around it is blocked or lacks a
  // layer. Ring cells off the grid are skipped, and occupants of the ring are allowed. For a box
  // over cells (3,4)-(5,4), cells 2..6 x 3..5 are tested, and occupancy only in the three inside.
  int32_t ax, ay, bx, by;
  CellBox(grid, frame, &ax, &ay, &bx, &by);
  // A negative corner means the box reaches off the grid, and the place is refused.
  if (ax < 0 || ay < 0 || bx < 0 || by < 0) return false;
  for (int32_t y = ay - 1; y <= by + 1; ++y) {
    for (int32_t x = ax - 1; x <= bx + 1; ++x) {
      if (!grid->InGrid(x, y)) continue;
      const PathCell& cell = grid->Cell(x, y);
      const bool inside = x >= ax && x <= bx && y >= ay && y <= by;
      if (inside) {
        for (Frame* o : cell.occupants) {
          if (o && o != frame) return false;
        }
      }
      if (grid->Blocked(x, y) || cell.layers <= 0) return false;
    }
  }
  return true;
}

namespace {

// The rings [first, last] of PlaceObject whose candidates can fall on the
// grid: a ring's candidates lie at (its distance x the direction's
// horizontal length) from the point, so rings nearer than the grid's near
// edge or farther than its far corner (one cell to spare each way) are left
// out. In double, so that no ring number or distance overflows; first >
// last when no ring reaches the grid.
void PlaceRingRange(const PathGrid& grid, const Vec3& point, const Vec3& dir, float maxDistance, bool fromFar,
                    double step, double rings, double* first, double* last) {
  const double cell = grid.CellSize();
  // The spans run from the first cell's centre over Width (or Height) cells.
  const double x0 = grid.OriginX() + 0.5 * cell, x1 = x0 + grid.Width() * cell;
  const double y0 = grid.OriginY() + 0.5 * cell, y1 = y0 + grid.Height() * cell;
  const double px = point.x, py = point.y;
  // nearX and nearY are how far the point lies outside each span (zero inside it); farX and farY
  // are the distances to the farther end of each span.
  const double nearX = std::max({0.0, x0 - px, px - x1}), nearY = std::max({0.0, y0 - py, py - y1});
  const double farX = std::max(std::fabs(px - x0), std::fabs(px - x1));
  const double farY = std::max(std::fabs(py - y0), std::fabs(py - y1));
  const double pad = std::fabs(cell);
  const double nearest = std::max(0.0, std::hypot(nearX, nearY) - pad);
  const double farthest = std::hypot(farX, farY) + pad;
  const double across = std::hypot(static_cast<double>(dir.x), static_cast<double>(dir.y));
  *first = 0.0;
  *last = rings - 1.0;
  // Also true for a NaN direction. When the point is off the grid, last = -1 leaves first > last,
  // so no ring is tried.
  if (!(across > 0.0)) {
    // Straight up or down: every ring lands on the point's own cell.
    if (nearest > 0.0) *last = -1.0;
    return;
  }
  // Distances from the point that reach the grid.
  const double lo = nearest / across, hi = farthest / across;
  // Ring i lies at i x step, or at maxDistance - i x step from the far end;
  // one ring to spare either way for the single-precision sums.
  const double a = std::floor((fromFar ? maxDistance - hi : lo) / step) - 1.0;
  // Example: cells of 1 from 0.5 to 100.5 on both axes and the point (-9.5, 50): nearest = 10 - 1
  // = 9 and farthest = hypot(110, 50.5) + 1, about 122.04. With across 1, step 2 and not fromFar,
  // a = floor(4.5) - 1 = 3 and b = ceil(61.02) + 1 = 63, so rings 3 to min(rings - 1, 63) are
  // kept.
  const double b = std::ceil((fromFar ? maxDistance - lo : hi) / step) + 1.0;
  *first = std::max(*first, a);
  *last = std::min(*last, b);
}

}  // namespace

// Tries rings of candidates around `point`. Ring i lies i x kPlaceRingStep from the point, or that
// far inward from maxDistance when fromFar, and each ring fans `steps` directions across
// angleRange about `direction`, turned about Z. The first candidate whose cell is on the grid, has
// a layer and passes PlaceFree gets the frame: it is set to the cell's height, activated with its
// children and marked on the grid.
bool ObjectManager::PlaceObject(const std::string& name, const Vec3& point, const Vec3& direction, float maxDistance,
                                float angleRange, Vec3* out, bool fromFar) {
  // A point, direction or range that is not a number places nothing.
  if (!Vec3IsFinite(point) || !Vec3IsFinite(direction) || !std::isfinite(maxDistance) || !std::isfinite(angleRange)) {
    return false;
  }
  Frame* frame = FindObject(name);
  PathGrid* grid = WorldGrid();
  if (!frame || !grid || !grid->HasCells()) return false;
  // Constructed before the frame moves and kept alive until the call returns.
  const ObstacleMove step(grid, frame);
  Vec3 dir = direction;
  Vec3Normalize(&dir);
  // Directions past a full turn only repeat the first ones.
  const int32_t steps = TruncateClamped(angleRange * 0.022222223f, 1, kPlaceMaxSteps);
  // Example: maxDistance 100 gives floor(2.5) = 2 rings; 30 or any negative distance gives the
  // minimum of 1.
  const double rings = std::max(1.0, std::floor(static_cast<double>(maxDistance * 0.025f)));
  double first = 0.0, last = 0.0;
  PlaceRingRange(*grid, point, dir, maxDistance, fromFar, kPlaceRingStep, rings, &first, &last);
  // However the direction leans, a call tries a bounded number of rings.
  const int64_t count = first > last ? 0 : static_cast<int64_t>(std::min(last - first + 1.0, double{kPlaceMaxRings}));
  const Matrix4 start = frame->local;
  for (int64_t k = 0; k < count; ++k) {
    const float i = static_cast<float>(first + static_cast<double>(k));
    const float distance = fromFar ? maxDistance - i * kPlaceRingStep : i * kPlaceRingStep;
    for (int32_t j = 0; j < steps; ++j) {
      // Directions run from -angleRange/2 upward in steps of kPlaceAngleStep degrees, so j = 0 is
      // the leftmost turn from `direction`.
      const float angle = (static_cast<float>(j) * kPlaceAngleStep - angleRange * 0.5f) * kDegreesToRadians;
      const float c = std::cos(angle), s = std::sin(angle);
      // A rotation about Z keeps dir.z, so the candidate also moves along the direction's vertical
      // part.
      const Vec3 turned{dir.x * c - dir.y * s, dir.x * s + dir.y * c, dir.z};
      const Vec3 candidate = Add(point, Scaled(turned, distance));
      const int32_t cx = grid->WorldToCellX(candidate.x), cy = grid->WorldToCellY(candidate.y);
      if (cx < 0 || cy < 0) continue;
      // The frame is moved to the candidate first, because PlaceFree reads the frame's box where
      // it currently stands.
      frame->SetPosition(candidate.x, candidate.y, candidate.z);
      frame->ComputeWorldMatrix(nullptr, true);
      if (!PlaceFree(grid, frame)) continue;
      const PathCell& cell = grid->Cell(cx, cy);
      if (cell.layers <= 0) continue;
      // One layer uses height[0]; two or more use height[1].
      const Vec3 found{candidate.x, candidate.y, cell.height[std::min(cell.layers, 2) - 1]};
      frame->SetPosition(found.x, found.y, found.z);
      frame->ComputeWorldMatrix(nullptr, true);
      frame->SetActiveRecursive(true, true);
      grid->MarkFootprint(frame);
      if (out) *out = found;
      return true;
    }
  }
  // Nothing free: the object stays where it was.
  frame->SetMatrix(start.m);
  frame->ComputeWorldMatrix(nullptr, true);
  return false;
}

bool ObjectManager::Occluded(Frame* object, const Vec3& from, const Vec3& to, float* distance, Vec3* normal) {
  Scene* scene = ActiveScene();
  StaticPickHit hit;
  // The scene's pick tree: only the static level geometry stands in the way;
  // the object's own faces do not count.
  if (!scene || !scene->PickTreeQuery(from, to, object, &hit) || !(hit.distance > 0.0f)) return false;
  if (distance) *distance = hit.distance;
  if (normal) *normal = hit.normal;
  return true;
}

// A frame is visible when it is within maxDistance of the eye, lies within half the field of view
// of `view`, and no static geometry lies between them. Example: eye at the origin, view (1,0,0)
// and a target at (1,1,0) give a cosine of 0.707, or 45 degrees, so it is seen when fieldOfView is
// at least 90.
bool ObjectManager::IsObjectVisible(const std::string& name, const Vec3& eye, const Vec3& view, float fieldOfView,
                                    float maxDistance) {
  Frame* frame = FindObject(name);
  if (!frame) return false;
  // The walker's frame carries the walking figure below it: the scene knows
  // where the figure is.
  Scene* scene = ActiveScene();
  Vec3 target = frame->FullNameIs("walker_frame") && scene ? scene->WalkerPosition(frame) : frame->GetWorldPosition();
  // Frames with the 's' flag are aimed at kStandingHeight above their position.
  if (frame->FlagsHold('s')) target.z += kStandingHeight;
  const Vec3 toTarget = Sub(target, eye);
  const float distance = Length(toTarget);
  if (distance > maxDistance) return false;
  const float viewLength = Length(view);
  // Without a direction nothing is seen; the eye on the target sees no angle.
  if (!(distance > 0.0f) || !(viewLength > 0.0f)) return false;
  // The clamp keeps rounding from pushing the ratio past plus or minus 1, where acos would give
  // NaN.
  const float cosine = std::clamp(Dot(view, toTarget) / (viewLength * distance), -1.0f, 1.0f);
  const float degrees = std::acos(cosine) * kRadiansToDegrees;
  // Written negated so that a NaN field of view also fails.
  if (!(degrees <= fieldOfView * 0.5f)) return false;
  // The target frame is passed so that its own faces do not hide it.
  return !Occluded(frame, eye, target);
}

// ============================================================================
// [per-object commands]

bool ObjectManager::GetPos(const std::string& name, const std::string& child, Vec3* out) {
  // The camera name reads the camera's position; any other name reads the world position of the
  // frame, or of its named child.
  if (IsCameraName(name)) {
    Camera* camera = SceneCamera();
    if (!camera) return false;
    *out = camera->GetPosition();
    return true;
  }
  Frame* frame = FindWithChild(name, child);
  if (!frame) return false;
  *out = frame->GetWorldPosition();
  return true;
}

// A nonzero mode places the frame as a grid obstacle, refused when its user box covers a cell that
// another frame occupies. With mode 0, an actioner whose flags have a zero low byte is first tried
// through ActionerSetPos; otherwise, or when that fails, the grid path checks the frame's cell box
// for other occupants. Either path drops the frame to its cell's height.
bool ObjectManager::SetPos(const std::string& name, float x, float y, float z, int32_t flags, int32_t mode) {
  Frame* frame = FindObject(name);
  if (!frame) return false;
  PathGrid* grid = WorldGrid();
  // Whatever the mode, a refused place puts the frame back where it was,
  // and the obstacles at it or below it keep to it.
  const ObstacleMove step(grid, frame);
  const Matrix4 start = frame->local;
  // Every refusal goes through here, restoring the matrix saved at entry and returning false.
  auto refuse = [&] {
    frame->SetMatrix(start.m);
    frame->ComputeWorldMatrix(nullptr, true);
    return false;
  };
  if (mode != 0) {
    // Placing on the grid as a dynamic obstacle.
    if (!grid || !grid->HasCells()) return false;
    frame->SetPosition(x, y, z);
    frame->ComputeWorldMatrix(nullptr, true);
    if (frame->HasUserBox()) {
      Vec3 min, max;
      frame->GetLocalBounds(&min, &max);
      // Padding the box by half a cell on each side takes in the cells whose centres may fall
      // inside it; IsPointInUserBoundBox then decides for each centre.
      const float half = grid->CellSize() * 0.5f;
      const int32_t x0 = grid->WorldToCellX(min.x - half), y0 = grid->WorldToCellY(min.y - half);
      const int32_t x1 = grid->WorldToCellX(max.x + half), y1 = grid->WorldToCellY(max.y + half);
      for (int32_t cy = y0; cy >= 0 && cy <= y1; ++cy) {
        for (int32_t cx = x0; cx >= 0 && cx <= x1; ++cx) {
          // A cell centre is (index + 0.5) x cell size + origin: cell 2 with size 4 and origin 10
          // gives 20.
          const Vec3 centre{(cx + 0.5f) * grid->CellSize() + grid->OriginX(),
                            (cy + 0.5f) * grid->CellSize() + grid->OriginY(), z};
          if (!frame->IsPointInUserBoundBox(centre, grid->CellSize())) continue;
          for (Frame* o : grid->Cell(cx, cy).occupants) {
            if (o && o != frame) return refuse();
          }
        }
      }
    }
    const int32_t cx = grid->WorldToCellX(x), cy = grid->WorldToCellY(y);
    if (cx < 0 || cy < 0) return refuse();
    const PathCell& cell = grid->Cell(cx, cy);
    if (cell.layers <= 0) return refuse();
    frame->SetPosition(x, y, cell.height[std::min(cell.layers, 2) - 1]);
    frame->ComputeWorldMatrix(nullptr, true);
    grid->PlaceDynamicObject(frame, true);
    return true;
  }
  // When ActionerSetPos refuses, the frame falls through to the ordinary grid placement below.
  if ((flags & 0xFF) == 0 && frame->ClassIs("actioner")) {
    if (ActionerSetPos(frame, x, y, z)) return true;
  }
  if (!grid || !grid->HasCells()) return false;
  frame->SetPosition(x, y, z);
  int32_t x0, y0, x1, y1;
  // CellBox recomputes the world matrices itself, so no ComputeWorldMatrix call is needed after
  // SetPosition.
  CellBox(grid, frame, &x0, &y0, &x1, &y1);
  for (int32_t cy = std::max(y0, 0); cy <= y1; ++cy) {
    for (int32_t cx = std::max(x0, 0); cx <= x1; ++cx) {
      for (Frame* o : grid->Cell(cx, cy).occupants) {
        if (o && o != frame) return refuse();
      }
    }
  }
  const int32_t cx = grid->WorldToCellX(x), cy = grid->WorldToCellY(y);
  if (cx < 0 || cy < 0) return refuse();
  const PathCell& cell = grid->Cell(cx, cy);
  if (cell.layers <= 0) return refuse();
  frame->SetPosition(x, y, cell.height[std::min(cell.layers, 2) - 1]);
  frame->ComputeWorldMatrix(nullptr, true);
  // A dynamic object becomes an obstacle where it now stands (one already
  // on the grid follows it through the step).
  if (frame->HasDynamicFlag() && frame->IsActive() && frame->GetModel()) grid->PlaceDynamicObject(frame, true);
  return true;
}

// For a frame, only the translation row of its world matrix is replaced, keeping rotation and
// scale. The result is turned back into a local matrix, and a physics body, if present, is moved
// to match.
bool ObjectManager::SetWorldPosition(const std::string& name, const Vec3& p) {
  if (IsCameraName(name)) {
    Camera* camera = SceneCamera();
    if (!camera) return false;
    camera->SetWorldPosition(p);
    return true;
  }
  Frame* frame = FindObject(name);
  if (!frame) return false;
  const ObstacleMove step(WorldGrid(), frame);
  Matrix4 world = WorldOf(frame);
  world(3, 0) = p.x;
  world(3, 1) = p.y;
  world(3, 2) = p.z;
  SetWorldMatrix(frame, world);
  if (PhysicsObject* physics = PhysicsOf(frame)) physics->PlaceBody();
  return true;
}

// The frame's orientation comes from its local matrix, so it is relative to its parent; the
// translation is discarded. out is filled as x, y, z, w.
bool ObjectManager::GetOrientation(const std::string& name, float out[4]) {
  if (IsCameraName(name)) {
    Camera* camera = SceneCamera();
    if (!camera) return false;
    camera->GetOrientation(out);
    return true;
  }
  Frame* frame = FindObject(name);
  if (!frame) return false;
  Vec3 t;
  Quaternion q;
  frame->local.ToQuaternion(&t, &q);
  out[0] = q.x;
  out[1] = q.y;
  out[2] = q.z;
  out[3] = q.w;
  return true;
}

bool ObjectManager::SetOrientation(const std::string& name, const float q[4]) {
  if (IsCameraName(name)) {
    Camera* camera = SceneCamera();
    if (!camera) return false;
    camera->SetOrientation(q);
    return true;
  }
  Frame* frame = FindObject(name);
  if (!frame) return false;
  const ObstacleMove step(WorldGrid(), frame);
  // Takes the same x, y, z, w order that GetOrientation writes.
  frame->SetOrientation(Quaternion{q[0], q[1], q[2], q[3]});
  return true;
}

bool ObjectManager::GetBasis(const std::string& name, const std::string& child, Vec3 axes[3]) {
  Frame* frame = FindWithChild(name, child);
  if (!frame) return false;
  const Matrix4 world = WorldOf(frame);
  // The axes are rows 0 to 2 of the world matrix, so they carry the frame's scale and are not
  // normalised.
  for (int row = 0; row < 3; ++row) axes[row] = Vec3{world(row, 0), world(row, 1), world(row, 2)};
  return true;
}

bool ObjectManager::RotateAngle(const std::string& name, float degrees) {
  Frame* frame = FindObject(name);
  if (!frame) return false;
  const ObstacleMove step(WorldGrid(), frame);
  // The angle is taken in degrees and converted for SetRotationZ.
  frame->SetRotationZ(degrees * kDegreesToRadians);
  return true;
}

bool ObjectManager::SetScale(const std::string& name, float factor) {
  Frame* frame = FindObject(name);
  if (!frame) return false;
  const ObstacleMove step(WorldGrid(), frame);
  frame->Scale(factor);
  return true;
}

// Copies the world matrix of the source frame (or its named child) to the target, which is never
// resolved through `child`. An actioner's footprint is cleared before the move and marked again
// after, so the grid follows it.
bool ObjectManager::SetEqual(const std::string& target, const std::string& source, const std::string& child) {
  Frame* from = FindWithChild(source, child);
  Frame* to = FindObject(target);
  if (!from || !to) return false;
  PathGrid* grid = WorldGrid();
  const ObstacleMove step(grid, to);
  const bool actioner = to->ClassIs("actioner") && grid;
  if (actioner) grid->ClearFootprint(to);
  SetWorldMatrix(to, WorldOf(from));
  if (actioner) grid->MarkFootprint(to);
  return true;
}

bool ObjectManager::SetOpacity(const std::string& name, float opacity) {
  Frame* frame = FindObject(name);
  if (!frame) return false;
  // Stored as given, with no range check.
  frame->opacity = opacity;
  return true;
}

bool ObjectManager::SetVisible(const std::string& name, bool visible, const std::string& child) {
  Frame* frame = FindWithChild(name, child);
  if (!frame) return false;
  frame->SetHidden(!visible, true);
  return true;
}

bool ObjectManager::SetActive(const std::string& name, bool active, const std::string& child, bool recursive) {
  // A region name takes precedence over frame names: only the region's enabled flag changes, and
  // no frame is touched.
  if (PartViewRegion* region = FindRegion(name)) {
    region->enabled = active;
    return true;
  }
  Frame* frame = FindWithChild(name, child);
  if (!frame) return false;
  frame->SetActiveRecursive(active, recursive);
  // The controller follows the frame's new state.
  if (AttachableObject* controller = frame->GetController()) controller->SetActive(active);
  return true;
}

bool ObjectManager::SetDActive(const std::string& name, bool on) {
  Frame* frame = FindObject(name);
  PhysicsObject* physics = frame ? PhysicsOf(frame) : nullptr;
  PhysicsWorld* world = GetPhysicsWorld();
  // Both a physics object on the frame and a physics world are required.
  if (!physics || !world) return false;
  world->SetDActive(physics, on, true);
  return true;
}

bool ObjectManager::SetPActive(const std::string& name, bool on) {
  Frame* frame = FindObject(name);
  PhysicsObject* physics = frame ? PhysicsOf(frame) : nullptr;
  PhysicsWorld* world = GetPhysicsWorld();
  if (!physics || !world) return false;
  world->SetPActive(physics, on);
  return true;
}

bool ObjectManager::ThrowObject(const std::string& name, const Vec3& to, float speed) {
  Frame* frame = FindObject(name);
  PhysicsObject* physics = frame ? PhysicsOf(frame) : nullptr;
  if (!physics) return false;
  // The throw starts from the frame's current world position.
  physics->Throw(frame->GetWorldPosition(), to, speed);
  return true;
}

bool ObjectManager::SetUserBoundBox(const std::string& name, const Vec3& min, const Vec3& max) {
  Frame* frame = FindObject(name);
  if (!frame) return false;
  frame->SetUserBoundBox(min.x, min.y, min.z, max.x, max.y, max.z);
  return true;
}

bool ObjectManager::GetBoundBox(const std::string& name, Vec3* min, Vec3* max) {
  // The special name "PathGrid" yields the grid's rectangle at z 0: origin (10,20) with 50 x 40
  // cells of 2 gives (10,20,0) to (110,100,0).
  if (name == "PathGrid") {
    PathGrid* grid = WorldGrid();
    if (!grid) return false;
    *min = Vec3{grid->OriginX(), grid->OriginY(), 0.0f};
    *max = Vec3{grid->OriginX() + static_cast<float>(grid->Width()) * grid->CellSize(),
                grid->OriginY() + static_cast<float>(grid->Height()) * grid->CellSize(), 0.0f};
    return true;
  }
  Frame* frame = FindObject(name);
  if (!frame || !frame->GetModel()) return false;
  // The non-recursive recompute gives the box of this frame alone.
  frame->ComputeWorldMatrix(nullptr, false);
  frame->RecomputeBounds(false);
  frame->GetBounds(min, max);
  return true;
}

bool ObjectManager::SendMessage(const std::string& name, const std::string& message, const std::string& argument) {
  World* world = GetWorld();
  // Looks the name up among the world's objects, not through the frame name cache.
  AttachableObject* object = world ? world->FindObjectByName(name.c_str()) : nullptr;
  if (!object) return false;
  object->ReceiveMessage(message.c_str(), argument.c_str());
  return true;
}

bool ObjectManager::SetTargetWindowObject(const std::string& name) {
  Frame* frame = FindObject(name);
  Scene* scene = ActiveScene();
  if (!frame || !scene) return false;
  scene->SetTargetWindowFrame(frame);
  return true;
}

bool ObjectManager::AssignTexture(const std::string& name, const std::string& child, const std::string& file) {
  Frame* frame = FindWithChild(name, child);
  Scene* scene = ActiveScene();
  if (!frame || !frame->GetModel() || !scene) return false;
  // The file name is appended to the data directory's "Images\" folder.
  const std::string path = GetConfig().dataDir + "Images\\" + file;
  const int32_t texture = scene->LoadTexture(path.c_str(), false);
  if (texture < 0) return false;
  int32_t state = -1;
  // The loop ends at the first render state whose first texture is this one; a new state is added
  // only when none matches.
  for (int32_t i = 0; i < scene->RenderStateCount() && state < 0; ++i) {
    if (scene->GetRenderState(i) && scene->GetRenderState(i)->textures[0] == texture) state = i;
  }
  if (state < 0) {
    RenderStateRecord record;
    record.textures[0] = texture;
    state = scene->AddRenderState(record);
    if (state < 0) return false;
  }
  // The render state becomes the drawing group of the frame and everything
  // below it: the renderer draws every subset of their meshes with it from
  // the next frame on. It belongs to these frames alone (other frames that
  // share the model keep their materials) and is saved with them.
  Frame* target = frame;
  // An actioner passes the texture to its first child and that child's subtree instead of itself.
  if (frame->ClassIs("actioner") && frame->GetFirstChild()) target = frame->GetFirstChild();
  std::vector<Frame*> frames{target};
  target->CollectChildren(&frames, true, false, false);
  for (Frame* f : frames) f->SetKind(state, false);
  return true;
}

// Builds a mirror plane whose normal is the frame's normalised world Z axis and whose point is the
// centre of the top of its box, raised by `height`. Names that do not resolve to a frame are
// skipped, and the renderer takes ownership of the plane.
bool ObjectManager::AddMirror(const std::string& name, float height, const std::vector<std::string>& names) {
  Frame* frame = FindObject(name);
  Renderer* renderer = GetRenderer();
  if (!frame || !frame->GetModel() || !renderer) return false;
  frame->ComputeWorldMatrix(nullptr, false);
  frame->RecomputeBounds(false);
  Vec3 min, max;
  frame->GetBounds(&min, &max);
  // The plane through the top of the model's box, raised by `height`, facing up
  // the frame's Z axis.
  Vec3 normal{frame->world(2, 0), frame->world(2, 1), frame->world(2, 2)};
  Vec3Normalize(&normal);
  const float n[3] = {normal.x, normal.y, normal.z};
  const float p[3] = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, max.z + height};
  auto mirror = std::make_unique<MirrorPlane>(n, p, height);
  for (const std::string& reflected : names) {
    if (Frame* f = FindObject(reflected)) mirror->frames.push_back(f);
  }
  renderer->Mirrors().push_back(std::move(mirror));
  return true;
}

void ObjectManager::ClearMirrors() {
  if (Renderer* renderer = GetRenderer()) renderer->ClearMirrors();
}

bool ObjectManager::SetLightPos(const std::string& name, const Vec3& p) {
  Scene* scene = ActiveScene();
  LightRec* light = scene ? scene->FindLight(name.c_str()) : nullptr;
  if (!light) return false;
  light->position = p;
  // The frame of the same name follows the light; its result is ignored, so a light without a
  // frame still returns true.
  SetWorldPosition(name, p);
  // After the move the whole scene is relit from the root.
  if (scene->GetRoot()) scene->GetRoot()->RelightRecursive(true);
  return true;
}

bool ObjectManager::AddDynamicObject(const std::string& name, int32_t mode, const std::string& child, int32_t value) {
  Frame* frame = FindWithChild(name, child);
  PathGrid* grid = WorldGrid();
  Scene* scene = ActiveScene();
  if (!frame || !grid || !scene || !scene->GetRoot()) return false;
  // Root world matrices are brought up to date before the grid reads the frame's place.
  scene->GetRoot()->UpdateWorldMatrix(nullptr, false);
  if (mode == 0) {
    // Mode 0 probes the object's cells with `value` and reports success whatever the probe finds.
    grid->ProbeObjectCells(frame, value);
    return true;
  }
  return grid->PlaceDynamicObject(frame, true);
}

bool ObjectManager::DeleteDynamicObject(const std::string& name, bool keepGeometry) {
  Frame* frame = FindObject(name);
  PathGrid* grid = WorldGrid();
  return frame && grid && grid->RemoveDynamicObject(frame, keepGeometry);
}

bool ObjectManager::SmoothBackground(const std::string& name) {
  Frame* frame = FindObject(name);
  World* world = GetWorld();
  return frame && world && world->SmoothBackground(frame);
}

// ============================================================================
// [picking]

bool ObjectManager::Pick(int32_t x, int32_t y, std::string* name, float out[4]) {
  // A GUI control under the mouse wins outright. Otherwise a region, the background depth and a
  // scene ray hit compete, and the smallest depth wins. out holds the point in 0..2 and the depth
  // in 3; a region gives x, y, depth, depth.
  if (GUIManager* gui = GetGUIManager(); gui && gui->IsMouseOverControl()) {
    *name = "GUI";
    return true;
  }
  bool found = false;
  // A negative best means nothing has been found yet, so the first candidate always wins.
  float best = -100.0f;
  if (const PartViewRegion* region = RegionAt(static_cast<float>(x), static_cast<float>(y))) {
    *name = region->name;
    best = region->points[0].z;
    out[0] = static_cast<float>(x);
    out[1] = static_cast<float>(y);
    out[2] = out[3] = best;
    found = true;
  }
  Renderer* renderer = GetRenderer();
  Vec3 origin, direction;
  // Before the first frame is drawn the renderer's matrices hold no view:
  // a ray built from them would start at the origin and hit whatever lies
  // there. Nothing behind the screen is hit until a frame has been drawn.
  if (!renderer || !renderer->HasCameraView() ||
      !BuildPickRay(x, y, renderer->screenWidth, renderer->screenHeight, renderer->GetMatrixA(),
                    renderer->GetMatrixB(), &origin, &direction)) {
    return found;
  }
  float depth = 0.0f;
  // Only points on the screen can have a background depth.
  const bool onScreen = x >= 0 && y >= 0 && x < renderer->screenWidth && y < renderer->screenHeight;
  if (onScreen && renderer->GetBackgroundDepthAtScreen(x, y, &depth) && (depth < best || best < 0.0f)) {
    *name = "Background";
    // The background depth is used as a distance along the pick ray to rebuild the point.
    const Vec3 p = Add(origin, Scaled(direction, depth));
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
    out[3] = best = depth;
    found = true;
  }
  Scene* scene = ActiveScene();
  Frame* root = scene ? scene->GetRoot() : nullptr;
  if (!root) return found;
  root->UpdateWorldMatrix(nullptr, true);
  FrameRayHit hit;
  if (root->RayTest(origin, Add(origin, Scaled(direction, kTerrainPickLength)), &hit) && hit.frame) {
    // The hit's depth along the view: the eye looks down the view's -z (as
    // the pick ray has it), so the depth is -z in view space, a positive
    // distance in front of the eye like the background's depth.
    const Matrix4 view = renderer->GetMatrixB();
    // Example: with the view matrix's (3,2) entry at -5 and its column-2 rotation part zero, a hit
    // at the origin gives hitDepth 5.
    const float hitDepth =
        -(hit.point.x * view(0, 2) + hit.point.y * view(1, 2) + hit.point.z * view(2, 2) + view(3, 2));
    if (hitDepth < best || best < 0.0f) {
      Frame* f = hit.frame;
      // A hit on a frame named "PartView" is reported as its parent.
      if (f->FullNameIs("PartView") && f->GetParent()) f = f->GetParent();
      Frame* top = f;
      while (top->GetParent() && top->GetParent() != root) top = top->GetParent();
      *name = f->GetFullName();
      // The name is the hit frame's full name, followed by "." and its ancestor directly under the
      // root when that differs: a hit on "wheel" inside "car" gives "wheel.car".
      if (top != f && top != root) *name = *name + "." + top->GetFullName();
      out[0] = hit.point.x;
      out[1] = hit.point.y;
      out[2] = hit.point.z;
      out[3] = hitDepth;
      found = true;
    }
  }
  return found;
}

}  // namespace vodra
