/*
 * Each query walks the frame tree into walk_, and Refresh compares that walk entry by entry with
 * sources_ and the deletion count, so Build remakes the world-space copy and its PickTree only
 * when something differs. Faces are laid out source by source, each Source recording its
 * firstFace, so Query can turn the walk's ignore range into one contiguous face range to skip and
 * map a hit face back to its frame.
 */
#include "scene/StaticPickTree.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "model/MeshObject.h"
#include "scene/Frame.h"
#include "scene/Model.h"

namespace vodra {

bool StaticPickTree::Source::operator==(const Source& o) const {
  // World matrices are compared byte for byte, so any bit change counts. firstFace is not compared
  // because walk entries never have it set.
  return frame == o.frame && mesh == o.mesh && version == o.version &&
         std::memcmp(world.m, o.world.m, sizeof world.m) == 0;
}

void StaticPickTree::Reset() {
  sources_.clear();
  walk_.clear();
  vertices_.clear();
  faces_.clear();
  tree_ = PickTree();
  built_ = false;
}

void StaticPickTree::WalkFrame(Frame* f, const Model* defaultBox, const Frame* ignore) {
  // An inactive frame hides its subtree; a driven one (and a particle
  // frame) moves its subtree.
  if (!f->IsActive() || f->GetController() || f->GetController2() || f->ClassIs("particle")) return;
  // This is where f's subtree starts in walk_. It is used below when f is the ignored frame.
  const size_t begin = walk_.size();
  Model* model = f->GetModel();
  const MeshObject* mesh = model ? model->AsMesh() : nullptr;
  if (mesh && model != defaultBox && !f->mirror && !(f->flags & Frame::kFlagSkinned) && !f->HasDynamicFlag() &&
      mesh->faces.Count() > 0 && mesh->vertices.Count() > 0) {
    Source s;
    s.frame = f;
    s.mesh = mesh;
    s.version = mesh->GeometryVersion();
    s.world = f->world;
    walk_.push_back(s);
  }
  for (Frame* c = f->GetFirstChild(); c; c = c->GetNextSibling()) WalkFrame(c, defaultBox, ignore);
  // This is set only after the children are walked, so the range covers f's own mesh and its whole
  // subtree. An ignored frame that returned early above leaves the range empty.
  if (f == ignore) {
    ignoreBegin_ = begin;
    ignoreEnd_ = walk_.size();
  }
}

void StaticPickTree::Walk(Frame* root, const Model* defaultBox, const Frame* ignore) {
  walk_.clear();
  // An empty range means no faces are skipped, either because ignore is null or because it was not
  // reached.
  ignoreBegin_ = ignoreEnd_ = 0;
  if (root) WalkFrame(root, defaultBox, ignore);
}

void StaticPickTree::Refresh(uint64_t deletions) {
  // The copy is kept only when it was built, no frame was deleted since, and every walked source
  // matches the stored one in the same order.
  if (built_ && deletions == deletions_ && walk_.size() == sources_.size() &&
      std::equal(walk_.begin(), walk_.end(), sources_.begin())) {
    return;
  }
  deletions_ = deletions;
  sources_ = walk_;
  Build();
}

void StaticPickTree::Build() {
  built_ = true;
  ++builds_;
  vertices_.clear();
  faces_.clear();
  for (Source& s : sources_) {
    // Corner numbers are shifted by base into the shared vertex table. For example, after a first
    // source of 100 vertices, corner 5 of the second source becomes 105.
    const uint32_t base = static_cast<uint32_t>(vertices_.size());
    s.firstFace = static_cast<uint32_t>(faces_.size());
    const MeshObject& mesh = *s.mesh;
    for (int32_t i = 0; i < mesh.vertices.Count(); ++i) {
      Vec3 p;
      Matrix4::TransformPoint(&p, &s.world, &mesh.vertices[i]);
      vertices_.push_back(p);
    }
    const uint32_t count = static_cast<uint32_t>(mesh.vertices.Count());
    for (int32_t i = 0; i < mesh.faces.Count(); ++i) {
      MeshFace face;
      bool inside = true;
      for (int k = 0; k < 3; ++k) {
        inside = inside && mesh.faces[i].v[k] < count;
        face.v[k] = base + mesh.faces[i].v[k];
      }
      // A face with a corner outside its table stays in place (face
      // numbers follow the sources) but can never be hit.
      if (!inside || !face.ComputePlane(vertices_.data(), vertices_.size())) face = MeshFace();
      faces_.push_back(face);
    }
  }
  tree_ = PickTree();
  tree_.Build(vertices_.data(), vertices_.size(), faces_.data(), faces_.size());
}

bool StaticPickTree::HasGeometry(Frame* root, const Model* defaultBox, uint64_t deletions) {
  Walk(root, defaultBox, nullptr);
  Refresh(deletions);
  return !faces_.empty();
}

bool StaticPickTree::Query(Frame* root, const Model* defaultBox, uint64_t deletions, const Vec3& a, const Vec3& b,
                           const Frame* ignore, StaticPickHit* hit) {
  Walk(root, defaultBox, ignore);
  Refresh(deletions);
  if (faces_.empty()) return false;
  PickFaceRange skip;
  // Walk indices are valid in sources_ because Refresh leaves sources_ equal to walk_. The next
  // source's firstFace, or the face total, ends the skip. For example, with sources starting at
  // faces 0, 40 and 90 and an ignore range of [1,2), faces 40 to 89 are skipped (count 50).
  if (ignoreEnd_ > ignoreBegin_) {
    skip.first = sources_[ignoreBegin_].firstFace;
    const size_t end = ignoreEnd_ < sources_.size() ? sources_[ignoreEnd_].firstFace : faces_.size();
    skip.count = end - skip.first;
  }
  PickTree::Hit h;
  if (!tree_.Query(a, b, vertices_.data(), vertices_.size(), faces_.data(), faces_.size(), &h, nullptr, skip)) {
    return false;
  }
  if (hit) {
    hit->distance = h.t;
    hit->point = h.point;
    hit->normal = faces_[static_cast<size_t>(h.face)].normal;
    // The source whose faces hold the face: the last one starting at or before it.
    auto it = std::upper_bound(sources_.begin(), sources_.end(), static_cast<uint32_t>(h.face),
                               [](uint32_t face, const Source& s) { return face < s.firstFace; });
    hit->frame = it == sources_.begin() ? nullptr : std::prev(it)->frame;
  }
  return true;
}

}  // namespace vodra
