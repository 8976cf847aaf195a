// GPU meshes of the Direct3D renderer on the headless GL device: the mesh
// table, the shared vertex buffers and their base vertices, 32-bit indices,
// meshes made after the level, resets, vertex and terrain edits, skinned
// batches. Meshes are drawn with the device's built-in pipeline (positions
// in clip space, white), so these tests need no effects.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Config.h"
#include "platform/fx/Fx.h"
#include "model/MeshObject.h"
#include "render/D3DRenderer.h"
#include "scene/Scene.h"

namespace vodra {
namespace {

// Draw clears to kBlack and the built-in pipeline paints every covered pixel kWhite, so At only
// ever has to tell these two values apart.
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;

// A rectangle in clip space (x0, y0)-(x1, y1) at depth 0.5 as two faces of
// material 0, with `flags` choosing its layout.
std::unique_ptr<MeshObject> Quad(float x0, float y0, float x1, float y1, uint32_t flags,
                                 bool splitNormals = false) {
  // Each corner's texture-coordinate pair is set to its own vertex index, so the quad's four
  // coordinates follow its four vertices. Faces a (0,1,2) and b (0,2,3) together cover the
  // rectangle, and all vertices sit at depth 0.5.
  auto m = std::make_unique<MeshObject>();
  m->StartBuild();
  m->flags = flags;
  m->SetVertexCount(4);
  m->AddVertex({x0, y0, 0.5f});
  m->AddVertex({x1, y0, 0.5f});
  m->AddVertex({x1, y1, 0.5f});
  m->AddVertex({x0, y1, 0.5f});
  m->SetNormalCount(2);
  m->AddNormal({0, 0, 1});
  m->AddNormal({0, 1, 0});
  m->SetTexCoordCount(4);
  m->AddTexCoord(0, 0);
  m->AddTexCoord(1, 0);
  m->AddTexCoord(1, 1);
  m->AddTexCoord(0, 1);
  m->SetFaceCount(2);
  MeshFace a, b;
  a.Init(0, 1, 2);
  b.Init(0, 2, 3);
  for (int c = 0; c < 3; ++c) {
    a.tex[c * 2] = a.tex[c * 2 + 1] = a.v[c];
    b.tex[c * 2] = b.tex[c * 2 + 1] = b.v[c];
  }
  // Face a keeps normal 0 on vertices 0, 1 and 2, while face b uses normal 1 on vertices 0, 2 and
  // 3. Vertices 0 and 2 therefore carry two normals and are welded into two copies each, so the
  // mesh has 6 vertices instead of 4.
  if (splitNormals) b.n[0] = b.n[1] = b.n[2] = 1;  // vertices 0 and 2 get two copies
  m->AddFace(a);
  m->AddFace(b);
  // With EndBuild(false) the tests register the mesh themselves through CreateMesh.
  m->EndBuild(false);
  return m;
}

// Each test gets a fresh renderer on the headless device at 800 x 600. Draw, At, BufferFloats and
// ListFloats are the probes every test uses to look at the result.
class D3DRendererMeshTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(false); }

  void Start(bool fullScreen) {
    // The configuration is reset before the renderer is made, so each start reads the same
    // defaults. The old renderer is dropped before the new one is built, so two renderers never
    // hold devices at once.
    ResetConfig();
    renderer.reset();
    renderer = std::make_unique<D3DRenderer>();
    // An ASSERT inside a helper only leaves Start; in SetUp, a failure here still fails the test
    // before its body runs.
    ASSERT_TRUE(renderer->Init(nullptr, fullScreen, 800, 600, 32, true));
  }

  // Clears to black and draws every subset of the meshes with the built-in
  // pipeline in white.
  void Draw(std::initializer_list<int32_t> meshes) {
    d3d::Device& d = *renderer->GetDevice();
    d.SetRenderTarget(0, d.GetBackBuffer());
    d.Clear(d3d::kClearTarget | d3d::kClearZBuffer, kBlack, 1.0f, 0);
    const Matrix4 identity;
    // All three transforms are identity, so the quads' positions land directly in clip space.
    d.SetTransform(d3d::TransformKind::World, identity.m);
    d.SetTransform(d3d::TransformKind::View, identity.m);
    d.SetTransform(d3d::TransformKind::Projection, identity.m);
    d.SetProgram(0);
    // Culling is off so neither winding matters. Lighting, fog and texture are off, and stage 0
    // selects the diffuse colour, so each covered pixel gets the pipeline's white.
    d.SetRenderState(d3d::RS::CullMode, d3d::kCullNone);
    d.SetRenderState(d3d::RS::Lighting, 0);
    d.SetRenderState(d3d::RS::FogEnable, 0);
    d.SetTexture(0, nullptr);
    d.SetTextureStageState(0, d3d::TSS::ColorOp, d3d::kTopSelectArg2);
    d.SetTextureStageState(0, d3d::TSS::ColorArg2, d3d::kTaDiffuse);
    d.BeginScene();
    for (int32_t mesh : meshes) {
      const MeshRecord* r = renderer->GetMeshRecord(mesh);
      ASSERT_NE(r, nullptr);
      // Only the opaque list is drawn, so subsets moved to the transparent list never reach the
      // screen here.
      for (const SubsetRecord& s : r->opaque) EXPECT_TRUE(renderer->DrawSubsetPrimitives(mesh, s));
    }
    d.EndScene();
  }

