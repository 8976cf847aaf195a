// Collision meshes: exact segment, box and mesh-against-mesh tests over a
// mesh's triangles, on ODE's triangle-mesh collider.
//
// A CollisionMesh copies the render vertices and faces of one MeshObject and
// builds the collider's data over them. The registry keeps one per mesh,
// built on the first request (MeshObject::AcquireCollisionMesh reaches it
// through the CollisionMeshSource it installs) and dropped when the mesh is
// destroyed. The registry is created by GetCollisionMeshRegistry() on first
// use and lives to the end of the program.
//
// Queries place the mesh with a frame's world matrix. ODE geometries carry
// no scale, so the scale held in a world matrix is baked into the mesh data:
// each collision mesh keeps a second, scaled copy for the last scale asked
// for. Shear is ignored.
//
// Main thread only; the queries share their scratch geometries.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/Maths.h"
#include "model/MeshObject.h"

struct dxGeom;
struct dxTriMeshData;

namespace vodra {

// Starts ODE once for the process (dInitODE2) and routes its error and
// debug messages to the log. Every physics entry point calls it.
void EnsureOdeStarted();

class CollisionMesh {
 public:
  explicit CollisionMesh(const MeshObject& mesh);
  virtual ~CollisionMesh();
  CollisionMesh(const CollisionMesh&) = delete;
  CollisionMesh& operator=(const CollisionMesh&) = delete;

  int32_t TriangleCount() const { return static_cast<int32_t>(indices_.size() / 3); }

  // A triangle-mesh geometry of these triangles, scaled by the scale of
  // `world` and placed with its rotation and position. `second` gives a
  // geometry of its own, for testing the mesh against itself in another
  // place. Null when the mesh has no triangles.
  dxGeom* Place(const Matrix4& world, bool second = false);

 private:
  struct Shape {
    std::vector<double> points;
    dxTriMeshData* data = nullptr;
    dxGeom* geom = nullptr;
    Vec3 scale{1.0f, 1.0f, 1.0f};
  };
  void Build(Shape* shape, const Vec3& scale);
  static void Release(Shape* shape);

  std::vector<float> points_;     // 3 floats per vertex
  std::vector<uint32_t> indices_;  // 3 vertex indices per face
  Shape unit_;
  Shape scaled_;
  Shape other_;
};

class CollisionMeshRegistry : public CollisionMeshSource {
 public:
  ~CollisionMeshRegistry() override;
  // The mesh's collision mesh, built now when it has none; null for a mesh
  // without triangles.
  CollisionMesh* GetMesh(MeshObject* mesh) override;
  void ForgetMesh(MeshObject* mesh) override;
  size_t Size() const { return meshes_.size(); }

 private:
  std::map<const MeshObject*, std::unique_ptr<CollisionMesh>> meshes_;
};

// The registry, created on first use (it installs itself as the meshes'
// collision source).
CollisionMeshRegistry& GetCollisionMeshRegistry();

// The segment start..end against the placed mesh: every hit (both faces of
// each triangle), as fractions of the segment's length in the collider's
// order. On entry *count is the room in `fractions`; on return it is the
// number written. False (and 0) when nothing is hit or the segment has no
// length.
bool RayQueryMesh(CollisionMesh* mesh, const Matrix4& world, const Vec3& start, const Vec3& end, uint32_t* count,
                  float* fractions);
// Whether two placed meshes touch.
bool OverlapMeshes(CollisionMesh* a, const Matrix4& worldA, CollisionMesh* b, const Matrix4& worldB);
// Whether a box (centre and half extents in the box's own space, placed by
// `boxWorld`) touches a triangle of the placed mesh.
bool OverlapBoxMesh(CollisionMesh* mesh, const Matrix4& world, const Vec3& centre, const Vec3& halfExtents,
                    const Matrix4& boxWorld);

// The rotation and position of a world matrix with its scale divided out of
// the rows, and that scale.
void SplitScale(const Matrix4& world, Matrix4* rigid, Vec3* scale);

}  // namespace vodra
