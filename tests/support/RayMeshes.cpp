#include "support/RayMeshes.h"

#include <cmath>
#include <map>
#include <utility>

#include "model/MeshObject.h"

namespace vodra {

namespace {

Vec3 Along(const Vec3& p, const Vec3& dir, float t) { return {p.x + dir.x * t, p.y + dir.y * t, p.z + dir.z * t}; }

Vec3 Unit(Vec3 v) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / len, v.y / len, v.z / len};
}

RayMesh Grid() {
  RayMesh m;
  m.what = "grid of quads with a raised middle";
  constexpr int kSide = 11;
  constexpr float kPi = 3.14159265f;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const float px = -500.0f + 100.0f * x, py = -500.0f + 100.0f * y;
      const float dist = std::sqrt(px * px + py * py);
      const float z = dist < 320.0f ? (std::cos(kPi * dist / 320.0f) + 1.0f) * 90.37f : 0.0f;
      m.vertices.push_back({px, py, -5000.0f + z});
    }
  const auto index = [](int x, int y) { return static_cast<uint32_t>(y * kSide + x); };
  for (int y = 0; y + 1 < kSide; ++y)
    for (int x = 0; x + 1 < kSide; ++x) {
      const uint32_t a = index(x, y), b = index(x + 1, y), c = index(x + 1, y + 1), d = index(x, y + 1);
      m.faces.push_back({a, b, c});
      m.faces.push_back({a, c, d});
    }
  // A ray that starts inside the grid's box, above the bump's slope, and
  // meets the middle of the shared edge from (200, -200) to (300, -200)
  // 300 along, where the pick tree's sixth piece (of 50) ends and the
  // seventh begins: both pieces must see that crossing from the ray's own
  // start for one of the faces to take it. (On the flat ground the faces
  // share one plane, and any start gives them the same distance.)
  const Vec3& p = m.vertices[index(7, 3)];
  const Vec3& q = m.vertices[index(8, 3)];
  const Vec3 middle{p.x + (q.x - p.x) * 0.5f, p.y + (q.y - p.y) * 0.5f, p.z + (q.z - p.z) * 0.5f};
  const Vec3 dir = Unit({std::cos(0.05f), std::sin(0.05f), -0.3f});
  m.ownRays.push_back({"edge 40-41, a ray of seven pieces of the pick tree meeting it where the sixth ends",
                       Along(middle, dir, -300.0f), Along(middle, dir, 300.0f), middle});
  return m;
}

RayMesh Fan() {
  RayMesh m;
  m.what = "fan round a raised corner";
  m.vertices.push_back({13.7f, -4.1f, 31.3f});
  const float angles[7] = {0.0f, 0.7f, 1.9f, 2.6f, 3.5f, 4.4f, 5.3f};
  const float radii[7] = {90.0f, 71.3f, 120.9f, 60.1f, 99.9f, 83.3f, 110.7f};
  for (int i = 0; i < 7; ++i) {
    m.vertices.push_back({13.7f + radii[i] * std::cos(angles[i]), -4.1f + radii[i] * std::sin(angles[i]),
                          7.3f * static_cast<float>(i % 3)});
  }
  for (uint32_t i = 0; i < 7; ++i) m.faces.push_back({0, 1 + i, 1 + (i + 1) % 7});
  return m;
}

}  // namespace

std::vector<RayMesh> WatertightTestMeshes() { return {Grid(), Fan()}; }

std::vector<RayThroughMesh> RaysThroughSharedPlaces(const RayMesh& mesh) {
  // Edges shared by two faces, and the corners they meet at.
  std::map<std::pair<uint32_t, uint32_t>, int> edgeUse;
  for (const auto& f : mesh.faces)
    for (int i = 0; i < 3; ++i) {
      const uint32_t a = f[i], b = f[(i + 1) % 3];
      ++edgeUse[{std::min(a, b), std::max(a, b)}];
    }
  std::map<uint32_t, int> cornerShared;
  std::vector<std::pair<Vec3, std::string>> points;
  for (const auto& [edge, uses] : edgeUse) {
    if (uses < 2) continue;
    ++cornerShared[edge.first];
    ++cornerShared[edge.second];
    const Vec3& p = mesh.vertices[edge.first];
    const Vec3& q = mesh.vertices[edge.second];
    for (float share : {0.5f, 0.3f}) {
      points.push_back({Vec3{p.x + (q.x - p.x) * share, p.y + (q.y - p.y) * share, p.z + (q.z - p.z) * share},
                        "edge " + std::to_string(edge.first) + "-" + std::to_string(edge.second)});
    }
  }
  // A corner inside the mesh has all its edges shared: as many as faces.
  for (const auto& [corner, shared] : cornerShared) {
    int faces = 0;
    for (const auto& f : mesh.faces) faces += (f[0] == corner || f[1] == corner || f[2] == corner) ? 1 : 0;
    if (shared == faces) points.push_back({mesh.vertices[corner], "corner " + std::to_string(corner)});
  }
  // All steeper than the meshes' faces: none of them runs (nearly) along
  // a face, which would miss it by the parallel rule.
  const std::pair<Vec3, const char*> directions[] = {
      {{0, 0, -1}, "straight down"},
      {Unit({0.31f, -0.17f, -1.0f}), "slanting"},
      {Unit({-0.7f, 0.45f, -1.6f}), "slanting more"},
      {Unit({0.0f, 1.0f, -2.0f}), "slanting in a plane of the grid"},
  };
  std::vector<RayThroughMesh> rays;
  for (const auto& [point, where] : points)
    for (const auto& [dir, how] : directions) {
      const float reach = 10000.0f;
      rays.push_back({where + ", " + how, Along(point, dir, -reach), Along(point, dir, reach), point});
    }
  rays.insert(rays.end(), mesh.ownRays.begin(), mesh.ownRays.end());
  return rays;
}

MeshObject* BuildRayMesh(const RayMesh& mesh) {
  auto* m = new MeshObject();
  m->StartBuild();
  m->SetVertexCount(static_cast<int32_t>(mesh.vertices.size()));
  for (const Vec3& v : mesh.vertices) m->AddVertex(v);
  m->SetNormalCount(1);
  m->AddNormal({0, 0, 1});
  m->SetTexCoordCount(1);
  m->AddTexCoord(0, 0);
  m->SetFaceCount(static_cast<int32_t>(mesh.faces.size()));
  for (const auto& f : mesh.faces) {
    MeshFace face;
    face.Init(f[0], f[1], f[2]);
    m->AddFace(face);
  }
  m->EndBuild(false);
  return m;
}

}  // namespace vodra
