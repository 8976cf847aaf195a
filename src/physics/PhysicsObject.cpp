/*
 * Gives an attached frame an ODE body, sized from its model's bounds and shaped by the frame's
 * XBody and XDensity properties. CreateBody builds the body disabled and places it from the frame;
 * Throw and AddHit set a velocity or force and wake it through the physics world. While awake,
 * each Update writes the body's pose back to the frame: for most objects the full rotation and
 * position, for a colliding object a facing along its velocity plus script Collision events.
 * SaveLink and Load keep the rest time, flags and velocities, and the shared alive flag lets an
 * update notice that a handler deleted the object.
 */
#include "physics/PhysicsObject.h"

#include <ode/ode.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/Globals.h"
#include "core/BinaryReader.h"
#include "model/MeshObject.h"
#include "nav/PathGrid.h"
#include "physics/CollisionMesh.h"
#include "physics/PhysicsWorld.h"
#include "scene/Frame.h"
#include "scene/World.h"
#include "scripthost/ScriptManager.h"

namespace vodra {

namespace {

// Category and collide bits: bodies touch pool boxes (1) and each other (2);
// pool boxes touch only bodies.
constexpr unsigned long kBodyCategory = 2;
// 3 is both bits: pool boxes (1) and bodies (2).
constexpr unsigned long kBodyCollide = 3;

bool EqualsNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  // Whole-string, case-blind: "Sphere" matches "sphere", "spheres" does not, and an empty string
  // matches only an empty literal.
  return i == a.size() && b[i] == 0;
}

Vec3 Cross(const Vec3& a, const Vec3& b) {
  return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Length(const dReal* v) { return static_cast<float>(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])); }

}  // namespace

PhysicsObject::PhysicsObject(float density) : density_(density) { kind_ = kKindPhysics; }

// The flag makes Update take the orient-along-motion path with Collision events.
CollidingPhysicsObject::CollidingPhysicsObject(float density) : PhysicsObject(density) { reportsCollisions_ = 1; }

PhysicsObject::~PhysicsObject() {
  *alive_ = false;
  if (PhysicsWorld* physics = FindPhysicsWorld()) physics->Forget(this);
  DestroyBody();
}

void PhysicsObject::DestroyBody() {
  // The geometry goes before its body; the world then stops tracking the object.
  if (geom_) dGeomDestroy(geom_);
  if (body_) dBodyDestroy(body_);
  geom_ = nullptr;
  body_ = nullptr;
  if (PhysicsWorld* physics = FindPhysicsWorld()) physics->Untrack(this);
}

bool PhysicsObject::SetActive(bool active) {
  AttachableObject::SetActive(active);
  // An inactive object's geometry is left out of collisions; the body itself is untouched.
  if (geom_) {
    if (active)
      dGeomEnable(geom_);
    else
      dGeomDisable(geom_);
  }
  return active;
}

