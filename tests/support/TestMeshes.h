// Small meshes built in memory for tests.
#pragma once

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

}  // namespace vodra