  // The pixel at clip-space point (x, y).
  uint32_t At(float x, float y) {
    // Clip-space x runs from -1 to 1 across the width and y runs upward, hence the 1 - y. Worked
    // example: (-0.7, 0) gives px = 0.3 * 0.5 * 800 = 120 and py = 1 * 0.5 * 600 = 300.
    const int px = static_cast<int>((x + 1.0f) * 0.5f * renderer->screenWidth);
    const int py = static_cast<int>((1.0f - y) * 0.5f * renderer->screenHeight);
    std::vector<uint32_t> out;
    EXPECT_TRUE(renderer->GetDevice()->ReadPixels(d3d::Rect{px, py, px + 1, py + 1}, &out));
    // A failed read returns 0, which matches neither kWhite nor kBlack, so the caller's comparison
    // fails.
    return out.empty() ? 0 : out[0];
  }

  std::vector<float> BufferFloats(int32_t layout) {
    // There is no buffer for a layout until FinishLevelGeometry has run, or for an empty layout;
    // in that case the result is empty.
    std::shared_ptr<d3d::VertexBuffer> buffer = renderer->LayoutBuffer(layout);
    if (!buffer) return {};
    void* data = nullptr;
    EXPECT_EQ(buffer->Lock(0, 0, &data, d3d::kLockReadOnly), d3d::Result::Ok);
    // Length() is in bytes, so the copy takes Length() / 4 floats.
    std::vector<float> out(buffer->Length() / 4);
    std::memcpy(out.data(), data, out.size() * 4);
    buffer->Unlock();
    return out;
  }

  std::vector<float> ListFloats(int32_t layout) {
    // This is the CPU-side vertex list the layout's buffer is built from. Comparing it with
    // BufferFloats shows whether an edit reached both.
    const std::vector<uint8_t>& list = renderer->LayoutVertices(layout);
    std::vector<float> out(list.size() / 4);
    std::memcpy(out.data(), list.data(), out.size() * 4);
    return out;
  }

  std::unique_ptr<D3DRenderer> renderer;
};

TEST_F(D3DRendererMeshTest, TwoMeshesShareALayoutWithTheirOwnBaseVertices) {
  auto left = Quad(-0.9f, -0.5f, -0.5f, 0.5f, MeshObject::kFlagLit);
  auto right = Quad(0.5f, -0.5f, 0.9f, 0.5f, MeshObject::kFlagLit);
  auto plain = Quad(-0.2f, 0.6f, 0.2f, 0.9f, 0);  // no layout bit: the 40-byte layout
  // Slots are handed out in order 0, 1, 2. The layout follows the flags: kFlagLit gives layout 1
  // (32 bytes a vertex), and no flag gives layout 0 (40 bytes).
  const int32_t a = renderer->CreateMesh(left.get());
  const int32_t b = renderer->CreateMesh(right.get());
  const int32_t c = renderer->CreateMesh(plain.get());
  ASSERT_EQ(a, 0);
  ASSERT_EQ(b, 1);
  ASSERT_EQ(c, 2);
  EXPECT_EQ(renderer->GetMeshRecord(a)->firstVertex, 0);
  // The left quad's four vertices take 0..3 of layout 1, so the right quad starts at 4. The plain
  // quad is first in layout 0, so it starts at 0.
  EXPECT_EQ(renderer->GetMeshRecord(b)->firstVertex, 4);
  EXPECT_EQ(renderer->GetMeshRecord(b)->vertexCount, 4);
  EXPECT_EQ(renderer->GetMeshRecord(c)->layout, 0);
  EXPECT_EQ(renderer->GetMeshRecord(c)->firstVertex, 0);
  EXPECT_FALSE(renderer->GetMeshRecord(a)->index32);
  // Two lit quads of 4 vertices at 32 bytes each give 8 * 32 = 256 bytes.
  EXPECT_EQ(renderer->LayoutVertices(1).size(), 8u * 32u);
  EXPECT_EQ(renderer->LayoutBuffer(1), nullptr);  // not before the level is finished
  // Three meshes, each with 2 faces of 3 indices at 2 bytes (16-bit), give 3 * 12 = 36 bytes.
  EXPECT_EQ(renderer->IndexBytesAllocated(), 3u * 12u);

  ASSERT_TRUE(renderer->FinishLevelGeometry());
  ASSERT_NE(renderer->LayoutBuffer(1), nullptr);
  EXPECT_EQ(renderer->LayoutBuffer(1)->Length(), 8u * 32u);
  EXPECT_EQ(renderer->LayoutBuffer(1)->Fvf(), 0x112u);
  EXPECT_EQ(renderer->LayoutBuffer(0)->Fvf(), 0x212u);
  EXPECT_EQ(renderer->LayoutBuffer(2), nullptr);  // empty layouts get no buffer
  // 256 bytes for layout 1 plus 4 * 40 = 160 for layout 0 gives 416 bytes.
  EXPECT_EQ(renderer->VertexBytesAllocated(), 8u * 32u + 4u * 40u);

  // The plain mesh is drawn with its own stream right after the lit ones.
  Draw({a, b, c});
  // The left quad covers x -0.9..-0.5, the right 0.5..0.9, and the plain one y 0.6..0.9. The
  // centre and (0.7, 0.7) lie outside all three.
  EXPECT_EQ(At(-0.7f, 0.0f), kWhite);
  EXPECT_EQ(At(0.7f, 0.0f), kWhite);
  EXPECT_EQ(At(0.0f, 0.75f), kWhite);
  EXPECT_EQ(At(0.0f, 0.0f), kBlack);
  EXPECT_EQ(At(0.7f, 0.7f), kBlack);
}

