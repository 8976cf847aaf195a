// Terrain tools on a MeshObject: the brush, flattening under an object and
// its restore, and the face order by height.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "model/MeshObject.h"
#include "nav/PathGrid.h"
#include "render/Renderer.h"
#include "scene/Scene.h"

namespace vodra {

namespace {

constexpr float kPi = 3.14159265f;
// The outer ellipse of a flattening, in half-axes of the inner one.
constexpr float kOuterEllipse = 1.5f;

Renderer* TerrainRenderer() {
  Scene* scene = Scene::Current();
  return scene ? scene->GetRenderer() : nullptr;
}

Vec3 ToWorld(const Matrix4& world, const Vec3& p) {
  Vec3 out;
  Matrix4::TransformPoint(&out, &world, &p);
  return out;
}

// A change of world height as a change of the vertex's own z.
float LocalHeight(const Matrix4& world, float worldDelta) {
  const float zz = world(2, 2);
  return std::fabs(zz) > 1e-6f ? worldDelta / zz : worldDelta;
}

// Where a vertex lies against the two ellipses of a flattening: t < 0
// inside the inner one, 0..1 between them, > 1 outside.
float EllipseParameter(const Vec3& p, const Vec3& centre, float ax, float ay) {
  const float dx = (p.x - centre.x) / ax, dy = (p.y - centre.y) / ay;
  const float r = std::sqrt(dx * dx + dy * dy);  // 1 on the inner ellipse
  if (r <= 1.0f) return -1.0f;
  return (r - 1.0f) / (kOuterEllipse - 1.0f);
}

}  // namespace

void MeshObject::InvalidateCollisionMesh() {
  ++geometryVersion_;
  if (!collisionMesh_) return;
  if (CollisionMeshSource* source = GetCollisionMeshSource()) source->ForgetMesh(this);
  collisionMesh_ = nullptr;
}

int32_t MeshObject::ApplyTerrainBrush(const Matrix4& world, const Vec3& centre, float radius, float strength,
                                      bool raise, PathGrid* grid) {
  if (building_ || !(radius > 0.0f) || terrainVertices.empty()) return 0;
  // The direction comes from raise alone: a lowering command's negative
  // strength must not turn the brush round a second time.
  const float size = std::fabs(strength);
  std::vector<uint32_t> moved;
  std::vector<float> amounts;
  std::set<uint32_t> seen;
  for (uint32_t v : terrainVertices) {
    if (v >= static_cast<uint32_t>(vertices.Count()) || !seen.insert(v).second) continue;
    const Vec3 p = ToWorld(world, vertices[static_cast<int32_t>(v)]);
    const float dx = p.x - centre.x, dy = p.y - centre.y;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (!(d < radius)) continue;
    float amount = (std::cos(kPi * d / radius) + 1.0f) * size * 0.5f;
    if (!raise) amount = -amount;
    vertices[static_cast<int32_t>(v)].z += LocalHeight(world, amount);
    moved.push_back(v);
    amounts.push_back(LocalHeight(world, amount));
  }
  if (moved.empty()) return 0;

  // Faces touching a moved vertex get new planes; each moved vertex's
  // normal is the area-weighted sum over its faces. The mesh's normal table
  // takes it only where a normal index belongs to that vertex alone: a
  // normal shared with other vertices (a flat grid's single normal) cannot
  // hold per-vertex values without changing the table's size (and the
  // file's layout), so it is left. The renderer's welded vertices each
  // belong to one source vertex and all take the new normal.
  std::set<uint32_t> movedSet(moved.begin(), moved.end());
  std::map<uint32_t, Vec3> normalSums;
  std::map<uint32_t, int64_t> normalOwner;  // normal index -> its vertex, or -1 when shared
  for (int32_t f = 0; f < faces.Count(); ++f) {
    MeshFace& face = faces[f];
    for (int k = 0; k < 3; ++k) {
      auto [it, added] = normalOwner.emplace(face.n[k], static_cast<int64_t>(face.v[k]));
      if (!added && it->second != static_cast<int64_t>(face.v[k])) it->second = -1;
    }
    const bool touched = movedSet.count(face.v[0]) || movedSet.count(face.v[1]) || movedSet.count(face.v[2]);
    if (!touched) continue;
    face.ComputePlane(&vertices[0], static_cast<size_t>(vertices.Count()));
    if (face.v[0] >= static_cast<uint32_t>(vertices.Count()) || face.v[1] >= static_cast<uint32_t>(vertices.Count()) ||
        face.v[2] >= static_cast<uint32_t>(vertices.Count()))
      continue;
    const Vec3& a = vertices[static_cast<int32_t>(face.v[0])];
    const Vec3& b = vertices[static_cast<int32_t>(face.v[1])];
    const Vec3& c = vertices[static_cast<int32_t>(face.v[2])];
    const Vec3 e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - a.x, c.y - a.y, c.z - a.z};
    Vec3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    if (n.z < 0.0f) n = Vec3{-n.x, -n.y, -n.z};  // terrain faces look up
    for (int k = 0; k < 3; ++k) {
      if (!movedSet.count(face.v[k])) continue;
      Vec3& sum = normalSums[face.v[k]];
      sum = Vec3{sum.x + n.x, sum.y + n.y, sum.z + n.z};
    }
  }
  std::vector<Vec3> movedNormals;
  movedNormals.reserve(moved.size());
  for (uint32_t v : moved) {
    Vec3 n = normalSums[v];
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    n = length > 1e-12f ? Vec3{n.x / length, n.y / length, n.z / length} : Vec3{0.0f, 0.0f, 1.0f};
    movedNormals.push_back(n);
    normalSums[v] = n;
  }
  for (const auto& [ni, owner] : normalOwner) {
    if (owner < 0 || ni >= static_cast<uint32_t>(normals.Count())) continue;
    auto it = normalSums.find(static_cast<uint32_t>(owner));
    if (it != normalSums.end()) normals[static_cast<int32_t>(ni)] = it->second;
  }

