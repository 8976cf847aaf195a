/*
 * Copies a mesh's vertices and in-range faces into flat arrays, then builds ODE triangle-mesh
 * geometries from them at a requested scale. A world matrix is split into a rigid part and per-row
 * scale; the scale is baked into the vertex data and the rigid part places the geometry. Each
 * collision mesh keeps three shapes: unit scale, the last non-unit scale, and a separate copy for
 * testing a mesh against itself; Place picks one and rebuilds it only when the scale changes. The
 * registry builds meshes lazily per MeshObject. The queries place a mesh, then collide it against
 * a shared scratch ray, a scratch box or another placed mesh.
 */
#include "physics/CollisionMesh.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "core/Logger.h"

namespace vodra {

namespace {

// Contacts asked of one ray query at most (each is one crossing).
constexpr int kMaxRayContacts = 256;
// Below this a segment has no direction.
constexpr float kMinSegmentLength = 1e-6f;

// ODE's error handler: the message is formatted into 512 bytes (longer text is cut by vsnprintf)
// and logged as an error.
void OdeMessage(int errnum, const char* msg, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, msg, ap);
  VODRA_LOG_ERROR("ODE %d: %s", errnum, text);
}

// ODE's debug handler, for its internal consistency failures; also logged as an error.
void OdeDebug(int errnum, const char* msg, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, msg, ap);
  VODRA_LOG_ERROR("ODE internal error %d: %s", errnum, text);
}

// ODE's plain messages are only warnings.
void OdeNote(int errnum, const char* msg, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, msg, ap);
  VODRA_LOG_WARNING("ODE %d: %s", errnum, text);
}

// The rotation of a row-vector matrix (p' = p M) as ODE's column-vector
// rotation (p' = R p): R[i][j] = M(j, i).
void ToOdeRotation(const Matrix4& m, dMatrix3 r) {
  for (int i = 0; i < 3; ++i) {
    // Element (i, j) of ODE's 3x4 row layout is read from (j, i); e.g. r[1], row 0 column 1, takes
    // m(1, 0).
    for (int j = 0; j < 3; ++j) r[i * 4 + j] = m(j, i);
    // The fourth column of each ODE row is padding and is zeroed.
    r[i * 4 + 3] = 0;
  }
}

void PlaceGeom(dGeomID geom, const Matrix4& rigid) {
  dMatrix3 r;
  ToOdeRotation(rigid, r);
  dGeomSetRotation(geom, r);
  // In a row-vector matrix the translation is row 3.
  dGeomSetPosition(geom, rigid(3, 0), rigid(3, 1), rigid(3, 2));
}

// Scratch geometries shared by the queries (never nested).
struct Scratch {
  dGeomID ray = nullptr;
  dGeomID box = nullptr;
};

// Built on the first call, after ODE has started. Both geometries are in no space, so they are
// only ever collided directly; each query resets the length or extents.
Scratch& GetScratch() {
  static Scratch scratch;
  if (!scratch.ray) {
    EnsureOdeStarted();
    scratch.ray = dCreateRay(nullptr, 1.0);
    scratch.box = dCreateBox(nullptr, 1.0, 1.0, 1.0);
  }
  return scratch;
}

bool SameScale(const Vec3& a, const Vec3& b) {
  // Tolerance per component: (1, 1.000005, 1) still counts as unit scale.
  return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
}

std::unique_ptr<CollisionMeshRegistry> g_registry;

}  // namespace

void EnsureOdeStarted() {
  static std::once_flag once;
  // call_once makes a concurrent caller wait until initialisation and handler setup are done.
  std::call_once(once, [] {
    dInitODE2(0);
    dSetErrorHandler(OdeMessage);
    dSetDebugHandler(OdeDebug);
    dSetMessageHandler(OdeNote);
  });
}

void SplitScale(const Matrix4& world, Matrix4* rigid, Vec3* scale) {
  *rigid = world;
  float s[3];
  for (int row = 0; row < 3; ++row) {
    // With p' = p M each of the first three rows is a scaled axis, so its length is that axis's
    // scale; e.g. row (0, 2, 0) gives 2 and the rigid row (0, 1, 0).
    const float len = std::sqrt(world(row, 0) * world(row, 0) + world(row, 1) * world(row, 1) +
                                world(row, 2) * world(row, 2));
    // A zero-length row keeps scale 1, avoiding a division by zero; the rigid row stays zero. Row
    // 3, the translation, is kept from the copy.
    s[row] = len > 1e-12f ? len : 1.0f;
    for (int col = 0; col < 3; ++col) (*rigid)(row, col) = world(row, col) / s[row];
  }
  *scale = Vec3{s[0], s[1], s[2]};
}

