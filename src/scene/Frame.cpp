// Frame: the scene graph's node.
//
// [tree] construction, links, search, recursive setters, model
// [transform] setters, moved marks, world matrices, relighting
// [bounds] user box, model bounds, terrain probes, obstacles
// [properties] draw settings, "fxp_" parameters, named data, .ufx files
// [display] helpers, debug drawing, cloning, collectors
// [passes] culling and render pass
// [saved state] the frame's record
#include "scene/Frame.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/BinaryReader.h"
#include "core/Config.h"
#include "core/Logger.h"
#include "core/Paths.h"
#include "model/MeshObject.h"
#include "physics/CollisionMesh.h"
#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/Model.h"
#include "scene/Scene.h"

namespace vodra {

// These statics are shared by every frame: each constructor resets them, and each Load overwrites
// them with the record's values.
float Frame::distanceLimit = 20000.0f;
uint32_t Frame::classValue = 0;

namespace {

// Load rejects a record whose matrix count is negative or larger than this.
constexpr int32_t kMaxSavedMatrices = 4096;
// Written as the parent id of a root frame, or of a frame whose parent has a negative identifier.
// Load treats any id past the save order as no parent.
constexpr uint32_t kNoId = 0xFFFFFFFFu;

// An inverted box (min above max) that the first Vec3GrowBox collapses onto a point. An untouched
// box keeps min.x > max.x, which TouchesWorldBox reads as empty.
void ResetBox(Vec3* min, Vec3* max) {
  *min = Vec3{Frame::kBoundsInit, Frame::kBoundsInit, Frame::kBoundsInit};
  *max = Vec3{-Frame::kBoundsInit, -Frame::kBoundsInit, -Frame::kBoundsInit};
}

Vec3 Translation(const Matrix4& m) { return Vec3{m.m[12], m.m[13], m.m[14]}; }

void SetTranslation(Matrix4* m, const Vec3& t) {
  m->m[12] = t.x;
  m->m[13] = t.y;
  m->m[14] = t.z;
}

// Frames compose local times parent matrix, so a child's world is Mul(local, parentWorld).
Matrix4 Mul(const Matrix4& a, const Matrix4& b) {
  Matrix4 out;
  Matrix4::Multiply(&out, &a, &b);
  return out;
}

Vec3 Cross(const Vec3& a, const Vec3& b) {
  return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void WriteMatrix(BinaryWriter& out, const Matrix4& m) {
  for (float f : m.m) out.WriteF32(f);
}

void ReadMatrix(BinaryReader& in, Matrix4* m) {
  for (float& f : m->m) in.ReadF32(&f);
}

void WriteVec(BinaryWriter& out, const Vec3& v) {
  out.WriteF32(v.x);
  out.WriteF32(v.y);
  out.WriteF32(v.z);
}

void ReadVec(BinaryReader& in, Vec3* v) {
  in.ReadF32(&v->x);
  in.ReadF32(&v->y);
  in.ReadF32(&v->z);
}

// A string of at most `maxChars`; a longer one fails the reader.
bool ReadBoundedString(BinaryReader& in, std::string* out, size_t maxChars) {
  uint32_t length = 0;
  if (!in.ReadU32(&length)) return false;
  if (length > maxChars || length > in.remaining()) {
    in.Fail();
    return false;
  }
  return in.ReadFixedString(out, length);
}

// Named data blocks as stored in saved games and .ufx files.
bool ReadBlocks(BinaryReader& in, std::vector<NamedData>* blocks) {
  uint32_t count = 0;
  if (!in.ReadU32(&count)) return false;
  if (count > static_cast<uint32_t>(Frame::kMaxNamedData)) {
    in.Fail();
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    NamedData block;
    uint32_t size = 0;
    if (!ReadBoundedString(in, &block.name, NamedData::kNameMax) || !in.ReadU32(&size)) return false;
    if (size > NamedData::kMaxSize || size > in.remaining()) {
      in.Fail();
      return false;
    }
    block.data.resize(size);
    if (size && !in.ReadBytes(block.data.data(), size)) return false;
    blocks->push_back(std::move(block));
  }
  return in.ok();
}

// The layout ReadBlocks expects: count, then per block its name as a 32-bit-length string, its
// size and its bytes.
void WriteBlocks(BinaryWriter& out, const std::vector<NamedData>& blocks) {
  out.WriteU32(static_cast<uint32_t>(blocks.size()));
  for (const NamedData& block : blocks) {
    out.WriteString32(block.name);
    out.WriteU32(block.size());
    if (!block.data.empty()) out.WriteBytes(block.data.data(), block.data.size());
  }
}

// Shared by all frames: ComputeModelBounds writes this box, and GetModelBox and CollideBox read
// it. An all-zero box counts as empty.
Vec3 g_modelBoxMin, g_modelBoxMax;

}  // namespace

// ============================================================================
// [tree]

Frame::Frame(Frame* parent) : Frame(parent, parent ? parent->scene_ : Scene::Current()) {}

// The frame is registered with the scene before it is linked. Link puts it at the head of the
// parent's children, and it takes the parent's kind.
Frame::Frame(Frame* parent, Scene* scene) : scene_(scene) {
  distanceLimit = 20000.0f;
  classValue = 0;
  SetName("EmptyFrame");
  ResetBox(&userMin_, &userMax_);
  ResetBox(&boundsMin_, &boundsMax_);
  ResetBox(&hierMin_, &hierMax_);
  if (scene_) scene_->AddFrame(this);
  if (parent) {
    Link(parent);
    kind_ = parent->kind_;
  }
}

// Children are deleted before the controllers are told. A controller held in both slots is told
// only once.
Frame::~Frame() {
  // The model stays registered in the scene, which deletes it in Clear; a
  // reloaded frame finds it there by name.
  DetachChildren();
  if (controller_) controller_->ForgetFrame(this);
  if (controller2_ && controller2_ != controller_) controller2_->ForgetFrame(this);
  if (scene_) {
    scene_->OnFrameDeleted(this);
    scene_->RemoveFrame(this);
  }
}

// Each child's destructor unlinks it from this list, so firstChild_ moves on to the next child
// every pass.
void Frame::DetachChildren() {
  while (firstChild_) delete firstChild_;  // each child unlinks itself
  Unlink();
  ReleaseContents();
}

// The model is not touched here; ClearModel releases it.
void Frame::ReleaseContents() {
  properties_.clear();
  hasProperties_ = false;
  extraMatrix.reset();
  matrices.Allocate(0);
  namedData_.clear();
}

// Prepends without leaving any old parent; callers unlink first.
void Frame::Link(Frame* parent) {
  parent_ = parent;
  nextSibling_ = parent->firstChild_;
  parent->firstChild_ = this;
}

// Walks the parent's links through a pointer to each link, so removing the head and removing a
// middle child are the same step.
void Frame::Unlink() {
  if (parent_) {
    Frame** link = &parent_->firstChild_;
    while (*link && *link != this) link = &(*link)->nextSibling_;
    if (*link) *link = nextSibling_;
  }
  parent_ = nullptr;
  nextSibling_ = nullptr;
}

// Refuses null, self and any ancestor of this frame, since any of them as a child would close a
// loop. The child leaves its old parent and becomes the new head child.
void Frame::AddChild(Frame* child, bool passKind) {
  if (!child || child == this) return;
  for (Frame* a = parent_; a; a = a->parent_) {
    if (a == child) return;  // would make a cycle
  }
  child->Unlink();
  child->Link(this);
  if (passKind) child->SetKind(kind_, true);
}

// Only a direct child is detached; it becomes a parentless root and is not deleted.
bool Frame::RemoveChild(Frame* child) {
  if (!child || child->parent_ != this) return false;
  child->Unlink();
  return true;
}

// This frame itself matches first. The recursive search is depth-first in child-list order; the
// flat search checks direct children only.
Frame* Frame::FindChild(const char* name, bool recursive) {
  if (FullNameIs(name)) return this;
  for (Frame* c = firstChild_; c; c = c->nextSibling_) {
    if (recursive) {
      if (Frame* found = c->FindChild(name, true)) return found;
    } else if (c->FullNameIs(name)) {
      return c;
    }
  }
  return nullptr;
}

// The name part is compared, without case, only when `flags` contains 'i'. Search is depth-first,
// this frame before its children.
Frame* Frame::FindByNameParts(const char* flags, const char* cls, const char* name) {
  const bool needName = flags && strchr(flags, 'i');
  if (FlagsHold('t') && ClassIs(cls) && (!needName || (name && strcasecmp(GetNamePart(), name) == 0))) {
    return this;
  }
  for (Frame* c = firstChild_; c; c = c->nextSibling_) {
    if (Frame* found = c->FindByNameParts(flags, cls, name)) return found;
  }
  return nullptr;
}

// Recursion only enters children that share this frame's model pointer (both null counts as
// shared). A child with another model keeps its kind, and so does its whole subtree.
void Frame::SetKind(int32_t kind, bool recursive) {
  kind_ = kind;
  if (!recursive) return;
  for (Frame* c = firstChild_; c; c = c->nextSibling_) {
    if (c->model_ == model_) c->SetKind(kind, true);
  }
}

// Unlike SetKind, the controller reaches every descendant, whatever its model.
void Frame::SetController(AttachableObject* object, bool recursive) {
  controller_ = object;
  if (recursive) {
    for (Frame* c = firstChild_; c; c = c->nextSibling_) c->SetController(object, true);
  }
}

void Frame::SetController2(AttachableObject* object, bool recursive) {
  controller2_ = object;
  if (recursive) {
    for (Frame* c = firstChild_; c; c = c->nextSibling_) c->SetController2(object, true);
  }
}

void Frame::SetActiveRecursive(bool active, bool recursive) {
  SetActive(active);
  if (recursive) {
    for (Frame* c = firstChild_; c; c = c->nextSibling_) c->SetActiveRecursive(active, true);
  }
}

void Frame::SetHidden(bool hidden, bool recursive) {
  hidden_ = hidden;
  if (recursive) {
    for (Frame* c = firstChild_; c; c = c->nextSibling_) c->SetHidden(hidden, true);
  }
}

void Frame::AddFlags(uint32_t bits, bool recursive) {
  flags |= bits;
  if (recursive) {
    for (Frame* c = firstChild_; c; c = c->nextSibling_) c->AddFlags(bits, true);
  }
}

// A model taking its first reference is renamed to this frame's full name and registered. refCount
// counts the frames that hold the model.
void Frame::SetModel(Model* model) {
  if (!model || model == model_) return;
  ClearModel();
  if (model->refCount == 0) {
    model->SetName(GetFullName());
    if (scene_) scene_->RegisterName(model);
  }
  model_ = model;
  ++model->refCount;
}

// The model is deleted once no frame holds it, including when its count was already 0.
void Frame::ClearModel() {
  Model* old = model_;
  if (!old) return;
  model_ = nullptr;
  if (old->refCount > 0) --old->refCount;
  if (old->refCount == 0) delete old;  // unregisters itself
}

// Suffix match with case; an empty `text` always matches.
bool Frame::EndsWith(const char* text) const {
  if (!text) return false;
  const size_t n = strlen(text);
  const std::string& name = GetFullName();
  return name.size() >= n && name.compare(name.size() - n, n, text) == 0;
}

// ============================================================================
// [transform]

Vec3 Frame::GetPosition() const { return Translation(local); }

// Built from the ancestors' local matrices, not from world, so it is current even before
// UpdateWorldMatrix runs.
Vec3 Frame::GetWorldPosition() const {
  Vec3 p = Translation(local);
  for (const Frame* a = parent_; a; a = a->parent_) Matrix4::TransformPoint(&p, &a->local, &p);
  return p;
}

// Model bounds go stale only for non-skinned frames with a model; the moved mark is set every
// time.
void Frame::AfterTransformChange() {
  if (model_ && !(flags & kFlagSkinned)) {
    boundsDirty_ = true;
    MarkHierarchyDirtyUp();
  }
  MarkMoved(true);
}

// Every ancestor's hierarchy box includes this frame, so each is recomputed on its next
// GetHierarchyBounds.
void Frame::MarkHierarchyDirtyUp() {
  for (Frame* f = this; f; f = f->parent_) f->hierarchyDirty_ = true;
}

// Only the translation row of local changes; rotation and scale stay.
void Frame::SetPosition(float x, float y, float z) {
  position = Vec3{x, y, z};
  SetTranslation(&local, position);
  AfterTransformChange();
}

// Rebuilds local from the quaternion around the kept translation, which drops any scale local had.
void Frame::SetOrientation(const Quaternion& q) {
  const Vec3 t = Translation(local);
  rotation = q;
  local.FromQuaternion(q.x, q.y, q.z, q.w, t.x, t.y, t.z);
  AfterTransformChange();
}

void Frame::SetTransform(float px, float py, float pz, float qx, float qy, float qz, float qw, float sx,
                         float sy, float sz) {
  SetTransformParts(Vec3{px, py, pz}, Quaternion{qx, qy, qz, qw}, Vec3{sx, sy, sz});
}

// Each scale factor multiplies one of the first three rows: s = (2,1,1) doubles row 0, the frame's
// x axis.
void Frame::SetTransformParts(const Vec3& p, const Quaternion& q, const Vec3& s) {
  position = p;
  rotation = q;
  scale = s;
  local.FromQuaternion(q.x, q.y, q.z, q.w, p.x, p.y, p.z);
  const float f[3] = {s.x, s.y, s.z};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) local(row, col) *= f[row];
  }
  AfterTransformChange();
}