TEST_F(D3DRendererMeshTest, MeshesMadeAfterTheLevelAreUploadedAndTheBufferGrows) {
  auto first = Quad(-0.9f, -0.9f, -0.5f, -0.5f, MeshObject::kFlagLit);
  const int32_t a = renderer->CreateMesh(first.get());
  ASSERT_TRUE(renderer->FinishLevelGeometry());
  std::vector<std::unique_ptr<MeshObject>> later;
  std::vector<int32_t> indices;
  for (int i = 0; i < 5; ++i) {
    // Quad i spans x from -0.4 + 0.25i to 0.1 more. Quad 0 covers -0.4..-0.3, quad 1 covers
    // -0.15..-0.05 and quad 4 covers 0.6..0.7.
    const float x = -0.4f + 0.25f * i;
    later.push_back(Quad(x, 0.2f, x + 0.1f, 0.4f, MeshObject::kFlagLit));
    indices.push_back(renderer->CreateMesh(later.back().get()));
    ASSERT_GE(indices.back(), 0);
  }
  ASSERT_NE(renderer->LayoutBuffer(1), nullptr);
  // One quad before the level and five after give 24 vertices, so at least 24 * 32 = 768 bytes.
  // The test checks only a lower bound on the grown buffer.
  EXPECT_GE(renderer->LayoutBuffer(1)->Length(), 24u * 32u);
  Draw({a, indices[0], indices[4]});
  EXPECT_EQ(At(-0.7f, -0.7f), kWhite);
  EXPECT_EQ(At(-0.35f, 0.3f), kWhite);
  EXPECT_EQ(At(0.65f, 0.3f), kWhite);
  EXPECT_EQ(At(-0.1f, 0.3f), kBlack);  // quad 1 was not drawn
}

TEST_F(D3DRendererMeshTest, TableSlotsAreReusedAndTheSceneReleaseEmptiesEverything) {
  auto q = Quad(-0.5f, -0.5f, 0.5f, 0.5f, MeshObject::kFlagLit);
  auto r = Quad(-0.5f, -0.5f, 0.5f, 0.5f, MeshObject::kFlagBump);
  EXPECT_EQ(renderer->CreateMesh(q.get()), 0);
  EXPECT_EQ(renderer->CreateMesh(r.get()), 1);
  // A null model gets no slot and returns -1.
  EXPECT_EQ(renderer->CreateMesh(nullptr), -1);
  renderer->DeleteMesh(0);
  renderer->DeleteMesh(-1);
  // Deleting -1 or a slot past the table is ignored. MeshCount stays 2 after slot 0 is freed, so
  // it does not drop when a slot empties.
  renderer->DeleteMesh(99);
  EXPECT_EQ(renderer->GetMeshRecord(0), nullptr);
  EXPECT_EQ(renderer->MeshCount(), 2);
  // The model still holds its old slot number. The full-screen test shows that CreateMesh on a
  // model that already has a slot returns that slot, so it is cleared here to get a new one.
  q->SetRendererMesh(-1);
  EXPECT_EQ(renderer->CreateMesh(q.get()), 0);  // the lowest free slot
  // Four deleted vertices plus four new ones gives 8 * 32 bytes.
  EXPECT_EQ(renderer->LayoutVertices(1).size(), 8u * 32u);  // deleted vertices stay listed
  // The value is written into the material of every subset of mesh 1, in both the opaque and
  // transparent lists.
  EXPECT_TRUE(renderer->SetSubsetValue(1, 7));
  EXPECT_EQ(renderer->GetMeshRecord(1)->opaque[0].material, 7);
  // Subsets of a blended material are in the transparent list: they take the
  // value as well.
  MeshRecord* record = renderer->GetMeshRecord(1);
  record->transparent.push_back(record->opaque[0]);
  record->transparent.back().material = 3;
  EXPECT_TRUE(renderer->SetSubsetValue(1, 9));
  EXPECT_EQ(record->opaque[0].material, 9);
  EXPECT_EQ(record->transparent[0].material, 9);
  // A slot that holds no mesh still returns true.
  EXPECT_TRUE(renderer->SetSubsetValue(55, 7));
  const Vec3 points[2] = {{1, 2, 3}, {4, 5, 6}};
  renderer->DrawActionerHelper(points, 2);
  EXPECT_EQ(renderer->HelperPoints().size(), 2u);
  const uint32_t defaultResources = renderer->GetDevice()->DefaultPoolResources();
  ASSERT_TRUE(renderer->FinishLevelGeometry());
  // Finishing the level adds two default-pool resources here, and the scene release below gives
  // exactly these back.
  EXPECT_EQ(renderer->GetDevice()->DefaultPoolResources(), defaultResources + 2);

  renderer->ReleaseScene(false);
  EXPECT_EQ(renderer->MeshCount(), 0);
  EXPECT_EQ(renderer->GetMeshRecord(0), nullptr);
  EXPECT_TRUE(renderer->LayoutVertices(1).empty());
  EXPECT_EQ(renderer->LayoutBuffer(1), nullptr);
  EXPECT_TRUE(renderer->HelperPoints().empty());
  EXPECT_EQ(renderer->GetDevice()->DefaultPoolResources(), defaultResources);
  q->SetRendererMesh(-1);
  EXPECT_EQ(renderer->CreateMesh(q.get()), 0);
  // The release emptied the layout lists, so a new mesh starts at vertex 0 again.
  EXPECT_EQ(renderer->GetMeshRecord(0)->firstVertex, 0);

  // The table holds 10,000 meshes; then creation fails until a slot is freed.
  MeshObject empty;
  empty.StartBuild();
  empty.EndBuild(false);
  // Slot 0 is held by q, so the loop fills slots 1 to kMaxMeshes - 1. A mesh with no geometry is
  // enough to take a slot.
  for (int32_t i = 1; i < Renderer::kMaxMeshes; ++i) ASSERT_EQ(renderer->CreateMesh(&empty), i);
  EXPECT_EQ(renderer->CreateMesh(&empty), -1);
  renderer->DeleteMesh(4321);
  // Slot 4321 is the only free slot, so the next mesh lands there.
  EXPECT_EQ(renderer->CreateMesh(&empty), 4321);
}

