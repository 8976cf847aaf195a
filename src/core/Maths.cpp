/*
 * Provides vector helpers, row-major 4x4 matrices and a fixed-capacity block of matrices. The
 * vector and matrix helpers write through an out pointer and return it, so calls can be nested.
 * Matrices treat points as row vectors, with the translation in m[12..14], so Multiply(out, a, b)
 * gives a transform that applies a first, then b. MatrixArray sets its capacity in Allocate and is
 * then filled by Add.
 */
#include "core/Maths.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vodra {

// out may be a or b, because each component reads only its own inputs before it is written.
Vec3* Vec3Add(Vec3* out, const Vec3* a, const Vec3* b) {
  out->x = a->x + b->x;
  out->y = a->y + b->y;
  out->z = a->z + b->z;
  return out;
}

Vec3* Vec3Sub(Vec3* out, const Vec3* a, const Vec3* b) {
  out->x = a->x - b->x;
  out->y = a->y - b->y;
  out->z = a->z - b->z;
  return out;
}

Vec3* Vec3Scale(Vec3* out, const Vec3* v, float f) {
  out->x = v->x * f;
  out->y = v->y * f;
  out->z = v->z * f;
  return out;
}

float Vec3Length(const Vec3* v) { return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z); }

Vec3* Vec3Normalize(Vec3* v) {
  const float len = Vec3Length(v);
  // Vectors shorter than 0.0001 are left as they are, so a zero vector never divides by zero.
  if (len > 0.0001f) {
    v->x /= len;
    v->y /= len;
    v->z /= len;
  }
  return v;
}

int32_t TruncateClamped(double v, int32_t lo, int32_t hi) {
  // Example: (3.9, 0, 10) gives 3, and (-2.5, -5, 5) gives -2 because the cast truncates toward
  // zero. 1e20 gives hi without an out-of-range conversion.
  if (!(v >= static_cast<double>(lo))) return lo;  // NaN too
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<int32_t>(v);
}

float SqrtF(float f) { return std::sqrt(f); }

bool Vec3IsFinite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void Vec3GrowBox(Vec3* min, Vec3* max, const Vec3& p) {
  min->x = std::min(min->x, p.x);
  min->y = std::min(min->y, p.y);
  min->z = std::min(min->z, p.z);
  max->x = std::max(max->x, p.x);
  max->y = std::max(max->y, p.y);
  max->z = std::max(max->z, p.z);
}

void Matrix4::SetIdentity() {
  std::memset(m, 0, sizeof m);
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

Matrix4* Matrix4::Multiply(Matrix4* out, const Matrix4* a, const Matrix4* b) {
  // The result is built in a temporary, so out may be a or b.
  float r[16];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      r[i * 4 + j] = a->m[i * 4 + 0] * b->m[0 * 4 + j] + a->m[i * 4 + 1] * b->m[1 * 4 + j] +
                     a->m[i * 4 + 2] * b->m[2 * 4 + j] + a->m[i * 4 + 3] * b->m[3 * 4 + j];
    }
  }
  std::memcpy(out->m, r, sizeof r);
  return out;
}

Vec3* Matrix4::TransformPoint(Vec3* out, const Matrix4* mat, const Vec3* p) {
  const float* m = mat->m;
  // p is copied first, so out may be p. Column 3 is ignored, so there is no projective divide.
  const Vec3 in = *p;
  out->x = in.x * m[0] + in.y * m[4] + in.z * m[8] + m[12];
  out->y = in.x * m[1] + in.y * m[5] + in.z * m[9] + m[13];
  out->z = in.x * m[2] + in.y * m[6] + in.z * m[10] + m[14];
  return out;
}

Matrix4* Matrix4::Translation(Matrix4* out, const Vec3* v) {
  out->SetIdentity();
  out->m[12] = v->x;
  out->m[13] = v->y;
  out->m[14] = v->z;
  return out;
}

Matrix4* Matrix4::Scaling(Matrix4* out, const Vec3* v) {
  out->SetIdentity();
  out->m[0] = v->x;
  out->m[5] = v->y;
  out->m[10] = v->z;
  return out;
}

Matrix4* Matrix4::RotationX(Matrix4* out, float angle) {
  out->SetIdentity();
  const float c = std::cos(angle), s = std::sin(angle);
  out->m[5] = c;
  out->m[6] = s;
  // Example: at pi/2, TransformPoint maps (0, 1, 0) to (0, 0, 1).
  out->m[9] = -s;
  out->m[10] = c;
  return out;
}

Matrix4* Matrix4::RotationZ(Matrix4* out, float angle) {
  out->SetIdentity();
  const float c = std::cos(angle), s = std::sin(angle);
  out->m[0] = c;
  out->m[1] = s;
  // Example: at pi/2, (1, 0, 0) maps to (0, 1, 0).
  out->m[4] = -s;
  out->m[5] = c;
  return out;
}

void Matrix4::Transpose() {
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 4; ++j) {
      const float t = m[i * 4 + j];
      m[i * 4 + j] = m[j * 4 + i];
      m[j * 4 + i] = t;
    }
  }
}

