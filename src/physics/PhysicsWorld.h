// The physics world: rigid bodies of the current level on ODE (double
// precision), gravity (0, 0, -981) in world units, fixed steps of 0.005 s.
//
// It holds one ODE world, one hash space, one contact-joint group, the sets
// of simulated objects (awake, resting with their body disabled, parked and
// outside the simulation) and a pool of 200 static boxes that stand in for
// blocked path-grid cells around moving bodies for one sub-step at a time.
// The objects themselves belong to the world's table (World); the physics
// world only files them, and an object leaves its set when it is destroyed.
//
// A process-wide singleton created on first use by GetPhysicsWorld() and
// destroyed at exit; the level loader and saved-game loading call Reset.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Maths.h"

struct dxWorld;
struct dxSpace;
struct dxGeom;
struct dxJointGroup;

namespace vodra {

class Frame;
class PathGrid;
class PhysicsObject;

class PhysicsWorld {
 public:
  static constexpr float kStep = 0.005f;          // seconds
  static constexpr float kGravity = -981.0f;       // world units per second squared, along z
  static constexpr int kStaticBoxCount = 200;
  static constexpr int kMaxContacts = 6;

  PhysicsWorld();
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  // Advances the simulation by `dt` seconds (the frame time times the time
  // scale) in whole steps; the overshoot is taken off the next call. At most
  // kMaxSteps steps a call (10 s of game time): a time scale in the millions
  // drops the rest rather than stepping for ever.
  static constexpr int32_t kMaxSteps = 2000;
  void Step(float dt);
  // The same over a given path grid (null: no static boxes); Step uses the
  // current world's grid.
  void Step(float dt, PathGrid* grid);
  // Forgets every object and rebuilds the space and the box pool.
  void Reset();
  // Creates the object's body on `frame` and files it by its active byte.
  void Activate(Frame* frame, PhysicsObject* object);
  // Physics on or off for the object (parked while off).
  void SetPActive(PhysicsObject* object, bool on);
  // The body's dynamic state: off rests it, on wakes it; `move` takes it
  // out of the set it leaves.
  void SetDActive(PhysicsObject* object, bool on, bool move);
  // Takes the pool's next box (wrapping around), gives it the lengths and
  // the centre and enables it for the current sub-step.
  void PlaceStaticBox(const Vec3& centre, const Vec3& lengths);
  // An object is being destroyed: it leaves every set.
  void Forget(PhysicsObject* object);
  // Objects that own a body in this world; the world destroys their bodies
  // and geometries when it goes first.
  void Track(PhysicsObject* object);
  void Untrack(PhysicsObject* object);

  dxWorld* OdeWorld() const { return world_; }
  dxSpace* Space() const { return space_; }

  bool IsAwake(const PhysicsObject* object) const;
  bool IsResting(const PhysicsObject* object) const;
  bool IsParked(const PhysicsObject* object) const;
  size_t AwakeCount() const { return awake_.size(); }
  float TimeCarry() const { return timeCarry_; }
  void SetTimeCarry(float t) { timeCarry_ = t; }
  uint32_t ContactCount() const { return contacts_; }
  // Sub-steps run by the last Step.
  int32_t LastStepCount() const { return lastSteps_; }
  // The status text of the last Step (" active %d, contacts %d").
  const std::string& StatusText() const { return status_; }

 private:
  struct Collision {
    std::string target;
    std::string other;
  };
  static void NearCallback(void* data, dxGeom* o1, dxGeom* o2);
  void Near(dxGeom* o1, dxGeom* o2);
  void CreateSpace();
  void DestroySpace();
  void Wake(PhysicsObject* object);
  static void Remove(std::vector<PhysicsObject*>* set, const PhysicsObject* object);
  static bool Holds(const std::vector<PhysicsObject*>& set, const PhysicsObject* object);

  dxWorld* world_ = nullptr;
  dxSpace* space_ = nullptr;
  dxJointGroup* contactGroup_ = nullptr;
  std::vector<dxGeom*> boxes_;
  size_t nextBox_ = 0;
  size_t boxesPlaced_ = 0;  // boxes enabled in the current sub-step
  std::vector<PhysicsObject*> awake_;
  std::vector<PhysicsObject*> resting_;
  std::vector<PhysicsObject*> parked_;
  std::vector<PhysicsObject*> owners_;
  std::vector<Collision> collisions_;  // events of the current sub-step, sent after it
  uint32_t contacts_ = 0;
  float timeCarry_ = 0.0f;
  float lastStep_ = kStep;
  int32_t lastSteps_ = 0;
  std::string status_;
};

// The physics world, created on first use.
PhysicsWorld* GetPhysicsWorld();
// The physics world when it exists, else null (never creates it).
PhysicsWorld* FindPhysicsWorld();
// Destroys the physics world (tests; exit).
void ResetPhysicsWorld();

// Fills the world's hooks for physics: "PHYSICS" frames, the physics step,
// static boxes, collision tests of the path grid, saved physics objects,
// and the meshes' collision source.
void InstallPhysicsServices();

}  // namespace vodra
