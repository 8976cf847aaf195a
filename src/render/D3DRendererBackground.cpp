// The background picture with depth: a pre-rendered picture from
// "Background\" drawn behind the scene, with the depth of each pixel from the
// RLA file of the same name, kept as a texture for the effects (the shader
// path) and for picks (GetBackgroundDepth).
//
// Sections: [Depth codes], [Setting a picture], [Depth texture], [Frame step].
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/Config.h"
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

}  // namespace d3drules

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
    // No picture: nothing is drawn behind the scene and there is no depth.
    // The depth texture stays, far everywhere, so that nothing is hidden
    // behind a picture that is no longer shown.
    backgroundColour_.reset();
    backgroundName_.clear();
    SetBackgroundDepthValues(0, 0, {});
    if (backgroundDepthTexture_) BuildBackgroundTexture();
    return true;
  }
  if (!device_ || screenWidth <= 0 || screenHeight <= 0) return false;
  const uint32_t width = static_cast<uint32_t>(screenWidth), height = static_cast<uint32_t>(screenHeight);

  if (!backgroundColour_) {
    backgroundColour_ = device_->CreateRenderTarget(width, height, presentParams_.backBufferFormat, 0, 0, false);
    if (!backgroundColour_) {
      VODRA_LOG_WARNING("Background: cannot create the %u x %u picture surface", width, height);
      return false;
    }
  }

  // The picture, scaled to the screen with the loader's default filter.
  const std::string picturePath = GetConfig().dataDir + "Background\\" + name;
  image::LoadOptions options;
  options.width = width;
  options.height = height;
  options.mipLevels = 1;
  options.format = d3d::Format::A8R8G8B8;
  image::Image picture;
  std::string error;
  if (!image::LoadFile(ResolvePath(picturePath), image::ImageType::Texture2D, options, &picture, &error) ||
      picture.At(0, 0).width != width || picture.At(0, 0).height != height) {
    VODRA_LOG_WARNING("Background: cannot load \"%s\" (%s)", picturePath.c_str(), error.c_str());
    return false;
  }
  std::shared_ptr<d3d::Texture> staging =
      device_->CreateTexture(width, height, 1, 0, d3d::Format::A8R8G8B8, d3d::Pool::Managed);
  uint8_t* texels = staging ? staging->LevelData(0) : nullptr;
  const image::Surface& loaded = picture.At(0, 0);
  if (!texels || loaded.bytes.size() != static_cast<size_t>(d3d::LevelBytes(d3d::Format::A8R8G8B8, width, height))) {
    return false;
  }
  std::memcpy(texels, loaded.bytes.data(), loaded.bytes.size());
  staging->Upload(0);
  if (device_->StretchRect(staging->GetSurfaceLevel(0).get(), nullptr, backgroundColour_.get(), nullptr, false) !=
      d3d::Result::Ok) {
    return false;
  }

  if (!backgroundDepthSurface_) {
    std::shared_ptr<d3d::Surface> depth = device_->GetDepthStencilSurface();
    if (depth) {
      backgroundDepthSurface_ =
          device_->CreateDepthStencilSurface(depth->Width(), depth->Height(), depth->GetFormat(), 0, 0, false);
    }
    if (!backgroundDepthSurface_) return false;
  }

  // The depth: a missing RLA file, or one without depth, leaves the picture
  // far everywhere and picks find no background depth.
  RlaReader reader(ResolvePath(d3drules::BackgroundRlaPath(picturePath)));
  if (reader.Open() && reader.ReadImage() && reader.HasDepth()) {
    const int32_t w = reader.Width(), h = reader.Height();
    SetBackgroundDepthValues(w, h, reader.TakeDepth());
  } else {
    SetBackgroundDepthValues(0, 0, {});
  }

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

  // Screen pixels are looked up in the picture's depth; a picture smaller
  // than the screen repeats its last row and column.
  const bool haveDepth = !backgroundDepth_.empty();
  const int32_t lastColumn = backgroundWidth_ - 1, lastRow = backgroundHeight_ - 1;
  for (int32_t r = 0; r < kBackgroundTextureRows; ++r) {
    const int32_t pictureRow = (screenHeight - 1) * r / (kBackgroundTextureRows - 1);
    uint8_t* texel = static_cast<uint8_t*>(lr.bits) + static_cast<size_t>(r) * static_cast<size_t>(lr.pitch);
    for (int32_t x = 0; x < screenWidth; ++x, texel += 4) {
      uint32_t code = 2047;
      if (haveDepth) {
        const size_t index = static_cast<size_t>(std::min(pictureRow, lastRow)) * static_cast<size_t>(backgroundWidth_) +
                             static_cast<size_t>(std::min(x, lastColumn));
        code = d3drules::BackgroundDepthCode11(
            d3drules::BackgroundPerspectiveDepth(backgroundDepth_[index], nearClip, farClip));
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

}  // namespace vodra
