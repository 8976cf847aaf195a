// Render targets, depth surfaces, off-screen surfaces, StretchRect and the
// read-back paths (render-target data, front buffer, pixels).
#include <algorithm>
#include <cstring>

#include "core/Logger.h"
#include "platform/d3d/GLInternal.h"

namespace vodra::d3d {

// Creates GPU surfaces for a D3D-style device on top of OpenGL, binds them as draw targets, copies
// between them with framebuffer blits and reads them back into CPU memory. AttachSurface is the
// shared helper: it attaches a surface's texture level (or cube face) or its renderbuffer to one
// framebuffer attachment point, and a null surface detaches that point. SetRenderTarget and
// SetDepthStencilSurface only record the surfaces and set targetsDirty, and BindTargets attaches
// them to drawFbo later. StretchRect and ReadSurface borrow readFbo and writeFbo, so afterwards
// they set targetsDirty, and StretchRect and the public read-backs also set fullApply_.
void AttachSurface(GLenum target, GLenum attachment, const Surface* surface) {
  if (attachment == GL_DEPTH_STENCIL_ATTACHMENT || attachment == GL_DEPTH_ATTACHMENT) {
    // Detach both depth points first: D24S8 and D16 use different ones.
    GL_CHECK(glFramebufferRenderbuffer(target, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0));
    // With no surface, the detach above is the whole job.
    if (!surface) return;
    // The caller's depth attachment point is replaced here: D24S8 goes to the combined
    // depth-stencil point and every other depth format (for example D16) goes to the depth-only
    // point.
    attachment = surface->format_ == Format::D24S8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
  }
  if (!surface) {
    GL_CHECK(glFramebufferRenderbuffer(target, attachment, GL_RENDERBUFFER, 0));
    return;
  }
  if (surface->texture_) {
    const Texture* t = surface->texture_;
    // face_ is added to the +X face constant, so face_ 3 selects GL_TEXTURE_CUBE_MAP_NEGATIVE_Y;
    // non-cube textures always attach as 2D.
    GLenum face = t->Type() == TextureType::Cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + surface->face_ : GL_TEXTURE_2D;
    GL_CHECK(glFramebufferTexture2D(target, attachment, face, t->GlName(), static_cast<GLint>(surface->level_)));
  } else {
    GL_CHECK(glFramebufferRenderbuffer(target, attachment, GL_RENDERBUFFER, surface->renderbuffer_));
  }
}


// A default-pool surface held in a GL renderbuffer (colour target or depth
// surface). Null when GL refuses the storage.
std::shared_ptr<Surface> Device::CreateRenderbufferSurface(uint32_t width, uint32_t height, Format format,
                                                           uint32_t internalFormat, uint32_t multiSample,
                                                           uint32_t usage) {
  // Oversized requests fail before any GL object is generated.
  if (width > caps_.maxTextureWidth || height > caps_.maxTextureHeight) return nullptr;
  MakeCurrent();
  std::shared_ptr<Surface> s(new Surface());
  s->device_ = this;
  s->alive_ = AliveToken();
  s->width_ = width;
  s->height_ = height;
  s->format_ = format;
  s->pool_ = Pool::Default;
  s->usage_ = usage;
  // A multiSample of 0 or 1 becomes 0 (single-sample storage); 4 stays 4.
  s->samples_ = multiSample >= 2 ? multiSample : 0;
  // Drains any earlier GL errors so the check below reflects only the storage call.
  while (glGetError() != GL_NO_ERROR) {
  }
  glGenRenderbuffers(1, &s->renderbuffer_);
  glBindRenderbuffer(GL_RENDERBUFFER, s->renderbuffer_);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, static_cast<GLsizei>(s->samples_), internalFormat,
                                   static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  // On failure the function returns null, and the surface is neither counted as a default resource
  // nor handed to the caller.
  if (glGetError() != GL_NO_ERROR) {
    VODRA_LOG_ERROR("d3d: %s surface %ux%u (%u samples) cannot be created",
                    usage == kUsageDepthStencil ? "depth" : "render target", width, height, s->samples_);
    return nullptr;
  }
  // Only successful surfaces are marked and counted through AddDefaultResource.
  s->countsAsDefault_ = true;
  AddDefaultResource();
  return s;
}

std::shared_ptr<Surface> Device::CreateRenderTarget(uint32_t width, uint32_t height, Format format,
                                                    uint32_t multiSample, uint32_t quality, bool lockable) {
  GlFormat gl;
  // Rejects zero sizes, formats ToGlFormat cannot map, compressed formats and depth formats.
  // quality and lockable do not affect the result.
  if (width == 0 || height == 0 || !ToGlFormat(format, &gl) || gl.compressed || IsDepthFormat(format)) {
    return nullptr;
  }
  (void)quality;
  (void)lockable;
  return CreateRenderbufferSurface(width, height, format, gl.internalFormat, multiSample, kUsageRenderTarget);
}

std::shared_ptr<Surface> Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                                           uint32_t multiSample, uint32_t quality, bool discard) {
  GlFormat gl;
  // Only depth formats are accepted here; quality and discard are ignored.
  if (width == 0 || height == 0 || !IsDepthFormat(format) || !ToGlFormat(format, &gl)) return nullptr;
  (void)quality;
  (void)discard;
  return CreateRenderbufferSurface(width, height, format, gl.internalFormat, multiSample, kUsageDepthStencil);
}