void PhysicsObject::CreateBody(Frame* frame) {
  PhysicsWorld* physics = GetPhysicsWorld();
  // Any earlier body is destroyed first, so calling again replaces it; a null frame leaves the
  // object detached and without a body.
  DestroyBody();
  SetParent(frame, false, true);
  if (!frame) return;
  float ex = 0.0f, ey = 0.0f, ez = 0.0f;
  MeshObject* mesh = frame->GetModel() ? frame->GetModel()->AsMesh() : nullptr;
  if (!mesh || !mesh->GetBoundSize(&ex, &ey, &ez)) ex = ey = ez = 0.0f;
  // ODE refuses a massless body: a flat or empty model keeps a small extent.
  ex = std::max(ex, kMinExtent);
  ey = std::max(ey, kMinExtent);
  ez = std::max(ez, kMinExtent);

  float massDensity = 1.0f;
  std::string text;
  if (frame->GetUserProperty("XDensity", &text, 79)) {
    // Parsed with strtof: "2.5" gives 2.5, while text that is not a number, zero, negative or not
    // finite keeps density 1.
    const float d = std::strtof(text.c_str(), nullptr);
    if (std::isfinite(d) && d > 0.0f) massDensity = d;
  }
  dMass mass;
  std::string body;
  frame->GetUserProperty("XBody", &body, 79);
  dSpaceID space = physics->Space();
  if (EqualsNoCase(body, "cylinder")) {
    // The cylinder's radius is half the x extent and its length the y extent; its mass is still
    // that of the box.
    geom_ = dCreateCylinder(space, ex * 0.5f, ey);
    dMassSetBox(&mass, massDensity, ex, ey, ez);
  } else if (EqualsNoCase(body, "sphere")) {
    geom_ = dCreateSphere(space, ex * 0.5f);
    dMassSetSphere(&mass, massDensity, ex * 0.5f);
  } else {
    // A non-positive density gives a body without a geometry: nothing collides with it, and
    // IsResting then waits for it to fall below the floor.
    if (density_ > 0.0f) geom_ = dCreateBox(space, ex, ey, ez);
    dMassSetBox(&mass, massDensity, ex, ey, ez);
  }
  body_ = dBodyCreate(physics->OdeWorld());
  physics->Track(this);
  dBodySetMass(body_, &mass);
  if (geom_) {
    dGeomSetCategoryBits(geom_, kBodyCategory);
    dGeomSetCollideBits(geom_, kBodyCollide);
    dGeomSetData(geom_, this);
    dGeomSetBody(geom_, body_);
  }
  // Bodies start asleep; Throw, AddHit and Load wake them through SetDActive.
  SetBodyEnabled(false);
  PlaceBody();
}

void PhysicsObject::PlaceBody() {
  if (!body_ || !frame_) return;
  // Refreshed so the body is placed from the frame's current pose.
  frame_->ComputeWorldMatrix(nullptr, false);
  Matrix4 rigid;
  Vec3 scale;
  SplitScale(frame_->world, &rigid, &scale);
  dMatrix3 r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[i * 4 + j] = rigid(j, i);
    r[i * 4 + 3] = 0;
  }
  // The body takes the rotation nearest to the frame's (through a unit
  // quaternion): ODE stops the process on a matrix it cannot make a
  // rotation of, as a damaged saved game can give; one without any
  // rotation in it (degenerate or not finite) places the body unrotated.
  dQuaternion q;
  dRtoQ(r, q);
  const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (std::isfinite(length) && length > 1e-6) {
    for (int i = 0; i < 4; ++i) q[i] /= length;
  } else {
    q[0] = 1;
    q[1] = q[2] = q[3] = 0;
  }
  dBodySetQuaternion(body_, q);
  // Non-finite position components are placed at 0.
  auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
  dBodySetPosition(body_, finite(rigid(3, 0)), finite(rigid(3, 1)), finite(rigid(3, 2)));
}

void PhysicsObject::SetBodyEnabled(bool enabled) {
  // Recorded even without a body, so that Update's gate matches the requested state.
  awake_ = enabled ? 1 : 0;
  if (!body_) return;
  if (enabled)
    dBodyEnable(body_);
  else
    dBodyDisable(body_);
}

bool PhysicsObject::IsResting(float dt) {
  if (!body_) return true;
  const float linear = Length(dBodyGetLinearVel(body_));
  const float angular = Length(dBodyGetAngularVel(body_));
  // The timer grows only while both speeds are below kRestSpeed; any faster motion resets it to 0.
  if (linear < kRestSpeed && angular < kRestSpeed)
    restTime_ += dt;
  else
    restTime_ = 0.0f;
  if (geom_) return restTime_ > kRestTime;
  // Without a geometry nothing stops the body, so it rests only once its z drops below kFallFloor.
  return dBodyGetPosition(body_)[2] < kFallFloor;
}

void PhysicsObject::Throw(const Vec3& from, const Vec3& to, float speed) {
  if (!body_ || !(speed > 0.0f)) return;
  const Vec3 d{to.x - from.x, to.y - from.y, to.z - from.z};
  const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (!(distance > 0.0f) || !std::isfinite(distance)) return;
  // Flight time at the given speed along the straight line; the z velocity adds back what gravity
  // takes over that time. From (0,0,0) to (10,0,0) at speed 5: t = 2, vx = 5, vz = -kGravity.
  const float t = distance / speed;
  // The body first snaps to the frame's current pose.
  PlaceBody();
  dBodySetLinearVel(body_, d.x / t, d.y / t, d.z / t - 0.5f * PhysicsWorld::kGravity * t);
  thrown_ = 0;
  GetPhysicsWorld()->SetDActive(this, true, true);
}

