// Formats, textures (2-D, cube, volume) with their memory copies and locks,
// and the lockable memory of surfaces.
#include <algorithm>
#include <cstring>

#include "core/Logger.h"
#include "platform/d3d/GLInternal.h"

namespace vodra::d3d {

// ---------------------------------------------------------------------------
// Formats

uint32_t BytesPerTexel(Format f) {
  // Returns the bytes of one texel for the uncompressed formats; block formats and any unlisted
  // format fall through to 0, so callers must route block formats through the block arithmetic
  // instead.
  switch (f) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::D24S8:
      return 4;
    case Format::R5G6B5:
    case Format::X1R5G5B5:
    case Format::A1R5G5B5:
    case Format::A4R4G4B4:
    case Format::D16:
      return 2;
    case Format::L8:
      return 1;
    default:
      return 0;
  }
}

// The formats stored as 4x4 texel blocks; each size calculation in this file branches on this
// test.
bool IsBlockFormat(Format f) { return f == Format::DXT1 || f == Format::DXT3 || f == Format::DXT5; }
bool IsDepthFormat(Format f) { return f == Format::D24S8 || f == Format::D16; }

// Bytes in one row of texels, or in one row of 4x4 blocks for block formats, with no padding. For
// example, DXT1 at width 10 gives 3 blocks of 8 bytes, or 24 bytes, and width 1 still gives one
// 8-byte block. A8R8G8B8 at width 10 gives 40 bytes.
uint32_t RowPitch(Format f, uint32_t width) {
  if (IsBlockFormat(f)) return std::max(1u, (width + 3) / 4) * (f == Format::DXT1 ? 8u : 16u);
  return width * BytesPerTexel(f);
}

// Bytes of one 2-D image. Block formats count block rows, so DXT5 at 10x6 gives 2 block rows of 48
// bytes, or 96 bytes.
uint32_t LevelBytes(Format f, uint32_t width, uint32_t height) {
  uint32_t rows = IsBlockFormat(f) ? std::max(1u, (height + 3) / 4) : height;
  return RowPitch(f, width) * rows;
}

// One more than the number of halvings that bring the largest dimension down to 1. For 256x64x1
// that is 8 halvings, so 9 levels; for 300 it is also 9.
uint32_t FullMipCount(uint32_t width, uint32_t height, uint32_t depth) {
  uint32_t n = 1;
  uint32_t m = std::max({width, height, depth});
  while (m > 1) {
    m >>= 1;
    ++n;
  }
  return n;
}

// Fills the GL internal format, pixel format, pixel type and three flags for a format. The X
// formats differ from their A twins only in one flag. Block formats leave format and type at 0
// because they are uploaded with the compressed calls. On failure `out` stays default-constructed.
bool ToGlFormat(Format f, GlFormat* out) {
  *out = GlFormat();
  switch (f) {
    case Format::A8R8G8B8:
      *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false, false, false};
      return true;
    case Format::X8R8G8B8:
      *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false, true, false};
      return true;
    case Format::R5G6B5:
      *out = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false, false, false};
      return true;
    case Format::A1R5G5B5:
      *out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false, false, false};
      return true;
    case Format::X1R5G5B5:
      *out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false, true, false};
      return true;
    case Format::A4R4G4B4:
      *out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false, false, false};
      return true;
    case Format::L8:
      *out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, false, false, true};
      return true;
    case Format::DXT1:
      *out = {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true, false, false};
      return true;
    case Format::DXT3:
      *out = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true, false, false};
      return true;
    case Format::DXT5:
      *out = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true, false, false};
      return true;
    case Format::D24S8:
      *out = {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false, false, false};
      return true;
    case Format::D16:
      *out = {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false, false, false};
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Texture creation

namespace {

GLenum GlTarget(TextureType type) {
  switch (type) {
    case TextureType::Cube:
      return GL_TEXTURE_CUBE_MAP;
    case TextureType::Volume:
      return GL_TEXTURE_3D;
    default:
      return GL_TEXTURE_2D;
  }
}

// Cube faces map to consecutive GL face targets starting at +X, so `face` must be 0..5; other
// types ignore `face` and use the texture's own target.
GLenum FaceTarget(TextureType type, uint32_t face) {
  if (type == TextureType::Cube) return GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
  return GlTarget(type);
}

// Size of a mip level, clamped to 1. For example, size 5 at level 3 shifts to 0 and becomes 1.
uint32_t Mip(uint32_t size, uint32_t level) { return std::max(1u, size >> level); }

}  // namespace