std::shared_ptr<Surface> Device::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format,
                                                             Pool pool) {
  if (width == 0 || height == 0 || IsDepthFormat(format)) return nullptr;
  GlFormat gl;
  if (!ToGlFormat(format, &gl)) return nullptr;
  // Any other pool gets a CPU-only surface with no GL object. StretchRect rejects such a surface,
  // while GetRenderTargetData and GetFrontBufferData require one as their destination because they
  // need a non-empty memory_.
  if (pool == Pool::Default || pool == Pool::Managed) {
    // A one-level texture holds it, so that it can be a StretchRect source.
    std::shared_ptr<Texture> t = CreateTexture(width, height, 1, 0, format, pool);
    if (!t) return nullptr;
    return t->GetSurfaceLevel(0);
  }
  std::shared_ptr<Surface> s(new Surface());
  s->device_ = this;
  s->alive_ = AliveToken();
  s->width_ = width;
  s->height_ = height;
  s->format_ = format;
  s->pool_ = pool;
  // The backing bytes are sized by LevelBytes for one level and are zero-filled.
  s->memory_.assign(LevelBytes(format, width, height), 0);
  return s;
}

Result Device::SetRenderTarget(uint32_t index, std::shared_ptr<Surface> surface) {
  // Only target 0 is supported. A null surface is rejected, so the colour target cannot be unset.
  if (index != 0) return Result::InvalidCall;
  if (!surface || !(surface->Usage() & kUsageRenderTarget)) return Result::InvalidCall;
  // A texture-backed surface whose texture has no GL name cannot be attached.
  if (surface->texture_ && surface->texture_->GlName() == 0) return Result::InvalidCall;
  renderTarget_ = std::move(surface);
  impl_->targetsDirty = true;
  // Setting a target resets the viewport to cover it fully; the other fields keep Viewport's
  // defaults.
  Viewport vp;
  vp.width = renderTarget_->Width();
  vp.height = renderTarget_->Height();
  SetViewport(vp);
  return Result::Ok;
}

Result Device::SetDepthStencilSurface(std::shared_ptr<Surface> surface) {
  // A null surface is accepted and removes the depth surface at the next BindTargets.
  if (surface && !(surface->Usage() & kUsageDepthStencil)) return Result::InvalidCall;
  depthTarget_ = std::move(surface);
  impl_->targetsDirty = true;
  return Result::Ok;
}

void Device::BindTargets() {
  Impl& impl = *impl_;
  // drawFbo is bound even when the attachments are reused, because other paths may have left a
  // different framebuffer bound.
  GL_CHECK(glBindFramebuffer(GL_FRAMEBUFFER, impl.drawFbo));
  // Reattaching is skipped only if nothing marked the targets dirty and the same surface pointers
  // are still attached.
  if (!impl.targetsDirty && impl.boundColor == renderTarget_.get() && impl.boundDepth == depthTarget_.get()) return;
  AttachSurface(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, renderTarget_.get());
  AttachSurface(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, depthTarget_.get());
  impl.boundColor = renderTarget_.get();
  impl.boundDepth = depthTarget_.get();
  impl.targetsDirty = false;
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  // An incomplete framebuffer is only logged; binding is not undone and later draws proceed.
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    VODRA_LOG_ERROR("d3d: render target and depth surface do not match (status 0x%04X)", status);
  }
}

