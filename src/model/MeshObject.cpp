// MeshObject: [builder] tables and Set/Add, [EndBuild] validation, sort,
// bounds and planes, [effect] ChooseEffect and RegisterEffect, [queries]
// segment and bound tests, [collision] the collision-mesh source.
#include "model/MeshObject.h"

#include <algorithm>
#include <cmath>

#include "core/Config.h"
#include "core/Logger.h"
#include "render/Renderer.h"
#include "scene/Scene.h"

namespace vodra {

namespace {

// Process-wide source that AcquireCollisionMesh asks and the destructor notifies. The shown code
// stores the pointer and never deletes it.
CollisionMeshSource* g_collisionSource = nullptr;

// Meshes draw through the renderer of the scene being built.
Renderer* MeshRenderer() {
  // With no current scene the result is null, so EndBuild makes no renderer mesh and ChooseEffect
  // and RegisterEffect return false.
  Scene* scene = Scene::Current();
  return scene ? scene->GetRenderer() : nullptr;
}

// Computes the unit direction and length of start -> end. For (0,0,0) -> (3,4,0) this gives length
// 5 and dir (0.6, 0.8, 0).
bool Normalised(const Vec3& start, const Vec3& end, Vec3* dir, float* length) {
  Vec3 d{end.x - start.x, end.y - start.y, end.z - start.z};
  const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // The negated test also rejects a NaN length, so a zero-length or non-finite segment gives false
  // and leaves dir and length untouched.
  if (!(len > 0.0f) || !std::isfinite(len)) return false;
  *dir = {d.x / len, d.y / len, d.z / len};
  *length = len;
  return true;
}

// Where a ray passed through the edge or corner of a face: the edge's two
// end points in a fixed order, or the corner twice. The faces around one
// edge or corner give the same place, so a ray through it counts once.
struct EdgePlace {
  Vec3 a, b;
  // Compares positions exactly, so two faces that reference different but coincident vertices
  // still produce equal places.
  bool operator==(const EdgePlace& o) const {
    return a.x == o.a.x && a.y == o.a.y && a.z == o.a.z && b.x == o.b.x && b.y == o.b.y && b.z == o.b.z;
  }
};

// Orders points by x, then y, then z. PlaceOf uses it so that an edge gives the same endpoint
// order from either face that shares it.
bool Before(const Vec3& p, const Vec3& q) {
  if (p.x != q.x) return p.x < q.x;
  if (p.y != q.y) return p.y < q.y;
  return p.z < q.z;
}

// onEdges holds one bit per edge: bit 0 is edge 0 (corner 0 to 1), bit 1 is edge 1 (corner 1 to
// 2), bit 2 is edge 2 (corner 2 to 0). Two bits set means a corner: 0x3 is corner 1, 0x6 is corner
// 2, 0x5 is corner 0.
EdgePlace PlaceOf(const CollisionFace& f, const Vec3* vertices, uint8_t onEdges) {
  // Edge i runs from corner i to corner i + 1; two edges meet at a corner.
  if (onEdges == 0x3) return {vertices[f.v[1]], vertices[f.v[1]]};
  if (onEdges == 0x6) return {vertices[f.v[2]], vertices[f.v[2]]};
  if (onEdges == 0x5) return {vertices[f.v[0]], vertices[f.v[0]]};
  // A single-bit value picks the edge: 0x1 gives 0, 0x2 gives 1, and anything else gives edge 2.
  const int i = onEdges == 0x1 ? 0 : (onEdges == 0x2 ? 1 : 2);
  const Vec3& p = vertices[f.v[i]];
  const Vec3& q = vertices[f.v[(i + 1) % 3]];
  // Two faces that share an edge usually run it in opposite directions, such as p->q and q->p.
  // Sorting the endpoints with Before makes both faces give the same pair.
  return Before(q, p) ? EdgePlace{q, p} : EdgePlace{p, q};
}

// Appends every face hit by o + t dir to the hit lists, a ray through an
// edge or corner shared by several faces once (the first of them). `Face`
// is the table's own record type, so that indexing keeps its stride.
template <typename Face>
void CollectHits(const Face* faces, size_t faceCount, const Vec3* vertices, size_t vertexCount,
                 const Vec3& o, const Vec3& dir, float limit, std::vector<uint32_t>* hitFaces,
                 std::vector<float>* hitDistances, size_t maxHits) {
  // The edges and corners already counted in this call. Deduplication therefore works only within
  // one call, not across calls that append to the same lists.
  std::vector<EdgePlace> places;
  // Stops once the hit lists, including entries from earlier calls, reach maxHits.
  for (size_t i = 0; i < faceCount && hitFaces->size() < maxHits; ++i) {
    float t = 0.0f;
    uint8_t onEdges = 0;
    if (!faces[i].IntersectRay(vertices, vertexCount, o, dir, limit, nullptr, &t, &onEdges)) continue;
    // A hit inside a face (onEdges 0) always counts. A hit on an edge or corner counts only for
    // the first face that reports that place.
    if (onEdges != 0) {
      const EdgePlace place = PlaceOf(faces[i], vertices, onEdges);
      if (std::find(places.begin(), places.end(), place) != places.end()) continue;
      places.push_back(place);
    }
    // Hits are appended in face-table order, not sorted by distance.
    hitFaces->push_back(static_cast<uint32_t>(i));
    hitDistances->push_back(t);
  }
}

}  // namespace

// Installing a null source makes later AcquireCollisionMesh calls return the cached mesh or null,
// and the destructor then skips ForgetMesh.
void SetCollisionMeshSource(CollisionMeshSource* source) { g_collisionSource = source; }
CollisionMeshSource* GetCollisionMeshSource() { return g_collisionSource; }

MeshObject::MeshObject() {
  // CollectHits caps the lists at kMaxHits, so reserving that many here means the appends never
  // reallocate.
  hitFaces_.reserve(kMaxHits);
  hitDistances_.reserve(kMaxHits);
}

MeshObject::~MeshObject() {
  // The source is told before the pointer dangles, so it can drop anything it keyed by this
  // object.
  if (g_collisionSource) g_collisionSource->ForgetMesh(this);
}

// ---------------------------------------------------------------------------
// [builder]

void MeshObject::StartBuild() {
  // Vertices, normals and skin records lose their storage and need a new Set-count call. Texture
  // coordinates and faces keep their capacity and are only emptied. The remaining tables are left
  // as they are.
  building_ = true;
  vertices.Reset(0);
  normals.Reset(0);
  skinRecords.Reset(0);
  texCoords.SetCount(0);
  faces.SetCount(0);
}

// Each Set-count call replaces the table with new storage and discards any entries already added.
// It should come before that table's Add calls; a negative count gives an empty table.
void MeshObject::SetVertexCount(int32_t n) { if (building_) vertices.Reset(n); }
void MeshObject::SetNormalCount(int32_t n) { if (building_) normals.Reset(n); }
void MeshObject::SetTexCoordCount(int32_t n) { if (building_) texCoords.Reset(n); }
void MeshObject::SetFaceCount(int32_t n) { if (building_) faces.Reset(n); }
void MeshObject::SetCollisionVertexCount(int32_t n) { if (building_) collisionVertices.Reset(n); }
void MeshObject::SetCollisionFaceCount(int32_t n) { if (building_) collisionFaces.Reset(n); }
void MeshObject::SetSkinRecordCount(int32_t n) { if (building_) skinRecords.Reset(n); }
void MeshObject::SetBoneIdCount(int32_t n) { if (building_) boneIds.Reset(n); }
void MeshObject::SetBoneGroupCapacity(int32_t n) { if (building_) boneGroups.Reset(n); }
void MeshObject::SetDeformPositionCount(int32_t n) { if (building_) deformPositions.Reset(n); }
void MeshObject::SetDeformRecordCount(int32_t n) { if (building_) deformRecords.Reset(n); }
void MeshObject::SetShadowFaceCount(int32_t n) { if (building_) shadowFaces.Reset(n); }
void MeshObject::SetDeformReferenceCount(int32_t n) { if (building_) deformReferences.Reset(n); }
void MeshObject::SetDeformGroupCapacity(int32_t n) { if (building_) deformGroups.Reset(n); }

template <typename T>
int32_t MeshObject::AddTo(FixedTable<T>& table, const T& value, const char* what) {
  // Outside a build, Add calls return -1 without logging.
  if (!building_) return -1;
  const int32_t index = table.Add(value);
  // fullLogged_ is only ever set in this file, so each mesh logs the first full table it hits and
  // no later ones.
  if (index < 0 && !fullLogged_) {
    fullLogged_ = true;
    VODRA_LOG_WARNING("Mesh %s: %s table full (%d entries), further entries dropped", GetFullName(), what,
                      table.Capacity());
  }
  return index;
}

int32_t MeshObject::AddVertex(const Vec3& p) { return AddTo(vertices, p, "vertex"); }
int32_t MeshObject::AddNormal(const Vec3& n) { return AddTo(normals, n, "normal"); }
int32_t MeshObject::AddTexCoord(float u, float v) { return AddTo(texCoords, TexCoord{u, v}, "texture-coordinate"); }
int32_t MeshObject::AddFace(const MeshFace& f) { return AddTo(faces, f, "face"); }

void MeshObject::AddQuadFaces(uint32_t first, int32_t sortKey) {
  // For first = 4 the two triangles are (4,5,6) and (4,6,7).
  const uint32_t corners[2][3] = {{first, first + 1, first + 2}, {first, first + 2, first + 3}};
  for (const auto& tri : corners) {
    MeshFace face;
    face.Init(tri[0], tri[1], tri[2]);
    face.sortKey = sortKey;
    for (int k = 0; k < 3; ++k) {
      face.n[k] = 0;
      // Each corner holds two texture-coordinate indices. Both are set to the vertex index, so the
      // texture-coordinate table must have at least as many entries as the vertex table, or
      // ValidateTables drops the face.
      face.tex[k * 2] = tri[k];
      face.tex[k * 2 + 1] = tri[k];
    }
    // A refused face (table full) is silently lost here; only AddTo's one-time log records it.
    AddFace(face);
  }
}
int32_t MeshObject::AddCollisionVertex(const Vec3& p) { return AddTo(collisionVertices, p, "collision vertex"); }
int32_t MeshObject::AddCollisionFace(const CollisionFace& f) { return AddTo(collisionFaces, f, "collision face"); }
int32_t MeshObject::AddSkinRecord(const SkinRecord& s) { return AddTo(skinRecords, s, "skin record"); }
int32_t MeshObject::AddBoneId(uint32_t id) { return AddTo(boneIds, id, "bone id"); }
int32_t MeshObject::AddBoneGroupEntry(uint32_t v) { return AddTo(boneGroups, v, "bone group"); }
int32_t MeshObject::AddDeformPosition(const Vec3& p) { return AddTo(deformPositions, p, "deform position"); }
int32_t MeshObject::AddDeformRecord(const DeformRecord& r) { return AddTo(deformRecords, r, "deform record"); }
int32_t MeshObject::AddShadowFace(const MeshFace& f) { return AddTo(shadowFaces, f, "shadow face"); }
int32_t MeshObject::AddDeformReference(uint32_t v) { return AddTo(deformReferences, v, "deform reference"); }
int32_t MeshObject::AddDeformGroupEntry(uint32_t v) { return AddTo(deformGroups, v, "deform group"); }

void MeshObject::BeginPresetBuild(int32_t sortKey) {
  StartBuild();
  flags |= kFlagPreset;
  SetVertexCount(4);
  AddVertex({0, 0, 0});
  AddVertex({1, 0, 0});
  AddVertex({1, 1, 0});
  AddVertex({0, 1, 0});
  SetTexCoordCount(1);
  AddTexCoord(0, 0);
  SetNormalCount(1);
  AddNormal({0, 0, 0});
  // The two faces use the same corner order as the first two kBoxTriangles entries, (0,3,1) and
  // (3,2,1), covering the unit square at z = 0.
  SetFaceCount(2);
  MeshFace a, b;
  a.Init(0, 3, 1);
  a.sortKey = sortKey;
  b.Init(3, 2, 1);
  b.sortKey = sortKey;
  AddFace(a);
  AddFace(b);
  EndBuild(true);
}

// ---------------------------------------------------------------------------
// [EndBuild]

namespace {

// Keeps the entries of `table` that pass `keep`, in order; returns how many
// were dropped.
template <typename T, typename Keep>
int32_t Compact(FixedTable<T>& table, Keep keep) {
  // A stable, in-place filter with capacity unchanged. For keep results [yes, no, yes], entry 2
  // moves to slot 1, the count becomes 2, and 1 is returned.
  int32_t out = 0;
  for (int32_t i = 0; i < table.Count(); ++i) {
    if (keep(table[i])) {
      if (out != i) table[out] = table[i];
      ++out;
    }
  }
  const int32_t dropped = table.Count() - out;
  table.SetCount(out);
  return dropped;
}

}  // namespace

void MeshObject::ValidateTables() {
  // Face indices are unsigned, so the counts are converted once to compare with them directly.
  const uint32_t v = static_cast<uint32_t>(vertices.Count());
  const uint32_t n = static_cast<uint32_t>(normals.Count());
  const uint32_t t = static_cast<uint32_t>(texCoords.Count());
  const uint32_t cv = static_cast<uint32_t>(collisionVertices.Count());
  // Every vertex index a face holds must name a vertex. Normal and
  // texture-coordinate indices are checked against tables that have
  // entries: a mesh built without normals or coordinates keeps its faces,
  // whose corners take the face's plane normal and (0, 0) when drawn.
  auto faceOk = [&](const MeshFace& f) {
    for (int c = 0; c < 3; ++c) {
      // A vertex index must always be below the vertex count. With 4 vertices, a face (0, 3, 4) is
      // dropped.
      if (f.v[c] >= v) return false;
      if (n > 0 && f.n[c] >= n) return false;
      // Each corner has two texture-coordinate indices, and both must be in range.
      if (t > 0 && (f.TexCoord1(c) >= t || f.TexCoord2(c) >= t)) return false;
    }
    return true;
  };
  auto shadowOk = [&](const MeshFace& f) { return f.v[0] < v && f.v[1] < v && f.v[2] < v; };
  auto collisionOk = [&](const CollisionFace& f) { return f.v[0] < cv && f.v[1] < cv && f.v[2] < cv; };
  // droppedFaces is the total over the draw, shadow and collision face tables.
  droppedFaces = Compact(faces, faceOk) + Compact(shadowFaces, shadowOk) + Compact(collisionFaces, collisionOk);
  clampedBones = 0;
  for (int32_t i = 0; i < skinRecords.Count(); ++i) {
    for (uint32_t& b : skinRecords[i].bones) {
      // A bone number of 30 becomes 25. Weights are left as they are.
      if (b > kMaxBoneNumber) {
        b = kMaxBoneNumber;
        ++clampedBones;
      }
    }
  }
  // At most one warning is written per EndBuild, however many entries were fixed.
  if (droppedFaces > 0 || clampedBones > 0) {
    VODRA_LOG_WARNING("Mesh %s: dropped %d faces with indices outside their tables, clamped %d bone numbers",
                      GetFullName(), droppedFaces, clampedBones);
  }
}

// Corner 0 is the minimum and corner 6 the maximum; GetBoundSize and GetBoundBox read only those
// two.
void MeshObject::BoxCorners(const Vec3& mn, const Vec3& mx, Vec3 corners[8]) {
  corners[0] = {mn.x, mn.y, mn.z};
  corners[1] = {mn.x, mx.y, mn.z};
  corners[2] = {mx.x, mx.y, mn.z};
  corners[3] = {mx.x, mn.y, mn.z};
  corners[4] = {mn.x, mn.y, mx.z};
  corners[5] = {mn.x, mx.y, mx.z};
  corners[6] = {mx.x, mx.y, mx.z};
  corners[7] = {mx.x, mn.y, mx.z};
}

void MeshObject::ComputeBounds() {
  // The starting values are inverted so that the first vertex sets both minimum and maximum. With
  // no vertices the corners keep these values.
  Vec3 mn{kEmptyBound, kEmptyBound, kEmptyBound};
  Vec3 mx{-kEmptyBound, -kEmptyBound, -kEmptyBound};
  for (int32_t i = 0; i < vertices.Count(); ++i) Vec3GrowBox(&mn, &mx, vertices[i]);
  BoxCorners(mn, mx, boundCorners_);
  // The 12 triangles index into boundCorners_ and get their planes from it. SegmentHitsBounds and
  // CollectBoundHits test against them.
  for (int i = 0; i < 12; ++i) {
    boundTriangles_[i].Init(kBoxTriangles[i][0], kBoxTriangles[i][1], kBoxTriangles[i][2]);
    boundTriangles_[i].ComputePlane(boundCorners_, 8);
  }
  hasBounds_ = true;
}

void MeshObject::EndBuild(bool createGpuMesh) {
  if (!building_) return;
  // The version advances on every completed build, even if validation later drops every face.
  ++geometryVersion_;
  ValidateTables();
  // Only meshes with no skin records and no shadow faces are sorted. Other meshes keep the face
  // order they were built with. The sort is stable, so faces with equal keys keep their relative
  // order.
  if (skinRecords.Count() < 1 && shadowFaces.Count() < 1) {
    std::stable_sort(faces.Data(), faces.Data() + faces.Count(),
                     [](const MeshFace& a, const MeshFace& b) { return a.sortKey < b.sortKey; });
  }
  // Planes are computed after validation and sorting, so each plane matches the final face at its
  // index.
  ComputeBounds();
  for (int32_t i = 0; i < faces.Count(); ++i) {
    faces[i].ComputePlane(vertices.Data(), static_cast<size_t>(vertices.Count()));
  }
  if (createGpuMesh) {
    if (Renderer* r = MeshRenderer()) {
      // The old renderer mesh is deleted first so that recreating it does not leave the previous
      // one in the renderer. Without a renderer, rendererMesh_ keeps its old value.
      if (rendererMesh_ >= 0) r->DeleteMesh(rendererMesh_);
      rendererMesh_ = r->CreateMesh(this);
    }
  }
  // building_ is still true while CreateMesh runs; it is cleared only here.
  building_ = false;
}

// ---------------------------------------------------------------------------
// [effect]

const char* MeshObject::StandardEffectName() const {
  // Skinned meshes have only a lit or a bump standard effect.
  if (skinRecords.Count() > 0) {
    if (flags & kFlagLit) return "std_lightskin.fx";
    if (flags & kFlagBump) return "std_bumpskin.fx";
    return nullptr;
  }
  // The first matching flag wins, so a mesh with both kFlagLit and kFlagBump gets "std_light.fx".
  if (flags & kFlagLit) return "std_light.fx";
  if (flags & kFlagLightMapped) return "std_lightmap.fx";
  if (flags & kFlagBump) return "std_bumpmap.fx";
  if (flags & kFlagUnlit) return "std_nolight.fx";
  return nullptr;
}

bool MeshObject::ChooseEffect(const char* effectName) {
  if (building_ || rendererMesh_ < 0) return false;
  Renderer* r = MeshRenderer();
  if (!r) return false;
  // The backslash is fixed. For name "water" the path becomes "<data>Fx\water.fx" and, as a
  // fallback, "<data>Fx\water.fxo".
  std::string path = GetConfig().dataDir + "Fx\\";
  // A null or empty name both mean "use the standard effect".
  if (effectName && *effectName) {
    path += effectName;
    path += ".fx";
  } else {
    const char* standard = StandardEffectName();
    if (!standard) return false;
    path += standard;
  }
  if (!r->FindOrLoadEffect(rendererMesh_, path.c_str())) {
    // Only a dot after the last slash counts as the extension, so a dot inside a directory name is
    // never replaced.
    const size_t slash = path.find_last_of("\\/");
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    path = path.substr(0, dot) + ".fxo";
    if (!r->FindOrLoadEffect(rendererMesh_, path.c_str())) return false;
  }
  // The path that actually loaded (.fx or .fxo) is stored, so RegisterEffect reloads the same
  // file.
  effectFile_ = path;
  return true;
}

bool MeshObject::RegisterEffect() {
  Renderer* r = MeshRenderer();
  // Only a mesh that already had a renderer mesh gets a new one. Its old index is overwritten, not
  // deleted.
  if (!r || rendererMesh_ < 0) return false;
  rendererMesh_ = r->CreateMesh(this);
  if (rendererMesh_ < 0) return false;
  // With no stored effect, recreating the mesh alone counts as success.
  if (effectFile_.empty()) return true;
  return r->FindOrLoadEffect(rendererMesh_, effectFile_.c_str());
}

// ---------------------------------------------------------------------------
// [names and bounds]

void MeshObject::AppendToName(const char* suffix) {
  std::string name = GetFullName();
  // With a null suffix the name is set again unchanged.
  if (suffix) name += suffix;
  SetName(name.c_str());
}

bool MeshObject::GetBoundSize(float* x, float* y, float* z) const {
  // hasBounds_ is first set by ComputeBounds, so these return false until the first EndBuild.
  if (!hasBounds_) return false;
  *x = boundCorners_[6].x - boundCorners_[0].x;
  *y = boundCorners_[6].y - boundCorners_[0].y;
  *z = boundCorners_[6].z - boundCorners_[0].z;
  return true;
}

bool MeshObject::GetBoundBox(Vec3* min, Vec3* max) const {
  if (!hasBounds_) return false;
  *min = boundCorners_[0];
  *max = boundCorners_[6];
  return true;
}

bool MeshObject::GetTransformedBounds(const Matrix4& matrix, Vec3* min, Vec3* max) const {
  // Returns false for an empty mesh and leaves min and max untouched. Otherwise every vertex is
  // transformed, so the box stays tight under rotation, unlike transforming the eight bound
  // corners.
  if (vertices.Count() == 0) return false;
  Vec3 mn{kEmptyBound, kEmptyBound, kEmptyBound};
  Vec3 mx{-kEmptyBound, -kEmptyBound, -kEmptyBound};
  for (int32_t i = 0; i < vertices.Count(); ++i) {
    Vec3 p;
    Matrix4::TransformPoint(&p, &matrix, &vertices[i]);
    Vec3GrowBox(&mn, &mx, p);
  }
  *min = mn;
  *max = mx;
  return true;
}

// ---------------------------------------------------------------------------
// [queries]

bool MeshObject::NearestSegmentHit(const Vec3& start, const Vec3& end, Vec3* hit, float* distance,
                                   int32_t* face) const {
  Vec3 dir;
  float length = 0.0f;
  // t is measured along the unit direction, so distances are in model-space units and limited to
  // the segment length.
  if (!Normalised(start, end, &dir, &length)) return false;
  bool found = false;
  float best = 0.0f;
  for (int32_t i = 0; i < faces.Count(); ++i) {
    Vec3 p;
    float t = 0.0f;
    // The strict comparison means the earlier face in table order wins a tie.
    if (faces[i].IntersectRay(vertices.Data(), vertices.Count(), start, dir, length, &p, &t) && (!found || t < best)) {
      found = true;
      best = t;
      if (hit) *hit = p;
      if (face) *face = i;
    }
  }
  // hit and face are rewritten on each closer hit, so when found is true they hold the nearest
  // one.
  if (found && distance) *distance = best;
  return found;
}

void MeshObject::CollectSegmentHits(const Vec3& o, const Vec3& dir, float limit) {
  // Appends after any existing hits. Callers that want fresh results call ClearHits first, as
  // SegmentQuery does.
  CollectHits(faces.Data(), static_cast<size_t>(faces.Count()), vertices.Data(),
              static_cast<size_t>(vertices.Count()), o, dir, limit,
              &hitFaces_, &hitDistances_, static_cast<size_t>(kMaxHits));
}

bool MeshObject::SegmentHitsBounds(const Vec3& o, const Vec3& dir, float limit) const {
  // A mesh with fewer than 13 faces, no more than the 12 box triangles, skips the box test and
  // reports a possible hit, even when it has no bounds.
  if (faces.Count() < 13) return true;
  if (!hasBounds_) return false;
  for (const CollisionFace& f : boundTriangles_) {
    if (f.IntersectRay(boundCorners_, 8, o, dir, limit, nullptr, nullptr)) return true;
  }
  return false;
}

void MeshObject::CollectBoundHits(const Vec3& o, const Vec3& dir, float limit) {
  // Appends nothing when the mesh has no bounds. Hit indices are 0..11 into BoundTriangles().
  if (!hasBounds_) return;
  CollectHits(boundTriangles_, 12, boundCorners_, 8, o, dir, limit, &hitFaces_, &hitDistances_,
              static_cast<size_t>(kMaxHits));
}

bool MeshObject::SegmentHit(const Vec3& start, const Vec3& end, float threshold, float* distance, int32_t* face,
                            Vec3* point) const {
  float d = 0.0f;
  int32_t f = -1;
  Vec3 p;
  // The negated comparison rejects hits at the threshold and any NaN. With threshold 5, a hit at
  // distance 5 returns false.
  if (!NearestSegmentHit(start, end, &p, &d, &f) || !(d < threshold)) return false;
  if (distance) *distance = d;
  if (face) *face = f;
  if (point) *point = p;
  return true;
}

int32_t MeshObject::SegmentQuery(const Vec3& a, const Vec3& b, int32_t maxHits, float* distances,
                                 uint8_t* faceFlags) {
  // The lists are cleared before the degenerate-segment check, so a zero-length segment leaves
  // them empty.
  ClearHits();
  Vec3 dir;
  float length = 0.0f;
  if (!Normalised(a, b, &dir, &length)) return 0;
  CollectSegmentHits(a, dir, length);
  int32_t n = static_cast<int32_t>(hitFaces_.size());
  // The count returned is capped at maxHits; a negative maxHits returns 0. The hit lists still
  // hold every collected hit.
  if (n > maxHits) n = maxHits < 0 ? 0 : maxHits;
  for (int32_t i = 0; i < n; ++i) {
    if (distances) distances[i] = hitDistances_[i];
    // Facing down means facing along the segment, whatever way the model
    // stands in the world: the caller gives the segment in model space.
    if (faceFlags) {
      const Vec3& n = faces[static_cast<int32_t>(hitFaces_[i])].normal;
      // The flag is 1 when the face normal points along the segment. For dir (0,0,-1) and normal
      // (0,0,-1), the dot product is 1, so the flag is 1.
      faceFlags[i] = n.x * dir.x + n.y * dir.y + n.z * dir.z > 0.0f ? 1 : 0;
    }
  }
  return n;
}

// ---------------------------------------------------------------------------
// [collision] and terrain support

CollisionMesh* MeshObject::AcquireCollisionMesh() {
  // A null result is not cached, so the source is asked again on the next call.
  if (!collisionMesh_ && g_collisionSource) collisionMesh_ = g_collisionSource->GetMesh(this);
  return collisionMesh_;
}

// emplace leaves an existing key unchanged, so a vertex keeps the first height saved for it.
void MeshObject::SaveVertexHeight(uint32_t vertex, float height) { savedHeights.emplace(vertex, height); }

bool MeshObject::FindSavedVertexHeight(uint32_t vertex, float* height) const {
  const auto it = savedHeights.find(vertex);
  // When no height is saved, false is returned and *height is left untouched.
  if (it == savedHeights.end()) return false;
  *height = it->second;
  return true;
}

}  // namespace vodra