// Takes 16 floats in Matrix4 order; the position, rotation and scale fields are not updated.
void Frame::SetMatrix(const float* sixteen) {
  memcpy(local.m, sixteen, sizeof local.m);
  AfterTransformChange();
}

// Indices 0..11 except 3, 7 and 11: the 3x3 part is scaled while the w column and the translation
// row stay.
void Frame::Scale(float factor) {
  for (int i = 0; i < 12; ++i) {
    if (i % 4 != 3) local.m[i] *= factor;
  }
  AfterTransformChange();
}

// Turns after the existing rotation (local times r) about the frame's own origin, then puts the
// translation back.
void Frame::RotateZ(float radians) {
  const Vec3 t = Translation(local);
  SetTranslation(&local, Vec3{});
  Matrix4 r;
  Matrix4::RotationZ(&r, radians);
  local = Mul(local, r);
  SetTranslation(&local, t);
  AfterTransformChange();
}

// Replaces rotation and any scale with a pure Z rotation, keeping only the translation.
void Frame::SetRotationZ(float radians) {
  const Vec3 t = Translation(local);
  Matrix4::RotationZ(&local, radians);
  SetTranslation(&local, t);
  AfterTransformChange();
}

// Stops at a frame already in the requested state without visiting its children. The user box
// bounds are refreshed from the current world matrix, which may still be stale.
void Frame::MarkMoved(bool moved) {
  if (moved == moved_) return;
  moved_ = moved;
  RecomputeUserBoxBounds();
  for (Frame* c = firstChild_; c; c = c->nextSibling_) c->MarkMoved(moved);
}

// With `parentWorld` given, world = local times parentWorld. Without it, the ancestors' local
// matrices are multiplied in from the nearest up, and their world matrices are not read.
void Frame::ComputeWorldMatrix(const Matrix4* parentWorld, bool recursive) {
  if (parentWorld) {
    world = Mul(local, *parentWorld);
  } else {
    world = local;
    for (const Frame* a = parent_; a; a = a->parent_) world = Mul(world, a->local);
  }
  // The user box's world bounds follow the frame: placing it on the path
  // grid reads them right after a move.
  if (hasUserBox_) RecomputeUserBoxBounds();
  if (recursive) {
    for (Frame* c = firstChild_; c; c = c->nextSibling_) c->ComputeWorldMatrix(&world, true);
  }
}