void PhysicsObject::AddHit(float amount, const HitInfo* hit) {
  if (!hit || !body_) return;
  PhysicsWorld* physics = GetPhysicsWorld();
  dVector3 force;
  // The hit direction, times 1e9, becomes an impulse spread as force over one step; applying it at
  // the hit point makes off-centre hits spin the body.
  dWorldImpulseToForce(physics->OdeWorld(), PhysicsWorld::kStep, hit->direction.x * 1e9, hit->direction.y * 1e9,
                       hit->direction.z * 1e9, force);
  dBodyAddForceAtPos(body_, force[0], force[1], force[2], hit->point.x, hit->point.y, hit->point.z);
  physics->SetDActive(this, true, true);
}

Vec3 PhysicsObject::LinearVelocity() const {
  if (!body_) return Vec3{};
  const dReal* v = dBodyGetLinearVel(body_);
  return Vec3{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

void PhysicsObject::SetLinearVelocity(const Vec3& v) {
  if (body_) dBodySetLinearVel(body_, v.x, v.y, v.z);
}

bool PhysicsObject::Update(float seconds) {
  // Always true; nothing happens without a frame or body, or while asleep.
  if (!frame_ || !body_ || !awake_) return true;
  if (reportsCollisions_)
    UpdateAlongMotion(seconds);
  else
    UpdateFollowingBody();
  return true;
}

void PhysicsObject::UpdateFollowingBody() {
  const dReal* p = dBodyGetPosition(body_);
  const dReal* r = dBodyGetRotation(body_);
  float m[16];
  for (int row = 0; row < 3; ++row) {
    // ODE's rotation rows are transposed into the row-vector layout; the position becomes row 3.
    for (int col = 0; col < 3; ++col) m[row * 4 + col] = static_cast<float>(r[col * 4 + row]);
    m[row * 4 + 3] = 0.0f;
  }
  m[12] = static_cast<float>(p[0]);
  m[13] = static_cast<float>(p[1]);
  m[14] = static_cast<float>(p[2]);
  m[15] = 1.0f;
  frame_->SetMatrix(m);
}

void PhysicsObject::UpdateAlongMotion(float seconds) {
  const dReal* p = dBodyGetPosition(body_);
  const dReal* v = dBodyGetLinearVel(body_);
  Vec3 x{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
  const float speed = std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z);
  const Vec3 up{0.0f, 0.0f, 1.0f};
  Vec3 y;
  bool oriented = false;
  if (speed > 1e-6f) {
    x = Vec3{x.x / speed, x.y / speed, x.z / speed};
    // x follows the velocity, y = x cross up, z = x cross y: velocity (3, 0, 0) gives y (0, -1, 0)
    // and z (0, 0, -1). Vertical motion makes y vanish.
    y = Cross(x, up);
    const float ly = Vec3Length(&y);
    if (ly > 1e-6f) {
      y = Vec3{y.x / ly, y.y / ly, y.z / ly};
      oriented = true;
    }
  }
  if (oriented) {
    const Vec3 z = Cross(x, y);
    const float m[16] = {x.x, x.y, x.z, 0.0f, y.x, y.y, y.z, 0.0f, z.x, z.y, z.z, 0.0f,
                         static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]), 1.0f};
    frame_->SetMatrix(m);
  } else {
    // No motion, or straight up or down: keep the facing, move only.
    frame_->SetPosition(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
  }
  // Refreshed before the grid lookups read the world position.
  frame_->ComputeWorldMatrix(nullptr, false);

  // Touching occupants of the path grid, then the object on the cell below.
  // A handler may delete this object: the names are copied first and the
  // object checks that it still lives after each event.
  const std::shared_ptr<bool> alive = alive_;
  const std::string self = frame_->GetFullName();
  World* world = GetWorld();
  PathGrid* grid = world ? world->GetPathGrid() : nullptr;
  if (grid) {
    if (Frame* occupant = grid->FindOverlappingOccupant(frame_)) {
      const std::string name = occupant->GetFullName();
      GetScriptManager().CallHandler(self.c_str(), "Collision", "s", name.c_str());
      if (!*alive || !frame_) return;
    }
  }
  // Read again: the first handler may have changed the world or its grid.
  world = GetWorld();
  grid = world ? world->GetPathGrid() : nullptr;
  if (grid) {
    const Vec3 here = frame_->GetWorldPosition();
    if (Frame* other = grid->ObjectIdAt(here.x, here.y)) {
      const Vec3 there = other->GetWorldPosition();
      Vec3 d;
      Vec3Sub(&d, &here, &there);
      const std::string name = other->GetFullName();
      // The second argument is the distance between the two world positions.
      GetScriptManager().CallHandler(self.c_str(), "Collision", "sf", name.c_str(), Vec3Length(&d));
      if (!*alive) return;
    }
  }
  if (!frame_) return;
  if (Frame* child = frame_->GetFirstChild()) {
    // A zero start value means unset; the first value of seconds seen is kept.
    if (startValue_ == 0.0f) startValue_ = seconds;
    if (!child->extraMatrix) child->extraMatrix = std::make_unique<Matrix4>();
    Matrix4& colours = *child->extraMatrix;
    // Row 0 of the first child's extra matrix carries the velocity and, in column 3, seconds minus
    // that start value.
    colours(0, 0) = static_cast<float>(v[0]);
    colours(0, 1) = static_cast<float>(v[1]);
    colours(0, 2) = static_cast<float>(v[2]);
    colours(0, 3) = seconds - startValue_;
  }
}

bool PhysicsObject::SaveLink(BinaryWriter& out) {
  if (!AttachableObject::SaveLink(out)) return false;
  // This order must match Load: density, rest time, thrown, awake, reports, then linear and
  // angular velocity as doubles (zeros without a body).
  out.WriteF32(density_);
  out.WriteF32(restTime_);
  out.WriteU32(thrown_);
  out.WriteU8(awake_);
  out.WriteU8(reportsCollisions_);
  const dReal zero[3] = {0, 0, 0};
  const dReal* lv = body_ ? dBodyGetLinearVel(body_) : zero;
  const dReal* av = body_ ? dBodyGetAngularVel(body_) : zero;
  for (int i = 0; i < 3; ++i) out.WriteF64(lv[i]);
  for (int i = 0; i < 3; ++i) out.WriteF64(av[i]);
  return true;
}

bool PhysicsObject::Load(BinaryReader& in) {
  if (!AttachableObject::Load(in)) return false;
  float density = 0.0f, rest = 0.0f;
  uint32_t thrown = 0;
  uint8_t awake = 0, reports = 0;
  double lv[3] = {}, av[3] = {};
  // Everything is read before anything is applied, so a short read leaves these fields untouched.
  bool ok = in.ReadF32(&density) && in.ReadF32(&rest) && in.ReadU32(&thrown) && in.ReadU8(&awake) &&
            in.ReadU8(&reports);
  for (int i = 0; ok && i < 3; ++i) ok = in.ReadF64(&lv[i]);
  for (int i = 0; ok && i < 3; ++i) ok = in.ReadF64(&av[i]);
  if (!ok) return false;
  for (double v : {lv[0], lv[1], lv[2], av[0], av[1], av[2]})
    if (!std::isfinite(v)) return false;
  density_ = std::isfinite(density) ? density : 0.0f;
  restTime_ = std::isfinite(rest) ? rest : 0.0f;
  thrown_ = thrown;
  reportsCollisions_ = reports ? 1 : 0;
  if (frame_) {
    // The body is placed from the frame's pose; the frame's world matrix
    // stays as saved (it is refreshed when the frame next moves).
    const Matrix4 world = frame_->world;
    GetPhysicsWorld()->Activate(frame_, this);
    frame_->world = world;
    // Awake is applied through the physics world, not stored directly.
    GetPhysicsWorld()->SetDActive(this, awake != 0, true);
    if (body_) {
      // Velocities are applied last, once activation has given the object its body.
      dBodySetLinearVel(body_, lv[0], lv[1], lv[2]);
      dBodySetAngularVel(body_, av[0], av[1], av[2]);
    }
  }
  return true;
}

}  // namespace vodra