uint32_t Texture::Width(uint32_t level) const { return Mip(width_, level); }
uint32_t Texture::Height(uint32_t level) const { return Mip(height_, level); }
// Only volumes have depth that shrinks per level; 2-D and cube levels always report 1.
uint32_t Texture::Depth(uint32_t level) const { return type_ == TextureType::Volume ? Mip(depth_, level) : 1; }


// Builds every texture kind. It validates the request, fills the fields, keeps a zeroed memory
// copy per level and face unless the texture is a render target, and for GL-backed pools allocates
// every level with that copy as the initial pixels.
struct TextureFactory {
  static std::shared_ptr<Texture> Make(Device* device, TextureType type, uint32_t width, uint32_t height,
                                       uint32_t depth, uint32_t levels, uint32_t usage, Format format, Pool pool) {
    GlFormat gl;
    // Depth formats are rejected here even though ToGlFormat maps them.
    if (!ToGlFormat(format, &gl) || IsDepthFormat(format)) {
      VODRA_LOG_ERROR("d3d: texture format %u is not supported", static_cast<uint32_t>(format));
      return nullptr;
    }
    // The width limit from the caps bounds all three dimensions, and a zero in any dimension
    // fails.
    uint32_t maxSize = device->GetCaps().maxTextureWidth;
    if (width == 0 || height == 0 || depth == 0 || width > maxSize || height > maxSize || depth > maxSize) {
      VODRA_LOG_ERROR("d3d: texture size %ux%ux%u is not supported", width, height, depth);
      return nullptr;
    }
    // A render target must be in the Default pool, uncompressed and not a volume; this rejection
    // returns null without logging.
    if ((usage & kUsageRenderTarget) && (pool != Pool::Default || gl.compressed || type == TextureType::Volume)) {
      return nullptr;
    }
    // A level count of 0, or one above the full chain, becomes the full chain; 256x64 with 0
    // levels gets 9. Depth counts toward the chain only for volumes.
    uint32_t full = FullMipCount(width, height, type == TextureType::Volume ? depth : 1);
    if (levels == 0 || levels > full) levels = full;
    device->MakeCurrent();
    std::shared_ptr<Texture> t(new Texture());
    t->device_ = device;
    t->alive_ = device->AliveToken();
    t->type_ = type;
    t->format_ = format;
    t->pool_ = pool;
    t->usage_ = usage;
    t->width_ = width;
    t->height_ = height;
    t->depth_ = type == TextureType::Volume ? depth : 1;
    t->levels_ = levels;
    uint32_t faces = type == TextureType::Cube ? 6 : 1;
    // Lock state and cached surfaces are kept per (level, face) slot, 6 faces for cubes and 1
    // otherwise, addressed through LevelIndex.
    t->locks_.resize(faces * levels);
    t->surfaces_.resize(faces * levels);
    // Render targets get no memory copy, so `data_` stays empty. LevelData then returns null,
    // locks return InvalidCall and uploads do nothing for them.
    bool keepCopy = !(usage & kUsageRenderTarget);
    if (keepCopy) {
      t->data_.resize(faces * levels);
      for (uint32_t f = 0; f < faces; ++f) {
        for (uint32_t l = 0; l < levels; ++l) {
          size_t bytes = static_cast<size_t>(LevelBytes(format, Mip(width, l), Mip(height, l))) * t->Depth(l);
          t->data_[t->LevelIndex(l, f)].assign(bytes, 0);
        }
      }
    }
    // SystemMem and Scratch textures live only in the memory copy; no GL name is generated, and
    // UploadRows returns early on a zero `gl_`.
    if (pool == Pool::SystemMem || pool == Pool::Scratch) return t;  // no GL object
    GLenum target = GlTarget(type);
    GL_CHECK(glGenTextures(1, &t->gl_));
    // The texture is bound on unit kMaxSamplers; it is unbound and unit 0 is reselected after the
    // allocation.
    GL_CHECK(glActiveTexture(GL_TEXTURE0 + kMaxSamplers));
    GL_CHECK(glBindTexture(target, t->gl_));
    GL_CHECK(glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0));
    // Capping the maximum level at levels - 1 keeps a texture with a shortened chain complete for
    // sampling.
    GL_CHECK(glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1)));
    // The swizzles make an X format read alpha as one, and make L8 read its red channel into green
    // and blue with alpha one.
    if (gl.forceOpaque) GL_CHECK(glTexParameteri(target, GL_TEXTURE_SWIZZLE_A, GL_ONE));
    if (gl.luminance) {
      GL_CHECK(glTexParameteri(target, GL_TEXTURE_SWIZZLE_G, GL_RED));
      GL_CHECK(glTexParameteri(target, GL_TEXTURE_SWIZZLE_B, GL_RED));
      GL_CHECK(glTexParameteri(target, GL_TEXTURE_SWIZZLE_A, GL_ONE));
    }
    // Rows in the copy are tightly packed, as RowPitch adds no padding. R5G6B5 at width 3 has
    // 6-byte rows, which the default 4-byte unpack alignment would misread.
    GL_CHECK(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
    // Pending errors are drained so that the single glGetError after the loop reports only the
    // allocation calls, which are not wrapped.
    while (glGetError() != GL_NO_ERROR) {
    }
    for (uint32_t f = 0; f < faces; ++f) {
      GLenum faceTarget = FaceTarget(type, f);
      for (uint32_t l = 0; l < levels; ++l) {
        GLsizei w = static_cast<GLsizei>(Mip(width, l)), h = static_cast<GLsizei>(Mip(height, l));
        const void* pixels = keepCopy ? t->data_[t->LevelIndex(l, f)].data() : nullptr;
        if (type == TextureType::Volume) {
          GLsizei d = static_cast<GLsizei>(t->Depth(l));
          if (gl.compressed) {
            // The compressed size is the byte count of this level's copy.
            glCompressedTexImage3D(target, l, gl.internalFormat, w, h, d, 0,
                                   static_cast<GLsizei>(t->data_[l].size()), pixels);
          } else {
            glTexImage3D(target, l, gl.internalFormat, w, h, d, 0, gl.format, gl.type, pixels);
          }
        } else if (gl.compressed) {
          // The compressed image size is recomputed from the level's dimensions rather than read
          // from the copy, since render targets have no copy; compressed render targets are
          // rejected above anyway.
          glCompressedTexImage2D(faceTarget, l, gl.internalFormat, w, h, 0,
                                 static_cast<GLsizei>(LevelBytes(format, w, h)), pixels);
        } else {
          glTexImage2D(faceTarget, l, gl.internalFormat, w, h, 0, gl.format, gl.type, pixels);
        }
      }
    }
    GLenum error = glGetError();
    GL_CHECK(glBindTexture(target, 0));
    GL_CHECK(glActiveTexture(GL_TEXTURE0));
    if (error != GL_NO_ERROR) {
      VODRA_LOG_ERROR("d3d: texture creation failed (GL error 0x%04X)", error);
      return nullptr;
    }
    // Only a fully created Default-pool texture is counted, which keeps the destructor's
    // RemoveDefaultResource balanced with this increment.
    if (pool == Pool::Default) {
      t->countsAsDefault_ = true;
      device->AddDefaultResource();
    }
    return t;
  }
};

