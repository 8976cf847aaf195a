/*
 * Builds, evaluates and stores one PoseSegment. Set works out the deltas and the angle between the
 * rotations once, so that Evaluate only blends. Length adds the size of the turn to the distance
 * moved. Save and Load write and read the fields in one fixed order.
 */
#include "anim/PoseSegment.h"

#include <algorithm>
#include <cmath>

#include "core/BinaryReader.h"

namespace vodra {

namespace {

void WriteVec(BinaryWriter& out, const Vec3& v) {
  out.WriteF32(v.x);
  out.WriteF32(v.y);
  out.WriteF32(v.z);
}
void WriteQuat(BinaryWriter& out, const Quaternion& q) {
  out.WriteF32(q.x);
  out.WriteF32(q.y);
  out.WriteF32(q.z);
  out.WriteF32(q.w);
}
bool ReadVec(BinaryReader& in, Vec3* v) { return in.ReadF32(&v->x) && in.ReadF32(&v->y) && in.ReadF32(&v->z); }
bool ReadQuat(BinaryReader& in, Quaternion* q) {
  return in.ReadF32(&q->x) && in.ReadF32(&q->y) && in.ReadF32(&q->z) && in.ReadF32(&q->w);
}
// Computed in double, so that the angle taken from it stays precise for nearly equal rotations.
double Dot(const Quaternion& a, const Quaternion& b) {
  return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w;
}

}  // namespace

void PoseSegment::Set(const Vec3& a, const Quaternion& qa, const Vec3& b, const Quaternion& qb) {
  p0 = a;
  p1 = b;
  dp = Vec3{b.x - a.x, b.y - a.y, b.z - a.z};
  q0 = qa;
  q1 = qb;
  // The turn as given, before the flip below: the length (and so the time)
  // counts it, a turn given the long way round taking the longer time.
  dq = Quaternion{qb.x - qa.x, qb.y - qa.y, qb.z - qa.z, qb.w - qa.w};
  // A negative dot means the rotations lie in opposite hemispheres. Negating q1 makes d positive,
  // so theta stays between 0 and pi/2.
  double d = Dot(q0, q1);
  if (d < 0.0) {
    q1 = Quaternion{-q1.x, -q1.y, -q1.z, -q1.w};
    d = -d;
  }
  // The clamp keeps rounding just past 1 from making acos return NaN.
  theta = std::acos(std::clamp(d, -1.0, 1.0));
  sinTheta = std::sin(theta);
}

double PoseSegment::Length() const {
  // For a move of (3, 4, 0) with no turn the length is 5. Any turn adds |dq|, measured before the
  // flip.
  const double lq = std::sqrt(Dot(dq, dq));
  const double lp = std::sqrt(double(dp.x) * dp.x + double(dp.y) * dp.y + double(dp.z) * dp.z);
  return lq + lp;
}

void PoseSegment::Evaluate(float t, Vec3* position, Quaternion* rotation) const {
  *position = Vec3{p0.x + t * dp.x, p0.y + t * dp.y, p0.z + t * dp.z};
  // Besides small angles, this also avoids dividing by a zero sine.
  if (theta < kSmallAngle || sinTheta == 0.0) {
    // Towards the end rotation as flipped, not along dq: two nearly opposite
    // quaternions (the same rotation) would otherwise blend through zero.
    const Quaternion d{q1.x - q0.x, q1.y - q0.y, q1.z - q0.z, q1.w - q0.w};
    *rotation = Quaternion{q0.x + t * d.x, q0.y + t * d.y, q0.z + t * d.z, q0.w + t * d.w};
    return;
  }
  // At t = 0 the weights are 1 and 0, giving q0; at t = 1 they are 0 and 1, giving the flipped q1.
  const double a = std::sin((1.0 - t) * theta) / sinTheta;
  const double b = std::sin(t * theta) / sinTheta;
  *rotation = Quaternion{static_cast<float>(q0.x * a + q1.x * b), static_cast<float>(q0.y * a + q1.y * b),
                         static_cast<float>(q0.z * a + q1.z * b), static_cast<float>(q0.w * a + q1.w * b)};
}

bool PoseSegment::Save(BinaryWriter& out) const {
  WriteVec(out, p0);
  WriteVec(out, p1);
  WriteVec(out, dp);
  WriteQuat(out, q0);
  WriteQuat(out, q1);
  WriteQuat(out, dq);
  out.WriteF64(sinTheta);
  out.WriteF64(theta);
  return true;
}

bool PoseSegment::Load(BinaryReader& in) {
  // Reads into a temporary, so a short read leaves this segment unchanged.
  PoseSegment s;
  if (!ReadVec(in, &s.p0) || !ReadVec(in, &s.p1) || !ReadVec(in, &s.dp) || !ReadQuat(in, &s.q0) ||
      !ReadQuat(in, &s.q1) || !ReadQuat(in, &s.dq) || !in.ReadF64(&s.sinTheta) || !in.ReadF64(&s.theta))
    return false;
  *this = s;
  return true;
}

}  // namespace vodra
