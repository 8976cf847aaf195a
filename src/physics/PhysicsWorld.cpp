/*
 * Runs the physics world on ODE. It owns one world, a hash space, a contact-joint group and a pool
 * of static boxes, and files objects in the awake, resting and parked sets. Step advances time in
 * fixed kStep sub-steps. Each sub-step places pool boxes around awake objects from the path grid,
 * collides the space through Near, steps ODE, empties the joints, disables the boxes, and then
 * sends that sub-step's recorded "Collision" events to scripts. After the sub-steps, objects that
 * IsResting reports as slow leave the awake set and have their bodies disabled.
 */
#include "physics/PhysicsWorld.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "app/Globals.h"
#include "nav/PathGrid.h"
#include "physics/CollisionMesh.h"
#include "physics/PhysicsObject.h"
#include "scene/Frame.h"
#include "scene/World.h"
#include "scripthost/ScriptManager.h"

namespace vodra {

namespace {

// Pool boxes touch bodies (category 2) but not one another.
constexpr unsigned long kBoxCategory = 1;
// ODE tests a pair when either geom's category bits meet the other's collide bits, so two pool
// boxes (1 & 2 == 0) are never tested against each other.
constexpr unsigned long kBoxCollide = 2;
// Contact surface: bounce, infinite friction.
constexpr double kBounce = 0.3;
constexpr double kBounceVelocity = 0.05;

std::unique_ptr<PhysicsWorld> g_physics;

// Pool boxes carry no user data and give null here, which Near treats as the static environment.
PhysicsObject* ObjectOf(dGeomID geom) { return static_cast<PhysicsObject*>(dGeomGetData(geom)); }

}  // namespace

PhysicsWorld::PhysicsWorld() {
  EnsureOdeStarted();
  world_ = dWorldCreate();
  dWorldSetGravity(world_, 0, 0, kGravity);
  contactGroup_ = dJointGroupCreate(0);
  CreateSpace();
}

PhysicsWorld::~PhysicsWorld() {
  // Objects that outlive the world lose their bodies and geometries now:
  // destroying the ODE world destroys its bodies.
  const std::vector<PhysicsObject*> owners = owners_;
  // Iterates a copy, so the loop does not rely on owners_ staying unchanged while bodies are
  // destroyed.
  for (PhysicsObject* o : owners) o->DestroyBody();
  owners_.clear();
  awake_.clear();
  resting_.clear();
  parked_.clear();
  DestroySpace();
  dJointGroupDestroy(contactGroup_);
  dWorldDestroy(world_);
}

void PhysicsWorld::CreateSpace() {
  space_ = dHashSpaceCreate(nullptr);
  // Objects own their geometries: the space must not destroy them.
  dSpaceSetCleanup(space_, 0);
  boxes_.clear();
  for (int i = 0; i < kStaticBoxCount; ++i) {
    dGeomID box = dCreateBox(space_, 1.0, 1.0, 1.0);
    dGeomSetCategoryBits(box, kBoxCategory);
    dGeomSetCollideBits(box, kBoxCollide);
    // Boxes stay disabled until PlaceStaticBox enables them for one sub-step.
    dGeomDisable(box);
    boxes_.push_back(box);
  }
  nextBox_ = 0;
  boxesPlaced_ = 0;
}

void PhysicsWorld::DestroySpace() {
  // Destroying the boxes first takes them out of the space, so the loop below meets only the
  // objects' geometries.
  for (dGeomID box : boxes_) dGeomDestroy(box);
  boxes_.clear();
  if (space_) {
    // Geometries of objects still in the space leave it; the objects keep them.
    while (dSpaceGetNumGeoms(space_) > 0) dSpaceRemove(space_, dSpaceGetGeom(space_, 0));
    dSpaceDestroy(space_);
  }
  space_ = nullptr;
}

// owners_ is kept: tracked objects keep their bodies in world_. The joint group is emptied before
// the space its contacts came from is replaced.
void PhysicsWorld::Reset() {
  awake_.clear();
  resting_.clear();
  parked_.clear();
  collisions_.clear();
  dJointGroupEmpty(contactGroup_);
  DestroySpace();
  CreateSpace();
  timeCarry_ = 0.0f;
}

bool PhysicsWorld::Holds(const std::vector<PhysicsObject*>& set, const PhysicsObject* object) {
  return std::find(set.begin(), set.end(), object) != set.end();
}

void PhysicsWorld::Remove(std::vector<PhysicsObject*>* set, const PhysicsObject* object) {
  set->erase(std::remove(set->begin(), set->end(), object), set->end());
}

bool PhysicsWorld::IsAwake(const PhysicsObject* object) const { return Holds(awake_, object); }
bool PhysicsWorld::IsResting(const PhysicsObject* object) const { return Holds(resting_, object); }
bool PhysicsWorld::IsParked(const PhysicsObject* object) const { return Holds(parked_, object); }

void PhysicsWorld::Forget(PhysicsObject* object) {
  Remove(&awake_, object);
  Remove(&resting_, object);
  Remove(&parked_, object);
}

void PhysicsWorld::Track(PhysicsObject* object) {
  if (!Holds(owners_, object)) owners_.push_back(object);
}

void PhysicsWorld::Untrack(PhysicsObject* object) { Remove(&owners_, object); }

void PhysicsWorld::Activate(Frame* frame, PhysicsObject* object) {
  if (!object) return;
  // Clearing the object from every set first keeps a re-activated object out of any set it was in
  // before.
  Forget(object);
  object->CreateBody(frame);
  // The geometry was made in the current space; file the object as SetPActive does.
  SetPActive(object, object->IsActive());
}

void PhysicsWorld::SetPActive(PhysicsObject* object, bool on) {
  if (!object) return;
  if (!on) {
    // Only an awake body needs disabling here; the world keeps resting bodies disabled.
    if (IsAwake(object)) object->SetBodyEnabled(false);
    Remove(&awake_, object);
    Remove(&resting_, object);
    if (!IsParked(object)) parked_.push_back(object);
  } else {
    Remove(&parked_, object);
    // The set is chosen by the object's own awake byte, not by the world's sets.
    std::vector<PhysicsObject*>& set = object->IsAwake() ? awake_ : resting_;
    if (!Holds(set, object)) set.push_back(object);
  }
  object->SetActive(on);
}

void PhysicsWorld::SetDActive(PhysicsObject* object, bool on, bool move) {
  if (!object) return;
  if (!on) {
    // Without move, the object also stays in the set it came from and can be filed in both.
    if (move) Remove(&awake_, object);
    if (!IsResting(object)) resting_.push_back(object);
    object->SetBodyEnabled(false);
  } else {
    if (move) Remove(&resting_, object);
    if (!IsAwake(object)) awake_.push_back(object);
    object->SetBodyEnabled(true);
  }
}

void PhysicsWorld::Wake(PhysicsObject* object) {
  // Only objects in the resting set are woken; parked or awake ones are left alone.
  if (!IsResting(object)) return;
  Remove(&resting_, object);
  if (!IsAwake(object)) awake_.push_back(object);
  object->SetBodyEnabled(true);
}

void PhysicsWorld::PlaceStaticBox(const Vec3& centre, const Vec3& lengths) {
  // ODE ends the process on a length that is not a number.
  if (boxes_.empty() || !Vec3IsFinite(centre) || !Vec3IsFinite(lengths)) return;
  // Wraps around: within one sub-step, the 201st placement reuses box 0 and overwrites its size
  // and position.
  if (nextBox_ >= boxes_.size()) nextBox_ = 0;
  dGeomID box = boxes_[nextBox_++];
  // The 1e-4 floor keeps every length positive, even for a zero or negative input.
  dGeomBoxSetLengths(box, std::max(lengths.x, 1e-4f), std::max(lengths.y, 1e-4f), std::max(lengths.z, 1e-4f));
  dGeomSetPosition(box, centre.x, centre.y, centre.z);
  dGeomEnable(box);
  boxesPlaced_ = std::min(boxesPlaced_ + 1, boxes_.size());
}

void PhysicsWorld::NearCallback(void* data, dGeomID o1, dGeomID o2) { static_cast<PhysicsWorld*>(data)->Near(o1, o2); }

void PhysicsWorld::Near(dGeomID o1, dGeomID o2) {
  PhysicsObject* a = ObjectOf(o1);
  PhysicsObject* b = ObjectOf(o2);
  // Near counts an object as awake only if its awake byte is set and it has a body.
  const bool aAwake = a && a->IsAwake() && a->Body();
  const bool bAwake = b && b->IsAwake() && b->Body();
  // Pairs with no awake side, such as a pool box and a resting object, are never tested.
  if (!aAwake && !bAwake) return;

  dContact contacts[kMaxContacts];
  const int n = dCollide(o1, o2, kMaxContacts, &contacts[0].geom, sizeof(dContact));
  if (n <= 0) return;

  // Colliding objects report and make no contact joints. The event waits
  // until the sub-step is over: a handler may change the space.
  auto nameOf = [](PhysicsObject* o) -> std::string {
    return o && o->GetFrame() ? o->GetFrame()->GetFullName() : "StaticEnvironment";
  };
  // Only one event is recorded per pair: when both sides report, a wins and b's event is dropped.
  if (a && a->ReportsCollisions()) {
    if (a->GetFrame()) collisions_.push_back({a->GetFrame()->GetFullName(), nameOf(b)});
    return;
  }
  if (b && b->ReportsCollisions()) {
    if (b->GetFrame()) collisions_.push_back({b->GetFrame()->GetFullName(), nameOf(a)});
    return;
  }
  // An awake body hitting a resting one wakes it; Wake ignores objects that are not in the resting
  // set.
  if (a && b && aAwake != bAwake) Wake(aAwake ? b : a);

  dBodyID ba = a ? a->Body() : nullptr;
  dBodyID bb = b ? b->Body() : nullptr;
  for (int i = 0; i < n; ++i) {
    contacts[i].surface.mode = dContactBounce;
    contacts[i].surface.mu = dInfinity;
    contacts[i].surface.bounce = kBounce;
    contacts[i].surface.bounce_vel = kBounceVelocity;
    dJointID joint = dJointCreateContact(world_, contactGroup_, &contacts[i]);
    // A null body attaches the joint to the static environment.
    dJointAttach(joint, ba, bb);
    ++contacts_;
  }
}

void PhysicsWorld::Step(float dt) {
  World* world = GetWorld();
  Step(dt, world ? world->GetPathGrid() : nullptr);
}

void PhysicsWorld::Step(float dt, PathGrid* grid) {
  lastSteps_ = 0;
  // Also rejects a NaN dt, because every comparison with NaN is false.
  if (!(dt >= 0.0001f)) return;
  // The carry counts as time already simulated. With dt 0.012 and no carry, three sub-steps bring
  // t to 0.015 and leave a carry of 0.003. With dt 0.012 on the next call, two sub-steps (0.003,
  // then 0.008, then 0.013) leave 0.001.
  float t = timeCarry_;
  World* const world = GetWorld();
  bool capped = false;
  while (t < dt) {
    if (lastSteps_ == kMaxSteps) {
      capped = true;  // the rest of the time is dropped, carry included
      break;
    }
    contacts_ = 0;
    boxesPlaced_ = 0;
    nextBox_ = 0;
    if (grid) {
      // Iterates a copy, so the loop does not rely on awake_ staying unchanged while boxes are
      // placed.
      const std::vector<PhysicsObject*> awake = awake_;
      for (PhysicsObject* o : awake)
        if (o->GetFrame()) grid->PlaceStaticBoxesAround(o->GetFrame());
    }
    dSpaceCollide(space_, this, &PhysicsWorld::NearCallback);
    dWorldStep(world_, kStep);
    // Contact joints last a single sub-step; Near makes them again each time.
    dJointGroupEmpty(contactGroup_);
    for (dGeomID box : boxes_) dGeomDisable(box);
    lastStep_ = kStep;
    t += kStep;
    ++lastSteps_;
    // Collision events of this sub-step, in the order found.
    std::vector<Collision> events;
    // Swapping empties collisions_ before the handlers run, so they read a fixed list.
    events.swap(collisions_);
    for (const Collision& c : events) GetScriptManager().CallHandler(c.target.c_str(), "Collision", "s", c.other.c_str());
    // A handler may have changed the level: its grid goes with it.
    if (world != GetWorld()) grid = nullptr;
  }
  // After a capped call, the next call starts with no carry.
  timeCarry_ = capped ? 0.0f : t - dt;
  nextBox_ = 0;

  // Iterates a copy because the loop removes objects from awake_.
  const std::vector<PhysicsObject*> awake = awake_;
  for (PhysicsObject* o : awake) {
    // Skips objects that are no longer in awake_.
    if (!IsAwake(o)) continue;
    if (o->IsResting(dt)) {
      Remove(&awake_, o);
      if (!IsResting(o)) resting_.push_back(o);
      o->SetBodyEnabled(false);
    }
  }

  char text[64];
  // Text longer than the 64-byte buffer is cut off by snprintf.
  std::snprintf(text, sizeof text, " active %d, contacts %u", static_cast<int>(awake_.size()), contacts_);
  status_ = text;
  AppendApplicationStatus(status_.c_str());
}

PhysicsWorld* FindPhysicsWorld() { return g_physics.get(); }

PhysicsWorld* GetPhysicsWorld() {
  // Created on first call; FindPhysicsWorld only reads g_physics.
  if (!g_physics) g_physics = std::make_unique<PhysicsWorld>();
  return g_physics.get();
}

void ResetPhysicsWorld() { g_physics.reset(); }

}  // namespace vodra
