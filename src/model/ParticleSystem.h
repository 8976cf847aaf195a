// A particle system: a mesh of collapsed quads. Every particle is four
// vertices at one random point of the unit sphere, numbered 0..3 in their
// first texture coordinate and carrying one random value 0..1 in the second,
// so that its effect expands and animates them on the graphics card.
//
// Level frames of class "PARTICLE" get 300 particles (World::Populate).
// The system adds a render state of its own (opacity 0.1) to the scene it
// is built for; it is owned like any mesh, by the frames that use it.
#pragma once

#include <cstdint>

#include "model/MeshObject.h"

namespace vodra {

class Scene;

class ParticleSystem : public MeshObject {
 public:
  // 16-bit indices hold 65,536 vertices: 16,384 particles of four.
  static constexpr int32_t kMaxParticles = 16384;

  // Builds `count` particles (cut to 1..kMaxParticles) from the engine's
  // random generator, with a render state added to `scene` (the current
  // scene when null), and creates the renderer mesh.
  explicit ParticleSystem(int32_t count, Scene* scene = nullptr);
  ~ParticleSystem() override;

  int32_t ParticleCount() const { return count_; }

 private:
  int32_t count_ = 0;
};

}  // namespace vodra
