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

namespace {

float Component(const Vec3& p, int k) { return k == 0 ? p.x : (k == 1 ? p.y : p.z); }

// The ray's view: axes kx, ky across the ray and kz along its largest
// component; a point p is sheared so that the ray from the origin runs
// along kz, and its across-the-ray coordinates are (x, y).
struct RayView {
  int kx = 0, ky = 1, kz = 2;
  float sx = 0.0f, sy = 0.0f;

  RayView(const Vec3& dir) {
    const float ax = std::fabs(dir.x), ay = std::fabs(dir.y), az = std::fabs(dir.z);
    kz = ax > ay ? (ax > az ? 0 : 2) : (ay > az ? 1 : 2);
    kx = (kz + 1) % 3;
    ky = (kx + 1) % 3;
    const float dz = Component(dir, kz);
    sx = Component(dir, kx) / dz;
    sy = Component(dir, ky) / dz;
  }

  // Only p and o decide the result, the same for every face the point
  // belongs to.
  void Project(const Vec3& p, const Vec3& o, float* x, float* y) const {
    const Vec3 r = Sub(p, o);
    const float z = Component(r, kz);
    *x = Component(r, kx) - sx * z;
    *y = Component(r, ky) - sy * z;
  }
};

}  // namespace

bool CollisionFace::IntersectRay(const Vec3* vertices, size_t vertexCount, const Vec3& o, const Vec3& dir,
                                 float limit, Vec3* hit, float* t, uint8_t* onEdges) const {
  if (v[0] >= vertexCount || v[1] >= vertexCount || v[2] >= vertexCount) return false;
  const float denom = Dot(normal, dir);
  if (denom > -0.01f && denom < 0.01f) return false;
  const float tt = -(Dot(normal, o) + d) / denom;
  if (!(tt >= 0.0f && tt <= limit)) return false;
  if (!(std::isfinite(dir.x) && std::isfinite(dir.y) && std::isfinite(dir.z))) return false;

  // Inside test across the ray: the ray is the point (0, 0); each edge's
  // side value is a 2 x 2 determinant of float corners, whose products
  // are exact in double, so its sign is exact. An edge shared by two faces
  // gives them exactly opposite values, a shared corner the same numbers.
  const RayView view(dir);
  float x[3], y[3];
  for (int i = 0; i < 3; ++i) view.Project(vertices[v[i]], o, &x[i], &y[i]);
  bool anyPositive = false, anyNegative = false;
  uint8_t zero = 0;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    const double side = static_cast<double>(x[i]) * y[j] - static_cast<double>(y[i]) * x[j];
    if (side > 0.0) {
      anyPositive = true;
    } else if (side < 0.0) {
      anyNegative = true;
    } else if (side == 0.0) {
      zero |= static_cast<uint8_t>(1u << i);
    } else {
      return false;  // not a number: a corner far out of range
    }
  }
  if (anyPositive && anyNegative) return false;
  if (!anyPositive && !anyNegative) return false;  // the face seen edge-on
  if (hit) *hit = Vec3{o.x + tt * dir.x, o.y + tt * dir.y, o.z + tt * dir.z};
  if (t) *t = tt;
  if (onEdges) *onEdges = zero;
  return true;
}

}  // namespace vodra
