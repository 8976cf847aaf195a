// The camera: the world object from which the level is seen.
//
// A position, pitch and yaw in degrees, a rotation matrix with forward and
// up vectors derived from them, and a field of view in degrees. Besides free
// placement it can follow a target frame, and fly to a point with an eased
// motion that may end looking down at -45 degrees; the end of a flight sends
// "CameraFinishInterpolate" to the start-up module's Handler.
//
// Ownership: cameras belong to the scene (Scene::AddCamera); the target
// frame is borrowed and cleared by the scene when that frame is deleted.
// The frame loop calls the current camera's Update once per frame. Main
// thread only.
#pragma once

#include <cstdint>

#include "core/Maths.h"
#include "scene/FramePlace.h"
#include "scene/SceneObject.h"

namespace vodra {

class Camera : public AttachableObject {
 public:
  static constexpr uint32_t kRecordSize = 112;
  static constexpr float kLookDownPitch = -45.0f;

  // Variant 0: level camera (forward (0,1,0), up (0,0,1)); variant 1:
  // model-file camera (forward (0,0,-1), up (0,1,0)). Named "CAMERA".
  explicit Camera(int variant = 0);
  ~Camera() override;

  const Vec3& GetPosition() const { return position_; }
  // Ignored while the camera follows a target.
  void SetWorldPosition(const Vec3& p);
  // (pitch, 0, yaw, 0).
  void GetOrientation(float* four) const;
  void SetOrientation(const float* four);
  void SetPitchYaw(float pitch, float yaw);
  float GetPitch() const { return pitch_; }
  float GetYaw() const { return yaw_; }
  const Vec3& GetForward() const { return forward_; }
  const Vec3& GetUp() const { return up_; }
  const Matrix4& GetMatrix() const { return matrix_; }
  float fieldOfView = 40.0f;  // degrees
  bool terrainEdit = false;   // set while the terrain brush is active

  // The frame becomes the target (null stops following); the old target's
  // option byte is set to 1 and the new one's to 0.
  void SetTarget(Frame* frame);
  Frame* GetTarget() const { return target_; }
  // Forgets `frame` as attached frame and as target (the frame is deleted).
  void ForgetFrame(const Frame* frame) override;
  // The target is not saved: across a load the camera keeps to the frame at
  // its target's place (a level camera to its frame).
  void NoteFramePlaces(const Scene& scene) override;
  void FindFramesAgain(const Scene& scene) override;
  // Places the camera at the frame (else the target) with its orientation.
  void FollowTarget(Frame* frame);
  // Starts a flight to `point` at `speed` units per second; with
  // endLookingDown the flight stops 2000 units short of the point along the
  // view direction and the pitch blends to -45 near the end. A speed of 0
  // or less finishes the flight on the next update.
  void Interpolate(const Vec3& point, float speed, bool endLookingDown);
  bool IsFlying() const { return flying_; }
  // The per-frame update; flights advance by speed x the application's frame
  // time times nothing else (`seconds` is the game time and is not used).
  bool Update(float seconds) override;

  // The 112-byte record: forward, position, matrix, up, field of view,
  // pitch, yaw. Neither the flight state nor the target is saved (the
  // target is found again by its place, above).
  bool Save(BinaryWriter& out, uint32_t argument) override;
  // False, with the camera unchanged, on a short record.
  bool Load(BinaryReader& in) override;

  // Frame time used by flights when no application exists (tests).
  static void SetFrameTimeForTest(const float* frameTime);

 private:
  void RebuildMatrix();

  bool flying_ = false;
  bool pitchBlend_ = false;
  Vec3 flightTarget_;
  Vec3 flightStart_;
  float startPitch_ = 0.0f;
  float planarDistance_ = 0.0f;
  float travelled_ = 0.0f;
  float speed_ = 0.0f;
  float yaw_ = 0.0f;
  float pitch_ = 0.0f;
  Vec3 position_{0.0f, -200.0f, 100.0f};
  Vec3 forward_, baseForward_;
  Vec3 up_, baseUp_;
  Matrix4 matrix_;
  Frame* target_ = nullptr;
  FramePlace targetPlace_;  // NoteFramePlaces
};

}  // namespace vodra