Result Device::StretchRect(Surface* src, const Rect* srcRect, Surface* dst, const Rect* dstRect, bool linear) {
  // A surface counts as on the GPU when it has a renderbuffer or a texture with a GL name.
  auto onGpu = [](const Surface* s) { return s && (s->renderbuffer_ || (s->texture_ && s->texture_->GlName())); };
  if (!onGpu(src) || !onGpu(dst)) return Result::InvalidCall;
  MakeCurrent();
  Impl& impl = *impl_;
  bool depth = IsDepthFormat(src->format_);
  // Depth-to-colour and colour-to-depth copies are refused.
  if (depth != IsDepthFormat(dst->format_)) return Result::InvalidCall;
  // Rectangles default to the whole surfaces.
  Rect s{0, 0, static_cast<int32_t>(src->width_), static_cast<int32_t>(src->height_)};
  Rect d{0, 0, static_cast<int32_t>(dst->width_), static_cast<int32_t>(dst->height_)};
  if (depth) {
    // Depth copies are whole, unscaled and of one format.
    if (srcRect || dstRect || src->width_ != dst->width_ || src->height_ != dst->height_ ||
        src->format_ != dst->format_) {
      return Result::InvalidCall;
    }
  } else {
    if (srcRect) s = *srcRect;
    if (dstRect) d = *dstRect;
    // Rects are half-open: on a 64x64 surface {0,0,64,64} passes, while {0,0,65,64} and the empty
    // {10,0,10,64} fail.
    auto inside = [](const Rect& r, const Surface* surface) {
      return r.left >= 0 && r.top >= 0 && r.right <= static_cast<int32_t>(surface->width_) &&
             r.bottom <= static_cast<int32_t>(surface->height_) && r.left < r.right && r.top < r.bottom;
    };
    if (!inside(s, src) || !inside(d, dst)) return Result::InvalidCall;
    // A multisampled destination needs equal source and destination sizes, so it cannot take a
    // scaled copy.
    if (dst->samples_ && (s.right - s.left != d.right - d.left || s.bottom - s.top != d.bottom - d.top)) {
      return Result::InvalidCall;
    }
  }
  GLenum point = depth ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0;
  GL_CHECK(glBindFramebuffer(GL_READ_FRAMEBUFFER, impl.readFbo));
  AttachSurface(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, depth ? nullptr : src);
  AttachSurface(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, depth ? src : nullptr);
  GL_CHECK(glBindFramebuffer(GL_DRAW_FRAMEBUFFER, impl.writeFbo));
  AttachSurface(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, depth ? nullptr : dst);
  AttachSurface(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, depth ? dst : nullptr);
  (void)point;
  // Blits obey the scissor test and the write masks, so these are opened fully. This changes
  // device state, which is why fullApply_ is set at the end.
  GL_CHECK(glDisable(GL_SCISSOR_TEST));
  GL_CHECK(glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE));
  GL_CHECK(glDepthMask(GL_TRUE));
  GL_CHECK(glStencilMask(0xFF));
  GLbitfield mask = depth ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT;
  // D24S8 copies stencil together with depth.
  if (depth && src->format_ == Format::D24S8) mask |= GL_STENCIL_BUFFER_BIT;
  bool sameSize = s.right - s.left == d.right - d.left && s.bottom - s.top == d.bottom - d.top;
  // Filtering is linear only for scaled colour copies. A 128x128 to 64x64 copy with linear set
  // uses GL_LINEAR, while 64x64 to 64x64 or any depth copy uses GL_NEAREST.
  GL_CHECK(glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, mask,
                             (linear && !depth && !sameSize) ? GL_LINEAR : GL_NEAREST));
  // Detach so that later deletes of these surfaces leave no stale attachment.
  AttachSurface(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
  AttachSurface(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, nullptr);
  AttachSurface(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
  AttachSurface(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, nullptr);
  // The draw framebuffer binding was changed, so the next BindTargets must reattach.
  impl.targetsDirty = true;
  fullApply_ = true;
  return Result::Ok;
}

namespace {

// Reads a GPU colour surface's rectangle in the given GL format into `out`
// (rows top first, tightly packed).
bool ReadSurface(Device::Impl& impl, Surface* surface, GLuint fboColorHolder, const Rect& r, GLenum format,
                 GLenum type, void* out) {
  (void)fboColorHolder;
  // Depth is detached so that readFbo holds only the colour surface.
  GL_CHECK(glBindFramebuffer(GL_READ_FRAMEBUFFER, impl.readFbo));
  AttachSurface(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, nullptr);
  GLuint temp = 0, tempFbo = 0;
  // Multisampled surfaces are first resolved by a blit into a temporary single-sample renderbuffer
  // of the same size and format, and then read from there.
  if (surface->MultiSampleType() >= 2) {
    // Resolve into a single-sample copy first.
    AttachSurface(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, surface);
    GlFormat gl;
    ToGlFormat(surface->GetFormat(), &gl);
    glGenRenderbuffers(1, &temp);
    glBindRenderbuffer(GL_RENDERBUFFER, temp);
    glRenderbufferStorage(GL_RENDERBUFFER, gl.internalFormat, static_cast<GLsizei>(surface->Width()),
                          static_cast<GLsizei>(surface->Height()));
    glGenFramebuffers(1, &tempFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, tempFbo);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, temp);
    // The scissor test would clip the resolve blit, so it is disabled.
    glDisable(GL_SCISSOR_TEST);
    GLint w = static_cast<GLint>(surface->Width()), h = static_cast<GLint>(surface->Height());
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, tempFbo);
  } else {
    AttachSurface(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, surface);
  }
  // An alignment of 1 packs rows with no padding, so each row is exactly width times pixel size.
  GL_CHECK(glPixelStorei(GL_PACK_ALIGNMENT, 1));
  GL_CHECK(glReadPixels(r.left, r.top, r.right - r.left, r.bottom - r.top, format, type, out));
  // The temporary objects exist only when a resolve happened, and they are freed right after the
  // read.
  if (tempFbo) {
    glDeleteFramebuffers(1, &tempFbo);
    glDeleteRenderbuffers(1, &temp);
  }
  // The read binding is restored from tempFbo to readFbo and its colour point is cleared. The
  // result is always true.
  GL_CHECK(glBindFramebuffer(GL_READ_FRAMEBUFFER, impl.readFbo));
  AttachSurface(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
  impl.targetsDirty = true;
  return true;
}

}  // namespace