// MarkMoved passes a move down the subtree, so with onlyMoved a moved parent's children are
// recomputed too. Lights are chosen again only for a moved frame with a parent and a model, except
// a skinned frame under a skinned parent. Inactive or hidden frames do not pass the update on.
void Frame::UpdateWorldMatrix(const Matrix4* parentWorld, bool onlyMoved) {
  if (!onlyMoved || moved_) {
    if (parent_ && model_ && moved_ && scene_ && !((flags & kFlagSkinned) && (parent_->flags & kFlagSkinned))) {
      scene_->SelectLights(this, lights);
    }
    moved_ = false;
    // A frame updated on its own (no parent matrix) still gets its true
    // world matrix from its ancestors.
    ComputeWorldMatrix(parentWorld, false);
  }
  if (active_ && !hidden_) {
    for (Frame* c = firstChild_; c; c = c->nextSibling_) c->UpdateWorldMatrix(&world, onlyMoved);
  }
}

// The same light condition as UpdateWorldMatrix, without the moved test.
void Frame::RelightRecursive(bool recursive) {
  if (parent_ && model_ && scene_ && !((flags & kFlagSkinned) && (parent_->flags & kFlagSkinned))) {
    scene_->SelectLights(this, lights);
  }
  if (recursive) {
    for (Frame* c = firstChild_; c; c = c->nextSibling_) c->RelightRecursive(true);
  }
}

// ============================================================================
// [bounds]

void Frame::RecomputeUserBoxBounds() {
  ResetBox(&userMin_, &userMax_);
  if (!hasUserBox_) return;
  for (const Vec3& corner : userBox_) {
    Vec3 p;
    Matrix4::TransformPoint(&p, &world, &corner);
    Vec3GrowBox(&userMin_, &userMax_, p);
  }
}

// Returns the user box's world bounds, inverted when the frame has none.
void Frame::GetLocalBounds(Vec3* min, Vec3* max) const {
  *min = userMin_;
  *max = userMax_;
}

// Corner 0 is (x0,y0,z0) and corner 6 is (x1,y1,z1); GetUserBoundBox and IsPointInUserBoundBox use
// these two as opposite corners.
void Frame::SetUserBoundBox(float x0, float y0, float z0, float x1, float y1, float z1) {
  const Vec3 corners[8] = {{x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0},
                           {x0, y0, z1}, {x0, y1, z1}, {x1, y1, z1}, {x1, y0, z1}};
  std::copy(corners, corners + 8, userBox_);
  hasUserBox_ = true;
  RecomputeUserBoxBounds();
}

// Only corners 0 and 6 are transformed, so under a rotation the results need not be the per-axis
// minimum and maximum.
void Frame::GetUserBoundBox(Vec3* min, Vec3* max) const {
  Matrix4::TransformPoint(min, &world, &userBox_[0]);
  Matrix4::TransformPoint(max, &world, &userBox_[6]);
}

// Frames without a model, or showing the helper box, keep their previous bounds. An active dynamic
// frame is first removed from the hooks' dynamic objects. The bounds come from world, which must
// be current.
void Frame::RecomputeBounds(bool recursive) {
  boundsDirty_ = false;
  // The helper box leaves the bounds as an empty frame has them.
  if (model_ && !ShowsHelperBox()) {
    if (HasDynamicFlag() && active_ && scene_ && scene_->GetHooks()) scene_->GetHooks()->RemoveDynamicObject(this);
    ResetBox(&boundsMin_, &boundsMax_);
    model_->GetTransformedBounds(world, &boundsMin_, &boundsMax_);
  }
  if (recursive) {
    for (Frame* c = firstChild_; c; c = c->nextSibling_) c->RecomputeBounds(true);
  }
}

void Frame::GetBounds(Vec3* min, Vec3* max) {
  if (boundsDirty_) RecomputeBounds(false);
  *min = boundsMin_;
  *max = boundsMax_;
}

// Starts from this frame's own bounds and grows them by the corners of each active child's
// hierarchy box. Inactive children and their subtrees are left out.
void Frame::UpdateBounds() {
  Vec3 mn, mx;
  GetBounds(&mn, &mx);
  hierMin_ = mn;
  hierMax_ = mx;
  for (Frame* c = firstChild_; c; c = c->nextSibling_) {
    if (!c->active_) continue;
    c->UpdateBounds();
    Vec3GrowBox(&hierMin_, &hierMax_, c->hierMin_);
    Vec3GrowBox(&hierMin_, &hierMax_, c->hierMax_);
  }
  hierarchyDirty_ = false;
}

void Frame::GetHierarchyBounds(Vec3* min, Vec3* max) {
  if (hierarchyDirty_) UpdateBounds();
  *min = hierMin_;
  *max = hierMax_;
}

// A frame without a user box holds every point, and one with a singular world matrix holds none. x
// and y are strict with the margin: with lo.x = 0 and margin 1, x = -0.5 is inside.
bool Frame::IsPointInUserBoundBox(const Vec3& point, float margin) const {
  if (!hasUserBox_) return true;
  Matrix4 inverse;
  if (!world.Inverse(&inverse)) return false;
  Vec3 p;
  Matrix4::TransformPoint(&p, &inverse, &point);
  const Vec3& lo = userBox_[0];
  const Vec3& hi = userBox_[6];
  // The floor and the top belong to the box: a box standing on the ground
  // holds the ground's points.
  return p.x > lo.x - margin && p.x < hi.x + margin && p.y > lo.y - margin && p.y < hi.y + margin &&
         p.z >= lo.z && p.z <= hi.z;
}

// The matrix is built from the local chain, not from world. Inactive or modelless frames add no
// hits but their children are still probed. The total hit count stays at kMaxTerrainHits or below.
void Frame::CollectTerrainHits(const Vec3& a, const Vec3& b, std::vector<FrameTerrainHit>* hits,
                               const Matrix4* parentMatrix) {
  Matrix4 m = local;
  if (parentMatrix) {
    m = Mul(local, *parentMatrix);
  } else {
    for (const Frame* p = parent_; p; p = p->parent_) m = Mul(m, p->local);
  }
  Matrix4 inverse;
  if (active_ && model_ && !ShowsHelperBox() && m.Inverse(&inverse)) {
    Vec3 la, lb, lab;
    Matrix4::TransformPoint(&la, &inverse, &a);
    Matrix4::TransformPoint(&lb, &inverse, &b);
    // The query's distances are in the model's own units: measured against
    // the segment's length in those units they give the share of the world
    // segment, whatever the frame's scale.
    Vec3Sub(&lab, &lb, &la);
    const float length = Vec3Length(&lab);
    float distances[kMaxTerrainHits];
    uint8_t faceFlags[kMaxTerrainHits];
    const int32_t n = std::min(model_->SegmentQuery(la, lb, kMaxTerrainHits, distances, faceFlags), kMaxTerrainHits);
    for (int32_t i = 0; i < n && static_cast<int32_t>(hits->size()) < kMaxTerrainHits; ++i) {
      FrameTerrainHit hit;
      // Height interpolates the world z along the segment: a.z = 100, b.z = 0, model length 50 and
      // distance 25 give 50.
      hit.height = length > 0.0f ? a.z + distances[i] * (b.z - a.z) / length : a.z;
      hit.faceFlag = faceFlags[i];
      hit.terrain = FullNameIs("terrain") ? 1 : 0;
      hits->push_back(hit);
    }
    // Exact key, stable: hits of nearly equal height keep their order.
    std::stable_sort(hits->begin(), hits->end(),
                     [](const FrameTerrainHit& x, const FrameTerrainHit& y) { return x.height < y.height; });
  }
  for (Frame* c = firstChild_; c; c = c->nextSibling_) c->CollectTerrainHits(a, b, hits, &m);
}

