#include "model/MeshFace.h"

#include <cmath>

namespace vodra {

namespace {

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(const Vec3& a, const Vec3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

void CollisionFace::Clear() {
  v[0] = v[1] = v[2] = 0;
  normal = Vec3{};
}

void CollisionFace::Init(uint32_t a, uint32_t b, uint32_t c) {
  v[0] = a;
  v[1] = b;
  v[2] = c;
  normal = Vec3{};
  d = 0.0f;
}

bool CollisionFace::ComputePlaneFromPoints(const Vec3& p1, const Vec3& p2, const Vec3& p3) {
  Vec3 n = Cross(Sub(p2, p1), Sub(p3, p1));
  if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) {
    normal = Vec3{};
    d = 0.0f;
    return false;
  }
  const float len = std::sqrt(Dot(n, n));
  if (len > 0.0001f) {
    n.x /= len;
    n.y /= len;
    n.z /= len;
  }
  normal = n;
  d = -Dot(n, p1);
  return true;
}

bool CollisionFace::ComputePlane(const Vec3* vertices, size_t vertexCount) {
  if (v[0] >= vertexCount || v[1] >= vertexCount || v[2] >= vertexCount) {
    normal = Vec3{};
    d = 0.0f;
    return false;
  }
  return ComputePlaneFromPoints(vertices[v[0]], vertices[v[1]], vertices[v[2]]);
}

bool CollisionFace::IntersectRay(const Vec3* vertices, size_t vertexCount, const Vec3& o, const Vec3& dir,
                                 float limit, Vec3* hit, float* t) const {
  if (v[0] >= vertexCount || v[1] >= vertexCount || v[2] >= vertexCount) return false;
  const float denom = Dot(normal, dir);
  if (denom > -0.01f && denom < 0.01f) return false;
  const float tt = -(Dot(normal, o) + d) / denom;
  if (!(tt >= 0.0f && tt <= limit)) return false;
  const Vec3 h = {o.x + tt * dir.x, o.y + tt * dir.y, o.z + tt * dir.z};
  bool anyPositive = false, anyNegative = false;
  for (int i = 0; i < 3; ++i) {
    const Vec3& a = vertices[v[i]];
    const Vec3& b = vertices[v[(i + 1) % 3]];
    const float s = Dot(Cross(Sub(b, a), Sub(h, a)), normal);
    if (s > 0.0f) anyPositive = true;
    if (s < 0.0f) anyNegative = true;
  }
  if (anyPositive && anyNegative) return false;
  if (hit) *hit = h;
  if (t) *t = tt;
  return true;
}

}  // namespace vodra