bool Device::ReadPixels(const Rect& rect, std::vector<uint32_t>* out) {
  if (!out || !renderTarget_) return false;
  Surface* target = renderTarget_.get();
  // Uses the same half-open bounds rule as StretchRect, checked against the current render target.
  if (rect.left < 0 || rect.top < 0 || rect.right > static_cast<int32_t>(target->Width()) ||
      rect.bottom > static_cast<int32_t>(target->Height()) || rect.left >= rect.right || rect.top >= rect.bottom) {
    return false;
  }
  MakeCurrent();
  // Holds one uint32_t per pixel: rect {2,3,10,7} gives 8*4 = 32 entries.
  out->assign(static_cast<size_t>(rect.right - rect.left) * (rect.bottom - rect.top), 0);
  // BGRA with the 8_8_8_8_REV type packs each pixel as the integer 0xAARRGGBB.
  ReadSurface(*impl_, target, 0, rect, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out->data());
  GlFormat gl;
  ToGlFormat(target->GetFormat(), &gl);
  // For formats flagged forceOpaque, alpha is set to 0xFF in every pixel.
  if (gl.forceOpaque) {
    for (uint32_t& p : *out) p |= 0xFF000000u;
  }
  fullApply_ = true;
  return true;
}

Result Device::GetRenderTargetData(Surface* target, Surface* dst) {
  // The destination must be a CPU-backed surface and the source a GPU one.
  if (!target || !dst || dst->memory_.empty() || (!target->renderbuffer_ && !target->texture_)) {
    return Result::InvalidCall;
  }
  // No scaling or format conversion happens: size and format must match exactly.
  if (target->Width() != dst->Width() || target->Height() != dst->Height() || target->GetFormat() != dst->GetFormat()) {
    return Result::InvalidCall;
  }
  GlFormat gl;
  if (!ToGlFormat(dst->GetFormat(), &gl) || gl.compressed) return Result::InvalidCall;
  MakeCurrent();
  Rect r{0, 0, static_cast<int32_t>(dst->Width()), static_cast<int32_t>(dst->Height())};
  // Reads straight into dst's memory in dst's own GL format and type.
  ReadSurface(*impl_, target, 0, r, gl.format, gl.type, dst->memory_.data());
  fullApply_ = true;
  return Result::Ok;
}