// A negative hit->distance means no hit yet; a hit replaces it only when closer. Mirror and
// skinned frames are not tested, and an inactive frame stops the walk for its subtree.
bool Frame::RayTest(const Vec3& start, const Vec3& end, FrameRayHit* hit) {
  if (!active_) return false;
  bool improved = false;
  MeshObject* mesh = model_ && !ShowsHelperBox() ? model_->AsMesh() : nullptr;
  Matrix4 inverse;
  if (mesh && !mirror && !(flags & kFlagSkinned) && world.Inverse(&inverse)) {
    Vec3 ls, le, local;
    Matrix4::TransformPoint(&ls, &inverse, &start);
    Matrix4::TransformPoint(&le, &inverse, &end);
    int32_t face = -1;
    if (mesh->NearestSegmentHit(ls, le, &local, nullptr, &face)) {
      Vec3 p, d;
      Matrix4::TransformPoint(&p, &world, &local);
      Vec3Sub(&d, &p, &start);
      const float distance = Vec3Length(&d);
      if (hit->distance < 0.0f || distance < hit->distance) {
        hit->frame = this;
        hit->distance = distance;
        hit->face = face;
        hit->point = p;
        Vec3 n{};
        if (face >= 0 && face < mesh->faces.Count()) {
          const Vec3& fn = mesh->faces[face].normal;
          // The face normal is turned by world's 3x3 part and normalised.
          n = Vec3{fn.x * world.m[0] + fn.y * world.m[4] + fn.z * world.m[8],
                   fn.x * world.m[1] + fn.y * world.m[5] + fn.z * world.m[9],
                   fn.x * world.m[2] + fn.y * world.m[6] + fn.z * world.m[10]};
          Vec3Normalize(&n);
        }
        hit->normal = n;
        improved = true;
      }
    }
  }
  // The child call comes first in the expression, so a hit already found does not skip the
  // remaining children.
  for (Frame* c = firstChild_; c; c = c->nextSibling_) improved = c->RayTest(start, end, hit) || improved;
  return improved;
}

// AcquireCollisionMesh gives the mesh's collision mesh, building it when needed. onlyControlled
// limits this to frames that have a controller.
void Frame::BuildCollisionMeshes(bool recursive, bool onlyControlled) {
  MeshObject* mesh = model_ ? model_->AsMesh() : nullptr;
  if (mesh && !(flags & kFlagSkinned) && (!onlyControlled || controller_)) mesh->AcquireCollisionMesh();
  if (recursive) {
    for (Frame* c = firstChild_; c; c = c->nextSibling_) c->BuildCollisionMeshes(true, onlyControlled);
  }
}

// Only checks for a collision mesh that already exists; nothing is built.
bool Frame::HasCollisionMesh(bool recursive) const {
  const MeshObject* mesh = model_ ? const_cast<Model*>(model_)->AsMesh() : nullptr;
  if (mesh && mesh->GetCollisionMesh()) return true;
  if (recursive) {
    for (const Frame* c = firstChild_; c; c = c->nextSibling_) {
      if (c->HasCollisionMesh(true)) return true;
    }
  }
  return false;
}

namespace {

// Acquires, so any query through it builds the collision mesh on demand, skinned frames included.
CollisionMesh* CollisionMeshOf(Frame* frame) {
  Model* model = frame->GetModel();
  MeshObject* mesh = model ? model->AsMesh() : nullptr;
  return mesh ? mesh->AcquireCollisionMesh() : nullptr;
}

}  // namespace

// World matrices are recomputed from the ancestors first, since they may be stale. `other` and its
// active descendants are tested against this frame's mesh, then this frame's active children
// repeat the test. The first overlap ends it.
bool Frame::CollideWith(Frame* other, bool recursive) {
  if (!other) return false;
  ComputeWorldMatrix(nullptr, false);
  other->ComputeWorldMatrix(nullptr, false);
  if (CollisionMesh* mine = CollisionMeshOf(this)) {
    std::vector<Frame*> others{other};
    if (recursive) other->CollectChildren(&others, true, true, false);
    for (Frame* o : others) {
      if (o != other) o->ComputeWorldMatrix(nullptr, false);
      CollisionMesh* theirs = CollisionMeshOf(o);
      if (theirs && OverlapMeshes(mine, world, theirs, o->world)) return true;
    }
  }
  if (recursive) {
    for (Frame* c = firstChild_; c; c = c->nextSibling_)
      if (c->IsActive() && c->CollideWith(other, true)) return true;
  }
  return false;
}

// The box is the shared model box from the last ComputeModelBounds, taken as world-axis aligned
// with an identity matrix. Only `frame`'s mesh is tested.
bool Frame::CollideBox(Frame* frame) {
  if (!frame) return false;
  CollisionMesh* mesh = CollisionMeshOf(frame);
  if (!mesh) return false;
  frame->ComputeWorldMatrix(nullptr, false);
  const Vec3 centre{(g_modelBoxMin.x + g_modelBoxMax.x) * 0.5f, (g_modelBoxMin.y + g_modelBoxMax.y) * 0.5f,
                    (g_modelBoxMin.z + g_modelBoxMax.z) * 0.5f};
  const Vec3 half{(g_modelBoxMax.x - g_modelBoxMin.x) * 0.5f, (g_modelBoxMax.y - g_modelBoxMin.y) * 0.5f,
                  (g_modelBoxMax.z - g_modelBoxMin.z) * 0.5f};
  return OverlapBoxMesh(mesh, frame->world, centre, half, Matrix4());
}

// `count` is zeroed when the frame has no collision mesh.
bool Frame::RayCollide(const Vec3& start, const Vec3& end, uint32_t* count, float* fractions) {
  CollisionMesh* mesh = CollisionMeshOf(this);
  if (!mesh) {
    *count = 0;
    return false;
  }
  ComputeWorldMatrix(nullptr, false);
  return RayQueryMesh(mesh, world, start, end, count, fractions);
}