TEST(D3DRendererLifetime, ANewRendererIsEmptyAndSafeWithoutADevice) {
  ResetConfig();
  // Init is never called, so this renderer has no device.
  D3DRenderer r;
  EXPECT_EQ(r.MeshCount(), 0);
  EXPECT_EQ(r.TextureCount(), 0);
  // These are the default near and far clip distances.
  EXPECT_EQ(r.nearClip, 10.0f);
  EXPECT_EQ(r.farClip, 100000.0f);
  EXPECT_EQ(r.CurrentGamma(), 1.0f);
  EXPECT_EQ(r.RenderMode(), 0u);
  r.SetRenderMode(1);
  EXPECT_EQ(r.RenderMode(), 1u);
  EXPECT_FALSE(r.Lost());
  EXPECT_FALSE(r.Minimised());
  // The video player's two slots exist before the device; what they hold
  // follows the device.
  ASSERT_NE(r.GetBackBufferSlot(), nullptr);
  EXPECT_EQ(*r.GetBackBufferSlot(), nullptr);
  ASSERT_NE(r.GetDeviceWindowSlot(), nullptr);
  auto q = Quad(0, 0, 1, 1, MeshObject::kFlagLit);
  // Without a device, mesh creation fails and stream binding returns false. FinishLevelGeometry
  // still reports success, and RenderFrame and ReleaseScene return without a device to work on.
  EXPECT_EQ(r.CreateMesh(q.get()), -1);
  EXPECT_EQ(r.GetMeshRecord(0), nullptr);
  EXPECT_FALSE(r.BindMeshStreams(0));
  EXPECT_TRUE(r.FinishLevelGeometry());
  r.RenderFrame(false);
  r.ReleaseScene(true);
}

TEST_F(D3DRendererMeshTest, SceneReleaseKeepsOrClearsTheMirrors) {
  const float normal[3] = {0, 0, 1}, point[3] = {0, 0, 0};
  renderer->Mirrors().push_back(std::make_unique<MirrorPlane>(normal, point, 1.0f));
  // ReleaseScene(false) keeps the mirror list, and ReleaseScene(true) frees it.
  renderer->ReleaseScene(false);
  EXPECT_EQ(renderer->Mirrors().size(), 1u);
  renderer->ReleaseScene(true);
  EXPECT_TRUE(renderer->Mirrors().empty());
  // The back-buffer slot tracks the device's back buffer across a reset.
  void** slot = renderer->GetBackBufferSlot();
  // The slot's address stays the same across the reset, and afterwards it holds the new device's
  // back buffer.
  ASSERT_TRUE(renderer->ResetDevice());
  EXPECT_EQ(renderer->GetBackBufferSlot(), slot);
  EXPECT_NE(*slot, nullptr);
}

TEST_F(D3DRendererMeshTest, MoreThan65536WeldedVerticesTake32BitIndices) {
  // 22,000 faces of three vertices each; all degenerate except the last,
  // which covers the centre. With 16-bit indices the last face would name
  // vertices near 0 and draw nothing.
  const int32_t faces = 22000;
  MeshObject m;
  m.StartBuild();
  m.flags = MeshObject::kFlagLit;
  // 22,000 * 3 = 66,000 vertices is more than the 65,536 that a 16-bit index can name. The last
  // face's indices 65,997..65,999 would wrap to 461..463, which are degenerate copies at (-0.99,
  // -0.99).
  m.SetVertexCount(faces * 3);
  for (int32_t f = 0; f < faces - 1; ++f) {
    for (int c = 0; c < 3; ++c) m.AddVertex({-0.99f, -0.99f, 0.5f});
  }
  m.AddVertex({-0.5f, -0.5f, 0.5f});
  m.AddVertex({0.5f, -0.5f, 0.5f});
  m.AddVertex({0.0f, 0.5f, 0.5f});
  m.SetNormalCount(1);
  m.AddNormal({0, 0, 1});
  m.SetTexCoordCount(1);
  m.AddTexCoord(0, 0);
  m.SetFaceCount(faces);
  for (int32_t f = 0; f < faces; ++f) {
    MeshFace face;
    // Every face names three vertices of its own, so no two face corners share an index.
    // vertexCount stays at 66,000 even though the positions repeat.
    face.Init(f * 3, f * 3 + 1, f * 3 + 2);
    m.AddFace(face);
  }
  m.EndBuild(false);
  const int32_t mesh = renderer->CreateMesh(&m);
  ASSERT_GE(mesh, 0);
  const MeshRecord* r = renderer->GetMeshRecord(mesh);
  EXPECT_EQ(r->vertexCount, faces * 3);
  EXPECT_TRUE(r->index32);
  EXPECT_TRUE(r->indexBuffer->Is32Bit());
  ASSERT_TRUE(renderer->FinishLevelGeometry());
  Draw({mesh});
  EXPECT_EQ(At(0.0f, 0.0f), kWhite);
}

TEST_F(D3DRendererMeshTest, FullScreenSwitchAndMinimiseKeepTheLevelsGeometry) {
  // This replaces the windowed renderer from SetUp with a full-screen one.
  Start(true);
  auto q = Quad(-0.5f, -0.5f, 0.5f, 0.5f, MeshObject::kFlagLit);
  const int32_t mesh = renderer->CreateMesh(q.get());
  // Storing the slot on the model lets the later CreateMesh recognise it as already registered.
  q->SetRendererMesh(mesh);
  ASSERT_TRUE(renderer->FinishLevelGeometry());
  Draw({mesh});
  const uint32_t before[2] = {At(0, 0), At(0.8f, 0.8f)};
  ASSERT_EQ(before[0], kWhite);

  // Per the asserts, false minimises the window and true restores it, and the mesh record survives
  // both.
  renderer->MinimizeWindow(false);
  ASSERT_TRUE(renderer->Minimised());
  EXPECT_NE(renderer->GetMeshRecord(mesh), nullptr);
  renderer->MinimizeWindow(true);
  ASSERT_FALSE(renderer->Minimised());
  renderer->ToggleFullScreen(false);
  // Re-registering the mesh (as the scene does after a reset) keeps its record.
  EXPECT_EQ(renderer->CreateMesh(q.get()), mesh);
  ASSERT_NE(renderer->GetMeshRecord(mesh), nullptr);
  EXPECT_EQ(renderer->LayoutVertices(1).size(), 4u * 32u);
  ASSERT_NE(renderer->LayoutBuffer(1), nullptr);  // rebuilt by the reset
  Draw({mesh});
  EXPECT_EQ(At(0, 0), before[0]);
  EXPECT_EQ(At(0.8f, 0.8f), before[1]);
}

