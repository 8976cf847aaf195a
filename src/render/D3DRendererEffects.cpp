// The effect side of the Direct3D renderer: effect records and their
// parameters, the matrix set-up per item, the subset drawing, the shadow
// projection fit and the standard effects.
//
// Sections: [Rules] [Records] [Mesh effects] [Matrices] [Subsets] [Targets]
// [Shadow projection] [Standard effects]
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <system_error>

#include "app/Globals.h"
#include "core/Config.h"
#include "core/Logger.h"
#include "core/Paths.h"
#include "model/MeshObject.h"
#include "render/D3DRenderer.h"
#include "scene/Frame.h"
#include "scene/Model.h"
#include "scene/Scene.h"
#include "scene/SceneObject.h"

namespace vodra {

// LoadEffect looks these names up in this order, so entry i is the parameter whose handle lands in
// handles[i]. The kFx indices used in SetupItemMatrices and DrawSubset must follow the same order.
// A name the effect lacks leaves a null handle, and callers test for that before setting it.
const char* const kEffectParamNames[kFxParamCount] = {
    "time", "cameraPos", "lightDir", "lightPos", "lightColor",
    "tex0", "tex1", "tex2", "tex3",
    "mtlColor", "mtlBright",
    "Project", "View", "ShadowProject", "ShadowScale",
    "WorldView", "ViewProject", "WorldViewProject", "World", "SWorldViewProject",
    "texShift", "Ambient", "Lights", "Lights1",
    "FogRange", "MapRange", "MapFogDepth",
    "UserParam0", "UserParam1", "UserParam2", "UserParam3",
    "AddParam",
    "RenderParam0", "RenderParam1", "RenderParam2", "RenderParam3", "RenderParam4",
};

namespace {

// Caps the list of cube textures that LoadEffect keeps in effectCubes_. Past the cap, a cube still
// reaches its effect through the record's named slot; only this list stops growing.
constexpr size_t kMaxEffectCubes = 100;

// The standard effects' files, in loading order (the roles of StandardEffect).
const char* const kStandardNames[static_cast<size_t>(StandardEffect::Count)] = {
    "shadow", "shadowplane", "skinshadow", "std_light_m", "std_lightskin_m", "std_gui", "shadowmap", "skinshadowmap",
    "target",
};

}  // namespace

// ---------------------------------------------------------------------------
// [Rules]

namespace d3drules {

// The blend class picks the base states. The effect's flags then override the cull, and a mirror
// swaps the winding last. Example: Opaque, no flags, mirrored gives kCullCW, which is then flipped
// to kCullCCW.
SubsetStates ChooseSubsetStates(BlendClass blend, bool effectCullNone, bool effectCullClockwise, bool mirrored) {
  SubsetStates s;
  s.blend = blend;
  switch (blend) {
    case BlendClass::AlphaTested:
      s.alphaTest = s.alphaBlend = true;
      s.cull = d3d::kCullCW;
      break;
    case BlendClass::Opaque:
      s.alphaTest = s.alphaBlend = false;
      s.cull = d3d::kCullCW;
      break;
    case BlendClass::Blended:
      s.alphaTest = s.alphaBlend = true;
      s.cull = d3d::kCullNone;
      break;
  }
  // cull_none is tested first, so an effect that declares both flags gets no culling.
  if (effectCullNone) s.cull = d3d::kCullNone;
  else if (effectCullClockwise) s.cull = d3d::kCullCW;
  // Reflection reverses the winding of every triangle, so a kept direction is swapped. kCullNone
  // has no direction and stays as it is.
  if (mirrored && s.cull != d3d::kCullNone) s.cull = s.cull == d3d::kCullCW ? d3d::kCullCCW : d3d::kCullCW;
  return s;
}

bool FitShadowScale(const float m[16], float scale[8]) {
  float minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0, maxZ = 0;
  bool first = true;
  for (int zi = 0; zi < 2; ++zi) {
    for (int yi = 0; yi < 2; ++yi) {
      for (int xi = 0; xi < 2; ++xi) {
        // Corners of the post-projective volume: x and y in -1..1, z in 0..1 and w = 1.
        const float p[4] = {xi ? 1.0f : -1.0f, yi ? 1.0f : -1.0f, zi ? 1.0f : 0.0f, 1.0f};
        float q[4];
        // Row vector times a row-major matrix: q[c] sums p[r] * m[r*4+c].
        for (int c = 0; c < 4; ++c) q[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + p[3] * m[12 + c];
        // The same 0.9 factor goes back in scale[3].
        const float dx = 0.9f * std::fabs(q[0]) + q[2], dy = 0.9f * std::fabs(q[1]) + q[2];
        // A zero divisor gives no finite corner, so no fit is made.
        if (dx == 0.0f || dy == 0.0f) return false;
        const float x = q[0] / dx, y = q[1] / dy, z = q[2];
        // Tests the quotients as well as the divisors, since inf or NaN can also come from m
        // itself.
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
        if (first) {
          minX = maxX = x;
          minY = maxY = y;
          minZ = maxZ = z;
          first = false;
        } else {
          minX = std::min(minX, x), maxX = std::max(maxX, x);
          minY = std::min(minY, y), maxY = std::max(maxY, y);
          minZ = std::min(minZ, z), maxZ = std::max(maxZ, z);
        }
      }
    }
  }
  const float sx = maxX - minX, sy = maxY - minY, sz = maxZ - minZ;
  // Written as !(s > 0) so that a NaN extent fails too, along with a flat box.
  if (!(sx > 0.0f) || !(sy > 0.0f) || !(sz > 0.0f)) return false;
  // x' = scale[0]*x + scale[4] maps maxX to 1 and minX to -1. Example: minX = -3, maxX = 1 gives
  // sx = 4, scale[0] = 0.5 and scale[4] = 0.5, so 1 maps to 1 and -3 maps to -1.
  scale[0] = 2.0f / sx;
  scale[1] = 2.0f / sy;
  // Depth is reversed: z' = scale[2]*z + scale[6] sends maxZ to 0 and minZ to 1.
  scale[2] = -1.0f / sz;
  scale[3] = 0.9f;
  scale[4] = 1.0f - 2.0f * maxX / sx;
  scale[5] = 1.0f - 2.0f * maxY / sy;
  scale[6] = maxZ / sz;
  return true;
}

}  // namespace d3drules

// ---------------------------------------------------------------------------
// [Records]

EffectRecord* D3DRenderer::LoadEffect(const char* path) {
  // A null or empty path yields no record and logs nothing.
  if (!path || !*path) return nullptr;
  if (!device_) {
    VODRA_LOG_ERROR("Effect %s: no device", path);
    return nullptr;
  }
  // A missing file is handed to ReportMissingEffect, which decides whether anything is logged.
  if (!FileExists(path)) {
    ReportMissingEffect(path);
    return nullptr;
  }
  std::string error;
  std::unique_ptr<fx::Effect> effect = fx::Effect::FromFile(device_.get(), ResolvePath(path), &error);
  // The key joins the path and the error text, so the same path failing for a different reason is
  // logged again.
  if (!effect) {
    // Every mesh that uses the effect asks again: the reason is told once.
    if (failedEffects_.insert(std::string(path) + "\n" + error).second) {
      VODRA_LOG_ERROR("Effect %s: %s", path, error.c_str());
    }
    return nullptr;
  }
  // Searching from null starts at the first technique. Any text left in error records the
  // techniques that were skipped.
  fx::Handle technique = effect->FindNextValidTechnique(nullptr, &error);
  if (!technique || !effect->SetTechnique(technique)) {
    if (failedEffects_.insert(std::string(path) + "\n" + error).second) {
      VODRA_LOG_ERROR("Effect %s: no valid technique: %s", path, error.c_str());
    }
    return nullptr;
  }
  // Text in error after a technique was found means earlier techniques were passed over; the load
  // still succeeds.
  if (!error.empty()) VODRA_LOG_WARNING("Effect %s: techniques passed over: %s", path, error.c_str());

  auto record = std::make_unique<EffectRecord>();
  record->file = path;
  // Only the presence of these parameters matters, never their values.
  record->cullNone = effect->GetParameterByName("cull_none") != nullptr;
  record->cullClockwise = effect->GetParameterByName("cull_cw") != nullptr;
  // If draw_priority cannot be read as an int, the record keeps its default priority.
  if (fx::Handle priority = effect->GetParameterByName("draw_priority")) {
    int32_t value = 0;
    if (effect->GetInt(priority, &value)) record->drawPriority = value;
  }
  // Fills the handles in kEffectParamNames order; absent parameters give null handles.
  for (int32_t i = 0; i < kFxParamCount; ++i) record->handles[i] = effect->GetParameterByName(kEffectParamNames[i]);

  // Textures the effect names for itself.
  const std::string& dataDir = GetConfig().dataDir;
  // Reads string parameters texname0, texname1 and so on. A name containing "env_" is loaded here
  // at once as a cube texture. Any other name is only recorded and is bound later by
  // BindNamedTextures.
  for (int i = 0; i < EffectRecord::kNamedTextures; ++i) {
    const std::string index = std::to_string(i);
    const char* name = nullptr;
    // A missing parameter or a null string skips the slot. Its path stays empty, so
    // BindNamedTextures passes over it too.
    if (!effect->GetString(effect->GetParameterByName(("texname" + index).c_str()), &name) || !name) continue;
    EffectRecord::NamedTexture& named = record->named[i];
    // Example: texname2 = "water.dds" gives dataDir + "Images\water.dds".
    named.path = dataDir + "Images\\" + name;
    if (named.path.find("env_") != std::string::npos) {
      std::shared_ptr<d3d::Texture> cube = TextureFromImageFile(ResolvePath(named.path), TextureKind::Cube, true);
      if (!cube) {
        // The record and its effect go with the failure.
        VODRA_LOG_ERROR("Effect %s: cube texture %s cannot be loaded", path, named.path.c_str());
        // Returning drops the unique_ptr, destroying the record and its effect; nothing is added
        // to effectRecords_.
        return nullptr;
      }
      named.cube = cube;
      if (effectCubes_.size() < kMaxEffectCubes) {
        effectCubes_.push_back(std::move(cube));
      } else {
        VODRA_LOG_WARNING("Effect %s: the effect cube-texture list is full (%zu)", path, kMaxEffectCubes);
      }
    }
  }
  // The effect must be in the record before BindNamedTextures, which returns at once when
  // record->effect is null.
  record->effect = std::move(effect);
  BindNamedTextures(record.get());
  // effectRecords_ owns the record, or standardRecords_ once LoadStandardEffects moves it. The
  // returned pointer lives until that list is cleared.
  effectRecords_.push_back(std::move(record));
  return effectRecords_.back().get();
}

// Logs each lowercased path at most once. The missing-folder message is logged only while
// missingFxFolder_ is unset.
void D3DRenderer::ReportMissingEffect(const std::string& path) {
  std::string lower = path;
  // Lowercased for the extension test and the once-only set, so "A.FX" and "a.fx" count as one
  // path.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string extension = PathExtension(lower);
  // A precompiled form is only ever looked for after its ".fx": that attempt
  // has said what went wrong. And a ".fx" with a ".fxo" beside it is left to
  // the ".fxo" attempt, which says why that one cannot run.
  if (extension == "fxo" || (extension == "fx" && FileExists(StripExtension(path) + ".fxo"))) return;
  // Keeps the folder part with its trailing separator. For a bare file name, npos + 1 wraps to 0
  // and the folder part is empty.
  std::string folder = ResolvePath(path.substr(0, path.find_last_of("\\/") + 1));
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The error_code overloads turn a failing filesystem query into false instead of an exception.
  std::error_code ignored;
  const bool folderThere = !folder.empty() && std::filesystem::is_directory(folder, ignored);
  // Only paths containing "fx\" (matched on the lowercased copy) get the folder-wide message.
  if (!folderThere && lower.find("fx\\") != std::string::npos) {
    if (missingFxFolder_) return;
    missingFxFolder_ = true;
    const std::string where = std::filesystem::absolute(folder.empty() ? "." : folder, ignored).string();
    VODRA_LOG_ERROR("The effects folder %s is missing, so the level is drawn without its effects. A game needs the "
                    "engine's standard effects (std_light.fx, shadow.fx, std_gui.fx, ...): copy the folder "
                    "data/demo/Fx of the engine's source into the game's data folder",
                    where.c_str());
    return;
  }
  // insert() reports false for a path already logged, so each missing effect is named once.
  if (!missingEffects_.insert(lower).second) return;
  VODRA_LOG_ERROR("Effect %s is missing (neither %s nor its .fxo is there): what uses it is not drawn. The engine's "
                  "standard effects are in data/demo/Fx of its source; copy the ones the game lacks from there",
                  path.c_str(), ResolvePath(path).c_str());
}

// A case-insensitive linear search of effectRecords_ only. Records moved into standardRecords_ are
// not searched, so asking for a standard effect's file loads another copy.
EffectRecord* D3DRenderer::AcquireEffect(const char* path) {
  if (!path) return nullptr;
  for (const auto& r : effectRecords_) {
    if (r->effect && strcasecmp(r->file.c_str(), path) == 0) return r.get();
  }
  return LoadEffect(path);
}

// Binds each named texture to the effect's "tex<i>" parameter. Cube slots use the cube already
// loaded by LoadEffect; the others are loaded through the scene's texture records or, without a
// scene, the renderer's own table.
void D3DRenderer::BindNamedTextures(EffectRecord* record) {
  if (!record || !record->effect) return;
  fx::Effect& e = *record->effect;
  Scene* scene = Scene::Current();
  for (int i = 0; i < EffectRecord::kNamedTextures; ++i) {
    const EffectRecord::NamedTexture& named = record->named[i];
    if (named.path.empty()) continue;
    fx::Handle target = e.GetParameterByName(("tex" + std::to_string(i)).c_str());
    if (named.cube) {
      e.SetTexture(target, named.cube);
      continue;
    }
    // Through the scene's texture records (default pool), so that the
    // scene's reload after a device reset makes it again; the record is
    // found by its name.
    int32_t id = scene ? scene->LoadTexture(named.path.c_str(), false) : LoadTexture(named.path.c_str(), false, -1);
    // Translates the scene index into the renderer texture id held in that record. A missing
    // record gives -1.
    if (scene && id >= 0) {
      const TextureRecord* t = scene->GetTexture(id);
      id = t ? t->id : -1;
    }
    // A negative id leaves the parameter at whatever it held before.
    if (id >= 0) e.SetTexture(target, TextureAt(id));
  }
}

// Walks the effect's whole parameter description, so every texture-typed parameter is set to null,
// whoever set it.
void D3DRenderer::UnbindEffectTextures(EffectRecord* record) {
  if (!record || !record->effect) return;
  fx::Effect& e = *record->effect;
  for (const fx::ParamDesc& p : e.Desc().params) {
    switch (p.type) {
      case fx::ParamType::Texture:
      case fx::ParamType::Texture1D:
      case fx::ParamType::Texture2D:
      case fx::ParamType::Texture3D:
      case fx::ParamType::TextureCube:
        e.SetTexture(e.GetParameterByName(p.name.c_str()), nullptr);
        break;
      default:
        break;
    }
  }
}

// Returns false when the record, its effect or the handle is null. A parameter the effect does not
// declare is therefore skipped without error.
bool D3DRenderer::TrySetEffectValue(EffectRecord* record, fx::Handle handle, const void* data, uint32_t bytes) {
  if (!record || !record->effect || !handle) return false;
  return record->effect->SetValue(handle, data, bytes);
}

// Looks the parameter up by name on every call, then goes through the handle overload.
bool D3DRenderer::TrySetEffectValue(EffectRecord* record, const char* name, const void* data, uint32_t bytes) {
  if (!record || !record->effect || !name) return false;
  return TrySetEffectValue(record, record->effect->GetParameterByName(name), data, bytes);
}

// Mesh slots are cleared first so none point into records about to be destroyed. An effect still
// between Begin and End is ended before its record goes. standardRecords_ is not touched, so
// standard effects survive.
void D3DRenderer::ReleaseEffects() {
  std::fill(meshEffects_.begin(), meshEffects_.end(), nullptr);
  if (currentEffect_ && currentEffect_->effect && currentEffect_->effect->InBegin()) currentEffect_->effect->End();
  currentEffect_ = nullptr;
  effectRecords_.clear();
  effectCubes_.clear();
}

// currentEffect_ is nulled when it points at a standard record, so it does not dangle once
// standardRecords_ is cleared.
void D3DRenderer::ReleaseStandardEffects() {
  for (EffectRecord*& slot : standardEffects_) {
    if (slot == currentEffect_) currentEffect_ = nullptr;
    slot = nullptr;
  }
  standardRecords_.clear();
  lookupTexture_.reset();
}

// An out-of-range role returns null, as does a slot whose file failed to load in
// LoadStandardEffects.
EffectRecord* D3DRenderer::GetStandardEffect(StandardEffect role) const {
  size_t i = static_cast<size_t>(role);
  return i < standardEffects_.size() ? standardEffects_[i] : nullptr;
}

// ---------------------------------------------------------------------------
// [Mesh effects]

void D3DRenderer::SetMeshEffect(int32_t mesh, EffectRecord* record) {
  // Bounded by kMaxMeshes, not MeshCount. The table grows only to store a non-null record.
  // Clearing past its end is a no-op, because GetMeshEffect already treats missing slots as null.
  if (mesh < 0 || mesh >= kMaxMeshes) return;
  if (meshEffects_.size() <= static_cast<size_t>(mesh)) {
    if (!record) return;
    meshEffects_.resize(static_cast<size_t>(mesh) + 1, nullptr);
  }
  meshEffects_[static_cast<size_t>(mesh)] = record;
}

bool D3DRenderer::FindOrLoadEffect(int32_t mesh, const char* path) {
  // Mesh indices run below the count: the count itself is not a mesh.
  if (mesh < 0 || mesh >= MeshCount() || !path) return false;
  EffectRecord* record = AcquireEffect(path);
  if (!record) return false;
  SetMeshEffect(mesh, record);
  return true;
}

EffectRecord* D3DRenderer::GetMeshEffect(int32_t mesh) {
  // Null for an out-of-range mesh or a slot never given an effect.
  if (mesh < 0 || mesh >= MeshCount() || static_cast<size_t>(mesh) >= meshEffects_.size()) return nullptr;
  return meshEffects_[static_cast<size_t>(mesh)];
}

bool D3DRenderer::SetEffectValue(int32_t mesh, const char* name, const void* data, uint32_t bytes) {
  EffectRecord* record = GetMeshEffect(mesh);
  if (!record || !name || !data) return false;
  return TrySetEffectValue(record, name, data, bytes);
}

// On input *bytes is the caller's buffer size. On success it is replaced by the parameter's size.
bool D3DRenderer::GetMeshEffectParam(int32_t mesh, const char* name, void* value, uint32_t* bytes) {
  EffectRecord* record = GetMeshEffect(mesh);
  if (!record || !record->effect || !name || !value || !bytes) return false;
  fx::Handle h = record->effect->GetParameterByName(name);
  const fx::ParamDesc* desc = record->effect->GetParameterDesc(h);
  if (!desc) return false;
  // The caller's buffer holds *bytes; the parameter's size comes back.
  uint32_t size = desc->type == fx::ParamType::String ? static_cast<uint32_t>(desc->defaultString.size() + 1)
                                                       : desc->bytes;
  // A buffer that is too small fails and leaves *bytes unchanged.
  if (size == 0 || size > *bytes) return false;
  if (!record->effect->GetValue(h, value, *bytes)) return false;
  *bytes = size;
  return true;
}

// Decided by the effect's file name, matched in all-lowercase or all-uppercase only: "Shadow" in
// mixed case does not count.
bool D3DRenderer::IsShadowMesh(const Frame* frame) {
  if (!frame || !frame->GetModel()) return false;
  EffectRecord* record = GetMeshEffect(frame->GetModel()->GetRendererMesh());
  if (!record) return false;
  return record->file.find("shadow") != std::string::npos || record->file.find("SHADOW") != std::string::npos;
}

// ---------------------------------------------------------------------------
// [Matrices]

void D3DRenderer::SetViewProjection(const Matrix4& view, const Matrix4& projection) {
  // Only stored. SetupItemMatrices and SetupShadowProjection read these values later.
  view_ = view;
  projection_ = projection;
}

// Used for the SWorldViewProject parameter in SetupItemMatrices.
void D3DRenderer::SetShadowViewProjection(const Matrix4& view, const Matrix4& projection) {
  shadowView_ = view;
  shadowProjectionCamera_ = projection;
}

// World comes from the frame's first matrix, or frame->world when it has none. Without a frame,
// world keeps Matrix4's default. Only the parameters the effect declares are computed and set.
void D3DRenderer::SetupItemMatrices(const RenderItem& item, EffectRecord* record) {
  if (!record || !record->effect) return;
  Matrix4 world;
  int32_t matrixCount = 0;
  if (item.frame) {
    matrixCount = item.frame->matrices.Count();
    world = matrixCount > 0 ? item.frame->matrices.Data()[0] : item.frame->world;
  }
  // In row-vector order, world then reflection, so the mirror reflects the already placed item.
  if (item.mirror) Matrix4::Multiply(&world, &world, &item.mirror->reflection);
  fx::Effect& e = *record->effect;
  const fx::Handle* h = record->handles;
  if (h[kFxView]) e.SetMatrix(h[kFxView], view_.m);
  // ShadowScale is sent only together with ShadowProject.
  if (h[kFxShadowProject]) {
    e.SetMatrix(h[kFxShadowProject], shadowProject_.m);
    if (h[kFxShadowScale]) e.SetValue(h[kFxShadowScale], shadowScale_, sizeof(shadowScale_));
  }
  if (h[kFxProject]) e.SetMatrix(h[kFxProject], projection_.m);
  Matrix4 wv, vp, wvp;
  if (h[kFxWorldView]) {
    Matrix4::Multiply(&wv, &world, &view_);
    e.SetMatrix(h[kFxWorldView], wv.m);
  }
  // vp is computed once and serves both ViewProject and WorldViewProject.
  if (h[kFxViewProject] || h[kFxWorldViewProject]) {
    Matrix4::Multiply(&vp, &view_, &projection_);
    if (h[kFxViewProject]) e.SetMatrix(h[kFxViewProject], vp.m);
    if (h[kFxWorldViewProject]) {
      Matrix4::Multiply(&wvp, &world, &vp);
      e.SetMatrix(h[kFxWorldViewProject], wvp.m);
    }
  }
  // Uses the shadow camera set by SetShadowViewProjection, not the view and projection used for
  // drawing.
  if (h[kFxSWorldViewProject]) {
    Matrix4 svp, swvp;
    Matrix4::Multiply(&svp, &shadowView_, &shadowProjectionCamera_);
    Matrix4::Multiply(&swvp, &world, &svp);
    e.SetMatrix(h[kFxSWorldViewProject], swvp.m);
  }
  // Set only for exactly one matrix. A frame with several takes its palette through the same World
  // handle in DrawSkinnedMesh; with none, World is left as it was.
  if (h[kFxWorld] && matrixCount == 1) e.SetMatrix(h[kFxWorld], world.m);
}

// ---------------------------------------------------------------------------
// [Subsets]

bool D3DRenderer::NeedsAlphaBlend(int32_t material) const {
  return MaterialNeedsAlphaBlend(Scene::Current(), material);
}

// Picks the render states for the material, binds its textures to the current effect and draws
// `count` primitives starting at primitive `first`.
bool D3DRenderer::DrawSubset(int32_t baseVertex, const SubsetRecord& subset, int32_t first, int32_t count,
                             const RenderItem& item) {
  Scene* scene = Scene::Current();
  if (!device_ || !scene || count <= 0) return false;
  // A non-negative item group overrides the subset's own material.
  const int32_t material = item.group >= 0 ? item.group : subset.material;
  const RenderStateRecord* rs = material >= 0 ? scene->GetRenderState(material) : nullptr;
  if (!rs) return false;
  d3d::Device& d = *device_;
  EffectRecord* record = currentEffect_;

  // Blend class, then the effect's cull flags, then the mirror's winding.
  const bool needsBlend = NeedsAlphaBlend(material);
  // Blended is the default. Example: no first texture, no blend needed and value exactly 1 still
  // gives Blended.
  d3drules::BlendClass blend = d3drules::BlendClass::Blended;
  const TextureRecord* first0 = rs->textures[0] >= 0 ? scene->GetTexture(rs->textures[0]) : nullptr;
  // Alpha-tested when the first texture has keepForAlpha set, or when pixelShaders11_ is set and
  // the material needs no blend.
  if (rs->textures[0] >= 0 && ((first0 && first0->keepForAlpha) || (pixelShaders11_ && !needsBlend))) {
    blend = d3drules::BlendClass::AlphaTested;
  } else if (!needsBlend && rs->value != 1.0f) {
    blend = d3drules::BlendClass::Opaque;
  }
  d3drules::SubsetStates states = d3drules::ChooseSubsetStates(
      blend, record && record->cullNone, record && record->cullClockwise, item.mirror != nullptr);
  // Skips device calls when the state already holds the value.
  auto set = [&](d3d::RS state, uint32_t value) {
    if (d.GetRenderState(state) != value) d.SetRenderState(state, value);
  };
  set(d3d::RS::AlphaTestEnable, states.alphaTest ? 1 : 0);
  set(d3d::RS::AlphaBlendEnable, states.alphaBlend ? 1 : 0);
  set(d3d::RS::CullMode, states.cull);

  if (record && record->effect) {
    fx::Effect& e = *record->effect;
    const fx::Handle* h = record->handles;
    EffectRecord* shadowMap = GetStandardEffect(StandardEffect::ShadowMap);
    EffectRecord* skinShadowMap = GetStandardEffect(StandardEffect::SkinShadowMap);
    // The lookup texture goes to tex1 of either shadow-map effect, and only while both are loaded.
    if (shadowMap && skinShadowMap && (record == shadowMap || record == skinShadowMap) && h[kFxTex1]) {
      e.SetTexture(h[kFxTex1], lookupTexture_);
    }
    auto textureOf = [&](int32_t sceneTexture) -> std::shared_ptr<d3d::Texture> {
      const TextureRecord* t = sceneTexture >= 0 ? scene->GetTexture(sceneTexture) : nullptr;
      return t ? TextureAt(t->id) : nullptr;
    };
    if (h[kFxTex0] && rs->textures[0] >= 0) e.SetTexture(h[kFxTex0], textureOf(rs->textures[0]));
    // In render mode 1, tex1 and tex2 keep whatever they held before.
    if (renderMode_ != 1) {
      if (h[kFxTex1] && rs->textures[1] >= 0) e.SetTexture(h[kFxTex1], textureOf(rs->textures[1]));
      if (h[kFxTex2] && rs->textures[2] >= 0) e.SetTexture(h[kFxTex2], textureOf(rs->textures[2]));
    }
    if (h[kFxTex3] && !(renderMode_ == 1 && !pixelShaders11_)) {
      // tex3 gets the shadow map when the config enables it and one exists, else the blank shadow;
      // with pixelShaders11_, a background depth texture takes precedence.
      std::shared_ptr<d3d::Texture> t = GetConfig().shadowMap && shadowMap_ ? shadowMap_ : blankShadow_;
      if (pixelShaders11_ && backgroundDepthTexture_) t = backgroundDepthTexture_;
      e.SetTexture(h[kFxTex3], t);
    }
    if (h[kFxMtlColor]) {
      // Twelve floats of material colour. Slot 8 is replaced by the frame's opacity when it is
      // positive.
      float colours[12];
      std::memcpy(colours, rs->colours, sizeof(colours));
      if (item.frame && item.frame->opacity > 0.0f) colours[8] = item.frame->opacity;
      e.SetValue(h[kFxMtlColor], colours, sizeof(colours));
    }
    // Pushes the changes made inside the pass to the device before the draw.
    e.CommitChanges();
  }

  // A negative minIndex is clamped to 0, and an inverted index range gives a span of 0.
  const uint32_t minIndex = static_cast<uint32_t>(std::max(0, subset.minIndex));
  const uint32_t span =
      subset.maxIndex >= subset.minIndex ? static_cast<uint32_t>(subset.maxIndex - subset.minIndex + 1) : 0;
  // A strip takes `first` as its start index directly; a list multiplies it by 3. Example: first =
  // 10 starts a list at index 30.
  d3d::Result r = subset.flag
                      ? d.DrawIndexedPrimitive(d3d::PrimitiveType::TriangleStrip, baseVertex, minIndex, span,
                                               static_cast<uint32_t>(first), static_cast<uint32_t>(count))
                      : d.DrawIndexedPrimitive(d3d::PrimitiveType::TriangleList, baseVertex, minIndex, span,
                                               static_cast<uint32_t>(first) * 3, static_cast<uint32_t>(count));
  // The counters grow even when the draw fails.
  ++drawnIb_;
  drawnFaces_ += count;
  return r == d3d::Result::Ok;
}

// ---------------------------------------------------------------------------
// [Targets]

void D3DRenderer::DrawTargets(const RenderItem* const* items, int32_t count, int32_t pass) {
  // Draws each item in target group `pass` with the standard target effect. An item qualifies
  // through its own group or through the controller frame of itself or its parent.
  EffectRecord* record = GetStandardEffect(StandardEffect::Target);
  if (!device_ || !items || !record || !record->effect) return;
  fx::Effect& e = *record->effect;
  const uint32_t wanted = static_cast<uint32_t>(pass);
  for (int32_t i = 0; i < count; ++i) {
    const RenderItem* item = items[i];
    if (!item || !item->frame) continue;
    MeshRecord* mesh = GetMeshRecord(item->mesh);
    if (!mesh || mesh->faceCount <= 0) continue;
    // The object that selects the item: the frame's, else its parent's.
    Frame* selected = nullptr;
    // The frame is tried first, then its parent; the first whose controller's frame is in the
    // wanted group wins.
    for (Frame* f : {item->frame, item->frame->GetParent()}) {
      if (selected || !f) continue;
      AttachableObject* object = f->GetController();
      if (object && object->GetFrame() && object->GetFrame()->targetGroup == wanted) selected = object->GetFrame();
    }
    // Without a selecting frame, the ambient stays at 50, 50, 0 and time is not set.
    float ambient[3] = {50.0f, 50.0f, 0.0f};
    if (selected) {
      Vec3 lo, hi;
      selected->GetBounds(&lo, &hi);
      const float x = std::fabs(hi.x - lo.x), y = std::fabs(hi.y - lo.y);
      // Each extent is at least 0.7 of the other. Example: x = 2, y = 4 gives 2.8 and 4.
      ambient[0] = std::max(x, 0.7f * y);
      ambient[1] = std::max(y, 0.7f * x);
      const float time[4] = {ApplicationGameTime(), 0.0f, 0.0f, 0.0f};
      TrySetEffectValue(record, record->handles[kFxTime], time, sizeof(time));
    } else if (item->frame->targetGroup != wanted) {
      continue;
    }
    TrySetEffectValue(record, record->handles[kFxAmbient], ambient, sizeof(ambient));
    SetupItemMatrices(*item, record);
    // Each mesh is drawn from its own layout's stream: a highlighted object
    // may be a mesh of any of the vertex layouts.
    if (!BindMeshStreams(item->mesh)) continue;
    uint32_t passes = 0;
    // Begin and End wrap each item, since its values change per item.
    if (!e.Begin(&passes)) continue;
    for (uint32_t p = 0; p < passes; ++p) {
      if (!e.BeginPass(p)) continue;
      // Draws the whole mesh, every face from index 0 at its own firstVertex; subsets are ignored.
      device_->DrawIndexedPrimitive(d3d::PrimitiveType::TriangleList, mesh->firstVertex, 0,
                                    static_cast<uint32_t>(mesh->vertexCount), 0,
                                    static_cast<uint32_t>(mesh->faceCount));
      e.EndPass();
    }
    e.End();
  }
}

// ---------------------------------------------------------------------------
// [Shadow projection]

// The shadow texture projection maps the camera's post-projective unit
// volume (through the inverse of view x projection) into a view along the
// light placed behind all of it, so that the fit spans exactly what the
// camera sees.
void D3DRenderer::SetupShadowProjection(float nearDistance, float farDistance) {
  (void)nearDistance;  // the volume comes from the projection, which holds both
  (void)farDistance;
  // The light: the scene's first light when it is global, else the scene's
  // shadow direction (SetShadowDir; straight down until a script sets it).
  Vec3 l{0.0f, 0.0f, -1.0f};
  // Straight down is the default when there is no scene.
  if (Scene* scene = Scene::Current()) {
    l = scene->shadowDirection;
    if (scene->LightCount() > 0) {
      const LightRec* first = scene->LightAt(0);
      // Only a first light of type 0 overrides the scene's shadow direction.
      if (first && first->type == 0) l = first->direction;
    }
  }
  // A direction without length (or not a number) gives no light view: the
  // previous projection stays, as for a degenerate camera.
  if (!(Vec3Length(&l) > 0.0001f)) return;
  Vec3Normalize(&l);
  // The camera's view volume in world space: corners of the unit volume
  // through the inverse of view x projection.
  Matrix4 vp, inverse;
  Matrix4::Multiply(&vp, &view_, &projection_);
  // A singular view x projection leaves the previous shadow projection in place.
  if (!vp.Inverse(&inverse)) return;
  // The up vector is switched when the light is near vertical (|z| of 0.9 or more), so the cross
  // product below does not collapse.
  Vec3 up = std::fabs(l.z) < 0.9f ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{0.0f, 1.0f, 0.0f};
  // Light axes: z along the light, x and y across it.
  Vec3 z = l;
  // x = up × z.
  Vec3 x{up.y * z.z - up.z * z.y, up.z * z.x - up.x * z.z, up.x * z.y - up.y * z.x};
  Vec3Normalize(&x);
  // y = z × x is already unit length, because z and x are unit and perpendicular.
  Vec3 y{z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x};
  // The light view, placed behind every corner of the volume so that depths
  // are positive.
  float minDepth = 0.0f;
  bool first = true;
  for (int i = 0; i < 8; ++i) {
    // Same corner layout as FitShadowScale: x and y in -1..1, z in 0..1.
    const float p[4] = {(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : 0.0f, 1.0f};
    float q[4];
    for (int c = 0; c < 4; ++c) {
      q[c] = p[0] * inverse.m[c] + p[1] * inverse.m[4 + c] + p[2] * inverse.m[8 + c] + p[3] * inverse.m[12 + c];
    }
    // A corner at infinity (w = 0) gives no bounded volume, so the old projection stays.
    if (q[3] == 0.0f) return;
    // The corner's depth along the light, after the perspective divide.
    const float d = (q[0] * z.x + q[1] * z.y + q[2] * z.z) / q[3];
    if (first || d < minDepth) minDepth = d;
    first = false;
  }
  Matrix4 light;
  // The axes fill the matrix columns (row-vector convention). The translation 1 - minDepth puts
  // the nearest corner at light depth 1 and every other corner beyond it.
  light.m[0] = x.x, light.m[1] = y.x, light.m[2] = z.x, light.m[3] = 0;
  light.m[4] = x.y, light.m[5] = y.y, light.m[6] = z.y, light.m[7] = 0;
  light.m[8] = x.z, light.m[9] = y.z, light.m[10] = z.z, light.m[11] = 0;
  light.m[12] = 0, light.m[13] = 0, light.m[14] = 1.0f - minDepth, light.m[15] = 1;
  Matrix4 m;
  // m maps the unit volume straight into light space, which is the input FitShadowScale fits.
  Matrix4::Multiply(&m, &inverse, &light);
  float scale[8];
  // Copied first so scale[7], which FitShadowScale never writes, keeps its old value.
  std::memcpy(scale, shadowScale_, sizeof(scale));
  if (!d3drules::FitShadowScale(m.m, scale)) {
    // A degenerate light or camera: the previous projection stays.
    return;
  }
  // The projection and the scale change only together.
  shadowProject_ = m;
  std::memcpy(shadowScale_, scale, sizeof(scale));
}

// ---------------------------------------------------------------------------
// [Standard effects]

bool D3DRenderer::LoadStandardEffects() {
  // The old set goes first: every call loads the whole set anew.
  ReleaseStandardEffects();
  // Without a device the set stays released and false is returned.
  if (!device_) return false;
  const std::string& dataDir = GetConfig().dataDir;
  std::vector<std::unique_ptr<EffectRecord>> loaded;
  for (size_t i = 0; i < standardEffects_.size(); ++i) {
    // Index i of kStandardNames is the role of slot i.
    std::string base = dataDir + "Fx\\" + kStandardNames[i];
    // ".fx" is tried first, then ".fxo". ReportMissingEffect stays quiet about the ".fx" when a
    // ".fxo" exists.
    EffectRecord* record = LoadEffect((base + ".fx").c_str());
    if (!record) record = LoadEffect((base + ".fxo").c_str());
    if (record) {
      // The standard set owns its records apart from the scene's, so that a
      // scene release keeps them.
      for (auto it = effectRecords_.begin(); it != effectRecords_.end(); ++it) {
        if (it->get() == record) {
          standardRecords_.push_back(std::move(*it));
          effectRecords_.erase(it);
          break;
        }
      }
    }
    // A slot whose files both fail stays null.
    standardEffects_[i] = record;
  }
  // The result reflects only the lookup texture: a missing standard effect does not make it false.
  lookupTexture_ = TextureFromImageFile(ResolvePath(dataDir + "Images\\tab.dds"), TextureKind::Plain, false);
  return lookupTexture_ != nullptr;
}

}  // namespace vodra
