/*
 * Tests the seeded random source and the mesh a ParticleSystem builds. Each particle is a
 * collapsed quad: four vertices at one point within the unit sphere, with u from 0 to 3 naming the
 * corner and a shared v. Every face carries one render state. The particle count is capped so
 * vertex indices fit in sixteen bits.
 */
#include "model/ParticleSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/Random.h"
#include "scene/Scene.h"

namespace vodra {
namespace {

TEST(RandomTest, FifteenBitSequenceFromItsSeed) {
  Random random(1);
  // Seed 1 always gives this sequence, and a fresh generator with the same seed starts it over.
  const int32_t expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
  for (int32_t value : expected) EXPECT_EQ(random.Next(), value);
  Random again(1);
  EXPECT_EQ(again.Next(), 41);
  // Every later value stays within 0..Random::kMax.
  for (int i = 0; i < 10000; ++i) {
    const int32_t v = random.Next();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, Random::kMax);
  }
}

TEST(ParticleSystemTest, CollapsedQuadsOnTheUnitSphere) {
  Scene scene;
  scene.Init();
  SeedRandom(7);
  auto system = std::make_unique<ParticleSystem>(300, &scene);
  // 300 particles give 4 vertices and 4 texture coordinates each (1200) and 2 faces each (600).
  ASSERT_EQ(system->vertices.Count(), 1200);
  ASSERT_EQ(system->faces.Count(), 600);
  ASSERT_EQ(system->texCoords.Count(), 1200);
  EXPECT_TRUE(system->flags & MeshObject::kFlagLit);
  const int32_t sortKey = system->faces[0].sortKey;
  ASSERT_GE(sortKey, 0);
  EXPECT_FLOAT_EQ(scene.GetRenderState(sortKey)->value, 0.1f);

  // The bounds start beyond the sphere, so the first particle sets both.
  float minX = 2.0f, maxX = -2.0f;
  for (int32_t p = 0; p < 300; ++p) {
    const Vec3& d = system->vertices[4 * p];
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    EXPECT_LE(length, 1.0001f);
    minX = std::min(minX, d.x);
    maxX = std::max(maxX, d.x);
    const float s = system->texCoords[4 * p].v;
    EXPECT_GE(s, 0.0f);
    EXPECT_LE(s, 1.0f);
    for (int k = 0; k < 4; ++k) {
      const Vec3& corner = system->vertices[4 * p + k];
      EXPECT_TRUE(corner.x == d.x && corner.y == d.y && corner.z == d.z);  // one point per particle
      EXPECT_EQ(system->texCoords[4 * p + k].u, static_cast<float>(k));
      EXPECT_EQ(system->texCoords[4 * p + k].v, s);
    }
  }
  // Spread over the whole sphere, not clustered on one side.
  EXPECT_LT(minX, -0.8f);
  EXPECT_GT(maxX, 0.8f);
  for (int32_t f = 0; f < 600; ++f) EXPECT_EQ(system->faces[f].sortKey, sortKey);
}

TEST(ParticleSystemTest, CountsAreBoundedForSixteenBitIndices) {
  Scene scene;
  scene.Init();
  // Zero particles still give one quad of 4 vertices.
  EXPECT_EQ(ParticleSystem(0, &scene).vertices.Count(), 4);
  ParticleSystem large(100000, &scene);
  // At four vertices each, 100000 particles would give 400000 indices, far past 65535, so the
  // count is capped at kMaxParticles.
  EXPECT_EQ(large.ParticleCount(), ParticleSystem::kMaxParticles);
  EXPECT_EQ(large.vertices.Count(), 4 * ParticleSystem::kMaxParticles);
}

}  // namespace
}  // namespace vodra
