// The pick ray through a pixel of the view, and the terrain brush's target
// under it.
#include "scene/PickRay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "model/MeshObject.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "support/TestMeshes.h"

namespace vodra {
namespace {

// At the centre pixel, with identity matrices, the ray points straight down -z.
TEST(PickRay, ThroughViewportPixels) {
  Matrix4 projection, view;
  Vec3 origin, dir;
  ASSERT_TRUE(BuildPickRay(50, 50, 100, 100, projection, view, &origin, &dir));
  EXPECT_NEAR(dir.x, 0.0f, 1e-6);
  EXPECT_NEAR(dir.y, 0.0f, 1e-6);
  EXPECT_NEAR(dir.z, -1.0f, 1e-6);

  // The top-left pixel, a camera at (5, 0, 0), a projection scaling by 2.
  projection(0, 0) = 2.0f;
  projection(1, 1) = 2.0f;
  const Vec3 shift{-5.0f, 0.0f, 0.0f};
  // The view moves the world by -5 in x, so inverting it puts the ray origin at x = 5.
  Matrix4::Translation(&view, &shift);
  ASSERT_TRUE(BuildPickRay(0, 0, 100, 100, projection, view, &origin, &dir));
  EXPECT_NEAR(origin.x, 5.0f, 1e-5);
  // Length of (-0.5, 0.5, -1), used to normalise the expected direction.
  const float n = std::sqrt(0.25f + 0.25f + 1.0f);
  EXPECT_NEAR(dir.x, -0.5f / n, 1e-5);
  EXPECT_NEAR(dir.y, 0.5f / n, 1e-5);
  EXPECT_NEAR(dir.z, -1.0f / n, 1e-5);

  // A viewport of zero width gives no ray.
  EXPECT_FALSE(BuildPickRay(0, 0, 0, 100, projection, view, &origin, &dir));
  Matrix4 singular;
  // Zeroing one diagonal entry makes the view matrix singular, so it cannot be inverted and no ray
  // is built.
  singular(2, 2) = 0.0f;
  EXPECT_FALSE(BuildPickRay(0, 0, 100, 100, projection, singular, &origin, &dir));
}

// Each case marks a frame as terrain by name and properties, then takes the brush away by wrong
// case, a non-terrain type, skinning, being inactive or having no model.
TEST(TerrainBrush, NearestHitAndTheFramesThatTakeTheBrush) {
  Scene scene;
  scene.Init();
  struct Case {
    const char* name;
    const char* properties;
    bool model, bone, active, takes;
  } cases[] = {
      {"x~mesh~land01", "type=terrain", true, false, true, true},
      {"x~mesh~Landscape", "terrain", true, false, true, true},
      {"Plane01", "terrain=1", true, false, true, true},
      {"x~mesh~LAND", "terrain", true, false, true, false},  // the name tests are case-sensitive
      {"x~mesh~land02", "type=rock", true, false, true, false},
      {"x~mesh~land03", "terrain", true, true, true, false},
      {"x~mesh~land04", "terrain", true, false, false, false},
      {"x~empty~land05", "terrain", false, false, true, false},
  };
  std::vector<Frame*> expected;
  for (const Case& c : cases) {
    Frame* frame = new Frame(scene.GetRoot());
    frame->SetName(c.name);
    frame->ApplyDrawSettings(c.properties, std::strlen(c.properties));
    if (c.model) frame->SetModel(MakeFloorMesh());
    if (c.bone) frame->flags |= Frame::kFlagSkinned;
    frame->SetActive(c.active);
    if (c.takes) expected.push_back(frame);
  }
  // The rock is nearer the ray than the terrain, so the hit point lies on it even though it is not
  // terrain.
  Frame* rock = new Frame(scene.GetRoot());  // the nearest face is not terrain's
  rock->SetModel(MakeFloorMesh());
  rock->SetPosition(0, 0, 5);
  // World matrices are brought up to date first, so the ray meets the meshes where their positions
  // put them.
  scene.GetRoot()->UpdateWorldMatrix(nullptr, false);

  Vec3 point;
  std::vector<Frame*> terrain;
  ASSERT_TRUE(FindTerrainUnderRay(scene.GetRoot(), Vec3{1, 2, 100}, Vec3{0, 0, -1}, &point, &terrain));
  EXPECT_NEAR(point.x, 1.0f, 1e-4f);
  EXPECT_NEAR(point.y, 2.0f, 1e-4f);
  // The ray from z=100 straight down meets the rock's floor at its height of 5.
  EXPECT_NEAR(point.z, 5.0f, 1e-3f);
  // Both lists are sorted so the check does not depend on the order in which frames are found.
  std::sort(expected.begin(), expected.end());
  std::sort(terrain.begin(), terrain.end());
  EXPECT_EQ(terrain, expected);

  // Beside the squares, and beyond the ray's reach: no target at all.
  for (const Vec3& origin : {Vec3{50, 50, 100}, Vec3{1, 2, kTerrainPickLength + 10}}) {
    EXPECT_FALSE(FindTerrainUnderRay(scene.GetRoot(), origin, Vec3{0, 0, -1}, &point, &terrain));
    // A miss also leaves the terrain list empty.
    EXPECT_TRUE(terrain.empty());
  }
  EXPECT_FALSE(FindTerrainUnderRay(nullptr, Vec3{}, Vec3{0, 0, -1}, &point, &terrain));
}

}  // namespace
}  // namespace vodra