TEST_F(D3DRendererMeshTest, UpdateMeshVerticesRewritesPositionsAndCoordinatesOnly) {
  auto q = Quad(-0.5f, -0.5f, 0.5f, 0.5f, MeshObject::kFlagLit);
  const int32_t mesh = renderer->CreateMesh(q.get());
  ASSERT_TRUE(renderer->FinishLevelGeometry());
  std::vector<float> positions = {0.1f, 0.1f, 0.5f, 0.9f, 0.1f, 0.5f, 0.9f, 0.9f, 0.5f, 0.1f, 0.9f, 0.5f};
  std::vector<float> uvs = {0, 0, 2, 0, 2, 2, 0, 2};
  const std::vector<float> old = ListFloats(1);
  // A count of 3 for a 4-vertex mesh is rejected and leaves the list as it was. So does a null
  // coordinate array in the next call.
  renderer->UpdateMeshVertices(mesh, 3, positions.data(), 4, uvs.data());  // one position short
  EXPECT_EQ(ListFloats(1), old);
  renderer->UpdateMeshVertices(mesh, 4, positions.data(), 4, nullptr);
  EXPECT_EQ(ListFloats(1), old);
  renderer->UpdateMeshVertices(mesh, 4, positions.data(), 4, uvs.data());
  const std::vector<float> now = ListFloats(1);
  EXPECT_EQ(BufferFloats(1), now);  // the buffer follows the list
  // A layout-1 vertex is 8 floats: position at 0..2, normal at 3..5 and coordinates at 6..7. Only
  // the position and coordinate floats change, and the normal's z stays 1.
  for (int v = 0; v < 4; ++v) {
    EXPECT_EQ(now[v * 8 + 0], positions[v * 3]);
    EXPECT_EQ(now[v * 8 + 6], uvs[v * 2]);
    EXPECT_EQ(now[v * 8 + 5], 1.0f);  // the normal stays
  }
  Draw({mesh});
  // The quad now covers 0.1..0.9, so the point (-0.3, -0.3), inside its old area, is black.
  EXPECT_EQ(At(0.5f, 0.5f), kWhite);
  EXPECT_EQ(At(-0.3f, -0.3f), kBlack);
  EXPECT_EQ(renderer->GetMeshRecord(mesh)->layout, 1);
}

