/*
 * Builds the whole particle mesh in one StartBuild/EndBuild pass. The count is clamped first, and
 * a render state is added when a scene is at hand. Then each particle appends four equal vertices,
 * four texture coordinates and its quad faces, so particle p always owns vertices 4p..4p+3.
 */
#include "model/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "core/Random.h"
#include "scene/Scene.h"

namespace vodra {

ParticleSystem::ParticleSystem(int32_t count, Scene* scene) {
  count_ = std::clamp(count, 1, kMaxParticles);
  if (!scene) scene = Scene::Current();
  RenderStateRecord state;
  state.value = 0.1f;  // the opacity word
  // With no scene at all, the faces carry sort key -1.
  const int32_t sortKey = scene ? scene->AddRenderState(state) : -1;
  flags |= kFlagLit;

  StartBuild();
  SetVertexCount(4 * count_);
  SetTexCoordCount(4 * count_);
  SetFaceCount(2 * count_);
  SetNormalCount(1);
  AddNormal(Vec3{0.0f, 0.0f, 0.0f});
  // Values 0..32767 scaled to 0..1, from the engine's own 15-bit generator.
  Random& random = EngineRandom();
  for (int32_t p = 0; p < count_; ++p) {
    Vec3 d{random.Unit() * 2.0f - 1.0f, random.Unit() * 2.0f - 1.0f, random.Unit() * 2.0f - 1.0f};
    const float s = random.Unit();
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A direction shorter than 0.0001 is kept as drawn rather than divided by almost nothing.
    if (length > 0.0001f) d = Vec3{d.x / length, d.y / length, d.z / length};
    const uint32_t first = static_cast<uint32_t>(4 * p);
    for (int k = 0; k < 4; ++k) {
      AddVertex(d);
      AddTexCoord(static_cast<float>(k), s);
    }
    AddQuadFaces(first, sortKey);
  }
  EndBuild(true);
}

ParticleSystem::~ParticleSystem() = default;

}  // namespace vodra
