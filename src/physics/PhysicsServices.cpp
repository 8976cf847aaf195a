// The physics subsystem's part of the world's hooks.
#include <utility>

#include "model/MeshObject.h"
#include "physics/CollisionMesh.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "scene/Frame.h"
#include "scene/World.h"

namespace vodra {

// Installs the physics hooks into the world's class table: a "PHYSICS" frame factory, the physics
// step, static-box placement, frame touch tests and a factory for saved objects of kKindPhysics.
// GetCollisionMeshRegistry is called first and its result discarded. Every hook except the touch
// tests reaches the physics world through GetPhysicsWorld, which creates it on first use.
void InstallPhysicsServices() {
  GetCollisionMeshRegistry();
  WorldClasses& classes = GetWorldClasses();
  classes.physics = [](Frame* frame, float density) -> AttachableObject* {
    auto* object = new PhysicsObject(density);
    PhysicsWorld* physics = GetPhysicsWorld();
    physics->Activate(frame, object);
    // CreateBody leaves the body disabled; for an active object, SetDActive with move set moves it
    // from resting into the awake set and enables its body.
    if (object->IsActive()) physics->SetDActive(object, true, true);
    return object;
  };
  classes.stepPhysics = [](float dt) { GetPhysicsWorld()->Step(dt); };
  classes.placeStaticBox = [](const Vec3& centre, const Vec3& lengths) {
    GetPhysicsWorld()->PlaceStaticBox(centre, lengths);
  };
  classes.touchesBox = [](Frame* frame, const Vec3& min, const Vec3& max) { return frame && frame->TouchesWorldBox(min, max); };
  classes.touches = [](Frame* a, Frame* b) { return a && b && a->CollideWith(b, false); };
  // Saved physics objects; other kinds go to whoever was installed before.
  auto previous = std::move(classes.newObjectOfKind);
  // The earlier hook is captured by value, so other kinds still reach it; without one they get
  // null.
  classes.newObjectOfKind = [previous](uint32_t kind) -> AttachableObject* {
    if (kind == kKindPhysics) return new CollidingPhysicsObject();
    return previous ? previous(kind) : nullptr;
  };
}

}  // namespace vodra
