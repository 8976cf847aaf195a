// One position-and-rotation pair from a start pose to an end pose: straight
// lines for the position, spherical blending (the short way) for the
// rotation, linear blending where the two rotations nearly agree.
//
// Saved as 100 bytes: p0, p1, dp (3 x 12), q0, q1, dq (3 x 16; quaternions
// x, y, z, w), f64 sin theta, f64 theta.
#pragma once

#include "core/Maths.h"

namespace vodra {

class BinaryReader;
class BinaryWriter;

class PoseSegment {
 public:
  static constexpr double kSmallAngle = 0.001;
  static constexpr size_t kSavedSize = 100;

  virtual ~PoseSegment() = default;
  virtual bool Save(BinaryWriter& out) const;
  virtual bool Load(BinaryReader& in);

  // dq is the turn as given; the end rotation is then negated when the two
  // lie on opposite hemispheres, so the blend takes the short way.
  void Set(const Vec3& p0, const Quaternion& q0, const Vec3& p1, const Quaternion& q1);
  // |dq| (the turn as given, before the hemisphere flip) + |dp|.
  double Length() const;
  // The pose at t (0 start, 1 end).
  void Evaluate(float t, Vec3* position, Quaternion* rotation) const;

  Vec3 p0, p1, dp;
  Quaternion q0, q1, dq;
  double sinTheta = 0.0, theta = 0.0;
};

}  // namespace vodra
