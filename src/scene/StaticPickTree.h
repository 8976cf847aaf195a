// The scene's pick tree: the ray query over the level's static geometry,
// used by sight tests (IsObjectVisible, EnumByClass) and shots.
//
// Static geometry is every mesh of an active frame (under active ancestors)
// that nothing moves: no world object drives the frame or an ancestor (an
// actioner, animation, physics body and the like), the frame is no particle
// frame or part of one, carries no dynamic flag, is no mirror, no bone and
// does not show the default box. Its faces are copied in world space into one
// PickTree (src/model/PickTree.h), so that a long segment tests only the
// faces near it.
//
// The copy is made on the first query and made again whenever the static
// geometry changed since: each query walks the frame tree (frames, not
// faces) and compares what it finds with what the copy was made from (the
// frames in order, their world matrices, their meshes and the meshes'
// geometry versions) and the scene's count of deleted frames. Main thread
// only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Maths.h"
#include "model/MeshFace.h"
#include "model/PickTree.h"

namespace vodra {

class Frame;
class MeshObject;
class Model;

struct StaticPickHit {
  float distance = -1.0f;  // from the segment's start, world units
  Vec3 point;              // world space
  Vec3 normal;             // the face's unit normal, world space
  Frame* frame = nullptr;  // the frame whose mesh holds the face
};

class StaticPickTree {
 public:
  // The nearest static face on the segment a-b, leaving out the faces of
  // `ignore` and its subtree (the object a sight test looks at; null for
  // none). `root` is the scene's root frame, whose world matrices are
  // current; `defaultBox` the scene's default box model; `deletions` the
  // scene's count of frames deleted so far. False without a hit.
  bool Query(Frame* root, const Model* defaultBox, uint64_t deletions, const Vec3& a, const Vec3& b,
             const Frame* ignore, StaticPickHit* hit);
  // The same walk without a query: whether any static face exists.
  bool HasGeometry(Frame* root, const Model* defaultBox, uint64_t deletions);
  // Drops the copy (a scene clear).
  void Reset();
  // How often the copy has been made (tests and diagnostics).
  int32_t Builds() const { return builds_; }

 private:
  struct Source {
    Frame* frame = nullptr;
    const MeshObject* mesh = nullptr;
    uint32_t version = 0;
    Matrix4 world;
    uint32_t firstFace = 0;  // in the copy
    bool operator==(const Source& o) const;
  };

  // Collects the static frames from `root` depth first into `walk_`; marks
  // the entries of `ignore`'s subtree in [ignoreBegin_, ignoreEnd_).
  void Walk(Frame* root, const Model* defaultBox, const Frame* ignore);
  void WalkFrame(Frame* f, const Model* defaultBox, const Frame* ignore);
  // Makes the copy again when the walk differs from its sources.
  void Refresh(uint64_t deletions);
  void Build();

  std::vector<Source> sources_;  // what the copy was made from
  std::vector<Source> walk_;     // the last walk
  size_t ignoreBegin_ = 0, ignoreEnd_ = 0;
  uint64_t deletions_ = 0;
  bool built_ = false;
  int32_t builds_ = 0;
  std::vector<Vec3> vertices_;
  std::vector<MeshFace> faces_;
  PickTree tree_;
};

}  // namespace vodra
