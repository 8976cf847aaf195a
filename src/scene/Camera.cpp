/*
 * Keeps a free camera's pitch and yaw in degrees and derives its rotation matrix and its forward
 * and up vectors from fixed base axes. When a target frame is set, Update instead copies that
 * frame's world position and rotation, but only while the frame has a controller. Interpolate
 * records a flight's start, end and horizontal length. Each Update then advances the flight by
 * speed times frame time with cosine easing, and can blend the pitch to -45 degrees over the last
 * 30%. At the end of a flight the camera snaps to the end point and the script handler is called.
 * Save and Load exchange a fixed record of 28 floats.
 */
#include "scene/Camera.h"

#include <cmath>

#include "app/Globals.h"
#include "core/BinaryReader.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "scripthost/ScriptManager.h"

namespace vodra {

namespace {

// The camera matrix uses 3.14 / 180 (as a float), flights use pi / 180.
constexpr float kMatrixDegrees = 0.017444444f;
constexpr double kFlightDegrees = 0.0174532925;
// The tangent of this angle is about 1, so the look-down offset comes out at about the full 2000
// units.
constexpr double kQuarterPi = 0.7853981625;
constexpr float kLookDownDistance = 2000.0f;

// When set, Update reads the frame time through this pointer instead of asking the application;
// the pointed-to float must outlive every flight that uses it.
const float* g_testFrameTime = nullptr;

// Applies only the upper 3x3 of a row-vector matrix, so any translation in m[12..14] has no effect
// on the direction.
Vec3 TransformDirection(const Vec3& v, const Matrix4& m) {
  return Vec3{v.x * m.m[0] + v.y * m.m[4] + v.z * m.m[8], v.x * m.m[1] + v.y * m.m[5] + v.z * m.m[9],
              v.x * m.m[2] + v.y * m.m[6] + v.z * m.m[10]};
}

}  // namespace

// The base axes never change after construction; forward_ and up_ are always recomputed from them.
Camera::Camera(int variant) {
  if (variant == 1) {
    baseForward_ = forward_ = Vec3{0.0f, 0.0f, -1.0f};
    baseUp_ = up_ = Vec3{0.0f, 1.0f, 0.0f};
  } else {
    baseForward_ = forward_ = Vec3{0.0f, 1.0f, 0.0f};
    baseUp_ = up_ = Vec3{0.0f, 0.0f, 1.0f};
  }
  SetName("CAMERA");
}

Camera::~Camera() = default;

void Camera::SetFrameTimeForTest(const float* frameTime) { g_testFrameTime = frameTime; }

// The matrix is RotationX(pitch) times RotationZ(yaw); pitch 0 and yaw 0 give forward_ equal to
// baseForward_. While a target is followed nothing is rebuilt, and FollowTarget sets the vectors
// instead.
void Camera::RebuildMatrix() {
  if (target_) return;
  Matrix4 rx, rz;
  Matrix4::RotationX(&rx, pitch_ * kMatrixDegrees);
  Matrix4::RotationZ(&rz, yaw_ * kMatrixDegrees);
  Matrix4::Multiply(&matrix_, &rx, &rz);
  forward_ = TransformDirection(baseForward_, matrix_);
  up_ = TransformDirection(baseUp_, matrix_);
}

void Camera::SetWorldPosition(const Vec3& p) {
  if (target_) return;
  position_ = p;
  RebuildMatrix();
}

// The caller must supply four floats; slots 1 and 3 are always written as 0.
void Camera::GetOrientation(float* four) const {
  four[0] = pitch_;
  four[1] = 0.0f;
  four[2] = yaw_;
  four[3] = 0.0f;
}

// Only slots 0 (pitch) and 2 (yaw) are read; slots 1 and 3 are ignored.
void Camera::SetOrientation(const float* four) {
  pitch_ = four[0];
  yaw_ = four[2];
  RebuildMatrix();
}

void Camera::SetPitchYaw(float pitch, float yaw) {
  pitch_ = pitch;
  yaw_ = yaw;
  RebuildMatrix();
}

// Setting the same frame again leaves its option byte at 0, because the new value is written after
// the old one.
void Camera::SetTarget(Frame* frame) {
  if (target_) target_->option = 1;
  target_ = frame;
  if (target_) target_->option = 0;
}

// The base class is told first; the target pointer is then cleared so that Update no longer
// follows a deleted frame.
void Camera::ForgetFrame(const Frame* frame) {
  AttachableObject::ForgetFrame(frame);
  if (target_ == frame) target_ = nullptr;
}

void Camera::NoteFramePlaces(const Scene& scene) {
  targetPlace_ = scene.PlaceOf(target_);
}

// A reload that already restored a target, or a camera with no recorded place, is left alone.
void Camera::FindFramesAgain(const Scene& scene) {
  if (target_ || targetPlace_.Empty()) return;
  if (Frame* frame = scene.FindPlace(targetPlace_)) SetTarget(frame);
}

// Translation is zeroed so that only the frame's world rotation and scale turn the base vectors.
// The world matrix is rebuilt from the frame's ancestors first, so it is current.
void Camera::FollowTarget(Frame* frame) {
  Frame* f = frame ? frame : target_;
  if (!f) return;
  f->UpdateWorldMatrix(nullptr, false);
  position_ = f->GetWorldPosition();
  Matrix4 rotation = f->world;
  rotation.m[12] = rotation.m[13] = rotation.m[14] = 0.0f;
  forward_ = TransformDirection(baseForward_, rotation);
  up_ = TransformDirection(baseUp_, rotation);
}

// With endLookingDown at yaw 0 (a = 0), the end point is (point.x, point.y - 2000, point.z). The
// planar distance ignores z: a start at (0,0,100) and an end at (300,400,0) give 500.
void Camera::Interpolate(const Vec3& point, float speed, bool endLookingDown) {
  speed_ = speed;
  flightStart_ = position_;
  if (endLookingDown) {
    startPitch_ = pitch_;
    pitchBlend_ = true;
    const double a = yaw_ * kFlightDegrees;
    const float q = static_cast<float>(std::tan(kQuarterPi));
    flightTarget_.x = static_cast<float>(point.x + kLookDownDistance * std::sin(a) / q);
    flightTarget_.y = static_cast<float>(point.y - kLookDownDistance * std::cos(a) / q);
    flightTarget_.z = point.z;
  } else {
    pitchBlend_ = false;
    flightTarget_ = point;
  }
  travelled_ = 0.0f;
  flying_ = true;
  const float dx = flightTarget_.x - position_.x;
  const float dy = flightTarget_.y - position_.y;
  planarDistance_ = std::sqrt(dx * dx + dy * dy);
}

// Eased share e = (1 - cos(pi * travelled / distance)) / 2; halfway (250 of 500) gives 0.5. A
// flight with zero planar distance ends on its first update, because travelled is never below 0.
bool Camera::Update(float) {
  if (flying_) {
    const float frameTime = g_testFrameTime ? *g_testFrameTime : ApplicationFrameTime();
    travelled_ += speed_ * frameTime;
    // A flight without speed would never arrive: it ends at once.
    if (speed_ > 0.0f && travelled_ < planarDistance_) {
      const float e = static_cast<float>((1.0 - std::cos(travelled_ / planarDistance_ * 3.14159265)) * 0.5);
      position_.x = flightStart_.x + (flightTarget_.x - flightStart_.x) * e;
      position_.y = flightStart_.y + (flightTarget_.y - flightStart_.y) * e;
      position_.z = flightStart_.z + (flightTarget_.z - flightStart_.z) * e;
      if (pitchBlend_ && e > 0.7) {
        // The blend runs linearly in e from 0.7 to 1: at e = 0.85 the pitch is halfway between
        // startPitch_ and -45.
        pitch_ = static_cast<float>(startPitch_ + (e - 0.7) * 3.3333333333333335 * (kLookDownPitch - startPitch_));
        RebuildMatrix();
      }
      return true;
    }
    position_ = flightTarget_;
    if (pitchBlend_) {
      pitch_ = kLookDownPitch;
      RebuildMatrix();
    }
    flying_ = false;
    // flying_ is cleared before the handler runs, so a handler that starts another flight keeps
    // it.
    GetScriptManager().CallHandler("", "CameraFinishInterpolate", "");
    return true;
  }
  // Returns false only after following a target that has a controller.
  if (target_ && target_->GetController()) {
    FollowTarget(nullptr);
    return false;
  }
  return true;
}

// 3+3+16+3+1+1+1 floats make the 112 bytes of kRecordSize; `argument` is not used.
bool Camera::Save(BinaryWriter& out, uint32_t) {
  auto vec = [&out](const Vec3& v) {
    out.WriteF32(v.x);
    out.WriteF32(v.y);
    out.WriteF32(v.z);
  };
  vec(forward_);
  vec(position_);
  for (float f : matrix_.m) out.WriteF32(f);
  vec(up_);
  out.WriteF32(fieldOfView);
  out.WriteF32(pitch_);
  out.WriteF32(yaw_);
  return true;
}

// Values are read into locals, so a short or non-finite record leaves the camera untouched. The
// saved matrix is restored as it is, not rebuilt from pitch and yaw.
bool Camera::Load(BinaryReader& in) {
  Vec3 forward, position, up;
  Matrix4 matrix;
  float fov = 0, pitch = 0, yaw = 0;
  auto vec = [&in](Vec3* v) {
    in.ReadF32(&v->x);
    in.ReadF32(&v->y);
    in.ReadF32(&v->z);
  };
  vec(&forward);
  vec(&position);
  for (float& f : matrix.m) in.ReadF32(&f);
  vec(&up);
  in.ReadF32(&fov);
  in.ReadF32(&pitch);
  in.ReadF32(&yaw);
  if (!in.ok()) return false;
  // Another file's bytes make no camera: every value is finite.
  bool finite = std::isfinite(fov) && std::isfinite(pitch) && std::isfinite(yaw);
  finite = finite && Vec3IsFinite(forward) && Vec3IsFinite(position) && Vec3IsFinite(up);
  for (float f : matrix.m) finite = finite && std::isfinite(f);
  if (!finite) return false;
  forward_ = forward;
  position_ = position;
  matrix_ = matrix;
  up_ = up;
  fieldOfView = fov;
  pitch_ = pitch;
  yaw_ = yaw;
  return true;
}

}  // namespace vodra
