/*
 * Tests MeshObject's build cycle: StartBuild, then a Set*Count to size each table before its Add*
 * calls, then EndBuild. Across the tests EndBuild drops faces with bad indices, clamps bone
 * indices, sorts faces, computes planes and bounds, and can create a renderer mesh. Later tests
 * pick an effect file by feature flags from files placed under Fx/, and run segment and bound
 * queries whose hit lists are capped. The last test covers the hook that supplies collision
 * meshes. Each test makes a SceneFixture, whose recording renderer and data directory the
 * assertions read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "model/ErcFixture.h"
#include "model/MeshObject.h"
#include "support/RayMeshes.h"

namespace vodra {
namespace {

// Only the vertex indices and sort key are set. The other attribute indices keep Init's values,
// which AddPlainAttributes supplies.
MeshFace Face(uint32_t a, uint32_t b, uint32_t c, int32_t key) {
  MeshFace f;
  f.Init(a, b, c);
  f.sortKey = key;
  return f;
}

// The one normal and texture coordinate that faces made by Face() name.
void AddPlainAttributes(MeshObject& m) {
  m.SetNormalCount(1);
  m.AddNormal({0, 0, 1});
  m.SetTexCoordCount(1);
  m.AddTexCoord(0, 0);
}

// Add* returns the new index, or -1 when refused. A count set outside a build is ignored, and
// tables never grow past their count, so a fourth vertex into a table of three is refused. The
// deform-group table takes 500 entries and refuses the 501st. After EndBuild every add is refused
// again.
TEST(MeshObjectTest, BuilderTablesHaveFixedCapacity) {
  SceneFixture s;
  MeshObject m;
  m.SetVertexCount(3);  // not building: nothing happens
  EXPECT_EQ(m.vertices.Capacity(), 0);
  EXPECT_EQ(m.AddVertex({1, 2, 3}), -1);
  m.StartBuild();
  m.SetVertexCount(3);
  EXPECT_EQ(m.AddVertex({0, 0, 0}), 0);
  EXPECT_EQ(m.AddVertex({1, 0, 0}), 1);
  EXPECT_EQ(m.AddVertex({0, 1, 0}), 2);
  EXPECT_EQ(m.AddVertex({5, 5, 5}), -1);
  EXPECT_EQ(m.vertices.Count(), 3);
  m.SetDeformGroupCapacity(MeshObject::kDeformGroupCapacity);
  for (int i = 0; i < 500; ++i) ASSERT_GE(m.AddDeformGroupEntry(i), 0);
  EXPECT_EQ(m.AddDeformGroupEntry(7), -1);
  m.EndBuild(false);
  EXPECT_EQ(m.AddVertex({0, 0, 0}), -1);  // built: closed
}

// A plain mesh's faces are sorted by ascending sortKey in a stable way. A skinned mesh, or one
// with shadow faces, keeps the order the faces were added in.
TEST(MeshObjectTest, FaceSortKeys) {
  struct Case {
    const char* what;
    bool skinned;
    bool shadow;
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      {"plain mesh sorts ascending", false, false, {-1, 2, 5, 5}},
      {"skinned mesh keeps file order", true, false, {5, -1, 2, 5}},
      {"mesh with shadow faces keeps file order", false, true, {5, -1, 2, 5}},
  };
  for (const Case& c : cases) {
    SceneFixture s;
    MeshObject m;
    m.StartBuild();
    m.SetVertexCount(4);
    for (int i = 0; i < 4; ++i) m.AddVertex({static_cast<float>(i), static_cast<float>(i * i), 0});
    AddPlainAttributes(m);
    m.SetFaceCount(4);
    m.AddFace(Face(0, 1, 2, 5));
    m.AddFace(Face(1, 2, 3, -1));
    m.AddFace(Face(0, 2, 3, 2));
    m.AddFace(Face(0, 1, 3, 5));
    if (c.skinned) {
      m.SetSkinRecordCount(1);
      m.AddSkinRecord(SkinRecord{});
    }
    if (c.shadow) {
      m.SetShadowFaceCount(1);
      m.AddShadowFace(Face(0, 1, 2, 0));
    }
    m.EndBuild(false);
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < m.faces.Count(); ++i) keys.push_back(m.faces[i].sortKey);
    EXPECT_EQ(keys, c.expected) << c.what;
    // Equal keys keep their order: the two faces with key 5.
    if (!c.skinned && !c.shadow) {
      // The sorted order is (1,2,3) with key -1, (0,2,3) with key 2, then (0,1,2) and (0,1,3) with
      // key 5. Finding (0,1,3) last shows that equal keys kept their order.
      EXPECT_EQ(m.faces[2].v[1], 1u);
      EXPECT_EQ(m.faces[3].v[1], 1u);
      EXPECT_EQ(m.faces[3].v[2], 3u);
    }
  }
}

// Three render faces are dropped for an index past the end of their vertex, normal or texture
// table, and one collision face for naming vertex 9, so droppedFaces = 4. Bone indices above 25
// become 25: 26 and 0xFFFFFFFF are clamped, 25 is left as is, so clampedBones = 2.
TEST(MeshObjectTest, EndBuildDropsBadFacesAndClampsBones) {
  SceneFixture s;
  MeshObject m;
  m.StartBuild();
  m.SetVertexCount(3);
  m.AddVertex({0, 0, 0});
  m.AddVertex({1, 0, 0});
  m.AddVertex({0, 1, 0});
  m.SetNormalCount(1);
  m.AddNormal({0, 0, 1});
  m.SetTexCoordCount(2);
  m.AddTexCoord(0, 0);
  m.AddTexCoord(1, 1);
  m.SetFaceCount(5);
  m.AddFace(Face(0, 1, 2, 0));  // good
  m.AddFace(Face(0, 1, 3, 0));  // vertex 3 does not exist
  MeshFace badNormal = Face(0, 1, 2, 0);
  // This sets the normal index of corner 2 to 1, one past the only normal.
  badNormal.n[2] = 1;
  m.AddFace(badNormal);
  MeshFace badTex = Face(0, 1, 2, 0);
  badTex.tex[5] = 2;  // set-2 coordinate of corner 2
  m.AddFace(badTex);
  m.AddFace(Face(2, 1, 0, 0));  // good
  m.SetCollisionVertexCount(3);
  m.AddCollisionVertex({0, 0, 0});
  m.AddCollisionVertex({1, 0, 0});
  m.AddCollisionVertex({0, 1, 0});
  m.SetCollisionFaceCount(2);
  CollisionFace cf;
  cf.Init(0, 1, 2);
  m.AddCollisionFace(cf);
  cf.Init(0, 1, 9);
  m.AddCollisionFace(cf);
  m.SetSkinRecordCount(1);
  SkinRecord skin;
  skin.bones[0] = 26;
  skin.bones[3] = 0xFFFFFFFF;
  skin.bones[1] = 25;
  m.AddSkinRecord(skin);
  m.EndBuild(false);
  EXPECT_EQ(m.faces.Count(), 2);
  EXPECT_EQ(m.collisionFaces.Count(), 1);
  EXPECT_EQ(m.droppedFaces, 4);
  EXPECT_EQ(m.skinRecords[0].bones[0], 25u);
  EXPECT_EQ(m.skinRecords[0].bones[1], 25u);
  EXPECT_EQ(m.skinRecords[0].bones[3], 25u);
  EXPECT_EQ(m.clampedBones, 2);
  EXPECT_FLOAT_EQ(m.faces[0].normal.z, 1.0f);  // planes computed

  // A mesh without normals or without texture coordinates keeps its faces
  // (they take defaults when drawn): they are there to be picked and walked on.
  struct Bare {
    const char* what;
    bool withNormals, withCoordinates;
  };
  // With no normal or texture table, faces are neither dropped nor left without a plane. The
  // normal's sign is not checked, and a segment from z 10 to z -10 meets the face once at distance
  // 10.
  for (const Bare& c : {Bare{"neither", false, false}, Bare{"no coordinates", true, false},
                        Bare{"no normals", false, true}}) {
    SCOPED_TRACE(c.what);
    MeshObject bare;
    bare.StartBuild();
    bare.SetVertexCount(3);
    bare.AddVertex({0, 0, 0});
    bare.AddVertex({1, 0, 0});
    bare.AddVertex({0, 1, 0});
    if (c.withNormals) {
      bare.SetNormalCount(1);
      bare.AddNormal({0, 0, 1});
    }
    if (c.withCoordinates) {
      bare.SetTexCoordCount(1);
      bare.AddTexCoord(0, 0);
    }
    bare.SetFaceCount(1);
    bare.AddFace(Face(0, 1, 2, 0));
    bare.EndBuild(false);
    ASSERT_EQ(bare.faces.Count(), 1);
    EXPECT_EQ(bare.droppedFaces, 0);
    EXPECT_FLOAT_EQ(std::fabs(bare.faces[0].normal.z), 1.0f);
    float distance = 0.0f;
    EXPECT_EQ(bare.SegmentQuery(Vec3{0.2f, 0.2f, 10.0f}, Vec3{0.2f, 0.2f, -10.0f}, 10, &distance, nullptr), 1);
    EXPECT_FLOAT_EQ(distance, 10.0f);
  }
}

TEST(MeshObjectTest, BoundsAndPresetQuad) {
  SceneFixture s;
  MeshObject empty;
  float x, y, z;
  // Before any build there is no bound size to report.
  EXPECT_FALSE(empty.GetBoundSize(&x, &y, &z));
  empty.StartBuild();
  empty.EndBuild(false);
  Vec3 mn, mx;
  ASSERT_TRUE(empty.GetBoundBox(&mn, &mx));
  // A mesh built with no vertices still reports a box, but an inverted one, with min 2e6 and max
  // -2e6.
  EXPECT_EQ(mn.x, 2e6f);
  EXPECT_EQ(mx.z, -2e6f);

  MeshObject quad;
  // The preset quad is a unit square in x and y at z = 0. It has two faces carrying the given sort
  // key 7 and the preset flag, and it gets a renderer mesh at once.
  quad.BeginPresetBuild(7);
  EXPECT_EQ(quad.flags & MeshObject::kFlagPreset, MeshObject::kFlagPreset);
  ASSERT_EQ(quad.faces.Count(), 2);
  EXPECT_EQ(quad.faces[0].sortKey, 7);
  EXPECT_EQ(quad.faces[0].v[1], 3u);
  EXPECT_GE(quad.GetRendererMesh(), 0);  // created through the scene's renderer
  ASSERT_TRUE(quad.GetBoundSize(&x, &y, &z));
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(y, 1.0f);
  EXPECT_EQ(z, 0.0f);
  EXPECT_EQ(quad.BoundCorners()[2].x, 1.0f);  // corner 2 = (max x, max y, min z)
  EXPECT_EQ(quad.BoundCorners()[2].y, 1.0f);

  // A second EndBuild replaces the renderer mesh.
  const int32_t first = quad.GetRendererMesh();
  quad.StartBuild();
  quad.EndBuild(true);
  EXPECT_EQ(s.renderer.CallsOf("DeleteMesh").size(), 1u);
  EXPECT_NE(quad.GetRendererMesh(), first);
}

// Flag bits choose the standard effect: 0x20 lit, 0x10 light-mapped, 0x08 bump, 0x04 unlit, with
// 0x20 winning over 0x08. Skinned meshes take the skin variants, and light-mapped has none. A
// named effect falls back to its .fxo when the .fx is missing. ChooseEffect is always refused
// while building.
TEST(MeshObjectTest, ChooseEffect) {
  struct Case {
    const char* what;
    uint32_t flags;
    bool skinned;
    const char* name;
    std::vector<const char*> files;  // effect files that exist under Fx/
    bool ok;
    const char* stored;  // expected effect file (below the data directory), or ""
  };
  const Case cases[] = {
      {"lit", 0x20, false, nullptr, {"std_light.fx"}, true, "Fx\\std_light.fx"},
      {"light-mapped", 0x10, false, nullptr, {"std_lightmap.fx"}, true, "Fx\\std_lightmap.fx"},
      {"bump", 0x08, false, nullptr, {"std_bumpmap.fx"}, true, "Fx\\std_bumpmap.fx"},
      {"unlit", 0x04, false, nullptr, {"std_nolight.fx"}, true, "Fx\\std_nolight.fx"},
      {"lit wins over bump", 0x28, false, nullptr, {"std_light.fx", "std_bumpmap.fx"}, true, "Fx\\std_light.fx"},
      {"lit skinned", 0x20, true, nullptr, {"std_lightskin.fx"}, true, "Fx\\std_lightskin.fx"},
      {"bump skinned", 0x08, true, nullptr, {"std_bumpskin.fx"}, true, "Fx\\std_bumpskin.fx"},
      {"light-mapped skinned: no standard effect", 0x10, true, nullptr, {"std_lightmap.fx"}, false, ""},
      {"no feature: no effect", 0, false, nullptr, {}, false, ""},
      {"named, only the .fxo exists", 0x20, false, "water", {"water.fxo"}, true, "Fx\\water.fxo"},
      {"named, both missing", 0x20, false, "water", {}, false, ""},
  };
  for (const Case& c : cases) {
    SceneFixture s;
    for (const char* f : c.files) s.Touch(std::string("Fx/") + f);
    MeshObject m;
    m.StartBuild();
    m.flags = c.flags;
    if (c.skinned) {
      m.SetSkinRecordCount(1);
      m.AddSkinRecord(SkinRecord{});
    }
    EXPECT_FALSE(m.ChooseEffect(c.name)) << c.what << ": while building";
    m.EndBuild(true);
    const int before = s.renderer.Count("FindOrLoadEffect");
    EXPECT_EQ(m.ChooseEffect(c.name), c.ok) << c.what;
    // The stored path is the data directory joined to a backslash path under Fx, or empty when the
    // choice failed.
    EXPECT_EQ(m.GetEffectFile(), c.stored[0] ? s.dir.path + c.stored : std::string()) << c.what;
    if (!c.name && c.files.empty()) {
      EXPECT_EQ(s.renderer.Count("FindOrLoadEffect"), before) << c.what << ": the loader is not asked";
    }
  }
}

// EndBuild(false) leaves no renderer mesh, so the choice fails even though the effect file exists.
TEST(MeshObjectTest, ChooseEffectNeedsARendererMesh) {
  SceneFixture s;
  s.Touch("Fx/std_light.fx");
  MeshObject m;
  m.StartBuild();
  m.flags = 0x20;
  m.EndBuild(false);
  EXPECT_FALSE(m.ChooseEffect(nullptr));
}

// RegisterEffect creates the renderer mesh once more and loads the chosen effect exactly once by
// its path.
TEST(MeshObjectTest, RegisterEffectRecreatesTheMesh) {
  SceneFixture s;
  s.Touch("Fx/std_light.fx");
  MeshObject m;
  m.StartBuild();
  m.flags = 0x20;
  m.EndBuild(true);
  ASSERT_TRUE(m.ChooseEffect(nullptr));
  s.renderer.ClearCalls();
  EXPECT_TRUE(m.RegisterEffect());
  EXPECT_EQ(s.renderer.Count("CreateMesh"), 1);
  ASSERT_EQ(s.renderer.Count("FindOrLoadEffect"), 1);
  EXPECT_NE(s.renderer.CallsOf("FindOrLoadEffect")[0].find("std_light.fx"), std::string::npos);
}

// At (5, 12) the segment from z 20 to z -20 meets the top square at distance 10 and the bottom at
// 20. All keys are 0 and the sort is stable, so the top square's faces stay at indexes 2 and 3.
TEST(MeshObjectTest, SegmentQueries) {
  SceneFixture s;
  // Two parallel squares at z = 0 and z = 10, 20 x 20 units.
  MeshObject m;
  m.StartBuild();
  m.SetVertexCount(8);
  for (float z : {0.0f, 10.0f}) {
    m.AddVertex({0, 0, z});
    m.AddVertex({20, 0, z});
    m.AddVertex({20, 20, z});
    m.AddVertex({0, 20, z});
  }
  AddPlainAttributes(m);
  m.SetFaceCount(4);
  m.AddFace(Face(0, 1, 2, 0));
  m.AddFace(Face(0, 2, 3, 0));
  m.AddFace(Face(4, 6, 5, 0));
  m.AddFace(Face(4, 7, 6, 0));
  m.EndBuild(false);

  Vec3 hit;
  float d = 0;
  int32_t face = -1;
  ASSERT_TRUE(m.NearestSegmentHit({5, 12, 20}, {5, 12, -20}, &hit, &d, &face));
  EXPECT_FLOAT_EQ(hit.z, 10.0f);
  EXPECT_FLOAT_EQ(d, 10.0f);
  EXPECT_GE(face, 2);
  // A zero-length segment, and one that stops at z 15 above both squares, find nothing.
  EXPECT_FALSE(m.NearestSegmentHit({5, 12, 20}, {5, 12, 20}, &hit));  // start == end
  EXPECT_FALSE(m.NearestSegmentHit({5, 12, 20}, {5, 12, 15}, &hit));  // too short

  float dist[4];
  uint8_t flags[4];
  // SegmentQuery returns how many crossings it wrote, at most the given maximum: 2, or 1 when
  // capped at 1. None of these calls fills HitFaces.
  EXPECT_EQ(m.SegmentQuery({5, 12, 20}, {5, 12, -20}, 4, dist, flags), 2);
  EXPECT_EQ(m.SegmentQuery({5, 12, 20}, {5, 12, -20}, 1, dist, flags), 1);
  EXPECT_EQ(m.SegmentQuery({5, 12, 20}, {5, 12, 20}, 4, dist, flags), 0);
  EXPECT_EQ(m.HitFaces().size(), 0u);

  // The third argument bounds the distance, so the hit at 10 passes under 10.5 but not under 9.5.
  EXPECT_TRUE(m.SegmentHit({5, 12, 20}, {5, 12, -20}, 10.5f));
  EXPECT_FALSE(m.SegmentHit({5, 12, 20}, {5, 12, -20}, 9.5f));
  EXPECT_TRUE(m.SegmentHitsBounds({100, 100, 100}, {1, 0, 0}, 10));  // fewer than 13 faces

  // The hit lists keep at most 100 entries.
  m.ClearHits();
  // Each call finds 2 faces, so 60 calls would make 120 entries, yet both lists stop at 100.
  for (int i = 0; i < 60; ++i) m.CollectSegmentHits({5, 12, 20}, {0, 0, -1}, 100);
  EXPECT_EQ(m.HitFaces().size(), 100u);
  EXPECT_EQ(m.HitDistances().size(), 100u);
}

// With 13 faces the bound pretest really applies. Before EndBuild there are no bounds, so it
// fails. Afterwards a ray at (1, 1) passes the box from z 0 to z 5 and one at (50, 50) misses it.
// CollectBoundHits records the box's top and bottom.
TEST(MeshObjectTest, BoundPretestOnLargerMeshes) {
  SceneFixture s;
  MeshObject m;
  m.StartBuild();
  m.SetVertexCount(3);
  m.AddVertex({0, 0, 0});
  m.AddVertex({10, 0, 0});
  m.AddVertex({0, 10, 5});
  AddPlainAttributes(m);
  m.SetFaceCount(13);
  for (int i = 0; i < 13; ++i) m.AddFace(Face(0, 1, 2, 0));
  EXPECT_FALSE(m.SegmentHitsBounds({1, 1, 50}, {0, 0, -1}, 100));  // no bounds yet
  m.EndBuild(false);
  EXPECT_TRUE(m.SegmentHitsBounds({1, 1, 50}, {0, 0, -1}, 100));
  EXPECT_FALSE(m.SegmentHitsBounds({50, 50, 50}, {0, 0, -1}, 100));
  m.ClearHits();
  m.CollectBoundHits({1, 1, 50}, {0, 0, -1}, 100);
  EXPECT_EQ(m.HitFaces().size(), 2u);  // top and bottom of the box
}

// Rays exactly through corners and shared edges: the nearest-hit queries
// find the surface there (or nearer), the collect-all query counts the
// crossing once, not once per face around it.
TEST(MeshObjectTest, RaysThroughSharedEdgesAndCornersHitOnce) {
  SceneFixture s;
  for (const RayMesh& shape : WatertightTestMeshes()) {
    SCOPED_TRACE(shape.what);
    // The unique_ptr takes ownership of the mesh that BuildRayMesh returns.
    std::unique_ptr<MeshObject> m(BuildRayMesh(shape));
    for (const RayThroughMesh& ray : RaysThroughSharedPlaces(shape)) {
      Vec3 d{ray.end.x - ray.start.x, ray.end.y - ray.start.y, ray.end.z - ray.start.z};
      const float there = Vec3Length(&d) * 0.5f;
      Vec3 hit;
      float distance = 0.0f;
      ASSERT_TRUE(m->NearestSegmentHit(ray.start, ray.end, &hit, &distance)) << ray.what;
      EXPECT_LT(distance, there + 0.5f) << ray.what;
      EXPECT_TRUE(m->SegmentHit(ray.start, ray.end, there + 0.5f)) << ray.what;
      float distances[100];
      uint8_t flags[100];
      const int32_t n = m->SegmentQuery(ray.start, ray.end, 100, distances, flags);
      int crossings = 0;
      // Only distances within 0.5 of the midpoint count, and faces sharing the edge or corner
      // there must add up to one crossing.
      for (int32_t i = 0; i < n; ++i) crossings += std::fabs(distances[i] - there) < 0.5f ? 1 : 0;
      EXPECT_EQ(crossings, 1) << ray.what;
    }
  }

  // The bound box: a ray down through a corner and along an edge of its top
  // meets the top once and the bottom once.
  std::unique_ptr<MeshObject> box(BuildRayMesh(WatertightTestMeshes()[0]));
  Vec3 lo, hi;
  ASSERT_TRUE(box->GetBoundBox(&lo, &hi));
  // The ray origins sit above the min corner, the max corner, the x = lo.x edge line and the
  // centre of the top.
  for (const Vec3& o : {Vec3{lo.x, lo.y, hi.z + 10}, Vec3{hi.x, hi.y, hi.z + 10}, Vec3{lo.x, 7.0f, hi.z + 10},
                        Vec3{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, hi.z + 10}}) {
    box->ClearHits();
    box->CollectBoundHits(o, {0, 0, -1}, 1e5f);
    EXPECT_EQ(box->HitFaces().size(), 2u) << o.x << ", " << o.y;
  }
}

// Without a source, AcquireCollisionMesh returns null. With one, the first call asks GetMesh and
// the second reuses that answer, so asked stays at 1. Destroying the MeshObject calls ForgetMesh
// once.
TEST(MeshObjectTest, CollisionMeshComesFromTheSource) {
  struct Source : CollisionMeshSource {
    int asked = 0;
    std::vector<MeshObject*> forgotten;
    CollisionMesh* GetMesh(MeshObject*) override {
      ++asked;
      return reinterpret_cast<CollisionMesh*>(this);
    }
    void ForgetMesh(MeshObject* mesh) override { forgotten.push_back(mesh); }
  } source;
  SceneFixture s;
  {
    MeshObject none;
    EXPECT_EQ(none.AcquireCollisionMesh(), nullptr);
  }
  SetCollisionMeshSource(&source);
  {
    MeshObject m;
    EXPECT_NE(m.AcquireCollisionMesh(), nullptr);
    EXPECT_NE(m.AcquireCollisionMesh(), nullptr);
    EXPECT_EQ(source.asked, 1);
  }
  EXPECT_EQ(source.forgotten.size(), 1u);
  // SetCollisionMeshSource is a free function, so the source is cleared before `source` goes out
  // of scope.
  SetCollisionMeshSource(nullptr);
}

}  // namespace
}  // namespace vodra