Result Device::GetFrontBufferData(Surface* dst) {
  if (!dst || dst->memory_.empty() || dst->GetFormat() != Format::A8R8G8B8) return Result::InvalidCall;
  // A lost device is reported only after the argument checks pass.
  if (lost_) return Result::DeviceLost;
  MakeCurrent();
  Impl& impl = *impl_;
  // The buffer is cleared first, so any area outside the front buffer ends up opaque black after
  // the alpha pass below.
  std::fill(dst->memory_.begin(), dst->memory_.end(), 0);
  // Only the overlap is read: an 800x600 destination with a 640x480 front buffer receives 640x480
  // pixels.
  uint32_t w = std::min(dst->Width(), impl.frontWidth), h = std::min(dst->Height(), impl.frontHeight);
  if (impl.frontValid && w && h) {
    std::vector<uint32_t> rows(static_cast<size_t>(w) * h);
    GL_CHECK(glBindFramebuffer(GL_READ_FRAMEBUFFER, impl.frontFbo));
    GL_CHECK(glPixelStorei(GL_PACK_ALIGNMENT, 1));
    GL_CHECK(glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_BGRA,
                          GL_UNSIGNED_INT_8_8_8_8_REV, rows.data()));
    for (uint32_t y = 0; y < h; ++y) {
      // Destination rows are Width()*4 bytes apart, while source rows are w pixels apart.
      std::memcpy(dst->memory_.data() + static_cast<size_t>(y) * dst->Width() * 4, rows.data() + static_cast<size_t>(y) * w,
                  static_cast<size_t>(w) * 4);
    }
  }
  uint32_t* p = reinterpret_cast<uint32_t*>(dst->memory_.data());
  // Every pixel of the destination is forced opaque, including the cleared area.
  for (size_t i = 0, n = dst->memory_.size() / 4; i < n; ++i) p[i] |= 0xFF000000u;
  impl.targetsDirty = true;
  fullApply_ = true;
  return Result::Ok;
}

Result Device::UpdateTexture(Texture* src, Texture* dst) {
  // Only SystemMem to Default copies of the same type and format are accepted, and the destination
  // must keep a CPU copy in data_.
  if (!src || !dst || src->Type() != dst->Type() || src->GetFormat() != dst->GetFormat() ||
      src->GetPool() != Pool::SystemMem || dst->GetPool() != Pool::Default || dst->data_.empty()) {
    return Result::InvalidCall;
  }
  // Only the top-level sizes are compared; lower levels follow from them.
  if (src->Width() != dst->Width() || src->Height() != dst->Height() || src->Depth() != dst->Depth()) {
    return Result::InvalidCall;
  }
  uint32_t faces = src->Type() == TextureType::Cube ? 6 : 1;
  // Copies only the levels both textures have: 8 source levels into 1 destination level copies
  // level 0 alone.
  uint32_t levels = std::min(src->LevelCount(), dst->LevelCount());
  for (uint32_t f = 0; f < faces; ++f) {
    for (uint32_t l = 0; l < levels; ++l) {
      // The destination's CPU copy is replaced first, and Upload then pushes that level and face
      // to the GPU.
      dst->data_[dst->LevelIndex(l, f)] = src->data_[src->LevelIndex(l, f)];
      dst->Upload(l, f);
    }
  }
  return Result::Ok;
}

}  // namespace vodra::d3d
