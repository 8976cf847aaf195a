// The terrain tools: brush falloff and direction, normals, planes and grid
// cells after a brush, flattening and its restore, faces by height.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "model/MeshObject.h"
#include "nav/PathGrid.h"
#include "scene/Scene.h"
#include "support/RecordingRenderer.h"
#include "support/TestMeshes.h"

namespace vodra {
namespace {

constexpr int kSide = 11;  // vertices along x and y, 10 units apart: (0..100, 0..100)

int Index(int x, int y) { return y * kSide + x; }

// A flat terrain at z 0 whose every vertex may be brushed; each vertex has
// its own normal.
std::unique_ptr<MeshObject> Terrain(bool gpu) { return std::unique_ptr<MeshObject>(MakeTerrainMesh(kSide, 10.0f, gpu)); }

TEST(TerrainToolsTest, TheBrushFallsOffWithTheCosineAndGoesOneWay) {
  struct Case {
    bool raise;
    float strength;
    float sign;
  };
  // A lowering command hands a negative strength: it still lowers.
  for (const Case& c : {Case{true, 10.0f, 1.0f}, Case{false, 10.0f, -1.0f}, Case{false, -10.0f, -1.0f}}) {
    SCOPED_TRACE(testing::Message() << "raise " << c.raise << " strength " << c.strength);
    auto mesh = Terrain(false);
    const int moved = mesh->ApplyTerrainBrush(Matrix4(), {50, 50, 0}, 40.0f, c.strength, c.raise, nullptr);
    EXPECT_GT(moved, 0);
    EXPECT_NEAR(mesh->vertices[Index(5, 5)].z, 10.0f * c.sign, 1e-4f);  // the centre: full strength
    EXPECT_NEAR(mesh->vertices[Index(7, 5)].z, 5.0f * c.sign, 1e-4f);   // half the radius: half
    EXPECT_EQ(mesh->vertices[Index(9, 5)].z, 0.0f);                     // at the radius: nothing
    EXPECT_EQ(mesh->vertices[Index(0, 0)].z, 0.0f);
    EXPECT_TRUE(mesh->modified);
    // Normals of the slope lean outwards and stay unit length and upward.
    const Vec3& n = mesh->normals[Index(7, 5)];
    EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0f, 1e-4f);
    EXPECT_GT(n.z, 0.0f);
    EXPECT_GT(n.x * c.sign, 0.0f);
    // Face planes follow.
    for (int32_t f = 0; f < mesh->faces.Count(); ++f) {
      const MeshFace& face = mesh->faces[f];
      const Vec3& p = mesh->vertices[static_cast<int32_t>(face.v[0])];
      EXPECT_NEAR(face.normal.x * p.x + face.normal.y * p.y + face.normal.z * p.z + face.d, 0.0f, 1e-3f);
    }
  }
}

TEST(TerrainToolsTest, ANormalSharedByManyVerticesIsLeftAlone) {
  // One normal for the whole grid (as a flat ground is often stored): it
  // cannot take per-vertex values without changing the normal table's size,
  // so neither it nor the table changes.
  auto mesh = Terrain(false);
  for (int32_t f = 0; f < mesh->faces.Count(); ++f)
    for (int k = 0; k < 3; ++k) mesh->faces[f].n[k] = 0;
  ASSERT_GT(mesh->ApplyTerrainBrush(Matrix4(), {50, 50, 0}, 40.0f, 10.0f, true, nullptr), 0);
  EXPECT_EQ(mesh->normals.Count(), kSide * kSide);
  const Vec3& shared = mesh->normals[0];
  EXPECT_EQ(shared.x, 0.0f);
  EXPECT_EQ(shared.y, 0.0f);
  EXPECT_EQ(shared.z, 1.0f);
}

TEST(TerrainToolsTest, TheBrushRefreshesTheGridCellsUnderIt) {
  auto mesh = Terrain(false);
  PathGrid grid;
  grid.Resize(10, 10, 10.0f, 0.0f, 0.0f, 170.0f);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) grid.Cell(x, y).layers = 1;
  mesh->ApplyTerrainBrush(Matrix4(), {50, 50, 0}, 40.0f, 10.0f, true, &grid);
  EXPECT_GT(grid.Cell(5, 5).height[0], 4.0f);
  EXPECT_EQ(grid.Cell(0, 0).height[0], 0.0f);
  EXPECT_FALSE(mesh->cellVertices.empty());
}

