// The physics world: the simulated bodies of the current level. A
// process-wide singleton reached through GetPhysicsWorld(); main thread only.
//
// This is the interface the application uses. Until the engine has physics,
// GetPhysicsWorld() gives null and every caller skips it.
#pragma once

namespace vodra {

class PhysicsWorld {
 public:
  virtual ~PhysicsWorld() = default;

  // Forgets every physics object and rebuilds the collision space (level
  // load, saved-game load).
  virtual void Reset() = 0;
};

// The physics world (created on first use), or null when the engine has no
// physics.
PhysicsWorld* GetPhysicsWorld();

}  // namespace vodra
