// Small meshes built in memory for tests.
#pragma once

namespace vodra {

class MeshObject;

// A flat square at z = 0 from (-10, -10) to (10, 10): two triangles. The
// caller owns it until a frame takes it (Frame::SetModel).
MeshObject* MakeFloorMesh();

}  // namespace vodra
