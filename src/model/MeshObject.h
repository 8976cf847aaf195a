// The engine's geometry container and its builder.
//
// A MeshObject holds vertex, normal, texture-coordinate and face tables, the
// tables of skinning, deforming and collision data, a bounding box, the
// index of its mesh in the renderer and the effect file it is drawn with.
//
// Builder protocol: StartBuild(), then for each table a Set-count call that
// allocates exactly that many entries (count 0) and Add calls that append,
// then EndBuild(). Tables never grow: an Add on a full table (or outside a
// build) returns -1 and stores nothing, and the mesh logs the first refusal.
// EndBuild() checks every index against its table (faces with a bad vertex,
// normal or texture-coordinate index are dropped with one log line; bone
// numbers are clamped), sorts the faces by sort key (unless the mesh is
// skinned or has shadow faces), computes the bounds, the face planes and,
// when asked, the renderer mesh.
//
// Renderer: the current scene's (Scene::Current()->GetRenderer()); without one
// no renderer mesh is made.
//
// Ownership: a mesh is owned by the frames that use it as their model
// (reference count, see Model); the renderer mesh belongs to the renderer.
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Maths.h"
#include "model/MeshFace.h"
#include "scene/Model.h"

namespace vodra {

class CollisionMesh;
class PathGrid;

// A table of fixed capacity: Reset(n) allocates exactly n entries.
template <typename T>
class FixedTable {
 public:
  // Frees the old storage and allocates exactly n entries (n < 0 counts as 0).
  void Reset(int32_t n) {
    count_ = 0;
    capacity_ = n > 0 ? n : 0;
    data_.reset(capacity_ > 0 ? new T[static_cast<size_t>(capacity_)] : nullptr);
  }
  // Index of the new entry, or -1 when full.
  int32_t Add(const T& v) {
    if (count_ >= capacity_) return -1;
    data_[count_] = v;
    return count_++;
  }
  void SetCount(int32_t n) { count_ = n < 0 ? 0 : (n > capacity_ ? capacity_ : n); }
  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  T* Data() { return data_.get(); }
  const T* Data() const { return data_.get(); }
  T& operator[](int32_t i) { return data_[i]; }
  const T& operator[](int32_t i) const { return data_[i]; }

 private:
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  std::unique_ptr<T[]> data_;
};

struct TexCoord {
  float u = 0.0f, v = 0.0f;
};

// One per vertex: four weights and four bone numbers.
struct SkinRecord {
  float weights[4] = {0, 0, 0, 0};
  uint32_t bones[4] = {0, 0, 0, 0};
};

// Eight words of a deformable mesh's deform table, kept as read.
struct DeformRecord {
  uint32_t words[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};

class MeshObject : public Model {
 public:
  // Capacity of the deform group list of a deformable mesh.
  static constexpr int32_t kDeformGroupCapacity = 500;
  // Entries of each query result list.
  static constexpr int32_t kMaxHits = 100;
  // Bone numbers of skin records index a palette of this many matrices.
  static constexpr uint32_t kMaxBoneNumber = 25;
  // Bounds of a mesh without vertices.
  static constexpr float kEmptyBound = 2000000.0f;
  // Mesh flag bits (the SceneObject flag word).
  static constexpr uint32_t kFlagUnlit = 4;
  static constexpr uint32_t kFlagBump = 8;
  static constexpr uint32_t kFlagLightMapped = 0x10;
  static constexpr uint32_t kFlagLit = 0x20;
  static constexpr uint32_t kFlagPreset = 32;
  // A box's 8 corners from its min and max: 0 (minx, miny, minz),
  // 1 (minx, maxy, minz), 2 (maxx, maxy, minz), 3 (maxx, miny, minz), then
  // 4 to 7 the same at max z; and its 12 triangles, two per side.
  static void BoxCorners(const Vec3& min, const Vec3& max, Vec3 corners[8]);
  static constexpr uint32_t kBoxTriangles[12][3] = {{0, 3, 1}, {3, 2, 1}, {4, 5, 7}, {7, 5, 6},
                                                    {0, 4, 7}, {0, 7, 3}, {3, 7, 6}, {3, 6, 2},
                                                    {2, 6, 1}, {6, 5, 1}, {5, 4, 0}, {5, 0, 1}};

