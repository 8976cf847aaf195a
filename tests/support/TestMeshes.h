// Small meshes built in memory for tests.
#pragma once

#include <cstdint>

namespace vodra {

class MeshObject;

// A flat square at z = 0 from (-10, -10) to (10, 10): two triangles. The
// caller owns it until a frame takes it (Frame::SetModel).
MeshObject* MakeFloorMesh();
// Flat terrain at z = 0: side x side vertices `spacing` apart from the
// origin along x and y, two triangles per square, a normal (0, 0, 1) of its
// own for every vertex (normal index = vertex index), every vertex in the
// terrain-vertex list. With `gpu` the mesh asks the current renderer for
// its renderer mesh. Vertex (x, y) has index y x side + x.
MeshObject* MakeTerrainMesh(int side, float spacing, bool gpu);
// A rectangle (x0, y0)-(x1, y1) at height z, meant as clip space under
// identity matrices: two faces of `material`, lit layout (32-byte vertices),
// texture coordinates 0..1 across. The caller owns it.
MeshObject* MakeClipQuad(float x0, float y0, float x1, float y1, float z, int32_t material);

}  // namespace vodra
