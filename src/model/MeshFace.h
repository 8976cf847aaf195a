// Triangle records of meshes and the arithmetic on them.
//
// `CollisionFace` (28 bytes: three vertex indices, unit normal, plane
// distance d with normal . p + d = 0 on the plane) is the first part of the
// 68-byte `MeshFace` that meshes draw with. Vertex indices are checked by the
// mesh builder (MeshObject::EndBuild), so the queries here may trust them;
// they still take the table size and refuse an index outside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/Maths.h"

namespace vodra {

struct CollisionFace {
  uint32_t v[3] = {0, 0, 0};
  Vec3 normal;
  float d = 0.0f;

  // Zeroes the indices and the plane.
  void Clear();
  // Sets the indices and clears the plane.
  void Init(uint32_t a, uint32_t b, uint32_t c);

  // Plane through three points: normal = (p2 - p1) x (p3 - p1), made unit
  // length when longer than 0.0001. Collinear points (a zero cross product)
  // give a zero normal and distance and return false.
  bool ComputePlaneFromPoints(const Vec3& p1, const Vec3& p2, const Vec3& p3);
  // The same from the face's corners in `vertices`; false (zero plane) when
  // an index is outside the table.
  bool ComputePlane(const Vec3* vertices, size_t vertexCount);

  // Ray o + t dir against the face, 0 <= t <= limit. A ray whose direction
  // is within 0.01 of the plane (|normal . dir| < 0.01) counts as parallel
  // and misses. Faces are two-sided; points on an edge or corner are inside.
  // On a hit writes the point and t and returns true; `onEdges` receives
  // the edges the ray passes through (bit i: corner i to corner i + 1), 0
  // inside the face.
  //
  // The test is watertight: whether the ray passes inside, outside or on an
  // edge is decided from the corners alone, seen along the ray from `o`,
  // with exact signs, so that two faces sharing an edge or a corner answer
  // alike there; a ray from one origin through a shared edge or corner of
  // a mesh hits every face around it and never slips between them.
  bool IntersectRay(const Vec3* vertices, size_t vertexCount, const Vec3& o, const Vec3& dir, float limit, Vec3* hit,
                    float* t, uint8_t* onEdges = nullptr) const;
};
static_assert(sizeof(CollisionFace) == 28, "collision faces are 7 words");

struct MeshFace : CollisionFace {
  int32_t sortKey = 0;           // scene render-state index of the material, -1 none
  uint32_t n[3] = {0, 0, 0};     // normal indices of the corners
  uint32_t tex[6] = {0, 0, 0, 0, 0, 0};  // per corner: set-1 index, set-2 index

  uint32_t TexCoord1(int corner) const { return tex[corner * 2]; }
  uint32_t TexCoord2(int corner) const { return tex[corner * 2 + 1]; }
};
static_assert(sizeof(MeshFace) == 68, "mesh faces are 17 words");

}  // namespace vodra