// The factory lives on the device so that it can reach the private parts.
std::shared_ptr<Texture> Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                               Format format, Pool pool) {
  // A 2-D texture is a volume of depth 1 to the factory.
  return TextureFactory::Make(this, TextureType::Texture2D, width, height, 1, levels, usage, format, pool);
}

std::shared_ptr<Texture> Device::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format,
                                                   Pool pool) {
  return TextureFactory::Make(this, TextureType::Cube, edge, edge, 1, levels, usage, format, pool);
}

std::shared_ptr<Texture> Device::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth,
                                                     uint32_t levels, uint32_t usage, Format format, Pool pool) {
  return TextureFactory::Make(this, TextureType::Volume, width, height, depth, levels, usage, format, pool);
}



Texture::~Texture() {
  // Once the device's alive token has expired, neither GL calls nor the resource count are
  // touched.
  if (!device_ || alive_.expired()) return;
  if (gl_) {
    device_->MakeCurrent();
    // The device forgets any binding of this name before it is deleted.
    device_->InvalidateTextureBinding(gl_);
    glDeleteTextures(1, &gl_);
  }
  if (countsAsDefault_) device_->RemoveDefaultResource();
}

uint8_t* Texture::LevelData(uint32_t level, uint32_t face) {
  uint32_t faces = type_ == TextureType::Cube ? 6 : 1;
  // Returns null for an out-of-range level or face and for render targets, which have no copy.
  if (level >= levels_ || face >= faces || data_.empty()) return nullptr;
  return data_[LevelIndex(level, face)].data();
}

