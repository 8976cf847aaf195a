// Scene drawing of the Direct3D renderer: the render queue, the frame, the
// scene pass and the depth pass into the shadow map.
//
// Sections: [Rules] [Queue] [Frame] [Scene pass] [Depth pass]
//
// The queue is filled by the frame tree's render pass (Frame::RenderPass)
// through AddRenderItem and SetItemMatrix, sorted twice per frame and
// emptied at the end of the frame. Every table here is allocated once with
// the renderer: a frame allocates nothing.
//
// Multi-pass effects: DrawScene draws one pass number over the whole sorted
// view, each item in that pass when its effect has it, and says whether any
// effect has a further pass; the caller counts the passes up. So every item
// is drawn once per pass of its own effect, whether or not the items of one
// effect lie next to each other in the queue.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "app/Globals.h"
#include "core/Config.h"
#include "core/FrameSteps.h"
#include "core/Logger.h"
#include "gui/GUIManager.h"
#include "model/MeshObject.h"
#include "render/D3DRenderer.h"
#include "render/MapView.h"
#include "render/TextureFont.h"
#include "scene/Camera.h"
#include "scene/Frame.h"
#include "scene/Model.h"
#include "scene/Scene.h"
#include "scene/World.h"

namespace vodra {

namespace {

constexpr uint32_t kClearColour = 0xFFA5B2BF;
constexpr float kDegreesToRadians = 0.0174533f;

// A float difference truncated toward zero into an int, as the queue's
// comparison always did; out-of-range values are clamped and differences
// that are not numbers compare equal.
int32_t TruncatedDifference(float a, float b) {
  const float d = a - b;
  if (!(d == d)) return 0;
  if (d >= 2147483520.0f) return std::numeric_limits<int32_t>::max();
  if (d <= -2147483520.0f) return std::numeric_limits<int32_t>::min() + 1;
  return static_cast<int32_t>(d);
}

Vec3 Cross3(const Vec3& a, const Vec3& b) {
  return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot3(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

// ---------------------------------------------------------------------------
// [Rules]

namespace d3drules {

int32_t CompareRenderItems(const RenderItem& a, const RenderItem& b, bool farFirst) {
  if (a.priority != b.priority) return TruncatedDifference(a.priority, b.priority);
  if (a.key != b.key) return static_cast<int32_t>(a.key - b.key);
  return farFirst ? TruncatedDifference(b.distance, a.distance) : TruncatedDifference(a.distance, b.distance);
}

void SortRenderItems(RenderItem** items, RenderItem** scratch, int32_t count, bool farFirst) {
  if (!items || !scratch || count < 2) return;
  // Bottom-up: runs of `width` merged pairwise between the two arrays.
  RenderItem** from = items;
  RenderItem** to = scratch;
  for (int32_t width = 1; width < count; width *= 2) {
    for (int32_t lo = 0; lo < count; lo += 2 * width) {
      const int32_t mid = std::min(lo + width, count), hi = std::min(lo + 2 * width, count);
      int32_t i = lo, j = mid, k = lo;
      // Take from the right run only when it is strictly before: stable.
      while (i < mid && j < hi) to[k++] = CompareRenderItems(*from[j], *from[i], farFirst) < 0 ? from[j++] : from[i++];
      while (i < mid) to[k++] = from[i++];
      while (j < hi) to[k++] = from[j++];
    }
    std::swap(from, to);
  }
  if (from != items) std::memcpy(items, from, static_cast<size_t>(count) * sizeof(RenderItem*));
}

Matrix4 LookAtRH(const Vec3& eye, const Vec3& at, const Vec3& up) {
  Vec3 z{eye.x - at.x, eye.y - at.y, eye.z - at.z};
  Vec3Normalize(&z);
  Vec3 x = Cross3(up, z);
  Vec3Normalize(&x);
  const Vec3 y = Cross3(z, x);
  Matrix4 m;
  m(0, 0) = x.x, m(0, 1) = y.x, m(0, 2) = z.x, m(0, 3) = 0.0f;
  m(1, 0) = x.y, m(1, 1) = y.y, m(1, 2) = z.y, m(1, 3) = 0.0f;
  m(2, 0) = x.z, m(2, 1) = y.z, m(2, 2) = z.z, m(2, 3) = 0.0f;
  m(3, 0) = -Dot3(x, eye), m(3, 1) = -Dot3(y, eye), m(3, 2) = -Dot3(z, eye), m(3, 3) = 1.0f;
  return m;
}

Matrix4 PerspectiveFovRH(float fovY, float aspect, float nearClip, float farClip) {
  Matrix4 m;
  const float yScale = 1.0f / std::tan(fovY * 0.5f);
  const float xScale = aspect != 0.0f ? yScale / aspect : yScale;
  const float depth = nearClip - farClip;
  m(0, 0) = xScale;
  m(1, 1) = yScale;
  m(2, 2) = depth != 0.0f ? farClip / depth : -1.0f;
  m(2, 3) = -1.0f;
  m(3, 2) = depth != 0.0f ? nearClip * farClip / depth : -nearClip;
  m(3, 3) = 0.0f;
  return m;
}

}  // namespace d3drules

// ---------------------------------------------------------------------------
// [Queue]

void D3DRenderer::SetRenderMode(uint32_t mode) { renderMode_ = mode; }

int32_t D3DRenderer::AddRenderItem(int32_t mesh, const Matrix4& world, uint32_t matrixSlot, Frame* frame,
                                   MirrorPlane* mirror, const float* extra) {
  if (!frame) return -1;
  Scene* scene = frame->GetScene() ? frame->GetScene() : Scene::Current();
  Camera* camera = scene ? scene->GetCurrentCamera() : nullptr;
  float distance = 0.0f;
  if (camera) {
    const Vec3& eye = camera->GetPosition();
    const float dx = world.m[12] - eye.x, dy = world.m[13] - eye.y, dz = world.m[14] - eye.z;
    distance = std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  // A positive draw distance is the nearest camera distance it is drawn at.
  if (frame->drawDistance > 0.0f && frame->drawDistance > distance) return -1;
  if (itemCount_ >= kMaxRenderItems) {
    if (!queueFullLogged_) {
      VODRA_LOG_ERROR("D3DRenderer: render queue full (%d items); %s and later items are not drawn", kMaxRenderItems,
                      frame->GetFullName());
      queueFullLogged_ = true;
    }
    return -1;
  }
  const int32_t index = itemCount_++;
  RenderItem& item = items_[static_cast<size_t>(index)];
  Model* model = frame->GetModel();
  MeshRecord* record = GetMeshRecord(mesh);
  item.mesh = mesh;
  item.key = model ? model->flags : 0;
  item.distance = distance;
  item.mirror = mirror;
  item.frame = frame;
  // Every field is written for every item: nothing of an earlier frame's
  // item in this slot reaches the effects.
  for (int i = 0; i < 4; ++i) item.extra[i] = extra ? extra[i] : -1.0f;
  item.lightMap = (frame->flags & Frame::kFlagSkinned) ? -1 : frame->lightMap;
  // The frame's group (its kind): 0 or more draws every subset with that material.
  item.group = frame->GetKind();
  item.hasAlpha = record && !record->transparent.empty();
  float priority = static_cast<float>(frame->drawPriority);
  if (frame->drawPriority == 0) {
    if (EffectRecord* effect = GetMeshEffect(mesh)) priority = static_cast<float>(effect->drawPriority);
  }
  if (mirror) priority = 10.0f;
  item.priority = priority;
  if (matrixSlot < static_cast<uint32_t>(frame->matrices.Count())) frame->matrices.Data()[matrixSlot] = world;
  return index;
}

int32_t D3DRenderer::SetItemMatrix(int32_t item, const Matrix4& matrix, uint32_t matrixSlot) {
  if (item < 0 || item >= itemCount_) return -1;
  Frame* frame = items_[static_cast<size_t>(item)].frame;
  if (!frame || matrixSlot >= static_cast<uint32_t>(frame->matrices.Count())) return -1;
  frame->matrices.Data()[matrixSlot] = matrix;
  return static_cast<int32_t>(matrixSlot);
}

void D3DRenderer::SortQueue(bool farFirst) {
  for (int32_t i = 0; i < itemCount_; ++i) sortView_[static_cast<size_t>(i)] = &items_[static_cast<size_t>(i)];
  d3drules::SortRenderItems(sortView_.get(), sortScratch_.get(), itemCount_, farFirst);
}

// ---------------------------------------------------------------------------
// [Frame]

void D3DRenderer::PrepareScene(Scene* scene) {
  scene->BuildFrustum();
  if (Frame* root = scene->GetRoot()) {
    root->UpdateWorldMatrix(nullptr, false);
    root->UpdateBounds();
    // The culling pass also keeps particle frames in view.
    root->Cull();
  }
}

void D3DRenderer::QueueScene(Scene* scene, bool withMirrors) {
  itemCount_ = 0;
  if (Frame* root = scene->GetRoot()) root->RenderPass(-1, nullptr, nullptr);
  if (!withMirrors) return;
  for (const auto& mirror : mirrors_) {
    if (!mirror) continue;
    const float extra[4] = {mirror->value, 0.0f, 0.0f, 0.0f};
    for (Frame* frame : mirror->frames) {
      if (frame) frame->RenderPass(-1, mirror.get(), extra);
    }
  }
}

void D3DRenderer::CloseOpenEffect() {
  if (openEffect_) {
    if (openEffect_->InBegin()) {
      openEffect_->EndPass();
      openEffect_->End();
    }
    openEffect_ = nullptr;
  }
}

void D3DRenderer::DrawQueuedSet(int32_t set, bool farFirst) {
  SortQueue(farFirst);
  for (int32_t pass = 0; pass < kMaxEffectPasses && DrawScene(set, pass); ++pass) {
  }
}

void D3DRenderer::RenderFrame(bool square) {
  // 1. A scene with a camera, and a window that is not minimised.
  Scene* scene = Scene::Current();
  Camera* camera = scene ? scene->GetCurrentCamera() : nullptr;
  if (!device_ || !scene || !camera || minimised_) return;
  d3d::Device& d = *device_;
  FrameStepTimer step(FrameStep::Scene);

  // 2. The timed gamma fade.
  StepGamma(ApplicationGameTime());

  // 3, 4. View and projection.
  const Vec3& eye = camera->GetPosition();
  const Vec3& forward = camera->GetForward();
  const Vec3 at{eye.x + forward.x, eye.y + forward.y, eye.z + forward.z};
  const Matrix4 view = d3drules::LookAtRH(eye, at, camera->GetUp());
  const float aspect = square || screenHeight == 0
                           ? 1.0f
                           : static_cast<float>(screenWidth) / static_cast<float>(screenHeight);
  const Matrix4 projection =
      d3drules::PerspectiveFovRH(camera->fieldOfView * kDegreesToRadians, aspect, nearClip, farClip);
  d.SetTransform(d3d::TransformKind::View, view.m);
  d.SetTransform(d3d::TransformKind::Projection, projection.m);
  SetViewProjection(view, projection);
  cameraView_ = true;

  // 5, 6. Prepare and queue the scene, mirrors included.
  PrepareScene(scene);
  QueueScene(scene, true);

  // 7.
  char text[64];
  std::snprintf(text, sizeof text, " Visible: %d", itemCount_);
  AppendApplicationStatus(text);

  // 8. Clear, then the background picture: its depth into the depth buffer
  // (every item drawn after it is hidden where the painted scenery is
  // nearer), its colour onto the target.
  d.Clear(d3d::kClearTarget | d3d::kClearZBuffer | d3d::kClearStencil, kClearColour, 1.0f, 0);
  bool backgroundDepth = false;
  if (HasBackgroundPicture()) {
    backgroundDepth = PutBackgroundDepth(projection);
    DrawBackgroundPicture();
  }

  // 9.
  d.BeginScene();
  // The shadow overlay over the background (with the shadow-map option).
  if (GetConfig().shadowMap) DrawShadowOverlay();
  d.SetRenderState(d3d::RS::ZWriteEnable, 1);
  ResetDrawCounters();

  // 10. Opaque, then transparent.
  DrawQueuedSet(0, false);
  DrawQueuedSet(1, true);

  // 11.
  CloseOpenEffect();
  RestoreDefaultRenderStates();

  // 12. Highlight passes over the items of class "target", in sort order.
  highlightCount_ = 0;
  for (int32_t i = 0; i < itemCount_; ++i) {
    const RenderItem* item = sortView_[static_cast<size_t>(i)];
    if (item->frame && std::strcmp(item->frame->GetClassPart(), "target") == 0) {
      highlight_[static_cast<size_t>(highlightCount_++)] = item;
    }
  }
  if (highlightCount_ > 0) {
    for (int32_t pass = 0; pass < 3; ++pass) {
      if (onHighlightPass) {
        onHighlightPass(highlight_.get(), highlightCount_, pass);
      } else {
        DrawTargets(highlight_.get(), highlightCount_, pass);
      }
      if (EffectRecord* plane = GetStandardEffect(StandardEffect::ShadowPlane)) {
        TrySetEffectValue(plane, plane->handles[kFxUserParam0], highlightColours[pass], 16);
      }
      // The highlight colour over the marked pixels.
      DrawScreenQuad();
    }
    ClearMeshBindings();
  }

  // 13.
  std::snprintf(text, sizeof text, " Ib: %d", DrawnSubsets());
  AppendApplicationStatus(text);
  std::snprintf(text, sizeof text, " Faces: %d", DrawnFaces());
  AppendApplicationStatus(text);
  d.SetProgram(0);
  step.Switch(FrameStep::Interface);

  // What follows (debug drawing, the map view, the interface) is drawn over
  // the painted scenery, never hidden by it.
  if (backgroundDepth) d.Clear(d3d::kClearZBuffer, 0, 1.0f, 0);

  // 14. Debug boxes of the frame tree.
  if (GetConfig().showBoundingBoxes) {
    if (Frame* root = scene->GetRoot()) root->DrawDebugGeometry();
  }

  // 15 - 18. The map view, the interface and the info texts.
  DrawMapAndInterface(square);

  // 19. The path grid's view (with "Render_Grid_Toggle").
  if (GetConfig().showPathGrid) DrawPathGrid();

  // 20.
  d.EndScene();
  CloseOpenEffect();
  currentEffect_ = nullptr;
  ClearMeshBindings();
  lastFrameItems_ = itemCount_;
  itemCount_ = 0;
}

void D3DRenderer::DrawMapAndInterface(bool square) {
  // The map view is looked up every frame: a level load or a deletion may
  // have replaced it. It is drawn before the rest of the interface, which
  // then passes over it; a map the scripts have hidden stays hidden.
  MapView* map = nullptr;
  if (World* world = GetWorld()) {
    AttachableObject* object = world->FindObjectByName("MAP");
    if (object && object->GetKind() == kKindMapView) map = static_cast<MapView*>(object);
  }
  const bool mapShown = map && map->IsVisible();
  if (mapShown) {
    map->Draw();
    map->Hide();
  }
  if (GUIManager* gui = GetGUIManager()) gui->Render();

  if (ApplicationInfoShown() && !square && GetFont(0, false)) {
    TextureFont* font = GetFont(0, false);
    font->DrawText(3.0f, 3.0f, 0xFFFFFFFF, ApplicationStatusText(), 0);
    char text[kStatusTextSize + 96];
    std::snprintf(text, sizeof text, "Total alloc: %d",
                  static_cast<int32_t>(std::min<size_t>(indexBytesAllocated_ + vertexBytesAllocated_,
                                                        std::numeric_limits<int32_t>::max())));
    font->DrawText(3.0f, 20.0f, 0xFFFFFFFF, text, 0);
    if (Scene* scene = Scene::Current(); scene && scene->GetCurrentCamera()) {
      const Vec3& p = scene->GetCurrentCamera()->GetPosition();
      std::snprintf(text, sizeof text, "x = %d y = %d z = %d\n%s", static_cast<int32_t>(p.x),
                    static_cast<int32_t>(p.y), static_cast<int32_t>(p.z), GetStatusText());
      font->DrawText(3.0f, 37.0f, 0xFFFFFFFF, text, 0);
    }
  }
  if (mapShown) map->Show();
}

// ---------------------------------------------------------------------------
// [Scene pass]

void D3DRenderer::SetItemParameters(const RenderItem& item, EffectRecord* record, const Frame& frame) {
  fx::Effect& e = *record->effect;
  const fx::Handle* h = record->handles;
  Scene* scene = Scene::Current();
  auto set = [&](int32_t param, const void* data, uint32_t bytes) {
    if (h[param]) e.SetValue(h[param], data, bytes);
  };

  // A frame without a matrix list is drawn with its world matrix.
  Matrix4 inverseWorld = frame.matrices.Count() > 0 ? frame.matrices.Data()[0] : frame.world;
  inverseWorld.RigidInverse();

  if (GetConfig().fog && (h[kFxFogRange] || h[kFxMapRange])) {
    const float span = fogEnd - fogStart;
    const float fog[4] = {span != 0.0f ? fogEnd / span : 1.0f, span != 0.0f ? -1.0f / span : 0.0f, fogFourth, 0.0f};
    set(kFxFogRange, fog, 16);
    set(kFxMapRange, mapRange, 16);
  }
  static const float kZeros[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int32_t row = 0; row < 4; ++row) {
    set(kFxUserParam0 + row, frame.extraMatrix ? &frame.extraMatrix->m[row * 4] : kZeros, 16);
  }
  set(kFxAddParam, item.extra[0] == -1.0f && item.extra[1] == -1.0f ? kZeros : item.extra, 16);
  const float time[4] = {ApplicationGameTime(), 0.0f, 0.0f, 0.0f};
  set(kFxTime, time, 16);
  for (int32_t i = 0; i < kRenderParamCount; ++i) {
    if (const float* value = GetRenderParam(i)) set(kFxRenderParam0 + i, value, 16);
  }
  if (h[kFxCameraPos] && scene && scene->GetCurrentCamera()) {
    Vec3 p;
    Matrix4::TransformPoint(&p, &inverseWorld, &scene->GetCurrentCamera()->GetPosition());
    const float camera[4] = {p.x, p.y, p.z, 1.0f};
    set(kFxCameraPos, camera, 16);
  }
  if (h[kFxLights] || h[kFxLights1]) {
    float lights[24];
    const bool local = frame.matrices.Count() <= 1;
    for (int32_t i = 0; i < Frame::kLightsPerFrame; ++i) {
      const LightRec& l = frame.lights[i];
      Vec3 p = l.position;
      if (local) Matrix4::TransformPoint(&p, &inverseWorld, &l.position);
      float* out = &lights[i * 6];
      out[0] = p.x, out[1] = p.y, out[2] = p.z;
      for (int c = 0; c < 3; ++c) out[3 + c] = l.colour1[c] * l.intensity;
    }
    set(kFxLights, lights, 96);
    set(kFxLights1, lights, 24);
  }
  set(kFxAmbient, ambient, 12);
  if (item.lightMap >= 0 && scene) {
    const int32_t param = (item.key & MeshObject::kFlagBump) ? kFxTex2 : kFxTex1;
    const TextureRecord* t = scene->GetTexture(item.lightMap);
    if (h[param] && t) e.SetTexture(h[param], TextureAt(t->id));
  }
  SetupItemMatrices(item, record);
  for (int32_t i = 0; i < frame.NamedDataCount(); ++i) {
    const NamedData& block = frame.NamedDataAt(i);
    if (block.name.empty()) break;
    if (fx::Handle param = e.GetParameterByName(block.name.c_str())) e.SetValue(param, block.data.data(), block.size());
  }
}

bool D3DRenderer::DrawScene(int32_t set, int32_t pass) {
  if (!device_ || pass < 0) return false;
  d3d::Device& d = *device_;
  bool more = false;
  EffectRecord* shadowMapEffect = GetStandardEffect(StandardEffect::ShadowMap);
  EffectRecord* skinShadowMapEffect = GetStandardEffect(StandardEffect::SkinShadowMap);
  EffectRecord* mirrorEffect = GetStandardEffect(StandardEffect::LightMirror);
  EffectRecord* skinMirrorEffect = GetStandardEffect(StandardEffect::LightSkinMirror);
  for (int32_t i = 0; i < itemCount_; ++i) {
    const RenderItem& item = *sortView_[static_cast<size_t>(i)];
    Frame* frame = item.frame;
    MeshRecord* record = GetMeshRecord(item.mesh);
    EffectRecord* own = GetMeshEffect(item.mesh);
    if (!frame || !record || !own) continue;
    // The next item's frame is fetched while this one is drawn: a frame
    // and its matrices are read once a frame, long after they were last
    // in the cache.
    if (i + 1 < itemCount_) {
      if (const Frame* next = sortView_[static_cast<size_t>(i) + 1]->frame) {
        __builtin_prefetch(next);
        __builtin_prefetch(&next->world);
        __builtin_prefetch(&next->opacity);
        __builtin_prefetch(&next->lights[0]);
        __builtin_prefetch(&next->lights[Frame::kLightsPerFrame / 2]);
        __builtin_prefetch(next->matrices.Data());
      }
    }

    // Selection.
    if (renderMode_ == 1) {
      // The depth pass draws only what the lit standard effects draw (a
      // mesh given its effect directly names it in its record).
      Model* model = frame->GetModel();
      MeshObject* mesh = model ? model->AsMesh() : nullptr;
      const std::string& file = mesh && !mesh->GetEffectFile().empty() ? mesh->GetEffectFile() : own->file;
      if (file.find("std_light") == std::string::npos) continue;
    }
    if (std::strcmp(frame->GetClassPart(), "target") == 0) continue;
    if (set == 0 && !(frame->opacity <= 0.0f && !record->opaque.empty())) continue;
    if (set == 1 && !(!record->transparent.empty() || frame->opacity > 0.0f)) continue;

    // Effect.
    const int32_t matrixCount = frame->matrices.Count();
    EffectRecord* effect = own;
    if (renderMode_ == 1) {
      effect = matrixCount == 1 ? shadowMapEffect : skinShadowMapEffect;
    } else if (item.mirror) {
      effect = matrixCount == 1 ? mirrorEffect : skinMirrorEffect;
    }
    if (!effect || !effect->effect) continue;
    // Past pass 0 the pass count is known from this frame's first pass.
    if (pass > 0 && effect->passCount <= pass) continue;

    SetItemParameters(item, effect, *frame);
  
    // Flares are drawn over everything.
    const bool flare = strcasecmp(frame->GetFullName(), "flare") == 0;
    if (flare) {
      d.SetRenderState(d3d::RS::ZWriteEnable, 0);
      d.SetRenderState(d3d::RS::ZEnable, 0);
      d.SetRenderState(d3d::RS::ZFunc, d3d::kCmpAlways);
    }

    if (!BindMeshStreams(item.mesh)) {
      if (flare) {
        d.SetRenderState(d3d::RS::ZWriteEnable, 1);
        d.SetRenderState(d3d::RS::ZEnable, 1);
        d.SetRenderState(d3d::RS::ZFunc, d3d::kCmpLessEqual);
      }
      continue;
    }

    // Passes: the effect opens on its first item of a run and stays open
    // while the next items share it.
    fx::Effect* e = effect->effect.get();
    bool drawable = true;
    if (e != openEffect_) {
      CloseOpenEffect();
      uint32_t passes = 0;
      if (e->Begin(&passes)) {
        effect->passCount = static_cast<int32_t>(std::min<uint32_t>(passes, kMaxEffectPasses));
        if (pass < effect->passCount && e->BeginPass(static_cast<uint32_t>(pass))) {
          openEffect_ = e;
        } else {
          e->End();
          drawable = false;
        }
      } else {
        drawable = false;
      }
    }
    if (drawable) {
      effect->passCursor = pass + 1;
      if (pass + 1 < effect->passCount) more = true;
      currentEffect_ = effect;
      if (matrixCount > 1) {
        DrawSkinnedMesh(item);
      } else {
        if (set == 0 || frame->opacity > 0.0f) {
          for (const SubsetRecord& s : record->opaque) DrawSubset(record->firstVertex, s, s.firstFace, s.faceCount, item);
        }
        if (set == 1) {
          for (const SubsetRecord& s : record->transparent) {
            DrawSubset(record->firstVertex, s, s.firstFace, s.faceCount, item);
          }
        }
      }
    }
    if (flare) {
      d.SetRenderState(d3d::RS::ZWriteEnable, 1);
      d.SetRenderState(d3d::RS::ZEnable, 1);
      d.SetRenderState(d3d::RS::ZFunc, d3d::kCmpLessEqual);
    }
  }
  CloseOpenEffect();
  return more;
}

// ---------------------------------------------------------------------------
// [Depth pass]

void D3DRenderer::RenderToTexture() {
  if (!device_ || minimised_ || !shadowMap_ || !shadowDepth_) return;
  Scene* scene = Scene::Current();
  Camera* camera = scene ? scene->GetCurrentCamera() : nullptr;
  if (!scene || !camera) return;
  d3d::Device& d = *device_;
  const int32_t keptWidth = screenWidth, keptHeight = screenHeight;

  // 1. The shadow map as the target.
  std::shared_ptr<d3d::Surface> keptTarget = d.GetRenderTarget();
  std::shared_ptr<d3d::Surface> keptDepth = d.GetDepthStencilSurface();
  const d3d::Viewport keptViewport = d.GetViewport();
  std::shared_ptr<d3d::Surface> target = shadowMap_->GetSurfaceLevel(0);
  if (!target || d.SetRenderTarget(0, target) != d3d::Result::Ok) return;
  d.SetDepthStencilSurface(shadowDepth_);

  // 2. Cleared whole; drawn one texel short, so the last row and column keep
  // the clear values.
  const uint32_t n = target->Width();
  d3d::Viewport vp = keptViewport;
  vp.x = vp.y = 0;
  vp.width = vp.height = n;
  vp.minZ = 0.0f;
  vp.maxZ = 1.0f;
  d.SetViewport(vp);
  d.Clear(d3d::kClearTarget | d3d::kClearZBuffer | d3d::kClearStencil, 0xFFFFFFFF, 1.0f, 0);
  vp.width = vp.height = n > 1 ? n - 1 : n;
  d.SetViewport(vp);

  // 3. The scene from the camera.
  const Vec3& eye = camera->GetPosition();
  const Vec3& forward = camera->GetForward();
  const Vec3 at{eye.x + forward.x, eye.y + forward.y, eye.z + forward.z};
  const Matrix4 view = d3drules::LookAtRH(eye, at, camera->GetUp());
  const float aspect =
      screenHeight != 0 ? static_cast<float>(screenWidth) / static_cast<float>(screenHeight) : 1.0f;
  const Matrix4 projection =
      d3drules::PerspectiveFovRH(camera->fieldOfView * kDegreesToRadians, aspect, nearClip, farClip);
  d.SetTransform(d3d::TransformKind::View, view.m);
  d.SetTransform(d3d::TransformKind::Projection, projection.m);
  SetViewProjection(view, projection);
  SetShadowViewProjection(view, projection);
  SetupShadowProjection(nearClip, farClip);
  PrepareScene(scene);
  Frame::distanceLimit = 2000000.0f;
  const float farBits = -2000000.0f;
  std::memcpy(&Frame::classValue, &farBits, sizeof farBits);
  QueueScene(scene, false);
  shadowPassItems_ = itemCount_;
  d.BeginScene();
  d.SetRenderState(d3d::RS::ZWriteEnable, 1);
  d.SetRenderState(d3d::RS::ZEnable, 1);
  d.SetRenderState(d3d::RS::ZFunc, d3d::kCmpLessEqual);
  const uint32_t fog = d.GetRenderState(d3d::RS::FogEnable);
  d.SetRenderState(d3d::RS::FogEnable, 0);
  DrawQueuedSet(0, false);
  DrawQueuedSet(1, false);
  d.SetProgram(0);
  d.EndScene();
  d.SetRenderState(d3d::RS::FogEnable, fog);
  CloseOpenEffect();
  currentEffect_ = nullptr;
  ClearMeshBindings();
  itemCount_ = 0;
  screenWidth = keptWidth;
  screenHeight = keptHeight;

  // 4.
  d.SetViewport(keptViewport);
  d.SetRenderTarget(0, keptTarget);
  d.SetDepthStencilSurface(keptDepth);
  RestoreDefaultRenderStates();
}

}  // namespace vodra
