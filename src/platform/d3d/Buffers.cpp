// Vertex and index buffers with ranged locks, and flexible vertex formats.
#include <algorithm>
#include <cstring>

#include "core/Logger.h"
#include "platform/d3d/GLInternal.h"

namespace vodra::d3d {

// Lays out the vertex in a fixed order: position, blend weights, blend indices, normal, point
// size, diffuse, specular, then texture sets. Each offset is the running byte total, and the final
// total is the stride. Example: kFvfXyz|kFvfDiffuse|kFvfTex1 puts diffuse at 12 and set 0 at 16
// with 2 floats, giving stride 24. `out` is written only on success.
bool DescribeFvf(uint32_t fvf, VertexLayout* out) {
  VertexLayout v;
  uint32_t offset = 0;
  uint32_t position = fvf & kFvfPositionMask;
  switch (position) {
    case 0:
      break;
    case kFvfXyz:
      v.position = 0;
      offset = 12;
      break;
    case kFvfXyzRhw:
      v.position = 0;
      v.rhw = true;
      offset = 16;
      break;
    case kFvfXyzB1:
    case kFvfXyzB2:
    case kFvfXyzB3:
    case kFvfXyzB4:
    case kFvfXyzB5: {
      v.position = 0;
      offset = 12;
      // Example: kFvfXyzB3 (0x00A) gives (10-4)/2 = 3 betas. With a last-beta flag set, 2 of them
      // are weights and the third becomes 4 bytes of indices after the weights.
      uint32_t betas = (position - kFvfXyzRhw) / 2;  // 1..5
      bool lastIsIndices = (fvf & (kFvfLastBetaUByte4 | kFvfLastBetaColor)) != 0;
      uint32_t weights = lastIsIndices ? betas - 1 : betas;
      if (weights > 0) {
        v.blendWeights = static_cast<int32_t>(offset);
        v.blendWeightCount = weights;
        offset += 4 * weights;
      }
      if (lastIsIndices) {
        v.blendIndices = static_cast<int32_t>(offset);
        offset += 4;
      }
      break;
    }
    default:
      return false;
  }
  if (fvf & kFvfNormal) {
    v.normal = static_cast<int32_t>(offset);
    offset += 12;
  }
  if (fvf & kFvfPSize) {
    v.pointSize = static_cast<int32_t>(offset);
    offset += 4;
  }
  if (fvf & kFvfDiffuse) {
    v.diffuse = static_cast<int32_t>(offset);
    offset += 4;
  }
  if (fvf & kFvfSpecular) {
    v.specular = static_cast<int32_t>(offset);
    offset += 4;
  }
  // The count field holds up to 15, but the layout has only 8 texture slots, so larger counts are
  // rejected.
  v.texCount = (fvf >> kFvfTexCountShift) & 0xF;
  if (v.texCount > 8) return false;
  for (uint32_t i = 0; i < v.texCount; ++i) {
    static const uint32_t kSizes[4] = {2, 3, 4, 1};
    // Size code 0 means 2 floats, 1 means 3, 2 means 4 and 3 means 1. For example,
    // FvfTexCoordSize3(0) gives set 0 code 1, so it takes 12 bytes.
    v.texSize[i] = kSizes[(fvf >> (16 + 2 * i)) & 3];
    v.texOffset[i] = static_cast<int32_t>(offset);
    offset += 4 * v.texSize[i];
  }
  v.stride = offset;
  *out = v;
  return true;
}

// ---------------------------------------------------------------------------

namespace {

// Index data goes through GL_COPY_WRITE_BUFFER so that the vertex array's
// element binding is left alone.
GLenum BufferTarget(bool indices) { return indices ? GL_COPY_WRITE_BUFFER : GL_ARRAY_BUFFER; }

GLenum BufferUsage(uint32_t usage) { return (usage & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW; }

// Size 0 locks to the end: length 100, offset 40 gives 60 bytes. Offset equal to length gives an
// empty span, which is accepted. The end check adds in size_t.
bool LockRange(size_t length, uint32_t offset, uint32_t size, uint32_t* outSize) {
  if (offset > length) return false;
  if (size == 0) size = static_cast<uint32_t>(length - offset);
  if (static_cast<size_t>(offset) + size > length) return false;
  *outSize = size;
  return true;
}

}  // namespace

// The memory copy is always made and zero-filled. Only Default and Managed pools get a GL buffer.
// Binding it changes what GL has bound, so the device's binding cache is invalidated. Default-pool
// buffers are counted because Reset fails while any are alive.
void Device::InitBuffer(BufferStorage* b, uint32_t length, uint32_t usage, Pool pool) {
  MakeCurrent();
  b->device_ = this;
  b->alive_ = AliveToken();
  b->data_.assign(length, 0);
  b->usage_ = usage;
  b->pool_ = pool;
  if (pool != Pool::SystemMem && pool != Pool::Scratch) {
    const GLenum target = BufferTarget(b->indices_);
    GL_CHECK(glGenBuffers(1, &b->gl_));
    GL_CHECK(glBindBuffer(target, b->gl_));
    GL_CHECK(glBufferData(target, length, nullptr, BufferUsage(usage)));
    InvalidateBufferBindings();
  }
  if (pool == Pool::Default) {
    b->countsAsDefault_ = true;
    AddDefaultResource();
  }
}

std::shared_ptr<VertexBuffer> Device::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool) {
  // Zero length fails before the device is touched.
  if (length == 0) return nullptr;
  std::shared_ptr<VertexBuffer> vb(new VertexBuffer());
  vb->fvf_ = fvf;
  InitBuffer(vb.get(), length, usage, pool);
  return vb;
}

std::shared_ptr<IndexBuffer> Device::CreateIndexBuffer(uint32_t length, uint32_t usage, bool index32, Pool pool) {
  if (length == 0) return nullptr;
  std::shared_ptr<IndexBuffer> ib(new IndexBuffer());
  ib->index32_ = index32;
  InitBuffer(ib.get(), length, usage, pool);
  return ib;
}

BufferStorage::~BufferStorage() {
  // Once the device is gone its context is too, so nothing is freed or counted down.
  if (!device_ || alive_.expired()) return;
  if (gl_) {
    device_->MakeCurrent();
    glDeleteBuffers(1, &gl_);
    device_->InvalidateBufferBindings();
  }
  if (countsAsDefault_) device_->RemoveDefaultResource();
}

Result BufferStorage::Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) {
  // A second Lock before Unlock is rejected.
  if (!out || locked_) return Result::InvalidCall;
  uint32_t span = 0;
  if (!LockRange(data_.size(), offset, size, &span)) return Result::InvalidCall;
  locked_ = true;
  lockReadOnly_ = (flags & kLockReadOnly) != 0;
  discard_ = (flags & kLockDiscard) != 0;
  noOverwrite_ = (flags & kLockNoOverwrite) != 0;
  lockOffset_ = offset;
  // Unlock uploads exactly this offset and span.
  lockSize_ = span;
  *out = data_.data() + offset;
  return Result::Ok;
}

