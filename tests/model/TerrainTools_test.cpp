// The terrain tools: brush falloff and direction, normals, planes and grid
// cells after a brush, flattening and its restore, faces by height.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include "model/MeshObject.h"
#include "nav/PathGrid.h"
#include "scene/Scene.h"
#include "support/RecordingRenderer.h"

namespace vodra {
namespace {

constexpr int kSide = 11;  // vertices along x and y, 10 units apart: (0..100, 0..100)

int Index(int x, int y) { return y * kSide + x; }

// A flat terrain at z 0 whose every vertex may be brushed; each vertex has
// its own normal.
std::unique_ptr<MeshObject> Terrain(bool gpu) {
  auto mesh = std::make_unique<MeshObject>();
  mesh->StartBuild();
  mesh->SetVertexCount(kSide * kSide);
  mesh->SetNormalCount(kSide * kSide);
  mesh->SetTexCoordCount(1);
  mesh->AddTexCoord(0, 0);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      mesh->AddVertex(Vec3{10.0f * x, 10.0f * y, 0.0f});
      mesh->AddNormal(Vec3{0, 0, 1});
    }
  mesh->SetFaceCount(2 * (kSide - 1) * (kSide - 1));
  for (int y = 0; y + 1 < kSide; ++y)
    for (int x = 0; x + 1 < kSide; ++x) {
      const uint32_t a = Index(x, y), b = Index(x + 1, y), c = Index(x + 1, y + 1), d = Index(x, y + 1);
      for (const auto& tri : {std::array<uint32_t, 3>{a, b, c}, std::array<uint32_t, 3>{a, c, d}}) {
        MeshFace f;
        f.Init(tri[0], tri[1], tri[2]);
        for (int k = 0; k < 3; ++k) f.n[k] = tri[k];
        mesh->AddFace(f);
      }
    }
  mesh->EndBuild(gpu);
  for (int i = 0; i < kSide * kSide; ++i) mesh->terrainVertices.push_back(static_cast<uint32_t>(i));
  return mesh;
}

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
