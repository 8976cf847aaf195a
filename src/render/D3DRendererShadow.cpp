// Shadows over a background picture: each picture pixel's place in the
// shadow map (the shadow-coordinate texture) and its depth as the light sees
// it (in the background depth texture), and the overlay that darkens the
// picture where the shadow map holds something nearer the light.
//
// The coordinates follow the shadow-map effects' own mapping: the pixel's
// post-projective camera position through the shadow texture projection,
// the warp and the fitted scale and offset ("ShadowProject", "ShadowScale").
//
// Sections: [Camera] [Shadow coordinates] [Overlay]
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Config.h"
#include "render/D3DRenderer.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

namespace vodra {

namespace {

// ---------------------------------------------------------------------------
// [Camera]

Vec3 Cross(const Vec3& a, const Vec3& b) { return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Right-handed look-at view (row vectors).
bool LookAt(const Vec3& eye, const Vec3& at, const Vec3& up, Matrix4* out) {
  Vec3 z{eye.x - at.x, eye.y - at.y, eye.z - at.z};
  if (Vec3Length(&z) <= 0.0001f) return false;
  Vec3Normalize(&z);
  Vec3 x = Cross(up, z);
  if (Vec3Length(&x) <= 0.0001f) return false;
  Vec3Normalize(&x);
  const Vec3 y = Cross(z, x);
  Matrix4& m = *out;
  m(0, 0) = x.x, m(0, 1) = y.x, m(0, 2) = z.x, m(0, 3) = 0;
  m(1, 0) = x.y, m(1, 1) = y.y, m(1, 2) = z.y, m(1, 3) = 0;
  m(2, 0) = x.z, m(2, 1) = y.z, m(2, 2) = z.z, m(2, 3) = 0;
  m(3, 0) = -Dot(x, eye), m(3, 1) = -Dot(y, eye), m(3, 2) = -Dot(z, eye), m(3, 3) = 1;
  return true;
}

// Right-handed perspective with depth 0 at the near and 1 at the far plane.
bool Perspective(float fovY, float aspect, float zn, float zf, Matrix4* out) {
  const float t = std::tan(fovY * 0.5f);
  if (!(t > 0.0f) || !(aspect > 0.0f) || zn == zf) return false;
  const float ys = 1.0f / t;
  Matrix4& m = *out;
  m = Matrix4();
  m(0, 0) = ys / aspect;
  m(1, 1) = ys;
  m(2, 2) = zf / (zn - zf);
  m(2, 3) = -1.0f;
  m(3, 2) = zn * zf / (zn - zf);
  m(3, 3) = 0.0f;
  return true;
}

void PutCode(uint8_t* low, uint8_t* high, uint32_t code11) { d3drules::PackBackgroundDepthCode(code11, low, high); }

}  // namespace

// ---------------------------------------------------------------------------
// [Shadow coordinates]

bool D3DRenderer::BuildShadowCoordinates(uint8_t* depthTexels, int32_t pitch) {
  if (!device_ || !depthTexels || screenWidth <= 0 || screenHeight <= 1) return false;
  const uint32_t width = static_cast<uint32_t>(screenWidth);

  // The current camera's view and projection, as the frame sets them up, and
  // the shadow projection fitted to them.
  if (Scene* scene = Scene::Current()) {
    if (const Camera* camera = scene->GetCurrentCamera()) {
      const Vec3& eye = camera->GetPosition();
      const Vec3& forward = camera->GetForward();
      Matrix4 view, projection;
      if (LookAt(eye, Vec3{eye.x + forward.x, eye.y + forward.y, eye.z + forward.z}, camera->GetUp(), &view) &&
          Perspective(camera->fieldOfView * 0.0174533f,
                      static_cast<float>(screenWidth) / static_cast<float>(screenHeight), nearClip, farClip,
                      &projection)) {
        SetViewProjection(view, projection);
      }
    }
  }
  SetupShadowProjection(nearClip, farClip);

  if (!shadowCoordinates_) {
    shadowCoordinates_ =
        device_->CreateTexture(width, kBackgroundTextureRows, 1, 0, d3d::Format::A8R8G8B8, d3d::Pool::Default);
    if (!shadowCoordinates_) return false;
  }
  std::shared_ptr<d3d::Texture> staging =
      device_->CreateTexture(width, kBackgroundTextureRows, 1, 0, d3d::Format::A8R8G8B8, d3d::Pool::SystemMem);
  d3d::LockedRect lr;
  if (!staging || staging->LockRect(0, &lr, nullptr, 0) != d3d::Result::Ok) return false;

  const float* m = shadowProject_.m;
  const float* k = shadowScale_;
  const bool shown = backgroundColour_ != nullptr;
  for (int32_t r = 0; r < kBackgroundTextureRows; ++r) {
    const int32_t screenRow = (screenHeight - 1) * r / (kBackgroundTextureRows - 1);
    uint8_t* coordinate = static_cast<uint8_t*>(lr.bits) + static_cast<size_t>(r) * static_cast<size_t>(lr.pitch);
    uint8_t* depth = depthTexels + static_cast<size_t>(r) * static_cast<size_t>(pitch);
    const float yn = 1.0f - 2.0f * (static_cast<float>(screenRow) + 0.5f) / static_cast<float>(screenHeight);
    for (int32_t x = 0; x < screenWidth; ++x, coordinate += 4, depth += 4) {
      // A8R8G8B8 texels are B, G, R, A in memory.
      std::memset(coordinate, 0, 4);
      depth[0] = depth[3] = 0;
      float d = 0.0f;
      if (!shown || !BackgroundDepthAtScreen(x, screenRow, &d)) continue;
      if (!(-d < farClip)) continue;  // beyond the far plane, or not a number
      const float xn = 2.0f * (static_cast<float>(x) + 0.5f) / static_cast<float>(screenWidth) - 1.0f;
      const float v = d3drules::BackgroundPerspectiveDepth(d, nearClip, farClip);
      float s[4];
      for (int c = 0; c < 4; ++c) s[c] = xn * m[c] + yn * m[4 + c] + v * m[8 + c] + m[12 + c];
      const float dx = k[3] * std::fabs(s[0]) + s[2], dy = k[3] * std::fabs(s[1]) + s[2];
      if (dx == 0.0f || dy == 0.0f) continue;
      const float sx = 0.5f * ((s[0] / dx) * k[0] + k[4]) + 0.5f;
      const float sy = 0.5f - 0.5f * ((s[1] / dy) * k[1] + k[5]);
      const float sz = s[2] * -k[2] * 0.5f + 0.5f * k[6];
      if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(sz)) continue;
      PutCode(&coordinate[2], &coordinate[1], d3drules::BackgroundDepthCode11(sx));
      if (pixelShaders14_) {
        PutCode(&coordinate[0], &coordinate[3], d3drules::BackgroundDepthCode11(sy));
      } else {
        coordinate[0] = static_cast<uint8_t>(d3drules::BackgroundDepthCode8(sy));
      }
      PutCode(&depth[0], &depth[3], d3drules::BackgroundDepthCode11(sz));
    }
  }
  staging->UnlockRect(0);
  return device_->UpdateTexture(staging.get(), shadowCoordinates_.get()) == d3d::Result::Ok;
}

// ---------------------------------------------------------------------------
// [Overlay]

bool D3DRenderer::DrawShadowOverlay() {
  if (!device_ || !GetConfig().shadowMap || !backgroundColour_) return false;
  // A picture set while the option was off has no coordinates yet.
  if (!shadowCoordinates_) BuildBackgroundTexture();
  if (!backgroundDepthTexture_ || !shadowCoordinates_) return false;
  EffectRecord* record = GetStandardEffect(StandardEffect::ShadowPlane);
  if (!record || !record->effect) return false;
  fx::Effect& e = *record->effect;
  const fx::Handle* h = record->handles;
  const fx::Handle overlay = e.GetParameterByName("ShadowOverlay");
  const fx::Handle stencil = e.GetParameterByName("HighlightStencil");
  if (!overlay || !h[kFxTex0] || !h[kFxTex1] || !h[kFxTex2]) return false;
  e.SetTexture(h[kFxTex0], backgroundDepthTexture_);
  e.SetTexture(h[kFxTex1], shadowCoordinates_);
  e.SetTexture(h[kFxTex2], shadowMap_ ? shadowMap_ : blankShadow_);
  const d3d::Viewport vp = device_->GetViewport();
  const float screen[4] = {static_cast<float>(vp.width), static_cast<float>(vp.height), 0.0f, 0.0f};
  TrySetEffectValue(record, "ScreenSize", screen, sizeof(screen));
  e.SetBool(overlay, true);
  if (stencil) e.SetBool(stencil, false);
  const bool drawn = DrawScreenQuad();
  // The highlight quads use the same effect: back to their settings.
  e.SetBool(overlay, false);
  if (stencil) e.SetBool(stencil, true);
  return drawn;
}

}  // namespace vodra
