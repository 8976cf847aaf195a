// Vertex and index buffers with ranged locks, and flexible vertex formats.
#include <algorithm>
#include <cstring>

#include "app/Logger.h"
#include "platform/d3d/GLInternal.h"

namespace vodra::d3d {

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
  v.texCount = (fvf >> kFvfTexCountShift) & 0xF;
  if (v.texCount > 8) return false;
  for (uint32_t i = 0; i < v.texCount; ++i) {
    static const uint32_t kSizes[4] = {2, 3, 4, 1};
    v.texSize[i] = kSizes[(fvf >> (16 + 2 * i)) & 3];
    v.texOffset[i] = static_cast<int32_t>(offset);
    offset += 4 * v.texSize[i];
  }
  v.stride = offset;
  *out = v;
  return true;
}

// ---------------------------------------------------------------------------

std::shared_ptr<VertexBuffer> Device::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool) {
  if (length == 0) return nullptr;
  MakeCurrent();
  std::shared_ptr<VertexBuffer> vb(new VertexBuffer());
  vb->device_ = this;
  vb->alive_ = AliveToken();
  vb->data_.assign(length, 0);
  vb->fvf_ = fvf;
  vb->usage_ = usage;
  vb->pool_ = pool;
  if (pool != Pool::SystemMem && pool != Pool::Scratch) {
    GL_CHECK(glGenBuffers(1, &vb->gl_));
    GL_CHECK(glBindBuffer(GL_ARRAY_BUFFER, vb->gl_));
    GL_CHECK(glBufferData(GL_ARRAY_BUFFER, length, nullptr, (usage & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW));
    InvalidateBufferBindings();
  }
  if (pool == Pool::Default) {
    vb->countsAsDefault_ = true;
    AddDefaultResource();
  }
  return vb;
}

VertexBuffer::~VertexBuffer() {
  if (!device_ || alive_.expired()) return;
  if (gl_) {
    device_->MakeCurrent();
    glDeleteBuffers(1, &gl_);
    device_->InvalidateBufferBindings();
  }
  if (countsAsDefault_) device_->RemoveDefaultResource();
}

namespace {

bool LockRange(size_t length, uint32_t offset, uint32_t size, uint32_t* outSize) {
  if (offset > length) return false;
  if (size == 0) size = static_cast<uint32_t>(length - offset);
  if (static_cast<size_t>(offset) + size > length) return false;
  *outSize = size;
  return true;
}

}  // namespace

Result VertexBuffer::Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) {
  if (!out || locked_) return Result::InvalidCall;
  uint32_t span = 0;
  if (!LockRange(data_.size(), offset, size, &span)) return Result::InvalidCall;
  locked_ = true;
  lockReadOnly_ = (flags & kLockReadOnly) != 0;
  discard_ = (flags & kLockDiscard) != 0;
  noOverwrite_ = (flags & kLockNoOverwrite) != 0;
  lockOffset_ = offset;
  lockSize_ = span;
  *out = data_.data() + offset;
  return Result::Ok;
}

Result VertexBuffer::Unlock() {
  if (!locked_) return Result::InvalidCall;
  locked_ = false;
  if (lockReadOnly_ || !gl_ || lockSize_ == 0 || alive_.expired()) return Result::Ok;
  device_->MakeCurrent();
  GL_CHECK(glBindBuffer(GL_ARRAY_BUFFER, gl_));
  GLenum usage = (usage_ & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
  if (discard_) {
    // Discard: the old storage may still be drawing; take fresh storage so
    // that the driver never waits for it. Only the locked range is valid.
    if (lockOffset_ == 0 && lockSize_ == data_.size()) {
      GL_CHECK(glBufferData(GL_ARRAY_BUFFER, data_.size(), data_.data(), usage));
    } else {
      GL_CHECK(glBufferData(GL_ARRAY_BUFFER, data_.size(), nullptr, usage));
      GL_CHECK(glBufferSubData(GL_ARRAY_BUFFER, lockOffset_, lockSize_, data_.data() + lockOffset_));
    }
  } else if (noOverwrite_) {
    // The caller promises not to touch data in use: write without waiting.
    void* dst = glMapBufferRange(GL_ARRAY_BUFFER, lockOffset_, lockSize_,
                                 GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (dst) {
      std::memcpy(dst, data_.data() + lockOffset_, lockSize_);
      GL_CHECK(glUnmapBuffer(GL_ARRAY_BUFFER));
    } else {
      GL_CHECK(glBufferSubData(GL_ARRAY_BUFFER, lockOffset_, lockSize_, data_.data() + lockOffset_));
    }
  } else {
    GL_CHECK(glBufferSubData(GL_ARRAY_BUFFER, lockOffset_, lockSize_, data_.data() + lockOffset_));
  }
  return Result::Ok;
}

std::shared_ptr<IndexBuffer> Device::CreateIndexBuffer(uint32_t length, uint32_t usage, bool index32, Pool pool) {
  if (length == 0) return nullptr;
  MakeCurrent();
  std::shared_ptr<IndexBuffer> ib(new IndexBuffer());
  ib->device_ = this;
  ib->alive_ = AliveToken();
  ib->data_.assign(length, 0);
  ib->index32_ = index32;
  ib->pool_ = pool;
  if (pool != Pool::SystemMem && pool != Pool::Scratch) {
    // Index data goes through GL_COPY_WRITE_BUFFER so that the vertex array's
    // element binding is left alone.
    GL_CHECK(glGenBuffers(1, &ib->gl_));
    GL_CHECK(glBindBuffer(GL_COPY_WRITE_BUFFER, ib->gl_));
    GL_CHECK(glBufferData(GL_COPY_WRITE_BUFFER, length, nullptr, GL_STATIC_DRAW));
  }
  if (pool == Pool::Default) {
    ib->countsAsDefault_ = true;
    AddDefaultResource();
  }
  return ib;
}

IndexBuffer::~IndexBuffer() {
  if (!device_ || alive_.expired()) return;
  if (gl_) {
    device_->MakeCurrent();
    glDeleteBuffers(1, &gl_);
    device_->InvalidateBufferBindings();
  }
  if (countsAsDefault_) device_->RemoveDefaultResource();
}

Result IndexBuffer::Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) {
  if (!out || locked_) return Result::InvalidCall;
  uint32_t span = 0;
  if (!LockRange(data_.size(), offset, size, &span)) return Result::InvalidCall;
  locked_ = true;
  lockReadOnly_ = (flags & kLockReadOnly) != 0;
  lockOffset_ = offset;
  lockSize_ = span;
  *out = data_.data() + offset;
  return Result::Ok;
}

Result IndexBuffer::Unlock() {
  if (!locked_) return Result::InvalidCall;
  locked_ = false;
  if (lockReadOnly_ || !gl_ || lockSize_ == 0 || alive_.expired()) return Result::Ok;
  device_->MakeCurrent();
  GL_CHECK(glBindBuffer(GL_COPY_WRITE_BUFFER, gl_));
  GL_CHECK(glBufferSubData(GL_COPY_WRITE_BUFFER, lockOffset_, lockSize_, data_.data() + lockOffset_));
  return Result::Ok;
}

}  // namespace vodra::d3d
