/*
 * Draws short text as a row of textured quads and fades it over time. FlyTextMesh is built once
 * with a fixed number of quads; SetText moves them to fit each character's glyph rectangle from
 * the world's glyph table and pushes the result to the renderer's copy of the mesh. FlyText holds
 * the text, its timing and its four colours, and writes them into its frame's extra matrix on each
 * update until the progress passes 1, when it hides the frame. InstallFlyTextServices registers
 * the hooks that create, start and query these objects, and chains the object-by-kind factory.
 */
#include "render/FlyText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "app/Globals.h"
#include "core/BinaryReader.h"
#include "render/Renderer.h"
#include "render/TextureFont.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "scene/World.h"

namespace vodra {

namespace {

// Characters below this have no glyph; the table stores one 16-byte entry (four floats) per
// character from here on.
constexpr int32_t kFirstCharacter = 32;
// The atlas size assumed when the renderer cannot tell it.
constexpr float kDefaultAtlas = 256.0f;

// The glyph rectangle (u0, v0, u1, v1) of a character from the world's table.
bool Glyph(unsigned char c, float out[4]) {
  World* world = GetWorld();
  if (!world || c < kFirstCharacter) return false;
  const std::vector<uint8_t>& table = world->FlyTextTable();
  // For example 'A' (65) reads its four floats at offset (65 - 32) * 16 = 528.
  const size_t at = static_cast<size_t>(c - kFirstCharacter) * 4 * sizeof(float);
  // Characters whose entry would run past the end of the table have no glyph, so a short table
  // covers only its first characters.
  if (at + 4 * sizeof(float) > table.size()) return false;
  std::memcpy(out, table.data() + at, 4 * sizeof(float));
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// FlyTextMesh

FlyTextMesh::FlyTextMesh(int32_t sortKey) {
  // Every quad starts collapsed at the origin with a single shared zero normal; SetText gives the
  // quads their real positions and texture coordinates.
  StartBuild();
  SetVertexCount(4 * kMaxCharacters);
  SetTexCoordCount(4 * kMaxCharacters);
  SetFaceCount(2 * kMaxCharacters);
  SetNormalCount(1);
  AddNormal(Vec3{0, 0, 0});
  for (int32_t c = 0; c < kMaxCharacters; ++c) {
    const uint32_t first = static_cast<uint32_t>(4 * c);
    for (int k = 0; k < 4; ++k) {
      AddVertex(Vec3{0, 0, 0});
      AddTexCoord(0, 0);
    }
    AddQuadFaces(first, sortKey);
  }
  EndBuild(true);
}

// Returns how many characters got a glyph. It does not return the length of the truncated text.
int32_t FlyTextMesh::SetText(const std::string& text) {
  text_ = text.substr(0, kMaxCharacters);
  // The atlas's size in texels, for the glyphs' sizes on the quads.
  float atlasW = kDefaultAtlas, atlasH = kDefaultAtlas;
  Scene* scene = Scene::Current();
  Renderer* renderer = scene ? scene->GetRenderer() : nullptr;
  if (scene && renderer && faces.Count() > 0) {
    if (const RenderStateRecord* state = scene->GetRenderState(faces[0].sortKey)) {
      if (const TextureRecord* texture = scene->GetTexture(state->textures[0])) {
        float w = 0, h = 0;
        renderer->GetTextureSize(texture->id, &w, &h);
        if (w > 0 && h > 0) atlasW = w, atlasH = h;
      }
    }
  }
  // Each glyph's rectangle keeps the atlas's blank spacing either side of
  // the glyph; as on screen, the next character starts where this one's
  // advance ends, so the quads overlap by their blank margins. The spacing
  // follows from the glyphs' height (every glyph is one cell high).
  float space[4] = {0, 0, 0, 0};
  // The spacing comes from the space glyph's height in texels. For example, a height of 0.0625 on
  // a 256-texel atlas gives GlyphSpacing(16).
  const float spacing =
      Glyph(' ', space) ? static_cast<float>(GlyphSpacing(static_cast<int>(std::lround((space[3] - space[1]) * atlasH))))
                        : 0.0f;
  float x = -spacing * 0.5f;
  int32_t laid = 0;
  for (int32_t c = 0; c < kMaxCharacters; ++c) {
    float g[4] = {0, 0, 0, 0};
    // Positions past the text, and characters with no glyph, get zero-size quads and do not move
    // x. In "A\tB" the tab is dropped and B follows A directly.
    const bool shown = c < static_cast<int32_t>(text_.size()) && Glyph(static_cast<unsigned char>(text_[c]), g);
    // Quads are half the glyph's texel size. For example, a width of 0.0625 on a 256 atlas gives
    // 0.0625 * 256 * 0.5 = 8 units.
    const float w = shown ? (g[2] - g[0]) * atlasW * 0.5f : 0.0f;
    const float h = shown ? (g[3] - g[1]) * atlasH * 0.5f : 0.0f;
    const int32_t v = 4 * c;
    // Upright in the XZ plane, left to right; unused quads collapse to a point.
    vertices[v] = Vec3{x, 0, 0};
    vertices[v + 1] = Vec3{x + w, 0, 0};
    vertices[v + 2] = Vec3{x + w, 0, h};
    vertices[v + 3] = Vec3{x, 0, h};
    // The bottom corners (z = 0) take v1 and the top corners take v0, because v grows downward in
    // the atlas while z grows upward.
    texCoords[v] = TexCoord{g[0], g[3]};
    texCoords[v + 1] = TexCoord{g[2], g[3]};
    texCoords[v + 2] = TexCoord{g[2], g[1]};
    texCoords[v + 3] = TexCoord{g[0], g[1]};
    if (shown) {
      x += std::max(0.0f, w - spacing);  // the advance: the glyph less both margins, at half size
      ++laid;
    }
  }
  // The renderer's copy is refreshed only when the mesh already has a renderer mesh index;
  // positions are flattened to xyz triples and coordinates to uv pairs.
  if (renderer && GetRendererMesh() >= 0) {
    std::vector<float> positions, uvs;
    for (int32_t i = 0; i < vertices.Count(); ++i) positions.insert(positions.end(), {vertices[i].x, vertices[i].y, vertices[i].z});
    for (int32_t i = 0; i < texCoords.Count(); ++i) uvs.insert(uvs.end(), {texCoords[i].u, texCoords[i].v});
    renderer->UpdateMeshVertices(GetRendererMesh(), vertices.Count(), positions.data(), texCoords.Count(), uvs.data());
  }
  return laid;
}

// ---------------------------------------------------------------------------
// FlyText

FlyText::FlyText() { kind_ = kKindFlyText; }

// Without a frame this only resets the state. A duration that is zero or negative becomes 1 in the
// units of now.
void FlyText::Start(const char* text, const FlyTextStart& start, float now) {
  text_ = std::string(text ? text : "").substr(0, kMaxText);
  start_ = now;
  duration_ = start.duration > 0.0f ? start.duration : 1.0f;
  progress_ = 0.0f;
  std::memcpy(colours_, start.colours, sizeof colours_);
  SetActive(true);
  if (!frame_) return;
  if (auto* mesh = dynamic_cast<FlyTextMesh*>(frame_->GetModel())) mesh->SetText(text_);
  frame_->SetPosition(start.position.x, start.position.y, start.position.z);
  frame_->SetHidden(false, false);
  ApplyColours(0.0f);
}

// The four colours fill the matrix rows. The extra matrix is created on first use.
void FlyText::ApplyColours(float t) {
  if (!frame_) return;
  if (!frame_->extraMatrix) frame_->extraMatrix = std::make_unique<Matrix4>();
  Matrix4& p = *frame_->extraMatrix;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) p(row, col) = colours_[row][col];
  // The third colour carries the progress and the fade-in curve.
  p(2, 2) = t;
  // For example, t = 0 gives 0, t = 0.5 gives 0.75 and t = 1 gives 1.
  p(2, 3) = 1.0f - (t - 1.0f) * (t - 1.0f);
}

bool FlyText::Update(float seconds) {
  if (!IsActive()) return true;
  // Progress is measured from the start time over the duration, so seconds must be on the same
  // clock as the now passed to Start.
  progress_ = (seconds - start_) / duration_;
  // Once progress passes 1 the object turns inactive and its frame is hidden; later updates return
  // at once.
  if (progress_ > 1.0f) {
    SetActive(false);
    if (frame_) frame_->SetHidden(true, false);
    return true;
  }
  ApplyColours(progress_);
  return true;
}

// Load reads these back in the same order: text, start, duration, progress, then the 16 colour
// floats.
bool FlyText::SaveLink(BinaryWriter& out) {
  if (!AttachableObject::SaveLink(out)) return false;
  out.WriteString32(text_);
  out.WriteF32(start_);
  out.WriteF32(duration_);
  out.WriteF32(progress_);
  for (const auto& colour : colours_)
    for (float c : colour) out.WriteF32(c);
  return true;
}

bool FlyText::Load(BinaryReader& in) {
  if (!AttachableObject::Load(in)) return false;
  uint32_t length = 0;
  // The length is checked against kMaxText and the remaining bytes before the string is allocated.
  if (!in.ReadU32(&length) || length > kMaxText || length > in.remaining()) return false;
  std::string text(length, '\0');
  if (!in.ReadBytes(text.data(), length)) return false;
  float start = 0, duration = 0, progress = 0, colours[4][4];
  if (!in.ReadF32(&start) || !in.ReadF32(&duration) || !in.ReadF32(&progress)) return false;
  for (auto& colour : colours)
    for (float& c : colour)
      if (!in.ReadF32(&c)) return false;
  // This object's fields change only after every read has succeeded.
  text_ = std::move(text);
  start_ = start;
  duration_ = duration > 0.0f ? duration : 1.0f;
  progress_ = progress;
  std::memcpy(colours_, colours, sizeof colours_);
  if (frame_) {
    if (auto* mesh = dynamic_cast<FlyTextMesh*>(frame_->GetModel())) mesh->SetText(text_);
  }
  return true;
}

// ---------------------------------------------------------------------------

void InstallFlyTextServices() {
  WorldClasses& classes = GetWorldClasses();
  // The mesh takes the world's fly-text render state as its sort key, or -1 when there is no
  // world.
  classes.flyText = [](Frame* frame) -> AttachableObject* {
    World* world = GetWorld();
    auto* mesh = new FlyTextMesh(world ? world->FlyTextState() : -1);
    mesh->SetName("flytext");
    frame->SetModel(mesh);
    mesh->ChooseEffect("flytext");
    auto* text = new FlyText();
    text->SetParent(frame, false, true);
    return text;
  };
  classes.flyTextProgress = [](AttachableObject* o) { return static_cast<FlyText*>(o)->Progress(); };
  classes.startFlyText = [](AttachableObject* o, const char* text, const FlyTextStart& start) {
    static_cast<FlyText*>(o)->Start(text, start, ApplicationGameTime());
  };
  // The earlier factory is captured so that every kind other than fly text still reaches it.
  auto previous = std::move(classes.newObjectOfKind);
  classes.newObjectOfKind = [previous](uint32_t kind) -> AttachableObject* {
    if (kind == kKindFlyText) return new FlyText();
    return previous ? previous(kind) : nullptr;
  };
}

}  // namespace vodra
