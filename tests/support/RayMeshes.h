// Height-field meshes and rays that pass exactly through their shared
// corners and edges, for the tests of every query that casts rays at faces.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Maths.h"

namespace vodra {

class MeshObject;

// A ray from `start` to `end` that crosses the mesh once, at `point` (its
// middle): a corner or a point of an edge shared by several faces.
struct RayThroughMesh {
  std::string what;
  Vec3 start, end, point;
};

struct RayMesh {
  std::string what;
  std::vector<Vec3> vertices;
  std::vector<std::array<uint32_t, 3>> faces;
  // Rays through shared places that only this mesh has room for.
  std::vector<RayThroughMesh> ownRays;
};

// A grid of 10 x 10 squares of 100 around the origin, raised in its middle
// the way the terrain brush raises it (a cosine bump of uneven height, so
// that the corners are not exactly representable along every ray), with a
// ray longer than one piece of the pick tree of its own; and a fan of seven
// faces of uneven angles round a raised corner.
std::vector<RayMesh> WatertightTestMeshes();
// Rays straight down and slanting through every inner corner
// and through points of every edge shared by two faces, then the mesh's own.
std::vector<RayThroughMesh> RaysThroughSharedPlaces(const RayMesh& mesh);
// The mesh as a MeshObject (one normal, one texture coordinate, sort key 0).
// The caller owns it until a frame takes it.
MeshObject* BuildRayMesh(const RayMesh& mesh);

}  // namespace vodra
