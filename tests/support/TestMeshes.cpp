/*
 * Builds small MeshObject fixtures, each in the same order: StartBuild, then counts set before the
 * vertices, normals, texture coordinates and faces are added, then EndBuild. The caller owns each
 * mesh returned from new.
 */
#include "support/TestMeshes.h"

#include <array>
#include <cstdint>

#include "model/MeshObject.h"

namespace vodra {

MeshObject* MakeFloorMesh() {
  auto* mesh = new MeshObject();
  mesh->StartBuild();
  mesh->SetVertexCount(4);
  // A 20 x 20 square centred on the origin at z = 0, split into triangles 0-1-2 and 0-2-3, both
  // counter-clockwise seen from +z, the direction of the normal.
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

MeshObject* MakeTerrainMesh(int side, float spacing, bool gpu) {
  auto* mesh = new MeshObject();
  mesh->StartBuild();
  mesh->SetVertexCount(side * side);
  mesh->SetNormalCount(side * side);
  mesh->SetTexCoordCount(1);
  mesh->AddTexCoord(0, 0);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      mesh->AddVertex(Vec3{spacing * x, spacing * y, 0.0f});
      mesh->AddNormal(Vec3{0, 0, 1});
    }
  // Two triangles per grid cell: side 3 gives 4 cells and 8 faces.
  mesh->SetFaceCount(2 * (side - 1) * (side - 1));
  const auto index = [side](int x, int y) { return static_cast<uint32_t>(y * side + x); };
  for (int y = 0; y + 1 < side; ++y)
    for (int x = 0; x + 1 < side; ++x) {
      const uint32_t a = index(x, y), b = index(x + 1, y), c = index(x + 1, y + 1), d = index(x, y + 1);
      for (const auto& tri : {std::array<uint32_t, 3>{a, b, c}, std::array<uint32_t, 3>{a, c, d}}) {
        MeshFace f;
        f.Init(tri[0], tri[1], tri[2]);
        // There is one normal per vertex, so each corner's normal index equals its vertex index.
        for (int k = 0; k < 3; ++k) f.n[k] = tri[k];
        mesh->AddFace(f);
      }
    }
  mesh->EndBuild(gpu);
  // Filled after EndBuild with each vertex index once, from 0 to side * side - 1.
  mesh->terrainVertices.clear();
  for (int i = 0; i < side * side; ++i) mesh->terrainVertices.push_back(static_cast<uint32_t>(i));
  return mesh;
}

MeshObject* MakeClipQuad(float x0, float y0, float x1, float y1, float z, int32_t material) {
  auto* m = new MeshObject();
  m->StartBuild();
  m->flags = MeshObject::kFlagLit;
  m->SetVertexCount(4);
  m->AddVertex({x0, y0, z});
  m->AddVertex({x1, y0, z});
  m->AddVertex({x1, y1, z});
  m->AddVertex({x0, y1, z});
  m->SetNormalCount(1);
  m->AddNormal({0, 0, 1});
  m->SetTexCoordCount(4);
  m->AddTexCoord(0, 0);
  m->AddTexCoord(1, 0);
  m->AddTexCoord(1, 1);
  m->AddTexCoord(0, 1);
  m->SetFaceCount(2);
  MeshFace a, b;
  a.Init(0, 1, 2);
  b.Init(0, 2, 3);
  for (MeshFace* f : {&a, &b}) {
    // Both texture slots of a corner take its vertex index, so corner 2 uses texture coordinate
    // (1, 1).
    for (int c = 0; c < 3; ++c) f->tex[c * 2] = f->tex[c * 2 + 1] = f->v[c];
    f->sortKey = material;
  }
  m->AddFace(a);
  m->AddFace(b);
  m->EndBuild(false);
  return m;
}

}  // namespace vodra