  MeshObject();
  ~MeshObject() override;

  // ---- builder ----
  // Starts a build: frees the vertex, normal and skin-record storage and
  // empties the texture-coordinate and face tables.
  void StartBuild();
  bool IsBuilding() const { return building_; }
  // Set-count calls: only while building (otherwise nothing happens).
  void SetVertexCount(int32_t n);
  void SetNormalCount(int32_t n);
  void SetTexCoordCount(int32_t n);
  void SetFaceCount(int32_t n);
  void SetCollisionVertexCount(int32_t n);
  void SetCollisionFaceCount(int32_t n);
  void SetSkinRecordCount(int32_t n);
  void SetBoneIdCount(int32_t n);
  void SetBoneGroupCapacity(int32_t n);
  void SetDeformPositionCount(int32_t n);
  void SetDeformRecordCount(int32_t n);
  void SetShadowFaceCount(int32_t n);
  void SetDeformReferenceCount(int32_t n);
  void SetDeformGroupCapacity(int32_t n);
  // Add calls: the new entry's index, or -1 when not building or full.
  int32_t AddVertex(const Vec3& p);
  int32_t AddNormal(const Vec3& n);
  int32_t AddTexCoord(float u, float v);
  int32_t AddFace(const MeshFace& f);
  // Two faces over the four vertices first..first+3 (corners 0, 1, 2 and
  // 0, 2, 3), whose texture coordinates and normal 0 share the vertices'
  // indices: a quad of the collapsed-quad meshes (particles, fly texts).
  void AddQuadFaces(uint32_t first, int32_t sortKey);
  int32_t AddCollisionVertex(const Vec3& p);
  int32_t AddCollisionFace(const CollisionFace& f);
  int32_t AddSkinRecord(const SkinRecord& s);
  int32_t AddBoneId(uint32_t id);
  int32_t AddBoneGroupEntry(uint32_t v);
  int32_t AddDeformPosition(const Vec3& p);
  int32_t AddDeformRecord(const DeformRecord& r);
  int32_t AddShadowFace(const MeshFace& f);
  int32_t AddDeformReference(uint32_t v);
  int32_t AddDeformGroupEntry(uint32_t v);
  // Ends the build (only while building): validates, sorts the faces, computes
  // bounds and planes and, with createGpuMesh, (re)creates the renderer mesh.
  void EndBuild(bool createGpuMesh);
  // The unit quad of flat animations in one call: vertices (0,0,0), (1,0,0),
  // (1,1,0), (0,1,0), faces (0,3,1) and (3,2,1) with `sortKey`, flag 32,
  // then EndBuild(true).
  void BeginPresetBuild(int32_t sortKey);

  // ---- effect and renderer ----
  // Chooses and loads the effect: "<data>Fx\<name>.fx" when a name is given,
  // else a standard effect chosen by the mesh's features; falls back to the
  // ".fxo" file of the same name. False while building, without renderer
  // mesh, without a matching standard effect, or when neither file loads;
  // the effect file name is stored only on success.
  bool ChooseEffect(const char* effectName);
  // The standard effect file for the mesh's features ("std_light.fx", ...),
  // or null when none matches.
  const char* StandardEffectName() const;
  // After a device reset: re-creates the renderer mesh (when the mesh had
  // one) and re-applies the stored effect file.
  bool RegisterEffect() override;
  const std::string& GetEffectFile() const { return effectFile_; }
  int32_t GetRendererMesh() const override { return rendererMesh_; }
  void SetRendererMesh(int32_t index) { rendererMesh_ = index; }

