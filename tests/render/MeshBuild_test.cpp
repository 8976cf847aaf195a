// Mesh conversion without a device: layouts, welding, subsets, vertex and
// face order, tangents and the skinning palette.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "model/MeshObject.h"
#include "render/MeshRecord.h"
#include "scene/Scene.h"
#include "support/RecordingRenderer.h"

namespace vodra {
namespace {

// A face with per-corner normal and texture-coordinate indices.
struct FaceDesc {
  uint32_t v[3];
  int32_t material = 0;
  uint32_t n[3] = {0, 0, 0};
  uint32_t t[3] = {0, 0, 0};
};

struct MeshDesc {
  std::vector<Vec3> vertices;
  std::vector<Vec3> normals = {{0, 0, 1}};
  std::vector<TexCoord> uvs = {{0, 0}};
  std::vector<FaceDesc> faces;
  uint32_t flags = MeshObject::kFlagLit;
  std::vector<SkinRecord> skins;
  std::vector<uint32_t> palette;
};

std::unique_ptr<MeshObject> Build(const MeshDesc& desc) {
  auto m = std::make_unique<MeshObject>();
  m->StartBuild();
  m->flags = desc.flags;
  m->SetVertexCount(static_cast<int32_t>(desc.vertices.size()));
  for (const Vec3& v : desc.vertices) m->AddVertex(v);
  m->SetNormalCount(static_cast<int32_t>(desc.normals.size()));
  for (const Vec3& n : desc.normals) m->AddNormal(n);
  m->SetTexCoordCount(static_cast<int32_t>(desc.uvs.size()));
  for (const TexCoord& t : desc.uvs) m->AddTexCoord(t.u, t.v);
  m->SetFaceCount(static_cast<int32_t>(desc.faces.size()));
  for (const FaceDesc& f : desc.faces) {
    MeshFace face;
    face.Init(f.v[0], f.v[1], f.v[2]);
    face.sortKey = f.material;
    for (int c = 0; c < 3; ++c) {
      face.n[c] = f.n[c];
      face.tex[c * 2] = f.t[c];
      face.tex[c * 2 + 1] = f.t[c];
    }
    m->AddFace(face);
  }
  m->SetSkinRecordCount(static_cast<int32_t>(desc.skins.size()));
  for (const SkinRecord& s : desc.skins) m->AddSkinRecord(s);
  m->SetBoneGroupCapacity(static_cast<int32_t>(desc.palette.size()));
  for (uint32_t p : desc.palette) m->AddBoneGroupEntry(p);
  m->EndBuild(false);
  return m;
}

float FloatAt(const BuiltMesh& b, int32_t vertex, int32_t offset) {
  float f;
  std::memcpy(&f, b.vertices.data() + static_cast<size_t>(vertex) * b.stride + offset, 4);
  return f;
}

Vec3 Vec3At(const BuiltMesh& b, int32_t vertex, int32_t offset) {
  Vec3 v;
  std::memcpy(&v, b.vertices.data() + static_cast<size_t>(vertex) * b.stride + offset, 12);
  return v;
}

// A scene with materials: 0 opaque (opacity 1 with an alpha texture),
// 1 opacity 0 without texture alpha, 2 opacity 0 with an alpha texture,
// 3 opacity 0.5, 4 blend flag set.
struct MaterialScene {
  RecordingRenderer renderer;
  Scene scene;
  MaterialScene() {
    scene.MakeCurrent();
    scene.SetRenderer(&renderer);
    scene.Init();
    const int32_t plain = scene.LoadTexture("plain.dds", false);
    const int32_t alpha = scene.LoadTexture("alpha.dds", false);
    scene.GetTexture(alpha)->hasAlpha = true;
    auto add = [&](float opacity, int32_t texture, uint8_t flag) {
      RenderStateRecord rs;
      rs.value = opacity;
      rs.flag1 = flag;
      rs.textures[0] = texture;
      rs.textures[3] = 100 + scene.RenderStateCount();  // records with equal textures are shared
      return scene.AddRenderState(rs);
    };
    EXPECT_EQ(add(1.0f, alpha, 0), 0);
    EXPECT_EQ(add(0.0f, plain, 0), 1);
    EXPECT_EQ(add(0.0f, alpha, 0), 2);
    EXPECT_EQ(add(0.5f, plain, 0), 3);
    EXPECT_EQ(add(0.0f, -1, 1), 4);
  }
};

// ---------------------------------------------------------------------------

TEST(MeshBuildTest, LayoutsByFlagsAndBones) {
  struct Case {
    uint32_t flags;
    bool skinned;
    int32_t layout;
    uint32_t stride;
  };
  const Case cases[] = {
      {0, false, 0, 40},    {0x10, false, 0, 40}, {0x20, false, 1, 32},  {0x08, false, 2, 52},
      {0x28, false, 1, 32},  // 0x20 before 0x08
      {0x20, true, 3, 48},  {0x08, true, 4, 60},  {0x28, true, 3, 48},
      {0, true, 3, 48},  // a skinned mesh without either bit still gets a layout of its own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.flags << " skinned " << c.skinned);
    const int32_t layout = ChooseMeshLayout(c.flags, c.skinned);
    EXPECT_EQ(layout, c.layout);
    EXPECT_EQ(kMeshLayouts[layout].stride, c.stride);
    d3d::VertexLayout described;
    ASSERT_TRUE(d3d::DescribeFvf(kMeshLayouts[layout].fvf, &described));
    EXPECT_EQ(described.stride, c.stride);  // the vertex format agrees with the record
    EXPECT_EQ(described.normal, kMeshLayouts[layout].normal);
    EXPECT_EQ(described.texOffset[0], kMeshLayouts[layout].uv0);
  }
}

TEST(MeshBuildTest, WeldTable) {
  // Vertex 0 is used by both faces: with the same normal it is one GPU
  // vertex, with different normals two. Vertex 4 is used by no face.
  struct Case {
    const char* what;
    uint32_t secondNormal;
    int32_t vertices;
  };
  for (const Case& c : {Case{"identical corners weld", 0, 5}, Case{"different normals split", 1, 6}}) {
    SCOPED_TRACE(c.what);
    MeshDesc desc;
    desc.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {9, 9, 9}};
    desc.normals = {{0, 0, 1}, {0, 1, 0}};
    desc.faces = {{{0, 1, 2}}, {{0, 3, 1}, 0, {c.secondNormal, 0, 0}}};
    auto mesh = Build(desc);
    BuiltMesh b;
    WeldMesh(*mesh, 1, &b);
    EXPECT_EQ(b.VertexCount(), c.vertices);
    ASSERT_EQ(b.indices.size(), 6u);
    EXPECT_EQ(b.indices[0], 0u);
    EXPECT_EQ(b.indices[3], c.secondNormal ? 5u : 0u);
    EXPECT_EQ(FloatAt(b, 4, 24), -1.0f);  // the unused slot keeps its mark
    // Every GPU copy of vertex 0 is listed for it.
    EXPECT_EQ(b.sourceFirst[1] - b.sourceFirst[0], c.secondNormal ? 2u : 1u);
    EXPECT_EQ(b.sourceFirst[5] - b.sourceFirst[4], 0u);
  }
}

TEST(MeshBuildTest, ATextureCoordinateOfMinusOneIsDataNotTheMark) {
  // Both faces put u = -1 on vertex 0 with different normals: the second
  // corner must not overwrite the first as if the slot were still empty.
  MeshDesc desc;
  desc.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  desc.normals = {{0, 0, 1}, {0, 1, 0}};
  desc.uvs = {{-1.0f, 0.5f}};
  desc.faces = {{{0, 1, 2}}, {{0, 2, 1}, 0, {1, 1, 1}}};
  auto mesh = Build(desc);
  BuiltMesh b;
  WeldMesh(*mesh, 1, &b);
  EXPECT_EQ(b.VertexCount(), 6);
  EXPECT_EQ(Vec3At(b, static_cast<int32_t>(b.indices[0]), 12).z, 1.0f);
  EXPECT_EQ(Vec3At(b, static_cast<int32_t>(b.indices[3]), 12).y, 1.0f);
}

TEST(MeshBuildTest, MeshesWithoutNormalsOrCoordinatesTakeThePlaneAndZero) {
  // Two faces on different planes sharing vertex 0; no normal table and no
  // texture-coordinate table.
  MeshDesc desc;
  desc.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  desc.normals.clear();
  desc.uvs.clear();
  desc.faces = {{{0, 1, 2}}, {{0, 3, 1}}};
  auto mesh = Build(desc);
  ASSERT_EQ(mesh->faces.Count(), 2);
  BuiltMesh b;
  WeldMesh(*mesh, 1, &b);
  ASSERT_EQ(b.indices.size(), 6u);
  for (size_t i = 0; i < b.indices.size(); ++i) {
    SCOPED_TRACE(i);
    const MeshFace& face = mesh->faces[static_cast<int32_t>(i / 3)];
    const int32_t vertex = static_cast<int32_t>(b.indices[i]);
    const Vec3 n = Vec3At(b, vertex, kMeshLayouts[1].normal);
    EXPECT_FLOAT_EQ(n.x, face.normal.x);
    EXPECT_FLOAT_EQ(n.y, face.normal.y);
    EXPECT_FLOAT_EQ(n.z, face.normal.z);
    EXPECT_EQ(FloatAt(b, vertex, kMeshLayouts[1].uv0), 0.0f);
    EXPECT_EQ(FloatAt(b, vertex, kMeshLayouts[1].uv0 + 4), 0.0f);
  }
  EXPECT_EQ(b.VertexCount(), 6);  // vertex 0 split between the two planes
}

TEST(MeshBuildTest, EveryCornerDistinctFitsTheWeldArray) {
  // Three source vertices and 200 faces whose corners all differ: every
  // corner becomes a vertex of its own past the source slots.
  MeshDesc desc;
  desc.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  desc.normals.clear();
  for (int i = 0; i < 600; ++i) desc.normals.push_back({static_cast<float>(i), 0, 1});
  for (uint32_t f = 0; f < 200; ++f) desc.faces.push_back({{0, 1, 2}, 0, {f * 3, f * 3 + 1, f * 3 + 2}});
  auto mesh = Build(desc);
  BuiltMesh b;
  WeldMesh(*mesh, 0, &b);
  EXPECT_EQ(b.VertexCount(), 600);
  EXPECT_EQ(b.sourceCopies.size(), 600u);
  std::set<uint32_t> distinct(b.indices.begin(), b.indices.end());
  EXPECT_EQ(distinct.size(), 600u);
}

TEST(MeshBuildTest, SkinnedVerticesCarryWeightsAndBoneBytes) {
  MeshDesc desc;
  desc.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  desc.faces = {{{0, 1, 2}}};
  SkinRecord s;
  s.weights[0] = 0.5f;
  s.weights[1] = 0.25f;
  s.weights[2] = 0.25f;
  s.weights[3] = 0.125f;
  s.bones[0] = 3;
  s.bones[1] = 25;
  s.bones[2] = 1;
  s.bones[3] = 0;
  desc.skins = {s, s, s};
  desc.palette = {2, 0, 1, 0};
  auto mesh = Build(desc);
  BuiltMesh b;
  ASSERT_TRUE(BuildMesh(*mesh, nullptr, &b, nullptr));
  ASSERT_EQ(b.layout, 3);
  const uint8_t* v = b.vertices.data();
  float w[3];
  std::memcpy(w, v + 12, 12);
  EXPECT_EQ(w[0], 0.5f);
  EXPECT_EQ(w[2], 0.25f);
  EXPECT_EQ(v[24], 3);
  EXPECT_EQ(v[25], 25);
  EXPECT_EQ(v[26], 1);
  EXPECT_EQ(v[27], 0);
  EXPECT_EQ(Vec3At(b, 0, 28).z, 1.0f);  // the normal follows the bone bytes
}

TEST(MeshBuildTest, SubsetTable) {
  MaterialScene s;
  struct Case {
    const char* what;
    int32_t material;
    bool skinned;
    bool transparent;
  };
  const Case cases[] = {
      {"opacity exactly 1.0 is opaque even with an alpha texture", 0, false, false},
      {"opacity 0 with a texture without alpha is opaque", 1, false, false},
      {"opacity 0 with an alpha texture is blended", 2, false, true},
      {"opacity 0.5 is blended", 3, false, true},
      {"the blend flag is blended", 4, false, true},
      {"a skinned mesh keeps a blended material opaque", 3, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MeshDesc desc;
    desc.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    desc.faces = {{{0, 1, 2}, c.material}};
    if (c.skinned) desc.skins.resize(3);
    auto mesh = Build(desc);
    BuiltMesh b;
    ASSERT_TRUE(BuildMesh(*mesh, &s.scene, &b, nullptr));
    EXPECT_EQ(b.transparent.size(), c.transparent ? 1u : 0u);
    EXPECT_EQ(b.opaque.size(), c.transparent ? 0u : 1u);
  }
}

TEST(MeshBuildTest, SubsetsAreRunsOfMaterialPerGroup) {
  MaterialScene s;
  // Faces (after the build's sort by material within no groups): materials
  // 0 0 1 3 3; two groups: faces 0..2 and 3..4.
  MeshDesc desc;
  for (int i = 0; i < 8; ++i) desc.vertices.push_back({static_cast<float>(i), static_cast<float>(i * i), 0});
  desc.faces = {{{0, 1, 2}, 0}, {{1, 2, 3}, 0}, {{2, 3, 4}, 1}, {{4, 5, 6}, 3}, {{5, 6, 7}, 3}};
  auto mesh = Build(desc);
  mesh->faceGroups = {{0, 3}, {3, 2}};
  BuiltMesh b;
  ASSERT_TRUE(BuildMesh(*mesh, &s.scene, &b, nullptr));
  ASSERT_EQ(b.opaque.size(), 2u);
  EXPECT_EQ(b.opaque[0].material, 0);
  EXPECT_EQ(b.opaque[0].firstFace, 0);
  EXPECT_EQ(b.opaque[0].faceCount, 2);
  EXPECT_EQ(b.opaque[0].minIndex, 0);
  EXPECT_EQ(b.opaque[0].maxIndex, 3);
  EXPECT_EQ(b.opaque[1].material, 1);
  EXPECT_EQ(b.opaque[1].group, 0);
  ASSERT_EQ(b.transparent.size(), 1u);
  EXPECT_EQ(b.transparent[0].group, 1);
  EXPECT_EQ(b.transparent[0].firstFace, 3);
  EXPECT_EQ(b.transparent[0].faceCount, 2);
  EXPECT_EQ(b.transparent[0].minIndex, 4);
  EXPECT_EQ(b.transparent[0].maxIndex, 7);

  // A run without material inside a group makes no subset; a group that
  // begins without one fails the mesh. (Skinned, so the faces keep their
  // order.)
  MeshDesc bad = desc;
  bad.faces = {{{0, 1, 2}, 0}, {{1, 2, 3}, -1}, {{2, 3, 4}, 1}};
  bad.skins.resize(8);
  auto skinned = Build(bad);
  ASSERT_TRUE(BuildMesh(*skinned, &s.scene, &b, nullptr));
  ASSERT_EQ(b.opaque.size(), 2u);
  EXPECT_EQ(b.opaque[1].firstFace, 2);
  skinned->faceGroups = {{0, 1}, {1, 2}};
  std::string error;
  EXPECT_FALSE(BuildMesh(*skinned, &s.scene, &b, &error));
  EXPECT_FALSE(error.empty());
}

TEST(MeshBuildTest, TerrainVertexListIsRefilledOnEveryBuild) {
  MeshDesc desc;
  desc.flags = MeshObject::kFlagBump;
  desc.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  desc.faces = {{{0, 1, 2}}, {{1, 3, 2}}};
  auto mesh = Build(desc);
  BuiltMesh b;
  ASSERT_TRUE(BuildMesh(*mesh, nullptr, &b, nullptr));
  ASSERT_TRUE(BuildMesh(*mesh, nullptr, &b, nullptr));
  EXPECT_EQ(mesh->terrainVertices, (std::vector<uint32_t>{0, 1, 2, 3}));
}

TEST(MeshBuildTest, BlendedRigidMeshesAreSortedByHeight) {
  MaterialScene s;
  MeshDesc desc;
  desc.vertices = {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
  desc.faces = {{{0, 1, 2}, 3}, {{3, 4, 5}, 3}};
  auto mesh = Build(desc);
  BuiltMesh b;
  ASSERT_TRUE(BuildMesh(*mesh, &s.scene, &b, nullptr));
  EXPECT_EQ(mesh->faces[0].v[0], 3u);  // the lower face first
  desc.faces = {{{0, 1, 2}, 1}, {{3, 4, 5}, 1}};  // opaque: file order kept
  auto opaque = Build(desc);
  ASSERT_TRUE(BuildMesh(*opaque, &s.scene, &b, nullptr));
  EXPECT_EQ(opaque->faces[0].v[0], 0u);
}

TEST(MeshBuildTest, VerticesReorderedByFirstUse) {
  MeshDesc desc;
  desc.vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
  desc.faces = {{{3, 1, 4}}, {{4, 1, 0}}};
  auto mesh = Build(desc);
  mesh->reorderVertices = true;
  BuiltMesh b;
  ASSERT_TRUE(BuildMesh(*mesh, nullptr, &b, nullptr));
  // Positions follow their vertices; the unused vertex 2 comes last.
  for (size_t i = 0; i < b.indices.size(); ++i) EXPECT_LT(b.indices[i], 4u);
  EXPECT_EQ(FloatAt(b, 4, 24), -1.0f);  // the marked slot of vertex 2
  std::set<float> used;
  for (uint32_t i : b.indices) used.insert(Vec3At(b, static_cast<int32_t>(i), 0).x);
  EXPECT_EQ(used, (std::set<float>{0, 1, 3, 4}));
  // The copies map follows: source vertex 3 is GPU vertex 0 or its face's first.
  EXPECT_EQ(Vec3At(b, static_cast<int32_t>(b.sourceCopies[b.sourceFirst[3]]), 0).x, 3.0f);
}

// A grid of n x n quads, faces shuffled.
std::vector<uint32_t> ShuffledGrid(uint32_t n) {
  std::vector<std::array<uint32_t, 3>> faces;
  for (uint32_t y = 0; y < n; ++y) {
    for (uint32_t x = 0; x < n; ++x) {
      const uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
      faces.push_back({a, b, c});
      faces.push_back({b, d, c});
    }
  }
  std::mt19937 rng(7);
  std::shuffle(faces.begin(), faces.end(), rng);
  std::vector<uint32_t> out;
  for (const auto& f : faces) out.insert(out.end(), f.begin(), f.end());
  return out;
}

TEST(MeshBuildTest, FaceOrderForTheVertexCacheKeepsFacesAndWinding) {
  std::vector<uint32_t> indices = ShuffledGrid(30);
  const int32_t faces = static_cast<int32_t>(indices.size() / 3);
  auto canonical = [](const std::vector<uint32_t>& list) {
    // Each face rotated so its smallest index leads (winding kept).
    std::multiset<std::array<uint32_t, 3>> set;
    for (size_t i = 0; i < list.size(); i += 3) {
      std::array<uint32_t, 3> f = {list[i], list[i + 1], list[i + 2]};
      std::rotate(f.begin(), std::min_element(f.begin(), f.end()), f.end());
      set.insert(f);
    }
    return set;
  };
  const auto before = canonical(indices);
  const float missBefore = AverageCacheMissRatio(indices.data(), faces, 16);
  OptimizeFaceOrder(indices.data(), 0, faces);
  EXPECT_EQ(canonical(indices), before);
  const float missAfter = AverageCacheMissRatio(indices.data(), faces, 16);
  EXPECT_LT(missAfter, 0.8f);
  EXPECT_LT(missAfter, missBefore * 0.6f);

  // Faces that repeat a vertex are kept like any other.
  std::vector<uint32_t> degenerate = {0, 0, 1, 1, 2, 3, 3, 3, 3, 2, 3, 4, 9, 4, 9};
  const auto degenerateBefore = canonical(degenerate);
  OptimizeFaceOrder(degenerate.data(), 0, 5);
  EXPECT_EQ(canonical(degenerate), degenerateBefore);
}

// A vertex of the tangent tests (52 bytes): position, normal, texture
// coordinates, the tangent that ComputeTangents writes, second coordinates.
struct TangentVertex {
  float p[3], n[3], uv[2], t[3], uv2[2];
};
static_assert(sizeof(TangentVertex) == 52);

// ComputeTangents over `v`, with TangentVertex's stride and offsets.
void Tangents(std::vector<TangentVertex>& v, const uint32_t* triangles, int32_t count) {
  ComputeTangents(reinterpret_cast<uint8_t*>(v.data()), static_cast<uint32_t>(v.size()), sizeof(TangentVertex),
                  offsetof(TangentVertex, n), offsetof(TangentVertex, uv), offsetof(TangentVertex, t), triangles,
                  count);
}

TEST(MeshBuildTest, TangentsFollowIncreasingU) {
  // Two triangles of a quad in the XY plane with u along +x: every tangent
  // is +x; the shared vertices get the normalised sum.
  std::vector<TangentVertex> v = {{{0, 0, 0}, {0, 0, 1}, {0, 0}, {}, {}},
                           {{2, 0, 0}, {0, 0, 1}, {1, 0}, {}, {}},
                           {{0, 2, 0}, {0, 0, 1}, {0, 1}, {}, {}},
                           {{2, 2, 0}, {0, 0, 1}, {1, 1}, {}, {}},
                           {{5, 5, 5}, {0, 0, 1}, {0, 0}, {7, 7, 7}, {}}};
  const uint32_t tri[] = {0, 1, 2, 1, 3, 2};
  Tangents(v, tri, 2);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(v[i].t[0], 1.0f, 1e-5f) << i;
    EXPECT_NEAR(v[i].t[1], 0.0f, 1e-5f) << i;
  }
  EXPECT_EQ(v[4].t[0], 7.0f);  // used by no triangle: left alone

  // Mirrored mapping (u along -x) turns the tangent round.
  v[1].uv[0] = -1;
  v[3].uv[0] = -1;
  Tangents(v, tri, 2);
  EXPECT_NEAR(v[0].t[0], -1.0f, 1e-5f);
}

// A vertex shared by two triangles whose mappings run different ways gets
// the normalised sum of its two corner tangents, not either one alone.
TEST(MeshBuildTest, ASharedVertexSumsItsCornerTangents) {
  // Both in the XZ plane (normal +y) around vertex 0: the first maps s along
  // +x, the second along -z.
  std::vector<TangentVertex> v = {{{0, 0, 0}, {0, 1, 0}, {0, 0}, {}, {}},
                           {{1, 0, 0}, {0, 1, 0}, {1, 0}, {}, {}},
                           {{0, 0, 1}, {0, 1, 0}, {0, 1}, {}, {}},
                           {{0, 0, -1}, {0, 1, 0}, {1, 0}, {}, {}},
                           {{-1, 0, 0}, {0, 1, 0}, {0, 1}, {}, {}}};
  const uint32_t tri[] = {0, 1, 2, 0, 3, 4};
  Tangents(v, tri, 2);
  const float h = std::sqrt(0.5f);
  struct Case {
    int vertex;
    float x, z;
  };
  for (const Case& c : {Case{0, h, -h}, Case{1, 1, 0}, Case{2, 1, 0}, Case{3, 0, -1}, Case{4, 0, -1}}) {
    EXPECT_NEAR(v[c.vertex].t[0], c.x, 1e-5f) << c.vertex;
    EXPECT_NEAR(v[c.vertex].t[1], 0.0f, 1e-5f) << c.vertex;
    EXPECT_NEAR(v[c.vertex].t[2], c.z, 1e-5f) << c.vertex;
  }
}

TEST(MeshBuildTest, DegenerateMappingAndBadIndicesGiveFiniteTangents) {
  // All three corners share one texture coordinate; the second triangle
  // names vertices that do not exist.
  std::vector<TangentVertex> v = {{{0, 0, 0}, {0, 1, 0}, {0.5f, 0.5f}, {}, {}},
                           {{1, 0, 0}, {0, 1, 0}, {0.5f, 0.5f}, {}, {}},
                           {{0, 0, 1}, {0, 1, 0}, {0.5f, 0.5f}, {}, {}}};
  const uint32_t tri[] = {0, 1, 2, 0, 70000, 2};
  Tangents(v, tri, 2);
  for (const TangentVertex& x : v) {
    const float len = std::sqrt(x.t[0] * x.t[0] + x.t[1] * x.t[1] + x.t[2] * x.t[2]);
    EXPECT_TRUE(std::isfinite(len));
    EXPECT_NEAR(len, 1.0f, 1e-5f);
    EXPECT_NEAR(x.t[1], 0.0f, 1e-5f);  // perpendicular to the normal (0, 1, 0)
  }
}

TEST(MeshBuildTest, PaletteBytes) {
  Matrix4 bones[3];
  for (int b = 0; b < 3; ++b) {
    for (int i = 0; i < 16; ++i) bones[b].m[i] = static_cast<float>(b * 100 + i);
  }
  // Batch 0: bones 2 and 0; batch 1: bone 7 (out of range) then bone 1;
  // batch 2: 30 bones (truncated to 26); then the end.
  std::vector<uint32_t> palette = {2, 2, 0, 2, 7, 1, 30};
  for (int i = 0; i < 30; ++i) palette.push_back(i % 3);
  palette.push_back(0);
  float out[kPaletteBones * 12];
  int32_t cursor = 0;
  const int32_t length = static_cast<int32_t>(palette.size());

  ASSERT_EQ(PackPaletteBatch(palette.data(), length, &cursor, bones, 3, nullptr, out), 2);
  // Four rows of their first three columns.
  const float expected0[12] = {200, 201, 202, 204, 205, 206, 208, 209, 210, 212, 213, 214};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], expected0[i]) << i;
  EXPECT_EQ(out[12 + 1], 1.0f);  // bone 0's m[0][1]
  const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out[2 * 12 + i], identity[i]);  // unused slots

  ASSERT_EQ(PackPaletteBatch(palette.data(), length, &cursor, bones, 3, nullptr, out), 2);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], identity[i]);  // bone 7 skipped
  EXPECT_EQ(out[12], 100.0f);

  ASSERT_EQ(PackPaletteBatch(palette.data(), length, &cursor, bones, 3, nullptr, out), 30);
  EXPECT_EQ(out[25 * 12], bones[25 % 3].m[0]);
  EXPECT_EQ(cursor, length - 1);  // past all 30 numbers
  EXPECT_EQ(PackPaletteBatch(palette.data(), length, &cursor, bones, 3, nullptr, out), 0);

  // A mirror multiplies each bone by its reflection.
  Matrix4 flip;
  flip(2, 2) = -1.0f;
  cursor = 0;
  ASSERT_EQ(PackPaletteBatch(palette.data(), length, &cursor, bones, 3, &flip, out), 2);
  EXPECT_EQ(out[2], -202.0f);   // row 0, column 2
  EXPECT_EQ(out[11], -214.0f);  // row 3, column 2
  EXPECT_EQ(out[0], 200.0f);

  // A palette cut short stops inside the list.
  cursor = 0;
  const uint32_t cut[] = {5, 1};
  EXPECT_EQ(PackPaletteBatch(cut, 2, &cursor, bones, 3, nullptr, out), 5);
  EXPECT_EQ(cursor, 2);
  EXPECT_EQ(out[0], 100.0f);
  EXPECT_EQ(PackPaletteBatch(cut, 2, &cursor, bones, 3, nullptr, out), 0);
}

}  // namespace
}  // namespace vodra
