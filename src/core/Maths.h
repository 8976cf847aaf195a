// Vector, matrix and quaternion helpers.
//
// Z is up. Matrices are row-major with row vectors multiplied on the left
// (p' = p M), so the translation is the last row: element (i, j) is at
// m[i * 4 + j]. Quaternions are x, y, z, w. Everything works in place on the
// caller's storage and allocates nothing (MatrixArray allocates in Allocate).
#pragma once

#include <cstdint>
#include <memory>

namespace vodra {

struct Vec3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct Quaternion {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};

Vec3* Vec3Add(Vec3* out, const Vec3* a, const Vec3* b);
Vec3* Vec3Sub(Vec3* out, const Vec3* a, const Vec3* b);
Vec3* Vec3Scale(Vec3* out, const Vec3* v, float f);
float Vec3Length(const Vec3* v);
// In place; a vector of length 0.0001 or less is left unchanged.
Vec3* Vec3Normalize(Vec3* v);
float SqrtF(float f);
// True when no coordinate is infinite or not a number.
bool Vec3IsFinite(const Vec3& v);
// A float truncated toward zero into [lo, hi]: values beyond the range take
// its ends, NaN gives lo. For numbers that come from scripts and files, whose
// plain cast would be undefined past the integer's range.
int32_t TruncateClamped(double v, int32_t lo, int32_t hi);
// Widens the box (min, max) to hold p.
void Vec3GrowBox(Vec3* min, Vec3* max, const Vec3& p);

struct Matrix4 {
  float m[16];

  Matrix4() { SetIdentity(); }
  float& operator()(int row, int col) { return m[row * 4 + col]; }
  float operator()(int row, int col) const { return m[row * 4 + col]; }

  void SetIdentity();
  // out = a b; out may alias a or b.
  static Matrix4* Multiply(Matrix4* out, const Matrix4* a, const Matrix4* b);
  static Vec3* TransformPoint(Vec3* out, const Matrix4* m, const Vec3* p);
  static Matrix4* Translation(Matrix4* out, const Vec3* v);
  static Matrix4* Scaling(Matrix4* out, const Vec3* v);
  static Matrix4* RotationX(Matrix4* out, float angle);
  static Matrix4* RotationZ(Matrix4* out, float angle);
  void Transpose();
  // Inverse of a rotation plus translation, in place. Returns true.
  bool RigidInverse();
  // Rotation from the quaternion, translation (tx, ty, tz).
  void FromQuaternion(float x, float y, float z, float w, float tx, float ty, float tz);
  void RotationQuaternion(float x, float y, float z, float w);
  void ToQuaternion(Vec3* translation, Quaternion* q) const;
  // General 4x4 inverse; false (and this unchanged) when singular.
  bool Inverse(Matrix4* out) const;
};

class MatrixArray {
 public:
  // Frees the old block, allocates n identity matrices. Returns true.
  bool Allocate(int32_t n);
  // Copies `matrix` into the next slot and returns its index, or -1 when full.
  int32_t Add(const Matrix4& matrix);
  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  Matrix4* Data() { return block_.get(); }
  const Matrix4* Data() const { return block_.get(); }

 private:
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  std::unique_ptr<Matrix4[]> block_;
};

class SceneObject;

// The result of a ray test.
struct PickRecord {
  SceneObject* object = nullptr;
  float distance = -1.0f;  // -1 = no hit
  int32_t index = -1;
  int32_t extra[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};  // filled by the ray tests with the rest of the hit
};

}  // namespace vodra