  // ---- collision ----
  // The collision mesh of the physics subsystem (CollisionMeshSource); kept
  // after the first request. Null when no source is installed.
  CollisionMesh* AcquireCollisionMesh();
  CollisionMesh* GetCollisionMesh() const { return collisionMesh_; }

  // ---- names and bounds ----
  void AppendToName(const char* suffix);
  // max - min of the bound corners; false before the first EndBuild.
  bool GetBoundSize(float* x, float* y, float* z) const;
  // Corners min (0) and max (6); false before the first EndBuild.
  bool GetBoundBox(Vec3* min, Vec3* max) const;
  bool HasBounds() const { return hasBounds_; }
  const Vec3* BoundCorners() const { return boundCorners_; }
  const CollisionFace* BoundTriangles() const { return boundTriangles_; }

  // ---- queries (model space) ----
  // Nearest face hit on the segment start -> end; false for a degenerate
  // segment or no hit. Fills the hit point, the distance from start and the
  // face index when given.
  bool NearestSegmentHit(const Vec3& start, const Vec3& end, Vec3* hit, float* distance = nullptr,
                         int32_t* face = nullptr) const;
  // Every face hit by o + t dir (0 <= t <= limit) appends its index and t
  // to the hit lists (at most kMaxHits entries; more are dropped).
  void CollectSegmentHits(const Vec3& o, const Vec3& dir, float limit);
  // The bounding-box pre-test: true for a mesh of fewer than 13 faces, false
  // without bounds, else whether the ray hits one of the 12 bound triangles.
  bool SegmentHitsBounds(const Vec3& o, const Vec3& dir, float limit) const;
  // Like CollectSegmentHits over the 12 bound triangles (indices 0..11).
  void CollectBoundHits(const Vec3& o, const Vec3& dir, float limit);
  // True when the nearest face hit on start -> end is nearer than
  // `threshold`; fills the distance, face and point when given.
  bool SegmentHit(const Vec3& start, const Vec3& end, float threshold, float* distance = nullptr,
                  int32_t* face = nullptr, Vec3* point = nullptr) const;
  void ClearHits() {
    hitFaces_.clear();
    hitDistances_.clear();
  }
  const std::vector<uint32_t>& HitFaces() const { return hitFaces_; }
  const std::vector<float>& HitDistances() const { return hitDistances_; }

  // Model interface.
  MeshObject* AsMesh() override { return this; }
  bool GetTransformedBounds(const Matrix4& matrix, Vec3* min, Vec3* max) const override;
  int32_t SegmentQuery(const Vec3& a, const Vec3& b, int32_t maxHits, float* distances,
                       uint8_t* faceFlags) override;

  // ---- source file (for SaveMeshGeometry) ----
  // The whole path is kept: a cut path would name another file.
  void SetSourceFile(const std::string& path) { sourceFile_ = path; }
  const std::string& GetSourceFile() const { return sourceFile_; }
  int32_t vertexBlockOffset = -1;
  int32_t texCoordBlockOffset = -1;
  int32_t normalBlockOffset = -1;
  bool saved = false;
  bool modified = false;