  // The path grid's cells under the moved vertices: each takes the mean
  // height of its vertices, smoothed half-and-half with its walkable
  // neighbours.
  if (grid && grid->Width() > 0) {
    std::map<std::pair<int32_t, int32_t>, std::pair<float, int>> cells;
    for (uint32_t v : moved) {
      const Vec3 p = ToWorld(world, vertices[static_cast<int32_t>(v)]);
      const int32_t cx = grid->WorldToCellX(p.x), cy = grid->WorldToCellY(p.y);
      if (!grid->InGrid(cx, cy)) continue;
      auto& cell = cells[{cx, cy}];
      cell.first += p.z;
      ++cell.second;
      cellVertices[static_cast<uint32_t>(cy * grid->Width() + cx)].push_back(v);
    }
    std::map<std::pair<int32_t, int32_t>, float> heights;
    for (const auto& [key, sum] : cells) heights[key] = sum.first / static_cast<float>(sum.second);
    for (const auto& [key, own] : heights) {
      PathCell& cell = grid->Cell(key.first, key.second);
      if (cell.layers <= 0) continue;
      float around = 0.0f;
      int count = 0;
      const int32_t offsets[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
      for (const auto& o : offsets) {
        const int32_t nx = key.first + o[0], ny = key.second + o[1];
        if (!grid->InGrid(nx, ny)) continue;
        auto it = heights.find({nx, ny});
        const PathCell& n = grid->Cell(nx, ny);
        if (it != heights.end()) {
          around += it->second;
          ++count;
        } else if (n.layers > 0) {
          around += n.height[0];
          ++count;
        }
      }
      cell.height[0] = count > 0 ? 0.5f * own + 0.5f * (around / static_cast<float>(count)) : own;
    }
    for (auto& [key, list] : cellVertices) {
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
    }
  }

  ComputeBounds();
  if (Renderer* renderer = TerrainRenderer(); renderer && rendererMesh_ >= 0)
    renderer->ApplyTerrainBrush(rendererMesh_, moved, amounts, movedNormals);
  InvalidateCollisionMesh();
  modified = true;
  return static_cast<int32_t>(moved.size());
}

int32_t MeshObject::FlattenUnderObject(const Matrix4& world, const Vec3& boxMin, const Vec3& boxMax, float target) {
  if (building_ || rendererMesh_ < 0) return 0;
  const Vec3 centre{(boxMin.x + boxMax.x) * 0.5f, (boxMin.y + boxMax.y) * 0.5f, 0.0f};
  const float ax = std::max((boxMax.x - boxMin.x) * 0.5f, 1e-3f), ay = std::max((boxMax.y - boxMin.y) * 0.5f, 1e-3f);
  const float localTarget = LocalHeight(world, target - world(3, 2));
  std::vector<uint32_t> changed;
  std::vector<float> weights;
  std::set<uint32_t> seen;
  for (uint32_t v : terrainVertices) {
    if (v >= static_cast<uint32_t>(vertices.Count()) || !seen.insert(v).second) continue;
    Vec3& local = vertices[static_cast<int32_t>(v)];
    const float t = EllipseParameter(ToWorld(world, local), centre, ax, ay);
    if (t > 1.0f) continue;
    // The height before any flattening is the one kept.
    SaveVertexHeight(v, local.z);
    const float w = t < 0.0f ? 0.0f : t;  // 0: all target, 1: all old height
    local.z = local.z + (localTarget - local.z) * (1.0f - w);
    changed.push_back(v);
    weights.push_back(w);
  }
  if (changed.empty()) return 0;
  for (int32_t f = 0; f < faces.Count(); ++f) faces[f].ComputePlane(&vertices[0], static_cast<size_t>(vertices.Count()));
  ComputeBounds();
  if (Renderer* renderer = TerrainRenderer())
    renderer->FlattenTerrainHeights(rendererMesh_, changed, weights, localTarget, this);
  InvalidateCollisionMesh();
  return static_cast<int32_t>(changed.size());
}

int32_t MeshObject::RestoreUnderObject(const Matrix4& world, const Vec3& boxMin, const Vec3& boxMax) {
  if (building_) return 0;
  const Vec3 centre{(boxMin.x + boxMax.x) * 0.5f, (boxMin.y + boxMax.y) * 0.5f, 0.0f};
  const float ax = std::max((boxMax.x - boxMin.x) * 0.5f, 1e-3f), ay = std::max((boxMax.y - boxMin.y) * 0.5f, 1e-3f);
  std::vector<uint32_t> restored;
  for (const auto& [v, height] : savedHeights) {
    if (v < static_cast<uint32_t>(vertices.Count()) &&
        EllipseParameter(ToWorld(world, vertices[static_cast<int32_t>(v)]), centre, ax, ay) <= 1.0f)
      restored.push_back(v);
  }
  if (restored.empty()) return 0;
  // The renderer reads the kept heights before they are dropped.
  if (Renderer* renderer = TerrainRenderer(); renderer && rendererMesh_ >= 0)
    renderer->RestoreTerrainHeights(rendererMesh_, restored, this, true, true);
  for (uint32_t v : restored) {
    vertices[static_cast<int32_t>(v)].z = savedHeights[v];
    savedHeights.erase(v);
  }
  for (int32_t f = 0; f < faces.Count(); ++f) faces[f].ComputePlane(&vertices[0], static_cast<size_t>(vertices.Count()));
  ComputeBounds();
  InvalidateCollisionMesh();
  return static_cast<int32_t>(restored.size());
}

void MeshObject::SortFacesByHeight() {
  const int32_t n = faces.Count();
  if (n <= 1) return;
  std::vector<MeshFace> sorted(&faces[0], &faces[0] + n);
  auto mean = [&](const MeshFace& f) {
    float h = 0.0f;
    for (int k = 0; k < 3; ++k)
      h += f.v[k] < static_cast<uint32_t>(vertices.Count()) ? vertices[static_cast<int32_t>(f.v[k])].z : 0.0f;
    return h * (1.0f / 3.0f);
  };
  std::stable_sort(sorted.begin(), sorted.end(), [&](const MeshFace& a, const MeshFace& b) { return mean(a) < mean(b); });
  std::copy(sorted.begin(), sorted.end(), &faces[0]);
}

}  // namespace vodra
