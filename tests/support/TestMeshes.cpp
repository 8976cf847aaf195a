#include "support/TestMeshes.h"

#include "model/MeshObject.h"

namespace vodra {

MeshObject* MakeFloorMesh() {
  auto* mesh = new MeshObject();
  mesh->StartBuild();
  mesh->SetVertexCount(4);
  mesh->AddVertex(Vec3{-10, -10, 0});
  mesh->AddVertex(Vec3{10, -10, 0});
  mesh->AddVertex(Vec3{10, 10, 0});
  mesh->AddVertex(Vec3{-10, 10, 0});
  mesh->SetNormalCount(1);
  mesh->AddNormal(Vec3{0, 0, 1});
  mesh->SetTexCoordCount(1);
  mesh->AddTexCoord(0, 0);
  mesh->SetFaceCount(2);
  MeshFace f;
  f.v[0] = 0, f.v[1] = 1, f.v[2] = 2;
  mesh->AddFace(f);
  f.v[0] = 0, f.v[1] = 2, f.v[2] = 3;
  mesh->AddFace(f);
  mesh->EndBuild(false);
  return mesh;
}

}  // namespace vodra