// ---------------------------------------------------------------------------
// CollisionMesh

CollisionMesh::CollisionMesh(const MeshObject& mesh) {
  EnsureOdeStarted();
  const int32_t vertexCount = mesh.vertices.Count();
  points_.reserve(static_cast<size_t>(vertexCount) * 3);
  for (int32_t i = 0; i < vertexCount; ++i) {
    const Vec3& v = mesh.vertices[i];
    points_.insert(points_.end(), {v.x, v.y, v.z});
  }
  // EndBuild has checked the indices; a mesh edited afterwards is checked again.
  for (int32_t i = 0; i < mesh.faces.Count(); ++i) {
    const MeshFace& f = mesh.faces[i];
    // A face with any out-of-range index is dropped alone; the rest of the mesh is still built.
    if (f.v[0] >= static_cast<uint32_t>(vertexCount) || f.v[1] >= static_cast<uint32_t>(vertexCount) ||
        f.v[2] >= static_cast<uint32_t>(vertexCount))
      continue;
    indices_.insert(indices_.end(), {f.v[0], f.v[1], f.v[2]});
  }
  // Only the unit shape is built here; the scaled and self-test shapes are built on demand by
  // Place.
  Build(&unit_, Vec3{1.0f, 1.0f, 1.0f});
}

CollisionMesh::~CollisionMesh() {
  Release(&unit_);
  Release(&scaled_);
  Release(&other_);
}

void CollisionMesh::Release(Shape* shape) {
  // Static, and it leaves the shape empty, so Build can refill it and the destructor can run over
  // shapes that were never built.
  if (shape->geom) dGeomDestroy(shape->geom);
  if (shape->data) dGeomTriMeshDataDestroy(shape->data);
  shape->geom = nullptr;
  shape->data = nullptr;
  shape->points.clear();
}

void CollisionMesh::Build(Shape* shape, const Vec3& scale) {
  Release(shape);
  shape->scale = scale;
  // Without faces the shape keeps a null geometry, which Place reports as null.
  if (indices_.empty()) return;
  shape->points.resize(points_.size());
  for (size_t i = 0; i < points_.size(); i += 3) {
    // Scaled per axis in double: vertex (1, 2, 3) at scale (2, 1, 0.5) becomes (2, 2, 1.5).
    shape->points[i] = static_cast<double>(points_[i]) * scale.x;
    shape->points[i + 1] = static_cast<double>(points_[i + 1]) * scale.y;
    shape->points[i + 2] = static_cast<double>(points_[i + 2]) * scale.z;
  }
  shape->data = dGeomTriMeshDataCreate();
  dGeomTriMeshDataBuildDouble(shape->data, shape->points.data(), 3 * sizeof(double),
                              static_cast<int>(shape->points.size() / 3), indices_.data(),
                              static_cast<int>(indices_.size()), 3 * sizeof(uint32_t));
  shape->geom = dCreateTriMesh(nullptr, shape->data, nullptr, nullptr, nullptr);
}

dxGeom* CollisionMesh::Place(const Matrix4& world, bool second) {
  Matrix4 rigid;
  Vec3 scale;
  SplitScale(world, &rigid, &scale);
  Shape* shape = &unit_;
  if (second) {
    // The self-test shape is rebuilt only when its scale changes.
    if (!other_.geom || !SameScale(scale, other_.scale)) Build(&other_, scale);
    shape = &other_;
  } else if (!SameScale(scale, Vec3{1.0f, 1.0f, 1.0f})) {
    // Only one non-unit scale is cached: scale 2 twice reuses the build, but scale 3 then 2
    // rebuilds twice.
    if (!scaled_.geom || !SameScale(scale, scaled_.scale)) Build(&scaled_, scale);
    shape = &scaled_;
  }
  if (!shape->geom) return nullptr;
  PlaceGeom(shape->geom, rigid);
  // The collider caches the last placement of a mesh; a new one must be
  // seen as a jump, not as motion.
  dGeomTriMeshClearTCCache(shape->geom);
  return shape->geom;
}

// ---------------------------------------------------------------------------
// CollisionMeshRegistry

CollisionMeshRegistry::~CollisionMeshRegistry() {
  // Unhooks itself so meshes stop reaching a destroyed registry.
  if (GetCollisionMeshSource() == this) SetCollisionMeshSource(nullptr);
}