TEST(TerrainToolsTest, FlatteningTwiceAndRestoringOnceGivesTheGroundBack) {
  RecordingRenderer renderer;
  Scene scene;
  scene.SetRenderer(&renderer);
  scene.MakeCurrent();
  auto mesh = Terrain(true);
  ASSERT_GE(mesh->GetRendererMesh(), 0);
  // Rough ground first.
  mesh->ApplyTerrainBrush(Matrix4(), {40, 40, 0}, 60.0f, 8.0f, true, nullptr);
  std::vector<float> before;
  for (int i = 0; i < kSide * kSide; ++i) before.push_back(mesh->vertices[i].z);

  const Vec3 boxMin{40, 40, 0}, boxMax{60, 60, 10};
  EXPECT_GT(mesh->FlattenUnderObject(Matrix4(), boxMin, boxMax, 2.0f), 0);
  EXPECT_NEAR(mesh->vertices[Index(5, 5)].z, 2.0f, 1e-4f);  // inside the inner ellipse: the target
  EXPECT_EQ(mesh->vertices[Index(0, 0)].z, before[Index(0, 0)]);  // outside the outer one: untouched
  mesh->FlattenUnderObject(Matrix4(), boxMin, boxMax, 3.0f);
  EXPECT_NEAR(mesh->vertices[Index(5, 5)].z, 3.0f, 1e-4f);
  EXPECT_GT(mesh->RestoreUnderObject(Matrix4(), boxMin, boxMax), 0);
  for (int i = 0; i < kSide * kSide; ++i) EXPECT_EQ(mesh->vertices[i].z, before[i]) << i;
  EXPECT_TRUE(mesh->savedHeights.empty());

  // Without a renderer mesh nothing is flattened.
  auto bare = Terrain(false);
  EXPECT_EQ(bare->FlattenUnderObject(Matrix4(), boxMin, boxMax, 2.0f), 0);
}

// Between the inner ellipse (inscribed in the box) and the outer one (1.5
// times as large) the height blends from the target back to the ground,
// along the ray from the centre; an elliptical box makes the two axes differ.
TEST(TerrainToolsTest, FlatteningBlendsBetweenTheInnerAndTheOuterEllipse) {
  RecordingRenderer renderer;
  Scene scene;
  scene.SetRenderer(&renderer);
  scene.MakeCurrent();
  auto mesh = Terrain(true);
  ASSERT_GE(mesh->GetRendererMesh(), 0);
  for (int i = 0; i < kSide * kSide; ++i) mesh->vertices[i].z = 8.0f;
  // Centre (50, 50); half-axes 15 and 10 inside, 22.5 and 15 outside.
  mesh->FlattenUnderObject(Matrix4(), {35, 40, 0}, {65, 60, 10}, 2.0f);
  struct Case {
    int x, y;
    float z;
  };
  const float diagonal = 8.0f - 6.0f * (1.0f - (2.0f * std::sqrt(4.0f / 9.0f + 1.0f) - 2.0f));
  for (const Case& c : {Case{5, 5, 2.0f},        // the centre
                        Case{4, 5, 2.0f},        // inside the inner ellipse
                        Case{5, 6, 2.0f},        // on the inner ellipse (short axis)
                        Case{7, 5, 6.0f},        // two thirds of the way out along the long axis
                        Case{6, 6, diagonal},    // in the band on a diagonal
                        Case{7, 6, 8.0f},        // just outside the outer ellipse
                        Case{8, 5, 8.0f}}) {     // on the long axis, beyond the outer ellipse
    EXPECT_NEAR(mesh->vertices[Index(c.x, c.y)].z, c.z, 1e-4f) << c.x << ", " << c.y;
  }
}

TEST(TerrainToolsTest, FacesSortByMeanHeight) {
  auto mesh = Terrain(false);
  mesh->ApplyTerrainBrush(Matrix4(), {80, 80, 0}, 50.0f, 20.0f, true, nullptr);
  mesh->SortFacesByHeight();
  float last = -1e9f;
  for (int32_t f = 0; f < mesh->faces.Count(); ++f) {
    const MeshFace& face = mesh->faces[f];
    const float h = (mesh->vertices[face.v[0]].z + mesh->vertices[face.v[1]].z + mesh->vertices[face.v[2]].z) / 3.0f;
    EXPECT_GE(h, last);
    last = h;
  }
}

}  // namespace
}  // namespace vodra