void Texture::Upload(uint32_t level, uint32_t face) {
  // Uploads the whole level. Rows count block rows for block formats, matching how UploadRows and
  // the lock code address the copy.
  uint32_t rows = IsBlockFormat(format_) ? std::max(1u, (Height(level) + 3) / 4) : Height(level);
  UploadRows(level, face, 0, rows);
}

void Texture::UploadRows(uint32_t level, uint32_t face, uint32_t firstRow, uint32_t rowCount) {
  // Nothing happens for memory-only pools (no GL name), render targets (no copy), an empty row
  // range or a destroyed device.
  if (!gl_ || data_.empty() || rowCount == 0 || alive_.expired()) return;
  GlFormat gl;
  ToGlFormat(format_, &gl);
  device_->MakeCurrent();
  GLenum target = GlTarget(type_);
  GL_CHECK(glActiveTexture(GL_TEXTURE0 + kMaxSamplers));
  GL_CHECK(glBindTexture(target, gl_));
  GL_CHECK(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
  const std::vector<uint8_t>& bytes = data_[LevelIndex(level, face)];
  GLsizei w = static_cast<GLsizei>(Width(level)), h = static_cast<GLsizei>(Height(level));
  uint32_t pitch = RowPitch(format_, Width(level));
  // Volumes always send the whole level; `firstRow` and `rowCount` are not used on this path.
  if (type_ == TextureType::Volume) {
    GLsizei d = static_cast<GLsizei>(Depth(level));
    if (gl.compressed) {
      GL_CHECK(glCompressedTexSubImage3D(target, level, 0, 0, 0, w, h, d, gl.internalFormat,
                                         static_cast<GLsizei>(bytes.size()), bytes.data()));
    } else {
      GL_CHECK(glTexSubImage3D(target, level, 0, 0, 0, w, h, d, gl.format, gl.type, bytes.data()));
    }
  } else {
    GLenum faceTarget = FaceTarget(type_, face);
    // `firstRow` and `rowCount` are in the copy's row units: texel rows, or block rows for block
    // formats.
    const uint8_t* src = bytes.data() + static_cast<size_t>(firstRow) * pitch;
    if (gl.compressed) {
      GLint y = static_cast<GLint>(firstRow * 4);
      // Block rows become texel rows, and the last block row is clamped to the level's height.
      // With height 6, block row 1 gives y 4 and height min(4, 2) = 2.
      GLsizei rowsH = std::min<GLsizei>(static_cast<GLsizei>(rowCount * 4), h - y);
      GL_CHECK(glCompressedTexSubImage2D(faceTarget, level, 0, y, w, rowsH, gl.internalFormat,
                                         static_cast<GLsizei>(rowCount * pitch), src));
    } else {
      GL_CHECK(glTexSubImage2D(faceTarget, level, 0, static_cast<GLint>(firstRow), w,
                               static_cast<GLsizei>(rowCount), gl.format, gl.type, src));
    }
  }
  GL_CHECK(glBindTexture(target, 0));
  GL_CHECK(glActiveTexture(GL_TEXTURE0));
}

// Points `out` into the memory copy of one level and face. The rect is half-open in texels and
// defaults to the whole level. It records which rows unlocking must upload. Volumes must use
// LockBox.
Result Texture::LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags, uint32_t face) {
  uint32_t faces = type_ == TextureType::Cube ? 6 : 1;
  if (!out || level >= levels_ || face >= faces || type_ == TextureType::Volume || data_.empty()) {
    return Result::InvalidCall;
  }
  Lock& lock = locks_[LevelIndex(level, face)];
  // Each level and face can hold one lock at a time; a second lock fails until UnlockRect.
  if (lock.active) return Result::InvalidCall;
  uint32_t w = Width(level), h = Height(level);
  Rect r{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
  if (rect) r = *rect;
  if (r.left < 0 || r.top < 0 || r.right > static_cast<int32_t>(w) || r.bottom > static_cast<int32_t>(h) ||
      r.left >= r.right || r.top >= r.bottom) {
    return Result::InvalidCall;
  }
  uint32_t pitch = RowPitch(format_, w);
  uint8_t* base = data_[LevelIndex(level, face)].data();
  uint32_t firstRow, lastRow, column;
  // Block formats widen the locked range to whole block rows. For top 5 and bottom 9 that gives
  // rows 1 to 3, a count of 2. The column offset lands on the block containing `left`.
  if (IsBlockFormat(format_)) {
    firstRow = static_cast<uint32_t>(r.top) / 4;
    lastRow = (static_cast<uint32_t>(r.bottom) + 3) / 4;
    column = (static_cast<uint32_t>(r.left) / 4) * (format_ == Format::DXT1 ? 8u : 16u);
  } else {
    firstRow = static_cast<uint32_t>(r.top);
    lastRow = static_cast<uint32_t>(r.bottom);
    column = static_cast<uint32_t>(r.left) * BytesPerTexel(format_);
  }
  // The pitch is always the full row pitch of the level, so the caller steps whole rows from
  // `bits`.
  out->pitch = static_cast<int32_t>(pitch);
  out->bits = base + static_cast<size_t>(firstRow) * pitch + column;
  lock.active = true;
  lock.readOnly = (flags & kLockReadOnly) != 0;
  lock.firstRow = firstRow;
  // The locked rows are kept at full width; the unlock uploads these whole rows, not just the
  // rect's columns.
  lock.rowCount = lastRow - firstRow;
  return Result::Ok;
}

Result Texture::UnlockRect(uint32_t level, uint32_t face) {
  uint32_t faces = type_ == TextureType::Cube ? 6 : 1;
  if (level >= levels_ || face >= faces || data_.empty()) return Result::InvalidCall;
  Lock& lock = locks_[LevelIndex(level, face)];
  if (!lock.active) return Result::InvalidCall;
  lock.active = false;
  // A read-only lock releases without sending anything to GL.
  if (!lock.readOnly) UploadRows(level, face, lock.firstRow, lock.rowCount);
  return Result::Ok;
}

// Same scheme as LockRect for volumes. The box is half-open on each axis, and the returned pointer
// is offset by slice, row and column. For A8R8G8B8 at 8x4 the row pitch is 32 and the slice pitch
// 128, so left 2, top 1, front 3 gives an offset of 384 + 32 + 8 = 424.
Result Texture::LockBox(uint32_t level, LockedBox* out, const Box* box, uint32_t flags) {
  if (!out || type_ != TextureType::Volume || level >= levels_ || data_.empty()) return Result::InvalidCall;
  // A volume has a single face, so the level alone indexes its lock slot and its copy.
  Lock& lock = locks_[level];
  if (lock.active) return Result::InvalidCall;
  Box b{0, 0, Width(level), Height(level), 0, Depth(level)};
  if (box) b = *box;
  // The box fields are unsigned, so only the upper bounds and non-empty spans are checked.
  if (b.right > Width(level) || b.bottom > Height(level) || b.back > Depth(level) || b.left >= b.right ||
      b.top >= b.bottom || b.front >= b.back) {
    return Result::InvalidCall;
  }
  uint32_t rowPitch = RowPitch(format_, Width(level));
  uint32_t rows = IsBlockFormat(format_) ? std::max(1u, (Height(level) + 3) / 4) : Height(level);
  uint32_t slicePitch = rowPitch * rows;
  uint32_t top = IsBlockFormat(format_) ? b.top / 4 : b.top;
  uint32_t column = IsBlockFormat(format_) ? (b.left / 4) * (format_ == Format::DXT1 ? 8u : 16u)
                                           : b.left * BytesPerTexel(format_);
  out->rowPitch = static_cast<int32_t>(rowPitch);
  out->slicePitch = static_cast<int32_t>(slicePitch);
  out->bits = data_[level].data() + static_cast<size_t>(b.front) * slicePitch + static_cast<size_t>(top) * rowPitch +
              column;
  lock.active = true;
  lock.readOnly = (flags & kLockReadOnly) != 0;
  return Result::Ok;
}

Result Texture::UnlockBox(uint32_t level) {
  if (type_ != TextureType::Volume || level >= levels_ || data_.empty()) return Result::InvalidCall;
  Lock& lock = locks_[level];
  if (!lock.active) return Result::InvalidCall;
  lock.active = false;
  // Whatever box was locked, a writable unlock re-uploads the entire level.
  if (!lock.readOnly) Upload(level, 0);
  return Result::Ok;
}

// Returns one cached Surface per level and face while any caller holds it; a later call after all
// holders release it builds a new one.
std::shared_ptr<Surface> Texture::GetSurfaceLevel(uint32_t level, uint32_t face) {
  uint32_t faces = type_ == TextureType::Cube ? 6 : 1;
  if (level >= levels_ || face >= faces || type_ == TextureType::Volume) return nullptr;
  std::weak_ptr<Surface>& slot = surfaces_[LevelIndex(level, face)];
  // The texture keeps only a weak reference to each surface. The surface keeps a strong reference
  // back through `textureRef_`, so a surface keeps its texture alive without a cycle.
  if (auto existing = slot.lock()) return existing;
  std::shared_ptr<Surface> s(new Surface());
  s->device_ = device_;
  s->alive_ = alive_;
  s->width_ = Width(level);
  s->height_ = Height(level);
  s->format_ = format_;
  s->pool_ = pool_;
  s->usage_ = usage_;
  s->texture_ = this;
  // shared_from_this requires the texture to be owned by a shared_ptr, as the factory does.
  s->textureRef_ = shared_from_this();
  s->level_ = level;
  s->face_ = face;
  slot = s;
  return s;
}

// ---------------------------------------------------------------------------
// Surface memory

Surface::~Surface() {
  // As in the texture destructor, nothing is released once the device is gone.
  if (!device_ || alive_.expired()) return;
  if (renderbuffer_) {
    device_->MakeCurrent();
    glDeleteRenderbuffers(1, &renderbuffer_);
  }
  if (countsAsDefault_) device_->RemoveDefaultResource();
}

// A surface of a texture delegates to that texture's level and face lock. A standalone surface
// locks its own `memory_` with a single lock flag, using the same row and column arithmetic as the
// texture.
Result Surface::LockRect(LockedRect* out, const Rect* rect, uint32_t flags) {
  if (!out) return Result::InvalidCall;
  if (texture_) return texture_->LockRect(level_, out, rect, flags, face_);
  // A surface with no memory, or one already locked, cannot be locked.
  if (memory_.empty() || locked_) return Result::InvalidCall;
  Rect r{0, 0, static_cast<int32_t>(width_), static_cast<int32_t>(height_)};
  if (rect) r = *rect;
  if (r.left < 0 || r.top < 0 || r.right > static_cast<int32_t>(width_) ||
      r.bottom > static_cast<int32_t>(height_) || r.left >= r.right || r.top >= r.bottom) {
    return Result::InvalidCall;
  }
  uint32_t pitch = RowPitch(format_, width_);
  uint32_t row = IsBlockFormat(format_) ? static_cast<uint32_t>(r.top) / 4 : static_cast<uint32_t>(r.top);
  uint32_t column = IsBlockFormat(format_) ? (static_cast<uint32_t>(r.left) / 4) * (format_ == Format::DXT1 ? 8u : 16u)
                                           : static_cast<uint32_t>(r.left) * BytesPerTexel(format_);
  out->pitch = static_cast<int32_t>(pitch);
  out->bits = memory_.data() + static_cast<size_t>(row) * pitch + column;
  locked_ = true;
  lockReadOnly_ = (flags & kLockReadOnly) != 0;
  // The rect is stored with the lock, but unlocking a standalone surface does not read it back.
  lockRect_ = r;
  return Result::Ok;
}

Result Surface::UnlockRect() {
  if (texture_) return texture_->UnlockRect(level_, face_);
  if (!locked_) return Result::InvalidCall;
  // A standalone surface has no GL copy to refresh, so unlocking only clears the flag, whatever
  // the lock mode.
  locked_ = false;
  return Result::Ok;
}

}  // namespace vodra::d3d
