#include "physics/PhysicsWorld.h"

namespace vodra {

// No physics is built into the engine yet.
PhysicsWorld* GetPhysicsWorld() { return nullptr; }

}  // namespace vodra