Result BufferStorage::Unlock() {
  if (!locked_) return Result::InvalidCall;
  locked_ = false;
  // locked_ is cleared first, so the buffer can be locked again even when nothing is uploaded.
  // Nothing is uploaded for a read-only lock, a buffer with no GL storage, an empty span or a
  // vanished device.
  if (lockReadOnly_ || !gl_ || lockSize_ == 0 || alive_.expired()) return Result::Ok;
  device_->MakeCurrent();
  const GLenum target = BufferTarget(indices_);
  GL_CHECK(glBindBuffer(target, gl_));
  if (discard_) {
    // Discard: the old storage may still be drawing; take fresh storage so
    // that the driver never waits for it. Only the locked range is valid.
    if (lockOffset_ == 0 && lockSize_ == data_.size()) {
      // The whole buffer was locked, so new storage and data go up in one call.
      GL_CHECK(glBufferData(target, data_.size(), data_.data(), BufferUsage(usage_)));
    } else {
      // For a partial discard, only the locked range is written into the new storage; the rest of
      // the GL buffer is undefined.
      GL_CHECK(glBufferData(target, data_.size(), nullptr, BufferUsage(usage_)));
      GL_CHECK(glBufferSubData(target, lockOffset_, lockSize_, data_.data() + lockOffset_));
    }
  } else if (noOverwrite_) {
    // The caller promises not to touch data in use: write without waiting.
    void* dst = glMapBufferRange(target, lockOffset_, lockSize_,
                                 GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    // If mapping fails, the same range is uploaded with glBufferSubData instead.
    if (dst) {
      std::memcpy(dst, data_.data() + lockOffset_, lockSize_);
      GL_CHECK(glUnmapBuffer(target));
    } else {
      GL_CHECK(glBufferSubData(target, lockOffset_, lockSize_, data_.data() + lockOffset_));
    }
  } else {
    // A plain lock uses an ordinary upload, which the driver may delay until draws using the
    // buffer finish.
    GL_CHECK(glBufferSubData(target, lockOffset_, lockSize_, data_.data() + lockOffset_));
  }
  return Result::Ok;
}

}  // namespace vodra::d3d
