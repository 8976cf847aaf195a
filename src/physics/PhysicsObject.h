// Physics objects: world objects (kind 7) that own an ODE body and
// geometry and copy the body's pose to their frame each frame.
//
// PhysicsObject: level frames of class "PHYSICS" (density 10). Its pose
// follows the body's rotation and position.
// CollidingPhysicsObject: created by scripts; it makes no contact joints but
// reports "Collision" events, and faces along its motion.
// Which of the two an object behaves as is the reports-collisions byte,
// which the saved record keeps.
//
// Objects belong to the world's table; on destruction they leave the physics
// world's sets and destroy their geometry and body. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "core/Maths.h"
#include "scene/SceneObject.h"

struct dxBody;
struct dxGeom;

namespace vodra {

class PhysicsObject : public AttachableObject {
 public:
  // Seconds slower than kRestSpeed before a body rests.
  static constexpr float kRestTime = 1.0f;
  static constexpr float kRestSpeed = 10.0f;
  // A body without geometry rests only once it has fallen below this.
  static constexpr float kFallFloor = -10000.0f;
  // Smallest extent of a body's box, so that a flat model still has mass.
  static constexpr float kMinExtent = 0.01f;

  explicit PhysicsObject(float density = 0.0f);
  ~PhysicsObject() override;

  bool SetActive(bool active) override;
  bool Load(BinaryReader& in) override;
  // Pushes the body with the hit's direction at the hit point and wakes it.
  void AddHit(float amount, const HitInfo* hit) override;
  bool Update(float seconds) override;
  bool SaveLink(BinaryWriter& out) override;

  // Attaches to `frame` and builds the body from its model's bound size and
  // its "XBody" / "XDensity" properties; the body starts disabled, placed at
  // the frame's world matrix.
  virtual void CreateBody(Frame* frame);
  // The body to the frame's world position and rotation.
  void PlaceBody();
  // Throws the body from `from` so that it reaches `to` after |to - from| /
  // speed seconds under gravity. Ignored for speed <= 0 or a zero distance.
  void Throw(const Vec3& from, const Vec3& to, float speed);
  void SetBodyEnabled(bool enabled);
  // Counts the slow time; true when the body should rest.
  bool IsResting(float dt);

  dxBody* Body() const { return body_; }
  dxGeom* Geom() const { return geom_; }
  bool IsAwake() const { return awake_ != 0; }
  bool ReportsCollisions() const { return reportsCollisions_ != 0; }
  float Density() const { return density_; }
  float RestTime() const { return restTime_; }
  Vec3 LinearVelocity() const;
  void SetLinearVelocity(const Vec3& v);

  // Destroys the geometry and the body (the physics world, when it goes first).
  void DestroyBody();

 protected:
  uint8_t reportsCollisions_ = 0;

 private:
  void UpdateFollowingBody();
  void UpdateAlongMotion(float seconds);

  dxGeom* geom_ = nullptr;
  dxBody* body_ = nullptr;
  float density_ = 0.0f;
  float restTime_ = 0.0f;
  uint32_t thrown_ = 0;
  uint8_t awake_ = 0;
  float startValue_ = 0.0f;
  // False once the object is destroyed; events check it after a handler ran.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class CollidingPhysicsObject : public PhysicsObject {
 public:
  explicit CollidingPhysicsObject(float density = 0.0f);
};

}  // namespace vodra