// A collision mesh gives an exact overlap test. Otherwise the model bounds are compared box
// against box, and inverted (empty) bounds never touch.
bool Frame::TouchesWorldBox(const Vec3& min, const Vec3& max) {
  ComputeWorldMatrix(nullptr, false);
  if (CollisionMesh* mesh = CollisionMeshOf(this)) {
    const Vec3 centre{(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
    const Vec3 half{(max.x - min.x) * 0.5f, (max.y - min.y) * 0.5f, (max.z - min.z) * 0.5f};
    return OverlapBoxMesh(mesh, world, centre, half, Matrix4());
  }
  Vec3 a, b;
  GetBounds(&a, &b);
  if (a.x > b.x) return false;
  return a.x <= max.x && b.x >= min.x && a.y <= max.y && b.y >= min.y && a.z <= max.z && b.z >= min.z;
}

// A call that does not accumulate zeroes the shared box, and the all-zero box then takes the first
// model's bounds as they are. A frame whose name contains "~actioner~" adds its own model but none
// of its children.
void Frame::ComputeModelBounds(const Matrix4& matrix, bool accumulate) {
  if (!accumulate) g_modelBoxMin = g_modelBoxMax = Vec3{};
  Vec3 mn, mx;
  ResetBox(&mn, &mx);
  if (model_ && model_->GetTransformedBounds(matrix, &mn, &mx)) {
    const bool empty = g_modelBoxMin.x == 0 && g_modelBoxMin.y == 0 && g_modelBoxMin.z == 0 &&
                       g_modelBoxMax.x == 0 && g_modelBoxMax.y == 0 && g_modelBoxMax.z == 0;
    if (empty) {
      g_modelBoxMin = mn;
      g_modelBoxMax = mx;
    } else {
      Vec3GrowBox(&g_modelBoxMin, &g_modelBoxMax, mn);
      Vec3GrowBox(&g_modelBoxMin, &g_modelBoxMax, mx);
    }
  }
  if (strstr(GetFullName(), "~actioner~")) return;
  // Children: their local matrix under this frame's matrix.
  for (Frame* c = firstChild_; c; c = c->nextSibling_) c->ComputeModelBounds(Mul(c->local, matrix), true);
}

void Frame::GetModelBox(Vec3* min, Vec3* max) {
  *min = g_modelBoxMin;
  *max = g_modelBoxMax;
}

// Every descendant is visited whether active or not. A frame the renderer reports as a shadow mesh
// is not placed.
void Frame::MarkDynamicObstacles() {
  if (active_ && HasDynamicFlag() && model_ && scene_ && scene_->GetHooks()) {
    Renderer* renderer = scene_->GetRenderer();
    if (!renderer || !renderer->IsShadowMesh(this)) scene_->GetHooks()->PlaceDynamicObject(this);
  }
  for (Frame* c = firstChild_; c; c = c->nextSibling_) c->MarkDynamicObstacles();
}

// ============================================================================
// [properties]

void Frame::ApplyDrawSettings(const char* text, size_t length) {
  properties_.assign(text ? text : "", text ? strnlen(text, length) : 0);
  hasProperties_ = text != nullptr;
  ReadDrawSettings();
  ReadEffectParameters();
}

// A missing key gives its default. "clip_disable" counts wherever it appears, with or without a
// value.
void Frame::ReadDrawSettings() {
  char value[80];
  clipDistance = GetUserProperty("clip_dst", value, sizeof value) ? static_cast<float>(atof(value)) : 0.0f;
  drawDistance = GetUserProperty("draw_distance", value, sizeof value) ? static_cast<float>(atof(value)) : -1.0f;
  clipDisable = properties_.find("clip_disable") != std::string::npos ? 1 : 0;
  drawPriority = GetUserProperty("draw_priority", value, sizeof value) ? atoi(value) : 0;
}

// Each "fxp_NAME=values" entry stores NAME as a named data block of floats, split at commas,
// spaces and semicolons. "fxp_tint=1,2,3;" gives "tint" with 3 floats (12 bytes). At most kMaxSize
// / 4 floats are kept per entry.
void Frame::ReadEffectParameters() {
  const std::string& text = properties_;
  const size_t maxFloats = NamedData::kMaxSize / sizeof(float);
  for (size_t at = text.find("fxp_"); at != std::string::npos; at = text.find("fxp_", at + 4)) {
    const size_t underscore = text.find('_', at);
    const size_t equals = text.find('=', underscore + 1);
    if (equals == std::string::npos) break;
    const std::string name = text.substr(underscore + 1, equals - underscore - 1);
    size_t end = text.find_first_of("\r\n", equals + 1);
    if (end == std::string::npos) end = text.size();
    std::vector<float> values;
    std::string token;
    for (size_t i = equals + 1; i < end; ++i) {
      const char ch = text[i];
      if (ch == ',' || ch == ' ' || ch == ';') {
        if (!token.empty() && values.size() < maxFloats) values.push_back(static_cast<float>(atof(token.c_str())));
        token.clear();
      } else {
        token += ch;
      }
    }
    SetNamedData(name.c_str(), values.data(), static_cast<uint32_t>(values.size() * sizeof(float)));
  }
}

// The value is cut to size - 1 characters and NUL-terminated; a null or zero-sized buffer gives
// false.
bool Frame::GetUserProperty(const char* key, char* out, size_t size) const {
  if (!out || size == 0) return false;
  std::string value;
  if (!GetUserProperty(key, &value, size - 1)) return false;
  memcpy(out, value.data(), value.size());
  out[value.size()] = '\0';
  return true;
}

// Finds the first occurrence of `key` anywhere in the text, so it also matches inside a longer
// word. The value runs from the next '=' to the end of the line: "draw_distance=500\r\n" gives
// "500".
bool Frame::GetUserProperty(const char* key, std::string* out, size_t maxChars) const {
  if (!hasProperties_ || !key || !*key) return false;
  const size_t at = properties_.find(key);
  if (at == std::string::npos) return false;
  const size_t equals = properties_.find('=', at + strlen(key));
  if (equals == std::string::npos) return false;
  size_t end = properties_.find_first_of("\r\n", equals + 1);
  if (end == std::string::npos) end = properties_.size();
  *out = properties_.substr(equals + 1, std::min(end - equals - 1, maxChars));
  return true;
}

// Names are cut to kNameMax and matched without case, so an existing block is overwritten in
// place. A new name is refused once kMaxNamedData blocks exist. Null data stores an empty block.
bool Frame::SetNamedData(const char* name, const void* data, uint32_t size) {
  if (!name) return false;
  if (size > NamedData::kMaxSize) {
    VODRA_LOG_WARNING("Frame %s: data block %s of %u bytes is larger than %u, not stored", GetFullName(), name,
                      size, NamedData::kMaxSize);
    return false;
  }
  const std::string key(name, strnlen(name, NamedData::kNameMax));
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (NamedData& block : namedData_) {
    if (strcasecmp(block.name.c_str(), key.c_str()) == 0) {
      block.data.assign(bytes, bytes + (data ? size : 0));
      return true;
    }
  }
  if (static_cast<int32_t>(namedData_.size()) >= kMaxNamedData) return false;
  NamedData block;
  block.name = key;
  block.data.assign(bytes, bytes + (data ? size : 0));
  namedData_.push_back(std::move(block));
  return false;
}

// Falls back to the renderer's effect parameter for the model's mesh. That value lives in
// effectValue_, which the next fallback lookup overwrites, so the pointer is only good until then.
const NamedData* Frame::GetNamedData(const char* name) {
  if (!name) return nullptr;
  for (const NamedData& block : namedData_) {
    if (strcasecmp(block.name.c_str(), name) == 0) return &block;
  }
  Renderer* renderer = scene_ ? scene_->GetRenderer() : nullptr;
  if (!model_ || model_->GetRendererMesh() < 0 || !renderer) return nullptr;
  effectValue_.name.assign(name, strnlen(name, NamedData::kNameMax));
  effectValue_.data.assign(NamedData::kMaxSize, 0);
  uint32_t bytes = NamedData::kMaxSize;
  if (!renderer->GetMeshEffectParam(model_->GetRendererMesh(), name, effectValue_.data.data(), &bytes) ||
      bytes > NamedData::kMaxSize) {
    return nullptr;
  }
  effectValue_.data.resize(bytes);
  return &effectValue_;
}

// dataDir + modelDir + name + ".ufx"; a null name gives just ".ufx".
std::string Frame::UfxPath(const char* name) {
  const Config& config = GetConfig();
  return config.dataDir + config.modelDir + (name ? name : "") + ".ufx";
}

bool Frame::WriteUfx(const char* name, const char* parentName) const {
  return WriteUfxFile(ResolvePath(UfxPath(name)), parentName);
}

bool Frame::ReadUfx(const char* name) { return ReadUfxFile(ResolvePath(UfxPath(name))); }

// A frame without named data writes nothing. The file holds the frame name, the parent name
// ("main_frame" when none is given) and the blocks, written atomically.
bool Frame::WriteUfxFile(const std::string& path, const char* parentName) const {
  if (namedData_.empty()) return false;
  BinaryWriter out;
  out.WriteString32(GetFullName());
  // The parent is a frame name: cut like one, so that ReadUfx reads it back.
  const std::string parent = parentName && *parentName ? parentName : "main_frame";
  out.WriteString32(parent.substr(0, SceneObject::kFullNameMax));
  WriteBlocks(out, namedData_);
  if (!WriteFileAtomically(path, out.bytes())) {
    VODRA_LOG_ERROR("Cannot write effect settings %s", path.c_str());
    return false;
  }
  return true;
}

// Both names are bounded like frame names. Any short or malformed part fails the whole read and is
// logged.
bool Frame::ReadUfxRecords(const std::string& path, std::string* frameName, std::string* parentName,
                           std::vector<NamedData>* blocks) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) return false;
  BinaryReader in(bytes);
  if (!ReadBoundedString(in, frameName, SceneObject::kFullNameMax) ||
      !ReadBoundedString(in, parentName, SceneObject::kFullNameMax) || !ReadBlocks(in, blocks)) {
    VODRA_LOG_ERROR("Effect settings %s are truncated or malformed", path.c_str());
    return false;
  }
  return true;
}