TEST_F(D3DRendererMeshTest, TerrainEditsMoveEveryWeldedCopyAndSurviveAReset) {
  // Vertices 0 and 2 are split by their normals: edits must move both copies.
  auto q = Quad(-0.5f, -0.5f, 0.5f, 0.5f, MeshObject::kFlagBump, true);
  const int32_t mesh = renderer->CreateMesh(q.get());
  const MeshRecord* r = renderer->GetMeshRecord(mesh);
  // kFlagBump selects layout 2, whose vertices are 13 floats each. There are 6 vertices because
  // vertices 0 and 2 are split.
  ASSERT_EQ(r->layout, 2);
  ASSERT_EQ(r->vertexCount, 6);
  ASSERT_TRUE(renderer->FinishLevelGeometry());
  const uint32_t stride = 13;  // floats
  // sourceFirst[v] .. sourceFirst[v + 1] is the range in sourceCopies that holds the welded copies
  // of source vertex v. Each copy's height is its float 2.
  auto heightsOf = [&](const std::vector<float>& list, uint32_t source) {
    std::vector<float> h;
    for (uint32_t c = r->sourceFirst[source]; c < r->sourceFirst[source + 1]; ++c) {
      h.push_back(list[r->sourceCopies[c] * stride + 2]);
    }
    return h;
  };
  // The blend value is float 8, read from the first copy only.
  auto blendOf = [&](const std::vector<float>& list, uint32_t source) {
    return list[r->sourceCopies[r->sourceFirst[source]] * stride + 8];
  };

  const std::vector<uint32_t> vertices = {0, 2, 99};  // 99 is no vertex of the mesh
  const std::vector<float> weights = {0.0f, 0.5f, 0.0f};
  // The quad starts at height 0.5. Weight 0 sends vertex 0 all the way to 2.5, and weight 0.5
  // takes vertex 2 halfway, to 1.5. Blend becomes 0.5 and 0.75, vertex 1 is untouched, and vertex
  // 99 is skipped.
  renderer->FlattenTerrainHeights(mesh, vertices, weights, 2.5f, q.get());
  std::vector<float> list = ListFloats(2);
  EXPECT_EQ(heightsOf(list, 0), (std::vector<float>{2.5f, 2.5f}));
  EXPECT_EQ(heightsOf(list, 2), (std::vector<float>{1.5f, 1.5f}));
  EXPECT_EQ(heightsOf(list, 1), (std::vector<float>{0.5f}));
  EXPECT_EQ(blendOf(list, 0), 0.5f);
  EXPECT_EQ(blendOf(list, 2), 0.75f);
  EXPECT_EQ(BufferFloats(2), list);
  float saved = 0;
  // The mesh keeps vertex 2's height from before the flattening, which is 0.5.
  ASSERT_TRUE(q->FindSavedVertexHeight(2, &saved));
  EXPECT_EQ(saved, 0.5f);

  // Flattening again keeps the first saved height; the restore puts it back.
  renderer->FlattenTerrainHeights(mesh, vertices, weights, 4.0f, q.get());
  renderer->RestoreTerrainHeights(mesh, vertices, q.get(), true, true);
  list = ListFloats(2);
  EXPECT_EQ(heightsOf(list, 0), (std::vector<float>{0.5f, 0.5f}));
  EXPECT_EQ(heightsOf(list, 2), (std::vector<float>{0.5f, 0.5f}));
  EXPECT_EQ(blendOf(list, 2), 1.0f);

  // The brush moves every copy and gives each the vertex's new normal.
  const std::vector<float> amounts = {1.0f, -1.0f};
  const std::vector<Vec3> normals = {{0.6f, 0.0f, 0.8f}, {0.0f, -0.6f, 0.8f}};
  // The amounts are added per vertex: 0.5 + 1 = 1.5 and 0.5 - 1 = -0.5. The check's normals[source
  // / 2] maps source 0 to normals[0] and source 2 to normals[1].
  renderer->ApplyTerrainBrush(mesh, std::span<const uint32_t>(vertices.data(), 2), amounts, normals);
  list = ListFloats(2);
  EXPECT_EQ(heightsOf(list, 0), (std::vector<float>{1.5f, 1.5f}));
  EXPECT_EQ(heightsOf(list, 2), (std::vector<float>{-0.5f, -0.5f}));
  for (uint32_t source : {0u, 2u}) {
    const Vec3& want = normals[source / 2];
    for (uint32_t c = r->sourceFirst[source]; c < r->sourceFirst[source + 1]; ++c) {
      const float* n = &list[r->sourceCopies[c] * stride + 3];
      EXPECT_EQ((std::vector<float>{n[0], n[1], n[2]}), (std::vector<float>{want.x, want.y, want.z}));
    }
  }
  const uint32_t copy = r->sourceCopies[r->sourceFirst[1]];
  EXPECT_EQ(list[copy * stride + 5], 1.0f);  // vertex 1 was not brushed: its normal stays
  // Without normals only the heights move.
  renderer->ApplyTerrainBrush(mesh, std::span<const uint32_t>(vertices.data(), 1), amounts, {});
  list = ListFloats(2);
  EXPECT_EQ(heightsOf(list, 0), (std::vector<float>{2.5f, 2.5f}));
  EXPECT_EQ(list[r->sourceCopies[r->sourceFirst[0]] * stride + 3], 0.6f);

  // A reset rebuilds the buffer from the list: the edits stay.
  ASSERT_TRUE(renderer->ResetDevice());
  EXPECT_EQ(BufferFloats(2), ListFloats(2));
  EXPECT_EQ(heightsOf(ListFloats(2), 0), (std::vector<float>{2.5f, 2.5f}));
}

TEST_F(D3DRendererMeshTest, SkinnedMeshesDrawBatchByBatch) {
  MeshObject m;
  m.StartBuild();
  m.flags = MeshObject::kFlagLit;
  m.SetVertexCount(6);
  for (int i = 0; i < 6; ++i) m.AddVertex({static_cast<float>(i), 0, 0});
  m.SetNormalCount(1);
  m.AddNormal({0, 0, 1});
  m.SetTexCoordCount(1);
  m.AddTexCoord(0, 0);
  m.SetFaceCount(3);
  MeshFace f;
  f.Init(0, 1, 2);
  m.AddFace(f);
  f.Init(1, 2, 3);
  // Face 1 gets sort key 1 while faces 0 and 2 use 0. The record ends up with three opaque
  // subsets, two of them from group 0.
  f.sortKey = 1;
  m.AddFace(f);
  f.Init(3, 4, 5);
  f.sortKey = 0;
  m.AddFace(f);
  m.SetSkinRecordCount(6);
  for (int i = 0; i < 6; ++i) m.AddSkinRecord(SkinRecord{});
  const uint32_t palette[] = {1, 2, 2, 0, 1, 0};
  m.SetBoneGroupCapacity(6);
  for (uint32_t p : palette) m.AddBoneGroupEntry(p);
  m.EndBuild(false);
  // Two face groups are set after the build: {0, 2} and {2, 1}. The call order below shows group
  // 0's subsets drawn before group 1's.
  m.faceGroups = {{0, 2}, {2, 1}};
  const int32_t mesh = renderer->CreateMesh(&m);
  ASSERT_GE(mesh, 0);
  ASSERT_EQ(renderer->GetMeshRecord(mesh)->opaque.size(), 3u);

  Matrix4 bones[3];
  // Element (3, 0) of bone b is set to b * 10, giving 0, 10 and 20. This marks which frame matrix
  // lands in a palette.
  for (int b = 0; b < 3; ++b) bones[b](3, 0) = static_cast<float>(b * 10);
  std::vector<std::string> calls;
  D3DRenderer::SkinnedDraw draw;
  draw.mesh = mesh;
  draw.model = &m;
  draw.matrices = bones;
  draw.matrixCount = 3;
  EXPECT_TRUE(renderer->DrawSkinnedMesh(
      draw,
      [&](const void* data, uint32_t bytes) {
        float first[12];
        std::memcpy(first, data, sizeof first);
        // The palette callback records the byte count and float 9 of the first 12 floats. The
        // subset callback records each subset's group.
        calls.push_back("palette " + std::to_string(bytes) + " " + std::to_string(static_cast<int>(first[9])));
      },
      [&](int32_t, const SubsetRecord& s) { calls.push_back("subset " + std::to_string(s.group)); }));
  // The palette is sent once per group before that group's subsets. Group 0's first matrix carries
  // bones[2]'s 20 and group 1's carries 0, each 1248 bytes, with group 0 drawing two subsets.
  EXPECT_EQ(calls, (std::vector<std::string>{"palette 1248 20", "subset 0", "subset 0", "palette 1248 0",
                                             "subset 1"}));
  MeshObject empty;
  draw.model = &empty;
  // A model with no faces or skin makes the call fail, and the null callbacks are never reached.
  EXPECT_FALSE(renderer->DrawSkinnedMesh(draw, nullptr, nullptr));
}