  // ---- terrain editing (TerrainTools.cpp) ----
  // The brush under a terrain frame of world matrix `world`: every vertex of
  // the terrain-vertex list within `radius` (in the XY plane) of `centre`
  // moves up (raise) or down by (cos(pi x d / radius) + 1) x |strength| / 2.
  // Normals of the moved vertices follow their faces, face planes are
  // recomputed, the cells of `grid` (when given) under the moved vertices
  // take the new heights, the renderer's buffers and the collision mesh
  // follow, and the mesh is marked modified. The number of vertices moved.
  int32_t ApplyTerrainBrush(const Matrix4& world, const Vec3& centre, float radius, float strength, bool raise,
                            PathGrid* grid);
  // Flattens the terrain under an object's world box (min, max) to `target`:
  // inside the ellipse inscribed in the box's XY extent to the target, and
  // between it and the ellipse of 1.5 times its half-axes blended back to
  // the old height. Old heights are kept the first time only, so a restore
  // brings back the ground from before any flattening. Only for meshes with
  // a renderer mesh. The number of vertices changed.
  int32_t FlattenUnderObject(const Matrix4& world, const Vec3& boxMin, const Vec3& boxMax, float target);
  // Puts back the kept heights of the vertices under the box's outer ellipse.
  int32_t RestoreUnderObject(const Matrix4& world, const Vec3& boxMin, const Vec3& boxMax);
  // Orders the faces by their mean vertex height, lowest first (stable).
  void SortFacesByHeight();
  // After edits of the vertices or faces: the collision mesh is rebuilt on
  // its next request, and the geometry version moves on.
  void InvalidateCollisionMesh();
  // Counts the builds and edits of the vertices and faces, so that copies of
  // the geometry (the scene's pick tree) know when to be made again.
  uint32_t GeometryVersion() const { return geometryVersion_; }

  // ---- renderer conversion ----
  // Face groups (first face, face count): the bone batches of a skinned
  // mesh; empty means one group of every face.
  struct FaceGroup {
    int32_t first = 0;
    int32_t count = 0;
  };
  std::vector<FaceGroup> faceGroups;
  // The renderer numbers the mesh's vertices in order of first use.
  bool reorderVertices = false;

  void SaveVertexHeight(uint32_t vertex, float height);
  bool FindSavedVertexHeight(uint32_t vertex, float* height) const;
  std::map<uint32_t, float> savedHeights;
  std::map<uint32_t, std::vector<uint32_t>> cellVertices;
  std::vector<uint32_t> terrainVertices;

  // ---- tables (read access for the renderer, queries and tools) ----
  FixedTable<Vec3> vertices;
  FixedTable<Vec3> normals;
  FixedTable<TexCoord> texCoords;
  FixedTable<MeshFace> faces;
  FixedTable<Vec3> collisionVertices;
  FixedTable<CollisionFace> collisionFaces;
  FixedTable<SkinRecord> skinRecords;
  FixedTable<uint32_t> boneIds;
  FixedTable<uint32_t> boneGroups;
  FixedTable<Vec3> deformPositions;
  FixedTable<DeformRecord> deformRecords;
  FixedTable<MeshFace> shadowFaces;
  FixedTable<uint32_t> deformReferences;
  FixedTable<uint32_t> deformGroups;

  // Faces and other entries EndBuild dropped or clamped in its last run.
  int32_t droppedFaces = 0;
  int32_t clampedBones = 0;

 private:
  template <typename T>
  int32_t AddTo(FixedTable<T>& table, const T& value, const char* what);
  void ValidateTables();
  void ComputeBounds();

  bool building_ = false;
  uint32_t geometryVersion_ = 0;
  bool fullLogged_ = false;
  int32_t rendererMesh_ = -1;
  CollisionMesh* collisionMesh_ = nullptr;
  std::string effectFile_;
  std::string sourceFile_;
  bool hasBounds_ = false;
  Vec3 boundCorners_[8];
  CollisionFace boundTriangles_[12];
  std::vector<uint32_t> hitFaces_;
  std::vector<float> hitDistances_;
};

// Where meshes get their collision meshes: the physics subsystem installs its
// registry here at start-up. Main thread only.
class CollisionMeshSource {
 public:
  virtual ~CollisionMeshSource() = default;
  // The collision mesh for `mesh`, built on first request; null on failure.
  virtual CollisionMesh* GetMesh(MeshObject* mesh) = 0;
  // `mesh` is being destroyed: drop anything kept for it.
  virtual void ForgetMesh(MeshObject* mesh) {}
};
void SetCollisionMeshSource(CollisionMeshSource* source);
CollisionMeshSource* GetCollisionMeshSource();

}  // namespace vodra