// The frame name stored in the file is not compared with this frame; its blocks are merged into
// this frame's named data.
bool Frame::ReadUfxFile(const std::string& path) {
  std::string frameName, parentName;
  std::vector<NamedData> blocks;
  if (!ReadUfxRecords(path, &frameName, &parentName, &blocks)) return false;
  for (const NamedData& block : blocks) SetNamedData(block.name.c_str(), block.data.data(), block.size());
  return true;
}

// ============================================================================
// [display]

void Frame::ShowHelpers(bool show) {
  // Only parented, non-skinned frames without a model get the default box. An identity matrix is
  // added only when the frame has none, and helperMatrix_ records that it was added.
  Model* box = scene_ ? scene_->GetDefaultBox() : nullptr;
  if (box) {
    if (show && parent_ && !(flags & kFlagSkinned) && !model_) {
      SetModel(box);
      if (matrices.Count() == 0) {
        matrices.Allocate(1);
        matrices.Add(Matrix4());
        helperMatrix_ = true;
      }
      inView_ = true;
    } else if (!show && model_ == box) {
      ClearModel();
      // Allocate(0) drops every matrix, which is only the helper's one when helperMatrix_ is set.
      if (helperMatrix_) matrices.Allocate(0);
      helperMatrix_ = false;
    }
  }
  for (Frame* c = firstChild_; c; c = c->nextSibling_) c->ShowHelpers(show);
}

// Draws every frame of the subtree, whether active or hidden, with the user box as a wire box.
void Frame::DrawDebugGeometry() {
  Renderer* renderer = scene_ ? scene_->GetRenderer() : nullptr;
  if (!renderer) return;
  if (model_ && model_->AsMesh()) renderer->DrawLines(model_->AsMesh(), world);
  if (hasUserBox_) renderer->DrawWireBox(world, userBox_[0], userBox_[6], 1.0f, 0.0f, 1.0f);
  for (Frame* c = firstChild_; c; c = c->nextSibling_) c->DrawDebugGeometry();
}

// The target shares the model (one more reference) and takes copies of the transforms, bounds,
// names, flags and named data. It re-derives its draw settings from the copied properties. Only
// the matrix count is copied; the target's matrices are identity.
void Frame::CloneInto(Frame* target) {
  if (!target || target == this) return;
  target->boundsMin_ = boundsMin_;
  target->boundsMax_ = boundsMax_;
  target->hierMin_ = hierMin_;
  target->hierMax_ = hierMax_;
  std::copy(userBox_, userBox_ + 8, target->userBox_);
  target->hasUserBox_ = hasUserBox_;
  target->userMin_ = userMin_;
  target->userMax_ = userMax_;
  target->local = local;
  target->initial = initial;
  target->world = world;
  target->position = position;
  target->rotation = rotation;
  target->scale = scale;
  if (model_) target->SetModel(model_);
  target->SetName(GetFullName());
  target->SetFlagsPart(GetFlagsPart());
  target->SetClassPart(GetClassPart());
  target->SetNamePart(GetNamePart());
  target->flags = flags;
  target->hidden_ = hidden_;
  if (hasProperties_) target->ApplyDrawSettings(properties_.data(), properties_.size());
  for (const NamedData& block : namedData_) target->SetNamedData(block.name.c_str(), block.data.data(), block.size());
  target->matrices.Allocate(matrices.Count());
  for (int32_t i = 0; i < matrices.Count(); ++i) target->matrices.Add(Matrix4());
  target->boundsDirty_ = true;
  target->MarkHierarchyDirtyUp();
  // Children are inserted at the head, so clone them last to first to keep their order.
  // A copy made inside this frame's own tree leaves out the branch that holds
  // it: that branch would grow with every level it copied.
  std::vector<Frame*> children;
  for (Frame* c = firstChild_; c; c = c->nextSibling_) {
    bool holdsTarget = false;
    for (const Frame* f = target; f && !holdsTarget; f = f->parent_) holdsTarget = f == c;
    if (!holdsTarget) children.push_back(c);
  }
  for (auto it = children.rbegin(); it != children.rend(); ++it) (*it)->CloneInto(new Frame(target));
  // "hidden" anywhere in the properties deactivates the whole clone.
  if (properties_.find("hidden") != std::string::npos) target->SetActiveRecursive(false, true);
}

// activeOnly takes precedence: skinnedOnly only counts when activeOnly is false. Recursion enters
// every child, so active descendants of an inactive child are still collected.
void Frame::CollectChildren(std::vector<Frame*>* out, bool recursive, bool activeOnly, bool skinnedOnly) {
  for (Frame* c = firstChild_; c; c = c->nextSibling_) {
    const bool take = activeOnly ? c->active_ : (skinnedOnly ? (c->flags & kFlagSkinned) != 0 : true);
    if (take) out->push_back(c);
    if (recursive) c->CollectChildren(out, true, activeOnly, skinnedOnly);
  }
}

void Frame::CollectByType(const char* cls, std::vector<Frame*>* out) {
  if (ClassIs(cls)) out->push_back(this);
  for (Frame* c = firstChild_; c; c = c->nextSibling_) c->CollectByType(cls, out);
}

// Looks at descendants only, never this frame, in depth-first order.
void Frame::CollectTargets(uint32_t group, std::vector<Frame*>* out) {
  for (Frame* c = firstChild_; c; c = c->nextSibling_) {
    if (c->ClassIs("target") && c->targetGroup == group) out->push_back(c);
    c->CollectTargets(group, out);
  }
}

void Frame::CollectWithUserBoundBox(std::vector<Frame*>* out) {
  for (Frame* c = firstChild_; c; c = c->nextSibling_) {
    if (c->hasUserBox_) out->push_back(c);
    c->CollectWithUserBoundBox(out);
  }
}

// A nested animation frame drives its own part: it and the siblings after
// it are left out, and the walk goes on with its parent's next sibling.
static void CollectAnimationsInner(Frame* frame, std::vector<Frame*>* out) {
  for (Frame* c = frame->GetFirstChild(); c; c = c->GetNextSibling()) {
    if (c->ClassIs("animation")) return;
    out->push_back(c);
    CollectAnimationsInner(c, out);
  }
}

void Frame::CollectAnimations(std::vector<Frame*>* out) { CollectAnimationsInner(this, out); }

// The x axis runs along `direction`, y is up (0,0,1) cross x, and z is x cross y. Direction
// (1,0,0) gives y = (0,1,0), z = (0,0,1), and the position is point + (15,0,0). A vertical
// direction falls back to y = (0,1,0).
void Frame::PlaceAtHit(const Vec3& direction, const Vec3& point) {
  SetActiveRecursive(true, true);
  Vec3 x = direction;
  Vec3Normalize(&x);
  Vec3 y = Cross(Vec3{0, 0, 1}, x);
  if (Vec3Length(&y) < 0.0001f) y = Vec3{0, 1, 0};
  Vec3Normalize(&y);
  const Vec3 z = Cross(x, y);
  const float m[16] = {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0,
                       point.x + x.x * 15.0f, point.y + x.y * 15.0f, point.z + x.z * 15.0f, 1};
  SetMatrix(m);
}

// ============================================================================
// [passes]

bool Frame::ShowsHelperBox() const { return model_ && scene_ && model_ == scene_->GetDefaultBox(); }

// Such frames are always kept in view by SetInView and Cull.
bool Frame::IsDefaultBoxOrParticle() const { return ShowsHelperBox() || ClassIs("particle"); }