// The whole skinned path with the engine's "std_lightskin": a skinned mesh
// welded with its bone bytes, its palette batch from the frame's matrices
// (bone numbers through the model's palette), drawn from the shared buffer.
// Palette slot 1 holds frame matrix 5, which moves the quad by +1 in x.
TEST_F(D3DRendererMeshTest, SkinnedMeshMovesWithItsBoneThroughTheStandardEffect) {
  EffectRecord* effect =
      renderer->AcquireEffect((std::string(VODRA_SOURCE_DIR) + "/data/demo/Fx/std_lightskin.fx").c_str());
  ASSERT_NE(effect, nullptr);
  fx::Effect& e = *effect->effect;
  const Matrix4 identity;
  // With identity view and view-projection, the vertex positions are clip space, as in the
  // built-in pipeline.
  e.SetMatrix(effect->handles[kFxViewProject], identity.m);
  e.SetMatrix(effect->handles[kFxView], identity.m);
  const float ambient[3] = {1, 1, 1};
  ASSERT_TRUE(D3DRenderer::TrySetEffectValue(effect, effect->handles[kFxAmbient], ambient, sizeof(ambient)));
  // A 1 x 1 white texture together with ambient 1 lets a covered pixel come out as kWhite under
  // the lit effect.
  auto white = renderer->GetDevice()->CreateTexture(1, 1, 1, 0, d3d::Format::A8R8G8B8, d3d::Pool::Managed);
  *reinterpret_cast<uint32_t*>(white->LevelData(0)) = kWhite;
  white->Upload(0);
  ASSERT_TRUE(e.SetTexture(effect->handles[kFxTex0], white));

  MeshObject m;
  m.StartBuild();
  m.flags = MeshObject::kFlagLit;
  m.SetVertexCount(4);
  for (Vec3 p : {Vec3{-0.9f, -0.4f, 0}, Vec3{-0.3f, -0.4f, 0}, Vec3{-0.3f, 0.4f, 0}, Vec3{-0.9f, 0.4f, 0}}) {
    m.AddVertex(p);
  }
  m.SetNormalCount(1);
  m.AddNormal({0, 0, 1});
  m.SetTexCoordCount(1);
  m.AddTexCoord(0, 0);
  m.SetFaceCount(2);
  MeshFace f;
  f.Init(0, 1, 2);
  m.AddFace(f);
  f.Init(0, 2, 3);
  m.AddFace(f);
  m.SetSkinRecordCount(4);
  SkinRecord skin;
  skin.weights[0] = 1.0f;
  // Every vertex is weighted fully to skin bone 1.
  skin.bones[0] = 1;
  for (int i = 0; i < 4; ++i) m.AddSkinRecord(skin);
  const uint32_t palette[] = {2, 0, 5, 0};
  m.SetBoneGroupCapacity(4);
  for (uint32_t p : palette) m.AddBoneGroupEntry(p);
  m.EndBuild(false);
  const int32_t mesh = renderer->CreateMesh(&m);
  ASSERT_GE(mesh, 0);
  // A skinned lit mesh is welded into layout 3.
  ASSERT_EQ(renderer->GetMeshRecord(mesh)->layout, 3);
  ASSERT_TRUE(renderer->FinishLevelGeometry());

  // Matrix4 starts as identity, so the first draw leaves the quad at x -0.9..-0.3.
  Matrix4 bones[6];
  D3DRenderer::SkinnedDraw draw;
  draw.mesh = mesh;
  draw.model = &m;
  draw.matrices = bones;
  draw.matrixCount = 6;
  auto drawSkinned = [&] {
    d3d::Device& d = *renderer->GetDevice();
    d.Clear(d3d::kClearTarget | d3d::kClearZBuffer, kBlack, 1.0f, 0);
    d.SetRenderState(d3d::RS::CullMode, d3d::kCullNone);
    d.BeginScene();
    uint32_t passes = 0;
    ASSERT_TRUE(e.Begin(&passes));
    ASSERT_TRUE(e.BeginPass(0));
    EXPECT_TRUE(renderer->DrawSkinnedMesh(
        draw,
        [&](const void* data, uint32_t bytes) {
          // The palette batch is written to the world handle, and CommitChanges pushes it inside
          // the open pass before the subset is drawn.
          EXPECT_TRUE(D3DRenderer::TrySetEffectValue(effect, effect->handles[kFxWorld], data, bytes));
          e.CommitChanges();
        },
        nullptr));
    e.EndPass();
    e.End();
    d.EndScene();
    // The mesh bindings are cleared after each frame, so the next call binds the streams again.
    renderer->ClearMeshBindings();
  };
  drawSkinned();
  EXPECT_EQ(At(-0.6f, 0.0f), kWhite);
  EXPECT_EQ(At(0.4f, 0.0f), kBlack);
  // Per the test's header, palette slot 1 holds frame matrix 5. Its +1 in x moves the quad to
  // 0.1..0.7, so 0.4 turns white and -0.6 turns black.
  bones[5](3, 0) = 1.0f;  // bone 5 moves by +1 in x
  drawSkinned();
  EXPECT_EQ(At(-0.6f, 0.0f), kBlack);
  EXPECT_EQ(At(0.4f, 0.0f), kWhite);
}

