// The texture table (5,000 slots) and saved-game thumbnails.
//
// A thumbnail is a DDS picture of the screen appended to a saved game,
// followed by an 8-byte trailer: u32 size of the picture, u32 0xFE00FE00.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "core/BinaryReader.h"
#include "core/Logger.h"
#include "core/Paths.h"
#include "platform/image/Image.h"
#include "render/D3DRenderer.h"
#include "render/Thumbnail.h"

namespace vodra {
namespace {

// Creates a texture of the image's type (a cube from the width alone, a volume with its depth,
// otherwise 2D), then copies every face and level into it. Any mismatch returns null, so a partly
// filled texture is never handed out.
std::shared_ptr<d3d::Texture> UploadImage(d3d::Device* device, const image::Image& img, d3d::Pool pool) {
  if (!device || !img.Valid()) return nullptr;
  const d3d::Format format = img.format;
  std::shared_ptr<d3d::Texture> texture;
  switch (img.type) {
    case image::ImageType::Cube:
      texture = device->CreateCubeTexture(img.width, img.levels, 0, format, pool);
      break;
    case image::ImageType::Volume:
      texture = device->CreateVolumeTexture(img.width, img.height, img.depth, img.levels, 0, format, pool);
      break;
    default:
      texture = device->CreateTexture(img.width, img.height, img.levels, 0, format, pool);
      break;
  }
  // The copy loop walks the image's levels; if the device made a different number of levels, they
  // would not line up.
  if (!texture || texture->LevelCount() != img.levels) return nullptr;
  for (uint32_t face = 0; face < img.faces; ++face) {
    for (uint32_t level = 0; level < img.levels; ++level) {
      const image::Surface& s = img.At(face, level);
      uint8_t* dst = texture->LevelData(level, face);
      // The size comes from the texture's own level dimensions times its depth, so each slice of a
      // volume level is counted.
      size_t bytes = static_cast<size_t>(d3d::LevelBytes(format, texture->Width(level), texture->Height(level))) *
                     texture->Depth(level);
      if (!dst || s.bytes.size() != bytes) return nullptr;
      std::memcpy(dst, s.bytes.data(), bytes);
      texture->Upload(level, face);
    }
  }
  return texture;
}

}  // namespace

// A cube is always Managed and a volume always Default, whatever managed says. Only Plain takes
// its size and mip levels from the file. Load and upload failures are logged and return null.
std::shared_ptr<d3d::Texture> D3DRenderer::TextureFromImageFile(const std::string& path, TextureKind kind,
                                                                bool managed) {
  if (!device_) return nullptr;
  image::LoadOptions options;
  d3d::Pool pool = managed ? d3d::Pool::Managed : d3d::Pool::Default;
  image::ImageType type = image::ImageType::Texture2D;
  if (kind == TextureKind::Cube) {
    type = image::ImageType::Cube;
    pool = d3d::Pool::Managed;
  } else if (kind == TextureKind::Volume) {
    type = image::ImageType::Volume;
    pool = d3d::Pool::Default;
  } else if (kind == TextureKind::Plain) {
    // Sizes, levels and format as the file has them.
    options.width = options.height = image::kFromFile;
    options.mipLevels = image::kFromFile;
  }
  image::Image img;
  std::string error;
  if (!image::LoadFile(path, type, options, &img, &error)) {
    VODRA_LOG_WARNING("Texture: cannot load \"%s\" (%s)", path.c_str(), error.c_str());
    return nullptr;
  }
  std::shared_ptr<d3d::Texture> texture = UploadImage(device_.get(), img, pool);
  if (!texture) VODRA_LOG_WARNING("Texture: the device refused \"%s\"", path.c_str());
  return texture;
}

// Stores a created texture by the slot rules. -1 when the table is full or
// the slot is outside it (the texture is then released).
int32_t D3DRenderer::PlaceTexture(std::shared_ptr<d3d::Texture> texture, int32_t slot) {
  if (!texture) return -1;
  // An explicit slot replaces whatever the slot held, which releases the previous texture.
  if (slot >= 0) {
    if (slot >= kMaxTextures) return -1;
    textures_[static_cast<size_t>(slot)] = std::move(texture);
    return slot;
  }
  // With no slot, an empty slot below textureCount_ is reused first, so released slots fill before
  // the table grows. For example, with slots 0 to 4 used and 2 released, the new texture goes to
  // 2.
  for (int32_t i = 0; i < textureCount_; ++i) {
    if (!textures_[static_cast<size_t>(i)]) {
      textures_[static_cast<size_t>(i)] = std::move(texture);
      return i;
    }
  }
  if (textureCount_ >= kMaxTextures) {
    // The warning is logged once for the life of the process.
    static bool logged = false;
    if (!logged) VODRA_LOG_WARNING("D3DRenderer: the texture table is full (%d)", kMaxTextures);
    logged = true;
    return -1;
  }
  // Otherwise the texture is appended and textureCount_ grows by one.
  textures_[static_cast<size_t>(textureCount_)] = std::move(texture);
  return textureCount_++;
}

// Checks against kMaxTextures, not textureCount_; an empty slot gives null.
std::shared_ptr<d3d::Texture> D3DRenderer::TextureAt(int32_t slot) const {
  if (slot < 0 || slot >= kMaxTextures) return nullptr;
  return textures_[static_cast<size_t>(slot)];
}

std::shared_ptr<d3d::Texture> D3DRenderer::LoadThumbnail(const std::string& path, bool managed) {
  // The full path first; then the bare name in the working directory.
  std::vector<uint8_t> file;
  bool read = ReadWholeFile(ResolvePath(path), &file);
  if (!read) {
    std::string name = path;
    // Only a backslash counts as a separator. For example, "saves\\slot1.sav" is retried as
    // "slot1.sav".
    size_t slash = name.find_last_of('\\');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    read = ReadWholeFile(ResolvePath(name), &file);
  }
  if (!read) return nullptr;
  const uint8_t* picture = nullptr;
  size_t size = 0;
  if (FindThumbnail(file.data(), file.size(), &picture, &size)) {
    image::Image img;
    std::string error;
    if (!image::Load(picture, size, image::ImageType::Texture2D, image::LoadOptions(), &img, &error)) {
      VODRA_LOG_WARNING("Texture: cannot load the thumbnail of \"%s\" (%s)", path.c_str(), error.c_str());
      return nullptr;
    }
    // A found thumbnail always goes to the Managed pool; managed applies only to the placeholder.
    return UploadImage(device_.get(), img, d3d::Pool::Managed);
  }
  // No thumbnail: a 2 x 2 placeholder.
  return device_->CreateTexture(2, 2, 0, 0, d3d::Format::X8R8G8B8, managed ? d3d::Pool::Managed : d3d::Pool::Default);
}

int32_t D3DRenderer::LoadTexture(const char* path, bool managed, int32_t slot) {
  // A slot of -1 means any free slot; other negative slots are rejected.
  if (!device_ || !path || slot >= kMaxTextures || slot < -1) return -1;
  std::string p = path;
  std::shared_ptr<d3d::Texture> texture;
  size_t dot = p.find_last_of('.');
  // The part after the last dot must be exactly "sav", case-sensitive, so "game.SAV" is loaded as
  // a picture. LoadThumbnail is given the unresolved path because it resolves the path itself.
  if (dot != std::string::npos && p.compare(dot + 1, std::string::npos, "sav") == 0) {
    texture = LoadThumbnail(p, managed);
  } else if (p.find("env_") != std::string::npos) {
    texture = TextureFromImageFile(ResolvePath(p), TextureKind::Cube, managed);
  } else if (p.find("vol_") != std::string::npos) {
    texture = TextureFromImageFile(ResolvePath(p), TextureKind::Volume, managed);
  } else {
    texture = TextureFromImageFile(ResolvePath(p), TextureKind::Plain, managed);
  }
  // A failed load passes null, which PlaceTexture turns into -1.
  return PlaceTexture(std::move(texture), slot);
}

int32_t D3DRenderer::CreateTextureFromMemory(const void* data, int32_t size, uint32_t managed, int32_t slot) {
  if (!device_ || !data || size <= 0 || slot >= kMaxTextures || slot < -1) return -1;
  image::LoadOptions options;
  options.format = image::Format::DXT1;
  options.colorKey = 0xFF000000u;
  image::Image img;
  std::string error;
  if (!image::Load(static_cast<const uint8_t*>(data), static_cast<size_t>(size), image::ImageType::Texture2D, options,
                   &img, &error)) {
    VODRA_LOG_WARNING("Texture: cannot load a picture from memory (%s)", error.c_str());
    return -1;
  }
  // Only the low byte selects the pool. For example, 0x100 gives Default.
  d3d::Pool pool = (managed & 0xFF) ? d3d::Pool::Managed : d3d::Pool::Default;
  return PlaceTexture(UploadImage(device_.get(), img, pool), slot);
}

int32_t D3DRenderer::ReloadTexture(const char* path, bool managed, int32_t slot) {
  // Out-of-range or empty slots return the slot unchanged and nothing is loaded. The old texture
  // is released first, so a failed load leaves the slot empty and returns -1.
  if (slot < 0 || slot >= textureCount_ || !textures_[static_cast<size_t>(slot)]) return slot;
  textures_[static_cast<size_t>(slot)].reset();
  return LoadTexture(path, managed, slot);
}

int32_t D3DRenderer::ReplaceTextureFromMemory(const void* data, int32_t size, uint32_t managed, int32_t slot) {
  if (slot < 0 || slot >= textureCount_ || !textures_[static_cast<size_t>(slot)]) return slot;
  textures_[static_cast<size_t>(slot)].reset();
  return CreateTextureFromMemory(data, size, managed, slot);
}

// The slot stays in the table as a gap for PlaceTexture to reuse.
bool D3DRenderer::ReleaseTexture(int32_t slot) {
  if (slot < 0 || slot >= textureCount_ || !textures_[static_cast<size_t>(slot)]) return false;
  textures_[static_cast<size_t>(slot)].reset();
  return true;
}

bool D3DRenderer::IsTextureA4R4G4B4(int32_t slot) {
  auto t = TextureAt(slot);
  return t && t->GetFormat() == d3d::Format::A4R4G4B4;
}

// Only these two formats count as having alpha here; A4R4G4B4 has its own query.
bool D3DRenderer::IsTextureAlpha(int32_t slot) {
  auto t = TextureAt(slot);
  return t && (t->GetFormat() == d3d::Format::A8R8G8B8 || t->GetFormat() == d3d::Format::DXT5);
}

void D3DRenderer::GetTextureSize(int32_t slot, float* width, float* height) {
  auto t = TextureAt(slot);
  // An empty or invalid slot reports 0 by 0.
  if (width) *width = t ? static_cast<float>(t->Width(0)) : 0.0f;
  if (height) *height = t ? static_cast<float>(t->Height(0)) : 0.0f;
}

int32_t D3DRenderer::ProbeTextureAlpha(int32_t slot, const float* point) {
  if (slot < 0 || slot >= textureCount_ || lost_ || !point) return -1;
  const auto& t = textures_[static_cast<size_t>(slot)];
  if (!t || t->GetFormat() != d3d::Format::DXT5 || t->Type() != d3d::TextureType::Texture2D) return -1;
  // The negated tests also reject NaN coordinates.
  if (!(point[0] >= 0.0f) || !(point[1] >= 0.0f)) return -1;
  if (point[0] >= static_cast<float>(t->Width(0)) || point[1] >= static_cast<float>(t->Height(0))) return -1;
  // The point is rounded down to its 4 x 4 compressed block. For example, (13.7, 6.2) gives the
  // block at (12, 4).
  int32_t x = static_cast<int32_t>(point[0]) / 4 * 4, y = static_cast<int32_t>(point[1]) / 4 * 4;
  // The block is clipped to the texture's edge so that the lock never reaches past a small
  // texture.
  d3d::Rect block{x, y, std::min(x + 4, static_cast<int32_t>(t->Width(0))),
                  std::min(y + 4, static_cast<int32_t>(t->Height(0)))};
  d3d::LockedRect lr;
  if (t->LockRect(0, &lr, &block, d3d::kLockReadOnly) != d3d::Result::Ok) return -1;
  // In DXT5 the first byte of a block is its first alpha endpoint, so this is the block's alpha,
  // not that of the exact texel.
  int32_t alpha = *static_cast<const uint8_t*>(lr.bits);
  t->UnlockRect(0);
  return alpha;
}

bool D3DRenderer::CaptureScreen() {
  if (!device_) return false;
  // The surface is sized from the adapter's display mode when first made, then reused by every
  // later capture.
  if (!screenshot_) {
    d3d::DisplayMode mode;
    if (!d3d::GetAdapterDisplayMode(&mode)) return false;
    screenshot_ = device_->CreateOffscreenPlainSurface(mode.width, mode.height, d3d::Format::A8R8G8B8,
                                                       d3d::Pool::SystemMem);
    if (!screenshot_) return false;
  }
  return device_->GetFrontBufferData(screenshot_.get()) == d3d::Result::Ok;
}

bool D3DRenderer::WriteSaveThumbnail(const char* fileName) {
  // Needs a prior successful CaptureScreen.
  if (!screenshot_ || !fileName) return false;
  // The screen's top-left 1024 x 768 (or less, when the capture is smaller)
  // scaled into the top 256 x 192 of a 256 x 256 picture.
  d3d::LockedRect lr;
  if (screenshot_->LockRect(&lr, nullptr, d3d::kLockReadOnly) != d3d::Result::Ok) return false;
  image::Surface screen;
  screen.width = screenshot_->Width();
  screen.height = screenshot_->Height();
  screen.bytes.resize(static_cast<size_t>(screen.width) * screen.height * 4);
  // Rows are copied one at a time because the locked pitch can exceed width * 4.
  for (uint32_t y = 0; y < screen.height; ++y) {
    std::memcpy(screen.bytes.data() + static_cast<size_t>(y) * screen.width * 4,
                static_cast<const uint8_t*>(lr.bits) + static_cast<size_t>(y) * lr.pitch,
                static_cast<size_t>(screen.width) * 4);
  }
  screenshot_->UnlockRect();
  image::Surface thumb;
  thumb.width = thumb.height = kThumbnailSize;
  // Zero-filled, so the rows below the scaled picture stay black.
  thumb.bytes.assign(static_cast<size_t>(kThumbnailSize) * kThumbnailSize * 4, 0);
  // For example, a 1920 x 1080 capture uses its top-left 1024 x 768, and an 800 x 600 capture is
  // scaled whole.
  image::Rect src{0, 0, std::min<int32_t>(1024, static_cast<int32_t>(screen.width)),
                  std::min<int32_t>(768, static_cast<int32_t>(screen.height))};
  image::Rect dst{0, 0, 256, 192};
  if (!image::CopySurface(screen, image::Format::A8R8G8B8, &src, &thumb, image::Format::X8R8G8B8, &dst)) {
    return false;
  }
  std::vector<uint8_t> dds;
  if (!image::WriteDdsSurface(thumb, image::Format::X8R8G8B8, &dds)) return false;
  // Appended to the saved game through a new copy of the file that replaces
  // it when complete, so a failed write leaves the game as it was.
  const std::string path = ResolvePath(fileName);
  std::vector<uint8_t> bytes;
  std::error_code ec;
  // A missing file leaves bytes empty, so the file ends up holding only the thumbnail and trailer;
  // an existing file that cannot be read fails.
  if (std::filesystem::exists(path, ec) && !ReadWholeFile(path, &bytes)) return false;
  BinaryWriter out;
  out.WriteBytes(bytes.data(), bytes.size());
  out.WriteBytes(dds.data(), dds.size());
  // The trailer: picture size, then kThumbnailMagic.
  out.WriteU32(static_cast<uint32_t>(dds.size()));
  out.WriteU32(kThumbnailMagic);
  return WriteFileAtomically(path, out.bytes());
}

}  // namespace vodra