bool Matrix4::RigidInverse() {
  // Transposes the 3x3 block and sets the translation to minus t times that transpose. The result
  // is the inverse only when the block is orthonormal (no scale or shear), and true is returned
  // whatever the input.
  const Matrix4 o = *this;
  const float tx = o.m[12], ty = o.m[13], tz = o.m[14];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m[i * 4 + j] = o.m[j * 4 + i];
    m[i * 4 + 3] = 0.0f;
  }
  m[12] = -(tx * o.m[0] + ty * o.m[1] + tz * o.m[2]);
  m[13] = -(tx * o.m[4] + ty * o.m[5] + tz * o.m[6]);
  m[14] = -(tx * o.m[8] + ty * o.m[9] + tz * o.m[10]);
  m[15] = 1.0f;
  return true;
}

static void SetRotation(float* m, float x, float y, float z, float w) {
  // Writes only the 3x3 block and assumes a unit quaternion; callers set the translation row and
  // column 3. The quaternion (0, 0, 0, 1) gives the identity.
  m[0] = 1 - 2 * (y * y + z * z);
  m[1] = 2 * (x * y - w * z);
  m[2] = 2 * (x * z + w * y);
  m[4] = 2 * (x * y + w * z);
  m[5] = 1 - 2 * (x * x + z * z);
  m[6] = 2 * (y * z - w * x);
  m[8] = 2 * (x * z - w * y);
  m[9] = 2 * (y * z + w * x);
  m[10] = 1 - 2 * (x * x + y * y);
}

void Matrix4::FromQuaternion(float x, float y, float z, float w, float tx, float ty, float tz) {
  SetRotation(m, x, y, z, w);
  m[3] = m[7] = m[11] = 0.0f;
  m[12] = tx;
  m[13] = ty;
  m[14] = tz;
  m[15] = 1.0f;
}

void Matrix4::RotationQuaternion(float x, float y, float z, float w) {
  SetIdentity();
  SetRotation(m, x, y, z, w);
}

void Matrix4::ToQuaternion(Vec3* translation, Quaternion* out) const {
  translation->x = m[12];
  translation->y = m[13];
  translation->z = m[14];
  auto at = [this](int i, int j) { return m[i * 4 + j]; };
  const float trace = at(0, 0) + at(1, 1) + at(2, 2);
  // For a unit quaternion laid out by SetRotation, the trace is 4w^2 - 1. This path is therefore
  // taken when |w| > 0.5, and it returns w positive: either q or -q, which is the same rotation.
  if (trace > 0.0f) {
    float s = std::sqrt(trace + 1.0f);
    out->w = 0.5f * s;
    s = 0.5f / s;
    out->x = (at(2, 1) - at(1, 2)) * s;
    out->y = (at(0, 2) - at(2, 0)) * s;
    out->z = (at(1, 0) - at(0, 1)) * s;
    return;
  }
  // Otherwise the largest diagonal element picks the component taken from a square root, which
  // keeps that root large. Example: diag(1, -1, -1) gives i = 0, s = 2, x = 1 and w = 0.
  int i = 0;
  if (at(1, 1) > at(0, 0)) i = 1;
  if (at(2, 2) > at(i, i)) i = 2;
  const int j = (i + 1) % 3, k = (j + 1) % 3;
  float q[3];
  float s = std::sqrt(at(i, i) - (at(j, j) + at(k, k)) + 1.0f);
  q[i] = 0.5f * s;
  // s is zero only for a degenerate block, and this check avoids dividing by zero.
  if (s != 0.0f) s = 0.5f / s;
  out->w = (at(k, j) - at(j, k)) * s;
  q[j] = (at(j, i) + at(i, j)) * s;
  q[k] = (at(k, i) + at(i, k)) * s;
  out->x = q[0];
  out->y = q[1];
  out->z = q[2];
}

bool Matrix4::Inverse(Matrix4* out) const {
  // Gauss-Jordan elimination with partial pivoting, in double precision.
  double a[4][8];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      a[i][j] = m[i * 4 + j];
      a[i][j + 4] = i == j ? 1.0 : 0.0;
    }
  }
  // Works on [M | I]; once the left half is reduced to I, the right half holds the inverse.
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    }
    // A pivot below 1e-12 means the matrix is singular. out is written only after the loop, so it
    // is left untouched on failure.
    if (std::fabs(a[pivot][c]) < 1e-12) return false;
    if (pivot != c) {
      for (int j = 0; j < 8; ++j) std::swap(a[c][j], a[pivot][j]);
    }
    const double inv = 1.0 / a[c][c];
    for (int j = 0; j < 8; ++j) a[c][j] *= inv;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      const double f = a[r][c];
      if (f == 0.0) continue;
      for (int j = 0; j < 8; ++j) a[r][j] -= f * a[c][j];
    }
  }
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) out->m[i * 4 + j] = static_cast<float>(a[i][j + 4]);
  }
  return true;
}

bool MatrixArray::Allocate(int32_t n) {
  // Earlier contents are always discarded; n <= 0 leaves an empty array with capacity 0.
  block_.reset();
  count_ = 0;
  capacity_ = 0;
  if (n <= 0) return true;
  block_ = std::make_unique<Matrix4[]>(static_cast<size_t>(n));
  capacity_ = n;
  return true;
}

int32_t MatrixArray::Add(const Matrix4& matrix) {
  // Example with capacity 2: Add returns 0, then 1, then -1, and the third call stores nothing.
  if (count_ >= capacity_) return -1;
  block_[count_] = matrix;
  return count_++;
}

}  // namespace vodra