CollisionMesh* CollisionMeshRegistry::GetMesh(MeshObject* mesh) {
  if (!mesh) return nullptr;
  auto it = meshes_.find(mesh);
  if (it != meshes_.end()) return it->second.get();
  auto built = std::make_unique<CollisionMesh>(*mesh);
  // A mesh without triangles is not stored, so every later request builds and discards it again.
  if (built->TriangleCount() == 0) return nullptr;
  CollisionMesh* result = built.get();
  meshes_.emplace(mesh, std::move(built));
  return result;
}

// Destroying the entry releases its ODE geometries; an unknown mesh is ignored.
void CollisionMeshRegistry::ForgetMesh(MeshObject* mesh) { meshes_.erase(mesh); }

CollisionMeshRegistry& GetCollisionMeshRegistry() {
  if (!g_registry) {
    g_registry = std::make_unique<CollisionMeshRegistry>();
    SetCollisionMeshSource(g_registry.get());
  }
  return *g_registry;
}

// ---------------------------------------------------------------------------
// queries

bool RayQueryMesh(CollisionMesh* mesh, const Matrix4& world, const Vec3& start, const Vec3& end, uint32_t* count,
                  float* fractions) {
  // The room is read before *count is cleared for the early returns.
  const uint32_t room = *count;
  *count = 0;
  if (!mesh) return false;
  const Vec3 d{end.x - start.x, end.y - start.y, end.z - start.z};
  const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // Written negated so a NaN length is rejected as well.
  if (!(length > kMinSegmentLength)) return false;
  dGeomID geom = mesh->Place(world);
  if (!geom) return false;
  dGeomID ray = GetScratch().ray;
  dGeomRaySetLength(ray, length);
  dGeomRaySet(ray, start.x, start.y, start.z, d.x / length, d.y / length, d.z / length);
  // Every contact and both faces of a triangle, not only the nearest front face, so each crossing
  // of the surface is reported.
  dGeomRaySetFirstContact(ray, 0);
  dGeomRaySetBackfaceCull(ray, 0);
  dGeomRaySetClosestHit(ray, 0);
  dContactGeom contacts[kMaxRayContacts];
  const int hits = dCollide(ray, geom, kMaxRayContacts, contacts, sizeof(dContactGeom));
  if (hits <= 0) return false;
  const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(hits), room);
  // A contact's depth is its distance from the ray start: length 10 and depth 2.5 give fraction
  // 0.25. Hits beyond the room are dropped.
  for (uint32_t i = 0; i < n; ++i) fractions[i] = static_cast<float>(contacts[i].depth) / length;
  *count = n;
  return true;
}

bool OverlapMeshes(CollisionMesh* a, const Matrix4& worldA, CollisionMesh* b, const Matrix4& worldB) {
  if (!a || !b) return false;
  dGeomID ga = a->Place(worldA);
  if (!ga) return false;
  // One mesh against itself in two places: the second placement has a
  // geometry of its own.
  dGeomID gb = b->Place(worldB, a == b);
  if (!gb) return false;
  dContactGeom contact;
  // One contact is enough to know the meshes touch.
  return dCollide(ga, gb, 1, &contact, sizeof(dContactGeom)) > 0;
}

bool OverlapBoxMesh(CollisionMesh* mesh, const Matrix4& world, const Vec3& centre, const Vec3& halfExtents,
                    const Matrix4& boxWorld) {
  if (!mesh) return false;
  dGeomID geom = mesh->Place(world);
  if (!geom) return false;
  dGeomID box = GetScratch().box;
  Matrix4 rigid;
  Vec3 scale;
  SplitScale(boxWorld, &rigid, &scale);
  // The centre in the box's space, carried into the world by the box matrix.
  Vec3 c{centre.x * scale.x, centre.y * scale.y, centre.z * scale.z};
  Vec3 worldCentre;
  Matrix4::TransformPoint(&worldCentre, &rigid, &c);
  const Vec3 lengths{2.0f * halfExtents.x * scale.x, 2.0f * halfExtents.y * scale.y, 2.0f * halfExtents.z * scale.z};
  // A box out of numbers' reach (an object moved to infinity) touches
  // nothing; ODE would end the process on it.
  if (!Vec3IsFinite(lengths) || !Vec3IsFinite(worldCentre)) return false;
  // Zero or negative lengths become a 1e-4 sliver instead.
  dGeomBoxSetLengths(box, std::max(lengths.x, 1e-4f), std::max(lengths.y, 1e-4f), std::max(lengths.z, 1e-4f));
  PlaceGeom(box, rigid);
  // Overrides the translation PlaceGeom set with the shifted centre.
  dGeomSetPosition(box, worldCentre.x, worldCentre.y, worldCentre.z);
  dContactGeom contact;
  return dCollide(box, geom, 1, &contact, sizeof(dContactGeom)) > 0;
}

}  // namespace vodra