// Children receive the original `value`, so only the helper and particle frames themselves are
// forced in view.
void Frame::SetInView(bool value, bool recursive) {
  inView_ = IsDefaultBoxOrParticle() ? true : value;
  if (recursive) {
    for (Frame* c = firstChild_; c; c = c->nextSibling_) c->SetInView(value, true);
  }
}

// clipDisable frames keep their previous state and leave their subtree unculled. Inactive frames
// with a model are skipped as they stand. Otherwise a clip distance from the camera and then the
// frustum decide. An "actioner" sets its whole subtree at once.
void Frame::Cull() {
  if (clipDisable) return;
  if (IsDefaultBoxOrParticle()) {
    inView_ = true;
  } else if (!model_ || (flags & kFlagSkinned)) {
    if (!model_ || active_) {
      // A frame that only passes the pass on is in view itself: an earlier
      // pass may have set it out of view with a culled ancestor's subtree.
      inView_ = true;
      for (Frame* c = firstChild_; c; c = c->nextSibling_) c->Cull();
    }
    return;
  } else if (!active_) {
    return;
  } else {
    Camera* camera = scene_ ? scene_->GetCurrentCamera() : nullptr;
    if (clipDistance > 0.0f && camera) {
      const Vec3 p = GetWorldPosition();
      Vec3 d;
      Vec3Sub(&d, &p, &camera->GetPosition());
      if (Vec3Length(&d) > clipDistance) {
        SetInView(false, true);
        return;
      }
    }
    Vec3 mn, mx;
    GetBounds(&mn, &mx);
    const bool visible = !scene_ || scene_->BoxInFrustum(mn, mx);
    if (strcmp(GetClassPart(), "actioner") == 0) {
      SetInView(visible, true);
      return;
    }
    if (!visible) {
      SetInView(false, true);
      return;
    }
    inView_ = true;
  }
  if (active_ && !hidden_) {
    for (Frame* c = firstChild_; c; c = c->nextSibling_) c->Cull();
  }
}

// Skinned frames draw with initial times world and share one renderer item down a skinned chain.
// The first bone without an item creates it, and later bones set their matrix in it under their
// tag. A root bone always starts a new item. Other frames add their own item and pass the incoming
// item on unchanged.
void Frame::RenderPass(int32_t item, MirrorPlane* mirrorPlane, const float* extra) {
  if (!inView_ || !active_ || hidden_) return;
  Renderer* renderer = scene_ ? scene_->GetRenderer() : nullptr;
  const bool bone = (flags & kFlagSkinned) != 0;
  Matrix4 m = world;
  if (bone) {
    m = Mul(initial, world);
    if (!parent_) item = -1;
  }
  const int32_t mesh = model_ ? model_->GetRendererMesh() : -1;
  if (renderer && mesh >= 0) {
    if (bone && item < 0) {
      item = renderer->AddRenderItem(mesh, m, tag, this, mirrorPlane, extra);
    } else if (bone) {
      renderer->SetItemMatrix(item, m, tag);
    } else {
      // The renderer takes the item's light map from the frame (lightMap).
      renderer->AddRenderItem(mesh, m, 0, this, mirrorPlane, extra);
    }
  }
  for (Frame* c = firstChild_; c; c = c->nextSibling_) c->RenderPass(item, mirrorPlane, extra);
}

// ============================================================================
// [saved state]

void Frame::CollectSavedBounds(std::unordered_map<const Frame*, SavedBounds>* out) const {
  // Own bounds of every frame of the subtree (RecomputeBounds(true)).
  std::vector<const Frame*> stack{this};
  // Works out, without changing any frame, the bounds RecomputeBounds(true) and UpdateBounds would
  // leave. An explicit stack walks the subtree.
  while (!stack.empty()) {
    const Frame* f = stack.back();
    stack.pop_back();
    SavedBounds& b = (*out)[f];
    b.min = f->boundsMin_;
    b.max = f->boundsMax_;
    if (f->model_ && !f->ShowsHelperBox()) {
      ResetBox(&b.min, &b.max);
      f->model_->GetTransformedBounds(f->world, &b.min, &b.max);
    }
    b.hierMin = f->hierMin_;
    b.hierMax = f->hierMax_;
    b.hierDirty = f->hierarchyDirty_;
    for (const Frame* c = f->firstChild_; c; c = c->nextSibling_) stack.push_back(c);
  }
  // Then the hierarchy bounds from here down the active frames (UpdateBounds).
  FreshHierarchyBounds(out);
}

// Uses each frame's own bounds from the first pass, and fills each active child's entry before
// reading it. Inactive children keep the hierarchy values noted from the frame.
void Frame::FreshHierarchyBounds(std::unordered_map<const Frame*, SavedBounds>* out) const {
  SavedBounds& b = (*out)[this];
  Vec3 mn = b.min, mx = b.max;
  for (const Frame* c = firstChild_; c; c = c->nextSibling_) {
    if (!c->active_) continue;
    c->FreshHierarchyBounds(out);
    const SavedBounds& cb = (*out)[c];
    Vec3GrowBox(&mn, &mx, cb.hierMin);
    Vec3GrowBox(&mn, &mx, cb.hierMax);
  }
  b.hierMin = mn;  // entries of the map stay where they are as it grows
  b.hierMax = mx;
  b.hierDirty = false;
}

// The field order here is the order Load reads. The parent id must be the parent's index in the
// saveOrder that Load is given. With `bounds`, the own bounds come from that map and are written
// as not dirty.
bool Frame::Save(BinaryWriter& out, const SavedBounds* bounds, bool withProperties) const {
  out.WriteU32(parent_ && parent_->identifier >= 0 ? static_cast<uint32_t>(parent_->identifier) : kNoId);
  out.WriteString32(GetFullName());
  out.WriteString32(GetFlagsPart());
  out.WriteString32(GetClassPart());
  out.WriteString32(GetNamePart());
  // The helper box is a display aid, not the frame's model.
  out.WriteString32(model_ && !ShowsHelperBox() ? model_->GetFullName() : "");
  out.WriteI32(kind_);
  out.WriteU32(rendererNumber);
  out.WriteU32(targetGroup);
  WriteMatrix(out, local);
  WriteMatrix(out, initial);
  WriteMatrix(out, world);
  // The helper box's own matrix entry is no part of the frame either.
  out.WriteI32(matrices.Count() - (helperMatrix_ && ShowsHelperBox() ? 1 : 0));
  out.WriteU32(flags);
  out.WriteU32(tag);
  out.WriteU8(inView_ ? 1 : 0);
  out.WriteU8(moved_ ? 1 : 0);
  out.WriteU32(extraMatrix ? 16 : 0);
  if (extraMatrix) WriteMatrix(out, *extraMatrix);
  for (const Vec3& corner : userBox_) WriteVec(out, corner);
  WriteVec(out, userMin_);
  WriteVec(out, userMax_);
  out.WriteU8(hasUserBox_ ? 1 : 0);
  if (bounds) {
    WriteVec(out, bounds->min);
    WriteVec(out, bounds->max);
    WriteVec(out, bounds->hierMin);
    WriteVec(out, bounds->hierMax);
    out.WriteU8(0);
    out.WriteU8(bounds->hierDirty ? 1 : 0);
  } else {
    WriteVec(out, boundsMin_);
    WriteVec(out, boundsMax_);
    WriteVec(out, hierMin_);
    WriteVec(out, hierMax_);
    out.WriteU8(boundsDirty_ ? 1 : 0);
    out.WriteU8(hierarchyDirty_ ? 1 : 0);
  }
  out.WriteU8(active_ ? 1 : 0);
  out.WriteU8(hidden_ ? 1 : 0);
  out.WriteF32(distanceLimit);
  out.WriteU32(classValue);
  out.WriteU8(option);
  out.WriteF32(opacity);
  out.WriteF32(drawDistance);
  out.WriteU8(clipDisable);
  out.WriteF32(clipDistance);
  out.WriteU8(mirror);
  out.WriteI32(drawPriority);
  out.WriteI32(lightMap);
  WriteBlocks(out, namedData_);
  if (withProperties) {
    out.WriteU8(hasProperties_ ? 1 : 0);
    out.WriteString32(properties_);
    out.WriteI32(model_ && scene_ && !ShowsHelperBox() ? scene_->ModelOrdinal(model_) : -1);
  }
  return true;
}