// Meshes share effect records by path; a deleted mesh's slot comes back
// without effect; the scene release frees the shared record once.
TEST_F(D3DRendererMeshTest, EffectSlotsFollowTheMeshTable) {
  const std::string path = std::string(VODRA_SOURCE_DIR) + "/data/demo/Fx/std_light.fx";
  auto q = Quad(-0.5f, -0.5f, 0.5f, 0.5f, MeshObject::kFlagLit);
  auto r = Quad(-0.5f, -0.5f, 0.5f, 0.5f, MeshObject::kFlagLit);
  const int32_t a = renderer->CreateMesh(q.get());
  const int32_t b = renderer->CreateMesh(r.get());
  ASSERT_TRUE(renderer->FindOrLoadEffect(a, path.c_str()));
  ASSERT_TRUE(renderer->FindOrLoadEffect(b, path.c_str()));
  EXPECT_NE(renderer->GetMeshEffect(a), nullptr);
  // Both meshes load the same path and point at one shared record.
  EXPECT_EQ(renderer->GetMeshEffect(a), renderer->GetMeshEffect(b));
  EXPECT_EQ(renderer->EffectRecordCount(), 1u);
  // An index equal to MeshCount lies past the table, so the call fails.
  EXPECT_FALSE(renderer->FindOrLoadEffect(renderer->MeshCount(), path.c_str()));

  renderer->DeleteMesh(a);
  EXPECT_EQ(renderer->GetMeshEffect(a), nullptr);
  q->SetRendererMesh(-1);
  ASSERT_EQ(renderer->CreateMesh(q.get()), a);
  // The re-created mesh in a's old slot has no effect, while b keeps the shared record.
  EXPECT_EQ(renderer->GetMeshEffect(a), nullptr);
  EXPECT_NE(renderer->GetMeshEffect(b), nullptr);

  renderer->ReleaseScene(false);
  // The release frees the shared record once, and then b has no effect either.
  EXPECT_EQ(renderer->EffectRecordCount(), 0u);
  EXPECT_EQ(renderer->GetMeshEffect(b), nullptr);
}

// The terrain tools through the scene's renderer: after a brush, a
// flattening and its restore, every welded copy in the renderer's list holds
// the height of its vertex in the mesh.
TEST_F(D3DRendererMeshTest, TerrainToolsAndTheRenderersCopiesAgree) {
  Scene scene;
  scene.MakeCurrent();
  scene.SetRenderer(renderer.get());
  // The renderer is set on the current scene, and after EndBuild(true) the test reads the mesh's
  // slot back from the model instead of calling CreateMesh.
  scene.Init();
  // A 6 x 6 grid of vertices, flat at 0, with two normals so that the grid
  // is split along x = 2.
  MeshObject m;
  m.StartBuild();
  m.flags = MeshObject::kFlagBump;
  m.SetVertexCount(36);
  m.SetTexCoordCount(36);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      m.AddVertex({static_cast<float>(x * 10), static_cast<float>(y * 10), 0});
      m.AddTexCoord(x * 0.2f, y * 0.2f);
    }
  }
  m.SetNormalCount(2);
  m.AddNormal({0, 0, 1});
  m.AddNormal({0, 0.6f, 0.8f});
  m.SetFaceCount(50);
  for (uint32_t y = 0; y < 5; ++y) {
    for (uint32_t x = 0; x < 5; ++x) {
      // Squares with x < 2 use normal 0 and the rest use normal 1. The six vertices in column x =
      // 2 touch both, so each gets two copies, giving 42 vertices.
      const uint32_t a = y * 6 + x, b = a + 1, c = a + 6, d = c + 1, n = x < 2 ? 0 : 1;
      for (const std::array<uint32_t, 3>& t : {std::array<uint32_t, 3>{a, b, c}, std::array<uint32_t, 3>{b, d, c}}) {
        MeshFace f;
        f.Init(t[0], t[1], t[2]);
        for (int k = 0; k < 3; ++k) {
          f.n[k] = n;
          f.tex[k * 2] = f.tex[k * 2 + 1] = t[k];
        }
        m.AddFace(f);
      }
    }
  }
  m.EndBuild(true);
  const int32_t mesh = m.GetRendererMesh();
  ASSERT_GE(mesh, 0);
  const MeshRecord* r = renderer->GetMeshRecord(mesh);
  ASSERT_GT(r->vertexCount, 36);  // the column x = 2 is split
  ASSERT_TRUE(renderer->FinishLevelGeometry());

  auto agree = [&](const char* step) {
    SCOPED_TRACE(step);
    const std::vector<float> list = ListFloats(2);
    EXPECT_EQ(BufferFloats(2), list);
    for (uint32_t v = 0; v < 36; ++v) {
      for (uint32_t c = r->sourceFirst[v]; c < r->sourceFirst[v + 1]; ++c) {
        // sourceCopies is relative to the mesh, so firstVertex is added to find the copy in the
        // layout-wide list.
        const size_t at = (static_cast<size_t>(r->firstVertex) + r->sourceCopies[c]) * 13;
        ASSERT_EQ(list[at + 2], m.vertices[static_cast<int32_t>(v)].z) << "vertex " << v;
      }
    }
  };
  const Matrix4 world;
  // Each tool must report a positive result, so every agree check looks at heights that actually
  // moved rather than the untouched flat grid.
  EXPECT_GT(m.ApplyTerrainBrush(world, Vec3{20, 20, 0}, 25.0f, 8.0f, true, nullptr), 0);
  agree("brush");
  // The box spans x and y 15..25, which contains the vertex at (20, 20).
  EXPECT_GT(m.FlattenUnderObject(world, Vec3{15, 15, 0}, Vec3{25, 25, 10}, 3.0f), 0);
  agree("flatten");
  EXPECT_GT(m.RestoreUnderObject(world, Vec3{15, 15, 0}, Vec3{25, 25, 10}), 0);
  agree("restore");
}

}  // namespace
}  // namespace vodra
