// Drawing outside the effect-driven scene pass: debug lines (collision
// faces, bounding boxes, wire boxes, the path grid, the walking character's
// helper points), the screen quad of "shadowplane", and interface sprites
// through "std_gui".
//
// Sections: [Debug lines] [Boxes and meshes] [Path grid] [Screen quad]
// [Sprites]
#include <cmath>
#include <cstring>
#include <vector>

#include "app/Globals.h"
#include "model/MeshObject.h"
#include "nav/PathGrid.h"
#include "render/D3DRenderer.h"
#include "scene/Scene.h"
#include "scene/World.h"

namespace vodra {

namespace {

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kYellow = 0xFFFFFF00;

// Debug vertices: position and a D3DCOLOR (XYZ | DIFFUSE, 16 bytes).
struct LineVertex {
  float x, y, z;
  uint32_t colour;
};
static_assert(sizeof(LineVertex) == 16);

LineVertex At(const Vec3& p, uint32_t colour) { return LineVertex{p.x, p.y, p.z, colour}; }

// The three sides of a triangle as line-list segments.
void AddTriangle(std::vector<LineVertex>* out, const Vec3& a, const Vec3& b, const Vec3& c, uint32_t colour) {
  out->insert(out->end(), {At(a, colour), At(b, colour), At(b, colour), At(c, colour), At(c, colour), At(a, colour)});
}

// The 8 corners of a box, bit 0 choosing x, bit 1 y and bit 2 z of the
// maximum corner.
void BoxCorners(const Vec3& lo, const Vec3& hi, Vec3 corners[8]) {
  for (int i = 0; i < 8; ++i) {
    corners[i] = Vec3{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
  }
}

// The 12 triangles of a box over those corners, two per side.
constexpr uint8_t kBoxTriangles[12][3] = {
    {0, 1, 3}, {0, 3, 2},  // bottom (z min)
    {4, 6, 7}, {4, 7, 5},  // top
    {0, 4, 5}, {0, 5, 1},  // y min
    {2, 3, 7}, {2, 7, 6},  // y max
    {0, 2, 6}, {0, 6, 4},  // x min
    {1, 5, 7}, {1, 7, 3},  // x max
};

}  // namespace

// ---------------------------------------------------------------------------
// [Debug lines]

// What the debug drawing changes: the world transform, lighting, culling,
// stage 0 (no texture, the vertex colour), the vertex format and the program.
struct D3DRenderer::DebugStates {
  explicit DebugStates(d3d::Device& device) : d(device) {
    d.GetTransform(d3d::TransformKind::World, world);
    lighting = d.GetRenderState(d3d::RS::Lighting);
    cull = d.GetRenderState(d3d::RS::CullMode);
    colourOp = d.GetTextureStageState(0, d3d::TSS::ColorOp);
    colourArg = d.GetTextureStageState(0, d3d::TSS::ColorArg1);
    alphaOp = d.GetTextureStageState(0, d3d::TSS::AlphaOp);
    alphaArg = d.GetTextureStageState(0, d3d::TSS::AlphaArg1);
    texture = d.GetTexture(0);
    fvf = d.GetFVF();
    program = d.GetProgram();
  }
  ~DebugStates() {
    d.SetTransform(d3d::TransformKind::World, world);
    d.SetRenderState(d3d::RS::Lighting, lighting);
    d.SetRenderState(d3d::RS::CullMode, cull);
    d.SetTextureStageState(0, d3d::TSS::ColorOp, colourOp);
    d.SetTextureStageState(0, d3d::TSS::ColorArg1, colourArg);
    d.SetTextureStageState(0, d3d::TSS::AlphaOp, alphaOp);
    d.SetTextureStageState(0, d3d::TSS::AlphaArg1, alphaArg);
    d.SetTexture(0, texture);
    d.SetFVF(fvf);
    d.SetProgram(program);
  }
  d3d::Device& d;
  float world[16];
  uint32_t lighting, cull, colourOp, colourArg, alphaOp, alphaArg, fvf, program;
  std::shared_ptr<d3d::Texture> texture;
};

// Draws `lineCount` segments (a line list) from memory. Every closed
// outline is a line list of its sides: the same pixels as a line strip per
// outline, in one draw.
void D3DRenderer::DrawDebugLines(const Matrix4& world, const void* vertices, uint32_t lineCount) {
  if (!device_ || !vertices || lineCount == 0) return;
  d3d::Device& d = *device_;
  DebugStates kept(d);
  d.SetTransform(d3d::TransformKind::World, world.m);
  d.SetRenderState(d3d::RS::Lighting, 0);
  d.SetRenderState(d3d::RS::CullMode, d3d::kCullNone);
  d.SetTexture(0, nullptr);
  d.SetTextureStageState(0, d3d::TSS::ColorOp, d3d::kTopSelectArg1);
  d.SetTextureStageState(0, d3d::TSS::ColorArg1, d3d::kTaDiffuse);
  d.SetTextureStageState(0, d3d::TSS::AlphaOp, d3d::kTopSelectArg1);
  d.SetTextureStageState(0, d3d::TSS::AlphaArg1, d3d::kTaDiffuse);
  d.SetFVF(d3d::kFvfXyz | d3d::kFvfDiffuse);
  d.SetProgram(0);
  d.DrawPrimitiveUP(d3d::PrimitiveType::LineList, lineCount, vertices, sizeof(LineVertex));
}

// ---------------------------------------------------------------------------
// [Boxes and meshes]

void D3DRenderer::DrawLineStrip(const MeshObject* mesh, const Matrix4& world) {
  if (!mesh) return;
  std::vector<LineVertex> lines;
  const int32_t vertexCount = mesh->collisionVertices.Count();
  for (int32_t i = 0; i < mesh->collisionFaces.Count(); ++i) {
    const CollisionFace& f = mesh->collisionFaces[i];
    // A face naming a vertex the mesh does not have is left out.
    if (f.v[0] >= static_cast<uint32_t>(vertexCount) || f.v[1] >= static_cast<uint32_t>(vertexCount) ||
        f.v[2] >= static_cast<uint32_t>(vertexCount)) {
      continue;
    }
    AddTriangle(&lines, mesh->collisionVertices[static_cast<int32_t>(f.v[0])],
                mesh->collisionVertices[static_cast<int32_t>(f.v[1])],
                mesh->collisionVertices[static_cast<int32_t>(f.v[2])], kGreen);
  }
  DrawDebugLines(world, lines.data(), static_cast<uint32_t>(lines.size() / 2));
}

void D3DRenderer::DrawLines(const MeshObject* mesh, const Matrix4& world) {
  if (!mesh || !mesh->HasBounds()) return;
  const Vec3* corners = mesh->BoundCorners();
  const CollisionFace* triangles = mesh->BoundTriangles();
  std::vector<LineVertex> lines;
  for (int i = 0; i < 12; ++i) {
    const CollisionFace& f = triangles[i];
    if (f.v[0] >= 8 || f.v[1] >= 8 || f.v[2] >= 8) continue;
    AddTriangle(&lines, corners[f.v[0]], corners[f.v[1]], corners[f.v[2]], kBlue);
  }
  DrawDebugLines(world, lines.data(), static_cast<uint32_t>(lines.size() / 2));
}

void D3DRenderer::DrawWireBox(const Matrix4& world, const Vec3& boxMin, const Vec3& boxMax, float red, float green,
                              float blue) {
  const uint32_t colour = d3drules::PackOpaqueColour(red, green, blue);
  Vec3 corners[8];
  BoxCorners(boxMin, boxMax, corners);
  std::vector<LineVertex> lines;
  lines.reserve(72);
  for (const auto& t : kBoxTriangles) AddTriangle(&lines, corners[t[0]], corners[t[1]], corners[t[2]], colour);
  DrawDebugLines(world, lines.data(), static_cast<uint32_t>(lines.size() / 2));
}

void D3DRenderer::DrawBoundingBox(float x0, float y0, float z0, float x1, float y1, float z1) {
  Vec3 corners[8];
  BoxCorners(Vec3{x0, y0, z0}, Vec3{x1, y1, z1}, corners);
  // One path over all twelve edges: the bottom loop, then up and around the
  // top with the verticals.
  static constexpr uint8_t kPath[16] = {0, 1, 3, 2, 0, 4, 5, 1, 5, 7, 3, 7, 6, 2, 6, 4};
  LineVertex lines[30];
  for (int i = 0; i < 15; ++i) {
    lines[2 * i] = At(corners[kPath[i]], kRed);
    lines[2 * i + 1] = At(corners[kPath[i + 1]], kRed);
  }
  DrawDebugLines(Matrix4(), lines, 15);
}

// ---------------------------------------------------------------------------
// [Path grid]

void D3DRenderer::DrawPathGrid(const PathGrid& grid) {
  if (!device_ || !grid.HasCells()) return;
  const float s = grid.CellSize();
  // Drawn in batches, so that a large grid never needs one huge array.
  constexpr size_t kBatch = 8192;
  std::vector<LineVertex> lines;
  lines.reserve(kBatch + 16);
  auto flush = [&] {
    DrawDebugLines(Matrix4(), lines.data(), static_cast<uint32_t>(lines.size() / 2));
    lines.clear();
  };
  for (int32_t row = 0; row < grid.Height(); ++row) {
    for (int32_t column = 0; column < grid.Width(); ++column) {
      const PathCell& cell = grid.Cell(column, row);
      bool occupied = false;
      for (const Frame* f : cell.occupants) occupied = occupied || f != nullptr;
      if (!occupied && !grid.Blocked(column, row)) continue;
      const float x0 = static_cast<float>(column) * s + grid.OriginX();
      const float y0 = static_cast<float>(row) * s + grid.OriginY();
      const float xa = x0 + 0.05f * s, ya = y0 + 0.05f * s, xb = x0 + 0.9f * s, yb = y0 + 0.9f * s;
      const int32_t layers = cell.layers < 1 ? 1 : cell.layers > 2 ? 2 : cell.layers;
      for (int32_t layer = 0; layer < layers; ++layer) {
        const float z = cell.height[layer] + 10.0f;
        const Vec3 square[4] = {{xa, ya, z}, {xb, ya, z}, {xb, yb, z}, {xa, yb, z}};
        for (int k = 0; k < 4; ++k) {
          lines.push_back(At(square[k], kRed));
          lines.push_back(At(square[(k + 1) % 4], kRed));
        }
      }
      if (lines.size() >= kBatch) flush();
    }
  }
  flush();
}

void D3DRenderer::DrawPathGrid() {
  World* world = GetWorld();
  if (const PathGrid* grid = world ? world->GetPathGrid() : nullptr) DrawPathGrid(*grid);
  DrawHelperLines();
}

void D3DRenderer::DrawHelperLines() {
  if (helperPoints_.size() < 2) return;
  std::vector<LineVertex> lines;
  lines.reserve(2 * (helperPoints_.size() - 1));
  for (size_t i = 0; i + 1 < helperPoints_.size(); ++i) {
    lines.push_back(At(helperPoints_[i], kYellow));
    lines.push_back(At(helperPoints_[i + 1], kYellow));
  }
  DrawDebugLines(Matrix4(), lines.data(), static_cast<uint32_t>(lines.size() / 2));
}

// ---------------------------------------------------------------------------
// [Screen quad]

bool D3DRenderer::DrawScreenQuad() {
  EffectRecord* record = GetStandardEffect(StandardEffect::ShadowPlane);
  if (!device_ || !record || !record->effect || !screenQuad_) return false;
  fx::Effect& e = *record->effect;
  d3d::Device& d = *device_;
  uint32_t passes = 0;
  if (!e.Begin(&passes)) return false;
  d.SetStreamSource(0, screenQuad_, 0, 16);
  d.SetFVF(d3d::kFvfXyz | d3d::kFvfDiffuse);
  bool drawn = false;
  for (uint32_t p = 0; p < passes; ++p) {
    if (!e.BeginPass(p)) continue;
    drawn = d.DrawPrimitive(d3d::PrimitiveType::TriangleList, 0, 2) == d3d::Result::Ok || drawn;
    e.EndPass();
  }
  e.End();
  ClearMeshBindings();  // stream 0 is no longer the scene's
  return drawn;
}

// ---------------------------------------------------------------------------
// [Sprites]

namespace {
constexpr float kWholeTexture[4] = {0.0f, 0.0f, 1.0f, 1.0f};
// A sprite within this many pixels of its texels' size is drawn at its own
// size.
constexpr float kSameSize = 1.0f / 64.0f;
}  // namespace

void D3DRenderer::DrawSprite(float x, float y, float width, float height, int32_t textureRecord, const float* rect,
                             const float* colour, float brightness) {
  EffectRecord* record = GetStandardEffect(StandardEffect::Gui);
  if (!device_ || !record || !record->effect || !spriteQuad_) return;
  Scene* scene = Scene::Current();
  const TextureRecord* t = scene && textureRecord >= 0 ? scene->GetTexture(textureRecord) : nullptr;
  // Without a texture (no record, or none loaded for it) the sampler reads
  // opaque black, as a stage without a texture does.
  std::shared_ptr<d3d::Texture> texture = t ? TextureAt(t->id) : nullptr;
  d3d::Device& d = *device_;
  const d3d::Viewport vp = d.GetViewport();
  const float vw = static_cast<float>(vp.width), vh = static_cast<float>(vp.height);
  if (!(vw > 0.0f) || !(vh > 0.0f)) return;

  // The device puts pixel centres on whole coordinates (Direct3D's
  // convention): a quad with its corners on whole coordinates would have
  // every pixel sample where four texels meet. Its corners go up and left by
  // the device's shift, onto the pixels' corners, so that each pixel samples
  // at its own centre: a picture drawn at its own size shows each texel on
  // exactly one pixel, and a scaled one is filtered from the right place.
  // Along an axis where the picture is at its own size, its corner is put on
  // a whole pixel first.
  const float* shown = rect ? rect : kWholeTexture;
  if (texture) {
    if (std::fabs(width - shown[2] * static_cast<float>(texture->Width())) < kSameSize) x = std::round(x);
    if (std::fabs(height - shown[3] * static_cast<float>(texture->Height())) < kSameSize) y = std::round(y);
  }
  float shiftX = 0.0f, shiftY = 0.0f;
  d.HalfPixel(&shiftX, &shiftY);  // in clip units: 2 / viewport size a pixel, y up
  x -= shiftX * vw * 0.5f;
  y += shiftY * vh * 0.5f;

  // Orthographic projection of the viewport, near 1 and far 100; the unit
  // quad scaled to the sprite (y down the screen) with its top-left corner
  // at (x, y), the viewport's centre being the origin, at depth 50.
  const float zn = 1.0f, zf = 100.0f;
  Matrix4 projection;
  projection(0, 0) = 2.0f / vw;
  projection(1, 1) = 2.0f / vh;
  projection(2, 2) = 1.0f / (zf - zn);
  projection(3, 2) = -zn / (zf - zn);
  Matrix4 world;
  world(0, 0) = width;
  world(1, 1) = -height;
  world(3, 0) = x - vw * 0.5f;
  world(3, 1) = vh * 0.5f - y;
  world(3, 2) = 50.0f;
  Matrix4 wvp;
  Matrix4::Multiply(&wvp, &world, &projection);

  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const float* c = colour ? colour : white;
  const float colours[12] = {1, 1, 1, 1, c[0], c[1], c[2], c[3], 1, 1, 1, 1};
  fx::Effect& e = *record->effect;
  const fx::Handle* h = record->handles;
  if (h[kFxWorldViewProject]) e.SetMatrix(h[kFxWorldViewProject], wvp.m);
  if (h[kFxTex0]) e.SetTexture(h[kFxTex0], texture);
  if (h[kFxMtlColor]) e.SetValue(h[kFxMtlColor], colours, sizeof(colours));
  if (h[kFxMtlBright]) e.SetValue(h[kFxMtlBright], &brightness, sizeof(brightness));
  if (h[kFxTexShift]) e.SetValue(h[kFxTexShift], shown, 4 * sizeof(float));

  uint32_t passes = 0;
  if (!e.Begin(&passes)) return;
  if (passes > 0 && e.BeginPass(0)) {
    d.SetStreamSource(0, spriteQuad_, 0, 40);
    d.SetFVF(0x212);
    d.DrawPrimitive(d3d::PrimitiveType::TriangleList, 0, 2);
    e.EndPass();
  }
  e.End();
  ClearMeshBindings();
}

}  // namespace vodra