// Flags are ORed into the frame's existing flags and named data is merged into its blocks. The
// matrix count is restored with identity matrices. Draw settings and effect parameters are taken
// from the record, not re-derived from the properties text.
bool Frame::Load(BinaryReader& in, const std::vector<Frame*>& saveOrder, bool withProperties) {
  // Read the whole record first, so that a bad record leaves the frame as it was.
  struct Record {
    uint32_t parent = kNoId;
    std::string fullName, flagsPart, classPart, namePart, modelName;
    int32_t kind = -1, matrixCount = 0, drawPriority = 0, lightMap = -1;
    uint32_t rendererNumber = 0, targetGroup = 0, flags = 0, tag = 0, extraCount = 0, classValue = 0;
    Matrix4 local, initial, world, extra;
    uint8_t inView = 0, moved = 0, hasUserBox = 0, boundsDirty = 0, hierDirty = 0, active = 0, hidden = 0,
            option = 0, clipDisable = 0, mirror = 0;
    Vec3 userBox[8], userMin, userMax, bMin, bMax, hMin, hMax;
    float distanceLimit = 0, opacity = 0, drawDistance = 0, clipDistance = 0;
    std::vector<NamedData> blocks;
    uint8_t hasProperties = 0;
    std::string properties;
    int32_t modelOrdinal = -1;
  } r;
  in.ReadU32(&r.parent);
  ReadBoundedString(in, &r.fullName, kFullNameMax);
  ReadBoundedString(in, &r.flagsPart, kPartMax);
  ReadBoundedString(in, &r.classPart, kPartMax);
  ReadBoundedString(in, &r.namePart, kPartMax);
  ReadBoundedString(in, &r.modelName, kFullNameMax);
  in.ReadI32(&r.kind);
  in.ReadU32(&r.rendererNumber);
  in.ReadU32(&r.targetGroup);
  ReadMatrix(in, &r.local);
  ReadMatrix(in, &r.initial);
  ReadMatrix(in, &r.world);
  in.ReadI32(&r.matrixCount);
  in.ReadU32(&r.flags);
  in.ReadU32(&r.tag);
  in.ReadU8(&r.inView);
  in.ReadU8(&r.moved);
  in.ReadU32(&r.extraCount);
  // Checked before the optional matrix is read, since its count decides whether 16 more floats
  // follow.
  if (in.ok() && (r.matrixCount < 0 || r.matrixCount > kMaxSavedMatrices || (r.extraCount != 0 && r.extraCount != 16))) {
    in.Fail();
  }
  if (r.extraCount) ReadMatrix(in, &r.extra);
  for (Vec3& corner : r.userBox) ReadVec(in, &corner);
  ReadVec(in, &r.userMin);
  ReadVec(in, &r.userMax);
  in.ReadU8(&r.hasUserBox);
  ReadVec(in, &r.bMin);
  ReadVec(in, &r.bMax);
  ReadVec(in, &r.hMin);
  ReadVec(in, &r.hMax);
  in.ReadU8(&r.boundsDirty);
  in.ReadU8(&r.hierDirty);
  in.ReadU8(&r.active);
  in.ReadU8(&r.hidden);
  in.ReadF32(&r.distanceLimit);
  in.ReadU32(&r.classValue);
  in.ReadU8(&r.option);
  in.ReadF32(&r.opacity);
  in.ReadF32(&r.drawDistance);
  in.ReadU8(&r.clipDisable);
  in.ReadF32(&r.clipDistance);
  in.ReadU8(&r.mirror);
  in.ReadI32(&r.drawPriority);
  in.ReadI32(&r.lightMap);
  if (in.ok()) ReadBlocks(in, &r.blocks);
  if (in.ok() && withProperties) {
    in.ReadU8(&r.hasProperties);
    in.ReadString32(&r.properties);
    in.ReadI32(&r.modelOrdinal);
    if (in.ok() && r.hasProperties > 1) in.Fail();
  }
  if (!in.ok()) {
    VODRA_LOG_ERROR("Saved frame record is truncated or malformed");
    return false;
  }

  // The model is the level's: a record naming one this scene does not have
  // was saved for another level.
  Model* model = nullptr;
  if (!r.modelName.empty() && scene_) {
    model = scene_->FindModel(r.modelName.c_str(), r.modelOrdinal);
    // Games saved while the helper boxes showed name the default box: the
    // frame is an empty one, and shows the box only while the scene shows
    // helpers (Scene::LoadFrames).
    Model* box = scene_->GetDefaultBox();
    const bool helper = box && (model == box || (!model && r.modelName == box->GetFullName()));
    if (helper) {
      model = nullptr;
    } else if (!model) {
      VODRA_LOG_ERROR("Saved frame %s: the level has no model %s", r.fullName.c_str(), r.modelName.c_str());
      return false;
    }
  }

  // An id of kNoId or one past the save order gives no parent, and a frame named as its own parent
  // is left a root.
  Frame* parent = r.parent < saveOrder.size() ? saveOrder[r.parent] : nullptr;
  Unlink();
  if (parent && parent != this) {
    // Appended after the children loaded before it, so that the next save
    // writes the children in the same order.
    parent_ = parent;
    Frame** link = &parent->firstChild_;
    while (*link) link = &(*link)->nextSibling_;
    *link = this;
    // The subtree sharing the model takes the parent's kind, and the record's kind then replaces
    // this frame's own.
    SetKind(parent->kind_, true);
  }
  SetName(r.fullName.c_str());
  SetFlagsPart(r.flagsPart);
  SetClassPart(r.classPart);
  SetNamePart(r.namePart);
  if (model) SetModel(model);
  kind_ = r.kind;
  rendererNumber = r.rendererNumber;
  targetGroup = r.targetGroup;
  local = r.local;
  initial = r.initial;
  world = r.world;
  matrices.Allocate(r.matrixCount);
  helperMatrix_ = false;
  for (int32_t i = 0; i < r.matrixCount; ++i) matrices.Add(Matrix4());
  flags |= r.flags;
  tag = r.tag;
  inView_ = r.inView != 0;
  moved_ = r.moved != 0;
  if (r.extraCount) {
    extraMatrix = std::make_unique<Matrix4>(r.extra);
  } else {
    extraMatrix.reset();
  }
  std::copy(r.userBox, r.userBox + 8, userBox_);
  userMin_ = r.userMin;
  userMax_ = r.userMax;
  hasUserBox_ = r.hasUserBox != 0;
  boundsMin_ = r.bMin;
  boundsMax_ = r.bMax;
  hierMin_ = r.hMin;
  hierMax_ = r.hMax;
  boundsDirty_ = r.boundsDirty != 0;
  hierarchyDirty_ = r.hierDirty != 0;
  active_ = r.active != 0;
  hidden_ = r.hidden != 0;
  distanceLimit = r.distanceLimit;
  classValue = r.classValue;
  option = r.option;
  opacity = r.opacity;
  drawDistance = r.drawDistance;
  clipDisable = r.clipDisable;
  clipDistance = r.clipDistance;
  mirror = r.mirror;
  drawPriority = r.drawPriority;
  lightMap = r.lightMap;
  for (const NamedData& block : r.blocks) SetNamedData(block.name.c_str(), block.data.data(), block.size());
  // The text only: what the level derived from it (draw settings, effect
  // parameters) was read back above as it stood when saved.
  properties_ = std::move(r.properties);
  hasProperties_ = r.hasProperties != 0;
  return true;
}

}  // namespace vodra
