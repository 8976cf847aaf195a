// What the path grid needs from the scene and the physics world.
//
// The grid stores frames only as opaque pointers (occupants, footprints, user
// boxes, its TestBody) and asks its host for everything that needs a frame's
// geometry: bounds, collision tests, vertical probes, save-order indices. The
// world installs a host backed by the real scene graph; tests install hosts
// with synthetic floors. Without a host every query finds nothing.
//
// Lifetime: the host belongs to whoever installed it and must outlive the
// grid's use of it (PathGrid::SetHost(nullptr) detaches it). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Maths.h"

namespace vodra {

class Frame;

// One face crossed by a vertical probe.
struct TerrainHit {
  float height = 0.0f;   // world z of the crossing
  uint8_t down = 0;      // the face points downwards (a ceiling seen from below)
  uint8_t terrain = 0;   // the hit frame's full name is "terrain"
};

class PathGridHost {
 public:
  virtual ~PathGridHost() = default;

  // Faces crossed by the segment from `top` down to `bottom` in the terrain
  // meshes of `subtree` (the whole scene when null), in any order; at most
  // 100. Frames hidden with SetProbeHidden are left out.
  virtual void CollectTerrainHits(Frame* subtree, const Vec3& top, const Vec3& bottom,
                                  std::vector<TerrainHit>* hits) {}
  virtual void SetProbeHidden(Frame* frame, bool hidden) {}

  // The frame's world bounding box (world matrix updated first); false when
  // it has none.
  virtual bool GetBounds(Frame* frame, Vec3* min, Vec3* max) { return false; }
  // The bounding box of the frame's whole subtree.
  virtual bool GetHierarchyBounds(Frame* frame, Vec3* min, Vec3* max) { return GetBounds(frame, min, max); }
  // Whether the frame's collision model (built when missing; its box when it
  // has no mesh) touches the axis-aligned world box.
  virtual bool TouchesBox(Frame* frame, const Vec3& min, const Vec3& max) { return false; }
  // Whether the collision models of two frames touch.
  virtual bool Touches(Frame* a, Frame* b) { return false; }
  virtual bool IsActioner(Frame* frame) { return false; }
  // Whether `frame` is `ancestor` or lies below it in the frame tree.
  virtual bool IsWithin(Frame* frame, Frame* ancestor) { return frame == ancestor; }
  // The frame's world matrix and bounds worked out again after it or one of
  // its ancestors moved.
  virtual void RefreshBounds(Frame* frame) {}

  // User bounding boxes: the world box, and whether a world point lies inside.
  virtual bool GetUserBox(Frame* frame, Vec3* min, Vec3* max) { return false; }
  virtual bool PointInUserBox(Frame* frame, const Vec3& point) { return false; }
  // Every active frame with a user box, in tree order.
  virtual void CollectUserBoxFrames(std::vector<Frame*>* out) {}

  // Building a grid from geometry: the frame of that full name under the
  // root that has a collision mesh, with its world bounds; null when none.
  virtual Frame* FindGeometryFrame(const std::string& fullName, Vec3* min, Vec3* max) { return nullptr; }
  // A ray through that frame's collision mesh: the fraction along the ray of
  // the nearest hit.
  virtual bool RayFraction(Frame* frame, const Vec3& from, const Vec3& to, float* t) { return false; }

  // The "TestBody" frame: created under the root with the box (local
  // coordinates) when `existing` is null, else given the new box.
  virtual Frame* MakeTestBody(Frame* existing, const Vec3& min, const Vec3& max) { return existing; }

  // Saved games: a frame's position in the scene's save order, and back.
  virtual int32_t FrameIndex(Frame* frame) { return -1; }
  virtual Frame* FrameAt(int32_t index) { return nullptr; }

  // A static physics box (centre, lengths) placed for one physics sub-step.
  virtual void PlaceStaticBox(const Vec3& center, const Vec3& lengths) {}

  // The renderer's status line.
  virtual void SetStatusText(const std::string& text) {}
};

}  // namespace vodra
