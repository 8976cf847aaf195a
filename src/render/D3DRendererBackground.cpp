// The background picture with depth: a pre-rendered picture from
// "Background\" drawn behind the scene, with the depth of each pixel from the
// RLA file of the same name. The depth goes into the device depth buffer
// every frame (so that every effect is depth-tested against the painted
// scenery), into a texture for effects that read it ("tex3") and stays
// with the renderer for picks (GetBackgroundDepth).
//
// Sections: [Depth codes], [Setting a picture], [Depth texture], [Frame step].
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/Config.h"
#include "core/BinaryReader.h"
#include "core/Logger.h"
#include "core/Paths.h"
#include "platform/image/Image.h"
#include "render/D3DRenderer.h"
#include "render/RlaReader.h"

namespace vodra {

// ---------------------------------------------------------------------------
// [Depth codes]

namespace d3drules {

uint32_t BackgroundDepthCode11(float v) {
  if (!(v < 1.0f)) return 2047;  // beyond the far plane, or not a number
  if (!(v > 0.0f)) return 0;     // nearer than the near plane
  return std::min<uint32_t>(static_cast<uint32_t>(v * 2048.0f), 2047);
}

uint32_t BackgroundDepthCode8(float v) {
  if (!(v < 1.0f)) return 255;
  if (!(v > 0.0f)) return 0;
  return std::min<uint32_t>(static_cast<uint32_t>(v * 256.0f), 255);
}

void PackBackgroundDepthCode(uint32_t code11, uint8_t* low, uint8_t* high) {
  *low = static_cast<uint8_t>(code11 & 0xFF);
  *high = static_cast<uint8_t>((code11 >> 3) & 0xE0);
}

float BackgroundPerspectiveDepth(float d, float nearClip, float farClip) {
  if (d == 0.0f) return std::numeric_limits<float>::infinity();  // at the eye: no depth
  return (1.0f + nearClip / d) * farClip / (farClip - nearClip);
}

std::string BackgroundRlaPath(const std::string& picturePath) {
  // Only a dot inside the file name counts, not one of a directory.
  const size_t slash = picturePath.find_last_of("\\/");
  const size_t dot = picturePath.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return picturePath + ".rla";
  return picturePath.substr(0, dot + 1) + "rla";
}

int32_t BackgroundSourcePixel(int32_t screen, int32_t screenSize, int32_t pictureSize) {
  if (screenSize <= 0 || pictureSize <= 0) return screen;
  // floor((screen + 0.5) x pictureSize / screenSize), in integers.
  const int64_t source = (2 * static_cast<int64_t>(screen) + 1) * pictureSize / (2 * static_cast<int64_t>(screenSize));
  return static_cast<int32_t>(std::clamp<int64_t>(source, 0, pictureSize - 1));
}

float BackgroundDeviceDepth(float d, const float projection[16]) {
  const float z = d * projection[10] + projection[14];
  const float w = d * projection[11] + projection[15];
  if (!(w > 0.0f)) return 1.0f;  // at or behind the eye, or not a number
  const float v = z / w;
  if (!(v < 1.0f)) return 1.0f;
  return v > 0.0f ? v : 0.0f;
}

}  // namespace d3drules

bool D3DRenderer::BackgroundDepthAtScreen(int32_t x, int32_t y, float* d) const {
  if (backgroundDepth_.empty() || backgroundWidth_ <= 0 || backgroundHeight_ <= 0) return false;
  const int32_t column = std::min(d3drules::BackgroundSourcePixel(x, screenWidth, backgroundPictureWidth_),
                                  backgroundWidth_ - 1);
  const int32_t row = std::min(d3drules::BackgroundSourcePixel(y, screenHeight, backgroundPictureHeight_),
                               backgroundHeight_ - 1);
  if (column < 0 || row < 0) return false;
  *d = backgroundDepth_[static_cast<size_t>(row) * static_cast<size_t>(backgroundWidth_) + static_cast<size_t>(column)];
  return true;
}

// ---------------------------------------------------------------------------
// [Setting a picture]

void D3DRenderer::ReleaseBackgroundObjects() {
  backgroundColour_.reset();
  backgroundDepthSurface_.reset();
  backgroundDepthTexture_.reset();
  shadowCoordinates_.reset();
}

bool D3DRenderer::SetBackgroundPicture(const char* name, float nearPlane, float farPlane) {
  if (!name) return false;
  if (!*name) {
    // No picture: nothing is drawn behind the scene and nothing is hidden
    // (the depth texture stays, far everywhere). The last picture's depth
    // values stay for picks.
    backgroundColour_.reset();
    backgroundName_.clear();
    if (backgroundDepthTexture_) BuildBackgroundTexture();
    return true;
  }
  if (!device_ || screenWidth <= 0 || screenHeight <= 0) return false;
  const uint32_t width = static_cast<uint32_t>(screenWidth), height = static_cast<uint32_t>(screenHeight);

  // The picture, scaled to the screen with the loader's default filter. It
  // is read before anything of the renderer changes: a picture that cannot
  // be shown leaves the frame as it was (the previous picture, or none).
  const std::string picturePath = GetConfig().dataDir + "Background\\" + name;
  image::LoadOptions options;
  options.width = width;
  options.height = height;
  options.mipLevels = 1;
  options.format = d3d::Format::A8R8G8B8;
  image::Image picture;
  image::ImageInfo info;
  std::vector<uint8_t> file;
  std::string error = "cannot read the file";
  if (!ReadWholeFile(ResolvePath(picturePath), &file) ||
      !image::ReadImageInfo(file.data(), file.size(), &info, &error) ||
      !image::Load(file.data(), file.size(), image::ImageType::Texture2D, options, &picture, &error) ||
      picture.At(0, 0).width != width || picture.At(0, 0).height != height) {
    VODRA_LOG_WARNING("Background: cannot load \"%s\" (%s)", picturePath.c_str(), error.c_str());
    return false;
  }
  file.clear();
  file.shrink_to_fit();
  std::shared_ptr<d3d::Texture> staging =
      device_->CreateTexture(width, height, 1, 0, d3d::Format::A8R8G8B8, d3d::Pool::Managed);
  uint8_t* texels = staging ? staging->LevelData(0) : nullptr;
  const image::Surface& loaded = picture.At(0, 0);
  if (!texels || loaded.bytes.size() != static_cast<size_t>(d3d::LevelBytes(d3d::Format::A8R8G8B8, width, height))) {
    VODRA_LOG_WARNING("Background: no staging texture for \"%s\"", picturePath.c_str());
    return false;
  }
  std::memcpy(texels, loaded.bytes.data(), loaded.bytes.size());
  staging->Upload(0);

  // The colour surface the frame copies: made with the first picture that
  // loads, kept for later ones.
  std::shared_ptr<d3d::Surface> colour = backgroundColour_;
  if (!colour) {
    colour = device_->CreateRenderTarget(width, height, presentParams_.backBufferFormat, 0, 0, false);
    if (!colour) {
      VODRA_LOG_WARNING("Background: cannot create the %u x %u picture surface", width, height);
      return false;
    }
  }
  if (device_->StretchRect(staging->GetSurfaceLevel(0).get(), nullptr, colour.get(), nullptr, false) !=
      d3d::Result::Ok) {
    VODRA_LOG_WARNING("Background: cannot copy \"%s\" into the picture surface", picturePath.c_str());
    return false;
  }
  backgroundColour_ = std::move(colour);

  if (!backgroundDepthSurface_) {
    std::shared_ptr<d3d::Surface> depth = device_->GetDepthStencilSurface();
    if (depth) {
      backgroundDepthSurface_ = device_->CreateDepthStencilSurface(depth->Width(), depth->Height(), depth->GetFormat(),
                                                                   depth->MultiSampleType(), 0, false);
    }
    if (!backgroundDepthSurface_) return false;
  }

  // The depth: a missing RLA file, or one without depth, leaves the picture
  // far everywhere and picks find no background depth.
  RlaReader reader(ResolvePath(d3drules::BackgroundRlaPath(picturePath)));
  // Damaged scan lines are far (with a log line); the rows that decode keep
  // their depth.
  if (reader.Open()) reader.ReadImage();
  if (reader.HasDepth()) {
    const int32_t w = reader.Width(), h = reader.Height();
    SetBackgroundDepthValues(w, h, reader.TakeDepth());
  } else {
    SetBackgroundDepthValues(0, 0, {});
  }

  backgroundPictureWidth_ = static_cast<int32_t>(info.width);
  backgroundPictureHeight_ = static_cast<int32_t>(info.height);
  backgroundDepthPending_ = true;
  nearClip = nearPlane;
  farClip = farPlane;
  BuildBackgroundTexture();
  backgroundName_ = name;
  return true;
}

// ---------------------------------------------------------------------------
// [Depth texture]

bool D3DRenderer::BuildBackgroundTexture() {
  if (!device_ || screenWidth <= 0 || screenHeight <= 0) return false;
  const uint32_t width = static_cast<uint32_t>(screenWidth);
  if (!backgroundDepthTexture_) {
    backgroundDepthTexture_ =
        device_->CreateTexture(width, kBackgroundTextureRows, 1, 0, d3d::Format::A8R8G8B8, d3d::Pool::Default);
    if (!backgroundDepthTexture_) return false;
  }
  std::shared_ptr<d3d::Texture> staging =
      device_->CreateTexture(width, kBackgroundTextureRows, 1, 0, d3d::Format::A8R8G8B8, d3d::Pool::SystemMem);
  d3d::LockedRect lr;
  if (!staging || staging->LockRect(0, &lr, nullptr, 0) != d3d::Result::Ok) return false;

  // Screen pixels are looked up in the picture's depth as the stretched
  // colour follows the picture's pixels; without a shown picture nothing
  // is hidden.
  const bool shown = backgroundColour_ != nullptr;
  for (int32_t r = 0; r < kBackgroundTextureRows; ++r) {
    const int32_t screenRow = (screenHeight - 1) * r / (kBackgroundTextureRows - 1);
    uint8_t* texel = static_cast<uint8_t*>(lr.bits) + static_cast<size_t>(r) * static_cast<size_t>(lr.pitch);
    for (int32_t x = 0; x < screenWidth; ++x, texel += 4) {
      uint32_t code = 2047;
      float d = 0.0f;
      if (shown && BackgroundDepthAtScreen(x, screenRow, &d)) {
        code = d3drules::BackgroundDepthCode11(d3drules::BackgroundPerspectiveDepth(d, nearClip, farClip));
      }
      // A8R8G8B8 texels are B, G, R, A in memory: the code in red and green.
      texel[0] = 0;
      d3drules::PackBackgroundDepthCode(code, &texel[2], &texel[1]);
      texel[3] = 0;
    }
  }
  // With shadow maps, each pixel's place in the shadow map and its depth as
  // the light sees it (blue and alpha of the depth texels).
  // Without, the coordinates of an earlier picture are dropped: the overlay
  // makes them anew when the option comes on.
  if (GetConfig().shadowMap) {
    BuildShadowCoordinates(static_cast<uint8_t*>(lr.bits), lr.pitch);
  } else {
    shadowCoordinates_.reset();
  }
  staging->UnlockRect(0);
  return device_->UpdateTexture(staging.get(), backgroundDepthTexture_.get()) == d3d::Result::Ok;
}

// ---------------------------------------------------------------------------
// [Frame step]

bool D3DRenderer::DrawBackgroundPicture() {
  if (!device_ || !backgroundColour_) return false;
  std::shared_ptr<d3d::Surface> target = device_->GetRenderTarget();
  if (!target) target = device_->GetBackBuffer();
  if (!target || target->Width() != backgroundColour_->Width() || target->Height() != backgroundColour_->Height()) {
    return false;
  }
  return device_->StretchRect(backgroundColour_.get(), nullptr, target.get(), nullptr, false) == d3d::Result::Ok;
}

bool D3DRenderer::PutBackgroundDepth(const Matrix4& projection) {
  if (!device_ || !backgroundColour_ || backgroundDepth_.empty()) return false;
  d3d::Device& d = *device_;
  std::shared_ptr<d3d::Surface> target = d.GetRenderTarget();
  if (!target) target = d.GetBackBuffer();
  std::shared_ptr<d3d::Surface> depth = d.GetDepthStencilSurface();
  if (!target || !depth || target->Width() != backgroundColour_->Width() ||
      target->Height() != backgroundColour_->Height() || depth->Width() != target->Width() ||
      depth->Height() != target->Height()) {
    return false;
  }
  // The kept copy matches the device's depth surface (a reset or a new
  // multisample setting may have changed it).
  if (!backgroundDepthSurface_ || backgroundDepthSurface_->Width() != depth->Width() ||
      backgroundDepthSurface_->Height() != depth->Height() ||
      backgroundDepthSurface_->GetFormat() != depth->GetFormat() ||
      backgroundDepthSurface_->MultiSampleType() != depth->MultiSampleType()) {
    backgroundDepthSurface_.reset();
    backgroundDepthSurface_ = d.CreateDepthStencilSurface(depth->Width(), depth->Height(), depth->GetFormat(),
                                                          depth->MultiSampleType(), 0, false);
    if (!backgroundDepthSurface_) return false;
    backgroundDepthPending_ = true;
  }
  const std::array<float, 4> terms = {projection.m[10], projection.m[11], projection.m[14], projection.m[15]};
  if (terms != backgroundDepthTerms_) backgroundDepthPending_ = true;
  if (!backgroundDepthPending_) {
    return d.StretchRect(backgroundDepthSurface_.get(), nullptr, depth.get(), nullptr, false) == d3d::Result::Ok;
  }
  if (!DrawBackgroundDepth(depth.get(), projection.m) ||
      d.StretchRect(depth.get(), nullptr, backgroundDepthSurface_.get(), nullptr, false) != d3d::Result::Ok) {
    return false;
  }
  backgroundDepthTerms_ = terms;
  backgroundDepthPending_ = false;
  return true;
}

// Writes the picture's depth into the device depth buffer: one point per
// screen pixel, pre-transformed, at the pixel's device depth; colour,
// stencil and every other state are left as they were.
bool D3DRenderer::DrawBackgroundDepth(d3d::Surface* depth, const float projection[16]) {
  d3d::Device& d = *device_;
  std::unique_ptr<d3d::StateBlock> kept = d.CreateStateBlock(d3d::StateBlockType::All);
  if (!kept) return false;
  d.SetProgram(0);
  d.SetTexture(0, nullptr);
  d.SetFVF(d3d::kFvfXyzRhw | d3d::kFvfDiffuse);
  d.SetViewport(d3d::Viewport{0, 0, depth->Width(), depth->Height(), 0.0f, 1.0f});
  d.SetRenderState(d3d::RS::ColorWriteEnable, 0);
  d.SetRenderState(d3d::RS::ZEnable, 1);
  d.SetRenderState(d3d::RS::ZWriteEnable, 1);
  d.SetRenderState(d3d::RS::ZFunc, d3d::kCmpAlways);
  d.SetRenderState(d3d::RS::StencilEnable, 0);
  d.SetRenderState(d3d::RS::AlphaTestEnable, 0);
  d.SetRenderState(d3d::RS::AlphaBlendEnable, 0);
  d.SetRenderState(d3d::RS::FogEnable, 0);
  d.SetRenderState(d3d::RS::Lighting, 0);
  d.SetRenderState(d3d::RS::CullMode, d3d::kCullNone);
  d.SetRenderState(d3d::RS::ScissorTestEnable, 0);
  d.SetRenderState(d3d::RS::DepthBias, 0);
  d.SetRenderState(d3d::RS::SlopeScaleDepthBias, 0);
  float one = 1.0f;
  uint32_t oneBits = 0;
  std::memcpy(&oneBits, &one, 4);
  d.SetRenderState(d3d::RS::PointSize, oneBits);

  struct Point {
    float x, y, z, rhw;
    uint32_t colour;
  };
  static_assert(sizeof(Point) == 20);
  const int32_t width = static_cast<int32_t>(depth->Width()), height = static_cast<int32_t>(depth->Height());
  std::vector<Point> row(static_cast<size_t>(width));
  // Inside a scene of its own, unless the caller has one open.
  const bool ownScene = d.BeginScene() == d3d::Result::Ok;
  bool ok = true;
  for (int32_t y = 0; ok && y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      float value = 0.0f;
      const float z = BackgroundDepthAtScreen(x, y, &value) ? d3drules::BackgroundDeviceDepth(value, projection) : 1.0f;
      row[static_cast<size_t>(x)] = Point{static_cast<float>(x), static_cast<float>(y), z, 1.0f, 0xFF808080u};
    }
    ok = d.DrawPrimitiveUP(d3d::PrimitiveType::PointList, static_cast<uint32_t>(width), row.data(), sizeof(Point)) ==
         d3d::Result::Ok;
  }
  if (ownScene) d.EndScene();
  kept->Apply();
  if (!ok) VODRA_LOG_WARNING("Background: the picture's depth could not be drawn");
  return ok;
}

}  // namespace vodra
