// Render, sampler and texture-stage states, transforms, viewport, state
// blocks, and the draw calls that bring the cached state to GL.
//
// Sections: [Setters] [State blocks] [Applying state] [Draws]
#include <algorithm>
#include <cstring>

#include "core/Logger.h"
#include "platform/d3d/GLInternal.h"

namespace vodra::d3d {
namespace {

// Render states are stored as 32-bit words. Float-valued states such as depth bias, fog range,
// point size and LOD bias keep their IEEE bits there. memcpy recovers the float without breaking
// aliasing rules.
float U2F(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// Row-major 4x4 product out = a * b. It is computed into a temporary, so out may be the same array
// as a or b. With row vectors this applies a first, then b.
void Multiply(float out[16], const float a[16], const float b[16]) {
  float r[16];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      r[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] + a[i * 4 + 2] * b[2 * 4 + j] +
                     a[i * 4 + 3] * b[3 * 4 + j];
    }
  }
  std::memcpy(out, r, sizeof(r));
}

// Unknown comparison values map to GL_ALWAYS, which passes every test.
GLenum CompareFunc(uint32_t c) {
  switch (c) {
    case kCmpNever: return GL_NEVER;
    case kCmpLess: return GL_LESS;
    case kCmpEqual: return GL_EQUAL;
    case kCmpLessEqual: return GL_LEQUAL;
    case kCmpGreater: return GL_GREATER;
    case kCmpNotEqual: return GL_NOTEQUAL;
    case kCmpGreaterEqual: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// Any blend value not listed maps to GL_ONE.
GLenum BlendFactor(uint32_t b) {
  switch (b) {
    case kBlendZero: return GL_ZERO;
    case kBlendOne: return GL_ONE;
    case kBlendSrcColor: return GL_SRC_COLOR;
    case kBlendInvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case kBlendSrcAlpha: return GL_SRC_ALPHA;
    case kBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case kBlendDestAlpha: return GL_DST_ALPHA;
    case kBlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case kBlendDestColor: return GL_DST_COLOR;
    case kBlendInvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case kBlendSrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
  }
}

// Unknown blend operations add.
GLenum BlendEquation(uint32_t op) {
  switch (op) {
    case kBlendOpSubtract: return GL_FUNC_SUBTRACT;
    case kBlendOpRevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case kBlendOpMin: return GL_MIN;
    case kBlendOpMax: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

// The saturating increment and decrement map to GL_INCR and GL_DECR, which clamp. The plain ones
// map to the wrapping GL ops. Unknown values keep the stencil value.
GLenum StencilOperation(uint32_t op) {
  switch (op) {
    case kStencilZero: return GL_ZERO;
    case kStencilReplace: return GL_REPLACE;
    case kStencilIncrSat: return GL_INCR;
    case kStencilDecrSat: return GL_DECR;
    case kStencilInvert: return GL_INVERT;
    case kStencilIncr: return GL_INCR_WRAP;
    case kStencilDecr: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

// Both mirror modes map to GL_MIRRORED_REPEAT, and any unlisted mode repeats.
GLenum AddressMode(uint32_t a) {
  switch (a) {
    case kAddressMirror: return GL_MIRRORED_REPEAT;
    case kAddressClamp: return GL_CLAMP_TO_EDGE;
    case kAddressBorder: return GL_CLAMP_TO_BORDER;
    case kAddressMirrorOnce: return GL_MIRRORED_REPEAT;
    default: return GL_REPEAT;
  }
}

// Types not listed, TriangleList among them, draw as GL_TRIANGLES.
GLenum PrimitiveMode(PrimitiveType type) {
  switch (type) {
    case PrimitiveType::PointList: return GL_POINTS;
    case PrimitiveType::LineList: return GL_LINES;
    case PrimitiveType::LineStrip: return GL_LINE_STRIP;
    case PrimitiveType::TriangleStrip: return GL_TRIANGLE_STRIP;
    case PrimitiveType::TriangleFan: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
  }
}

// Gives the number of vertices a draw reads. Two triangles take 6 vertices in a list and 4 in a
// strip or fan. Three line-strip segments take 4 vertices. Types not listed give 0.
uint32_t VertexCount(PrimitiveType type, uint32_t primitives) {
  switch (type) {
    case PrimitiveType::PointList: return primitives;
    case PrimitiveType::LineList: return primitives * 2;
    case PrimitiveType::LineStrip: return primitives + 1;
    case PrimitiveType::TriangleList: return primitives * 3;
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::TriangleFan: return primitives + 2;
  }
  return 0;
}

// Front-face winding for GL under the top-left clip control.
constexpr GLenum kFrontCw_ = GL_CW;
constexpr GLenum kFrontCcw_ = GL_CCW;

// Index of a render state in the rs arrays and masks.
constexpr uint32_t R(RS r) { return static_cast<uint32_t>(r); }

// Render states that the built-in program reads as uniforms.
bool IsUniformState(uint32_t r) {
  // These states feed the fixed program's uniforms. AlphaTestEnable, AlphaFunc, FogEnable, the fog
  // modes and Lighting also go into its variant key. Changing any of them makes the next
  // ApplyState upload all uniforms again.
  switch (static_cast<RS>(r)) {
    case RS::AlphaTestEnable:
    case RS::AlphaRef:
    case RS::AlphaFunc:
    case RS::FogEnable:
    case RS::FogColor:
    case RS::FogTableMode:
    case RS::FogVertexMode:
    case RS::FogStart:
    case RS::FogEnd:
    case RS::FogDensity:
    case RS::TextureFactor:
    case RS::Lighting:
    case RS::Ambient:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// [Setters]

void Device::SetRenderState(RS state, uint32_t value) {
  uint32_t i = R(state);
  // States out of range are ignored silently, and the getter returns 0 for them.
  if (i >= kRenderStateCount) return;
  // While a state block records, the value goes only into the block and its mask. The device state
  // and GL stay unchanged until the block is applied.
  if (recording_) {
    recording_->state_.rs[i] = value;
    recording_->rsMask_[i] = true;
    return;
  }
  // Setting the same value again marks nothing dirty, so redundant sets cost no GL work.
  if (state_.rs[i] == value) return;
  state_.rs[i] = value;
  rsDirty_[i] = true;
  if (IsUniformState(i)) impl_->uniformsDirty = true;
}

uint32_t Device::GetRenderState(RS state) const {
  uint32_t i = R(state);
  return i < kRenderStateCount ? state_.rs[i] : 0;
}

void Device::SetSamplerState(uint32_t sampler, SS state, uint32_t value) {
  uint32_t i = static_cast<uint32_t>(state);
  if (sampler >= kMaxSamplers || i >= kSamplerStateCount) return;
  if (recording_) {
    recording_->state_.ss[sampler][i] = value;
    recording_->ssMask_[sampler][i] = true;
    return;
  }
  // There is no equality test or dirty flag here. ApplyState compares each sampler's whole state
  // array with the copy it applied last.
  state_.ss[sampler][i] = value;
}

uint32_t Device::GetSamplerState(uint32_t sampler, SS state) const {
  uint32_t i = static_cast<uint32_t>(state);
  return (sampler < kMaxSamplers && i < kSamplerStateCount) ? state_.ss[sampler][i] : 0;
}

void Device::SetTextureStageState(uint32_t stage, TSS state, uint32_t value) {
  uint32_t i = static_cast<uint32_t>(state);
  if (stage >= kMaxSamplers || i >= kTextureStageStateCount) return;
  if (recording_) {
    recording_->state_.tss[stage][i] = value;
    recording_->tssMask_[stage][i] = true;
    return;
  }
  // Any change to a stage state makes uniforms be sent again. The stage values themselves are read
  // into the variant key on every ApplyState.
  if (state_.tss[stage][i] == value) return;
  state_.tss[stage][i] = value;
  impl_->uniformsDirty = true;
}

uint32_t Device::GetTextureStageState(uint32_t stage, TSS state) const {
  uint32_t i = static_cast<uint32_t>(state);
  return (stage < kMaxSamplers && i < kTextureStageStateCount) ? state_.tss[stage][i] : 0;
}

void Device::SetTexture(uint32_t sampler, std::shared_ptr<Texture> texture) {
  if (sampler >= kMaxSamplers) return;
  if (recording_) {
    recording_->state_.textures[sampler] = std::move(texture);
    recording_->textureMask_[sampler] = true;
    return;
  }
  // Compares the shared pointers, so setting the same texture object again does nothing. The state
  // holds a reference, which keeps the texture alive while it is bound.
  if (state_.textures[sampler] == texture) return;
  state_.textures[sampler] = std::move(texture);
  impl_->uniformsDirty = true;
}

std::shared_ptr<Texture> Device::GetTexture(uint32_t sampler) const {
  return sampler < kMaxSamplers ? state_.textures[sampler] : nullptr;
}

void Device::SetTransform(TransformKind kind, const float m[16]) {
  // While recording, the matrix goes into the block's state instead of the device's. Kinds other
  // than View and Projection write the world matrix.
  DeviceState& target = recording_ ? recording_->state_ : state_;
  float* dst = kind == TransformKind::View ? target.view
               : kind == TransformKind::Projection ? target.projection
                                                   : target.world;
  std::memcpy(dst, m, 16 * sizeof(float));
  if (recording_) {
    (kind == TransformKind::View ? recording_->viewMask_
     : kind == TransformKind::Projection ? recording_->projectionMask_
                                         : recording_->worldMask_) = true;
    return;
  }
  // The three matrices are multiplied and uploaded only at the next draw.
  impl_->matricesDirty = true;
}

void Device::GetTransform(TransformKind kind, float m[16]) const {
  const float* src = kind == TransformKind::View ? state_.view
                     : kind == TransformKind::Projection ? state_.projection
                                                         : state_.world;
  std::memcpy(m, src, 16 * sizeof(float));
}

void Device::SetViewport(const Viewport& vp) {
  if (recording_) {
    recording_->state_.viewport = vp;
    recording_->viewportMask_ = true;
    return;
  }
  state_.viewport = vp;
  impl_->uniformsDirty = true;
}

void Device::SetScissorRect(const Rect& rect) {
  if (recording_) {
    recording_->state_.scissor = rect;
    recording_->scissorMask_ = true;
    return;
  }
  state_.scissor = rect;
}

void Device::SetFVF(uint32_t fvf) {
  if (recording_) {
    recording_->state_.fvf = fvf;
    recording_->fvfMask_ = true;
    return;
  }
  state_.fvf = fvf;
}

void Device::SetStreamSource(uint32_t stream, std::shared_ptr<VertexBuffer> vb, uint32_t offset, uint32_t stride) {
  // Only stream 0 exists, and sources for other streams are dropped. No dirty flag is needed,
  // because ApplyState compares buffer name, offset and stride with the values it applied.
  if (stream != 0) return;
  DeviceState& target = recording_ ? recording_->state_ : state_;
  target.stream = std::move(vb);
  target.streamOffset = offset;
  target.streamStride = stride;
  if (recording_) recording_->streamMask_ = true;
}

void Device::SetIndices(std::shared_ptr<IndexBuffer> ib) {
  if (recording_) {
    recording_->state_.indices = std::move(ib);
    recording_->indicesMask_ = true;
    return;
  }
  state_.indices = std::move(ib);
}

void Device::SetProgram(uint32_t glProgram) {
  if (recording_) {
    recording_->state_.program = glProgram;
    recording_->programMask_ = true;
    return;
  }
  state_.program = glProgram;
}

// Records the program like SetProgram and, unless a block is recording, binds it at once. 0 binds
// the fixed-function variant that ApplyState selected last, or program 0 if none has been selected
// yet.
void Device::UseProgramNow(uint32_t glProgram) {
  SetProgram(glProgram);
  if (recording_) return;
  MakeCurrent();
  GLuint program = glProgram ? glProgram : (impl_->fixed ? impl_->fixed->program : 0);
  if (impl_->boundProgram != program) {
    GL_CHECK(glUseProgram(program));
    impl_->boundProgram = program;
    // A newly bound program holds none of the current values, so the next draw must send both its
    // uniforms and its matrices.
    impl_->uniformsDirty = impl_->matricesDirty = true;
  }
}

void Device::HalfPixel(float* x, float* y) const {
  // This is the shift the fixed vertex program applies, in clip-space units: 2 * (0.5 - 1/128) /
  // width. For a 640-pixel viewport that is 0.984375 / 640 ≈ 0.00154. y is negative because rows
  // run downwards, and a zero size counts as 1.
  const float shift = 2.0f * (0.5f - 1.0f / 128.0f);
  if (x) *x = shift / static_cast<float>(std::max(1u, state_.viewport.width));
  if (y) *y = -shift / static_cast<float>(std::max(1u, state_.viewport.height));
}

// Marks the cached vertex and element buffer bindings as unknown. The next draw's comparisons then
// fail, and it binds its buffers again.
void Device::InvalidateBufferBindings() {
  impl_->attribBuffer = 0xFFFFFFFF;
  appliedElements_ = 0xFFFFFFFF;
}

// Forgets only the units holding this texture name, so the next ApplyState binds their textures
// again.
void Device::InvalidateTextureBinding(uint32_t glName) {
  for (uint32_t i = 0; i < kMaxSamplers; ++i) {
    if (appliedTextures_[i] == glName) appliedTextures_[i] = 0xFFFFFFFF;
  }
}

// ---------------------------------------------------------------------------
// [State blocks]

void Device::CaptureInto(StateBlock* block) const {
  // Copies from the device into the block only what the block's masks select, the reverse of
  // Apply. Unmasked entries keep their earlier values.
  DeviceState& s = block->state_;
  for (uint32_t i = 0; i < kRenderStateCount; ++i) {
    if (block->rsMask_[i]) s.rs[i] = state_.rs[i];
  }
  for (uint32_t t = 0; t < kMaxSamplers; ++t) {
    for (uint32_t i = 0; i < kSamplerStateCount; ++i) {
      if (block->ssMask_[t][i]) s.ss[t][i] = state_.ss[t][i];
    }
    for (uint32_t i = 0; i < kTextureStageStateCount; ++i) {
      if (block->tssMask_[t][i]) s.tss[t][i] = state_.tss[t][i];
    }
    if (block->textureMask_[t]) s.textures[t] = state_.textures[t];
  }
  if (block->worldMask_) std::memcpy(s.world, state_.world, sizeof(s.world));
  if (block->viewMask_) std::memcpy(s.view, state_.view, sizeof(s.view));
  if (block->projectionMask_) std::memcpy(s.projection, state_.projection, sizeof(s.projection));
  if (block->viewportMask_) s.viewport = state_.viewport;
  if (block->scissorMask_) s.scissor = state_.scissor;
  if (block->fvfMask_) s.fvf = state_.fvf;
  if (block->streamMask_) {
    s.stream = state_.stream;
    s.streamOffset = state_.streamOffset;
    s.streamStride = state_.streamStride;
  }
  if (block->indicesMask_) s.indices = state_.indices;
  if (block->programMask_) s.program = state_.program;
}

// Returns null while a block is recording. The new block marks every entry and captures the
// device's current state, so its Apply sets everything back.
std::unique_ptr<StateBlock> Device::CreateStateBlock(StateBlockType type) {
  if (recording_) return nullptr;
  std::unique_ptr<StateBlock> block(new StateBlock());
  block->device_ = this;
  // Capture and Apply refuse with InvalidCall once this token has expired.
  block->alive_ = AliveToken();
  // Every type captures the whole state here; the renderer only uses All.
  (void)type;
  block->rsMask_.fill(true);
  for (auto& m : block->ssMask_) m.fill(true);
  for (auto& m : block->tssMask_) m.fill(true);
  block->textureMask_.fill(true);
  block->worldMask_ = block->viewMask_ = block->projectionMask_ = true;
  block->viewportMask_ = block->scissorMask_ = block->fvfMask_ = true;
  block->streamMask_ = block->indicesMask_ = block->programMask_ = true;
  CaptureInto(block.get());
  return block;
}

Result Device::BeginStateBlock() {
  // Nesting is refused. The block starts as a copy of the current state with empty masks. The
  // setters then fill in and mark only what they record.
  if (recording_) return Result::InvalidCall;
  recording_.reset(new StateBlock());
  recording_->device_ = this;
  recording_->alive_ = AliveToken();
  recording_->state_ = state_;
  return Result::Ok;
}

std::unique_ptr<StateBlock> Device::EndStateBlock() {
  // Hands over the recording block and ends recording, because recording_ is left empty. If
  // BeginStateBlock was not called, it returns null.
  return std::move(recording_);
}

Result StateBlock::Capture() {
  if (!device_ || alive_.expired()) return Result::InvalidCall;
  device_->CaptureInto(this);
  return Result::Ok;
}

Result StateBlock::Apply() {
  // Apply replays through the public setters, so their range checks, change checks and dirty flags
  // apply as for any caller. If the device is itself recording, the values go into that block.
  if (!device_ || alive_.expired()) return Result::InvalidCall;
  Device& d = *device_;
  for (uint32_t i = 0; i < kRenderStateCount; ++i) {
    if (rsMask_[i]) d.SetRenderState(static_cast<RS>(i), state_.rs[i]);
  }
  for (uint32_t t = 0; t < kMaxSamplers; ++t) {
    for (uint32_t i = 0; i < kSamplerStateCount; ++i) {
      if (ssMask_[t][i]) d.SetSamplerState(t, static_cast<SS>(i), state_.ss[t][i]);
    }
    for (uint32_t i = 0; i < kTextureStageStateCount; ++i) {
      if (tssMask_[t][i]) d.SetTextureStageState(t, static_cast<TSS>(i), state_.tss[t][i]);
    }
    if (textureMask_[t]) d.SetTexture(t, state_.textures[t]);
  }
  if (worldMask_) d.SetTransform(TransformKind::World, state_.world);
  if (viewMask_) d.SetTransform(TransformKind::View, state_.view);
  if (projectionMask_) d.SetTransform(TransformKind::Projection, state_.projection);
  if (viewportMask_) d.SetViewport(state_.viewport);
  if (scissorMask_) d.SetScissorRect(state_.scissor);
  if (fvfMask_) d.SetFVF(state_.fvf);
  if (streamMask_) d.SetStreamSource(0, state_.stream, state_.streamOffset, state_.streamStride);
  if (indicesMask_) d.SetIndices(state_.indices);
  if (programMask_) d.SetProgram(state_.program);
  return Result::Ok;
}

// ---------------------------------------------------------------------------
// [Applying state]

void Device::ApplyState(const VertexLayout& layout, uint32_t vertexBuffer, uintptr_t vertexOffset, uint32_t stride) {
  // Each group compares the wanted values with applied_ or with the GL-side values kept in Impl.
  // It issues GL calls only on a difference. A full apply, from fullApply_ or forceFullState_,
  // sends everything. Render states come first, then samplers and textures, then the program with
  // its uniforms, then the vertex attributes, whose cache decides whether the array buffer is
  // bound again.
  Impl& impl = *impl_;
  MakeCurrent();
  BindTargets();
  bool full = fullApply_ || forceFullState_;
  const auto& rs = state_.rs;
  auto& done = applied_.rs;
  // True when a full apply is forced or the state differs from what done holds, the values sent by
  // the previous call.
  auto changed = [&](RS r) { return full || rs[R(r)] != done[R(r)]; };
  uint32_t changes = 0;

  // Viewport and depth range.
  const Viewport& vp = state_.viewport;
  // The viewport is compared bytewise with the applied copy. The depth range is set together with
  // the rectangle.
  if (full || std::memcmp(&vp, &applied_.viewport, sizeof(vp)) != 0) {
    GL_CHECK(glViewport(static_cast<GLint>(vp.x), static_cast<GLint>(vp.y), static_cast<GLsizei>(vp.width),
                        static_cast<GLsizei>(vp.height)));
    GL_CHECK(glDepthRange(vp.minZ, vp.maxZ));
    applied_.viewport = vp;
    ++changes;
  }
  // Depth.
  bool depthEnabled = rs[R(RS::ZEnable)] != 0 && depthTarget_ != nullptr;
  // Depth testing also needs a depth target. It is tracked on its own because the target can
  // change while ZEnable stays the same.
  if (full || changed(RS::ZEnable) || appliedDepthEnabled_ != depthEnabled) {
    if (depthEnabled) GL_CHECK(glEnable(GL_DEPTH_TEST));
    else GL_CHECK(glDisable(GL_DEPTH_TEST));
    appliedDepthEnabled_ = depthEnabled;
    ++changes;
  }
  if (changed(RS::ZWriteEnable)) GL_CHECK(glDepthMask(rs[R(RS::ZWriteEnable)] ? GL_TRUE : GL_FALSE));
  if (changed(RS::ZFunc)) GL_CHECK(glDepthFunc(CompareFunc(rs[R(RS::ZFunc)])));
  // Blending.
  if (changed(RS::AlphaBlendEnable)) {
    if (rs[R(RS::AlphaBlendEnable)]) GL_CHECK(glEnable(GL_BLEND));
    else GL_CHECK(glDisable(GL_BLEND));
    ++changes;
  }
  // Source and destination factors go out together, so a change to either one sends both.
  if (changed(RS::SrcBlend) || changed(RS::DestBlend)) {
    GL_CHECK(glBlendFunc(BlendFactor(rs[R(RS::SrcBlend)]), BlendFactor(rs[R(RS::DestBlend)])));
  }
  if (changed(RS::BlendOp)) GL_CHECK(glBlendEquation(BlendEquation(rs[R(RS::BlendOp)])));
  // Culling: the winding is judged on screen, where rows run downwards; the
  // clip control keeps GL's judgement in that frame, so clockwise on screen is
  // clockwise for GL.
  if (changed(RS::CullMode)) {
    uint32_t cull = rs[R(RS::CullMode)];
    if (cull == kCullCW || cull == kCullCCW) {
      GL_CHECK(glEnable(GL_CULL_FACE));
      GL_CHECK(glCullFace(GL_BACK));
      // kCullCW removes clockwise faces: counter-clockwise is front.
      GL_CHECK(glFrontFace(cull == kCullCW ? kFrontCcw_ : kFrontCw_));
    } else {
      GL_CHECK(glDisable(GL_CULL_FACE));
    }
    ++changes;
  }
  if (changed(RS::FillMode)) {
    uint32_t fill = rs[R(RS::FillMode)];
    // Point and wireframe fill modes map to GL_POINT and GL_LINE, and any other value fills.
    GL_CHECK(glPolygonMode(GL_FRONT_AND_BACK, fill == kFillPoint ? GL_POINT : fill == kFillWireframe ? GL_LINE : GL_FILL));
  }
  // Scissor.
  if (changed(RS::ScissorTestEnable) || full || std::memcmp(&state_.scissor, &applied_.scissor, sizeof(Rect)) != 0) {
    // Sent again whenever the enable or the rectangle changed. right and bottom are exclusive. A
    // rectangle with right < left or bottom < top gets zero size, so nothing passes.
    if (rs[R(RS::ScissorTestEnable)]) {
      const Rect& r = state_.scissor;
      GL_CHECK(glEnable(GL_SCISSOR_TEST));
      GL_CHECK(glScissor(r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top)));
    } else {
      GL_CHECK(glDisable(GL_SCISSOR_TEST));
    }
    applied_.scissor = state_.scissor;
  }
  if (changed(RS::ColorWriteEnable)) {
    uint32_t m = rs[R(RS::ColorWriteEnable)];
    // Bits 0 to 3 enable red, green, blue and alpha writes. 0xF writes all four, and 0x7 leaves
    // alpha unchanged.
    GL_CHECK(glColorMask((m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0));
  }
  if (changed(RS::StencilEnable) || changed(RS::StencilFunc) || changed(RS::StencilRef) ||
      changed(RS::StencilMask) || changed(RS::StencilFail) || changed(RS::StencilZFail) ||
      changed(RS::StencilPass) || changed(RS::StencilWriteMask)) {
    // A change to any of the eight stencil states sends the whole stencil set-up again.
    if (rs[R(RS::StencilEnable)]) GL_CHECK(glEnable(GL_STENCIL_TEST));
    else GL_CHECK(glDisable(GL_STENCIL_TEST));
    GL_CHECK(glStencilFunc(CompareFunc(rs[R(RS::StencilFunc)]), static_cast<GLint>(rs[R(RS::StencilRef)]),
                           rs[R(RS::StencilMask)]));
    GL_CHECK(glStencilOp(StencilOperation(rs[R(RS::StencilFail)]), StencilOperation(rs[R(RS::StencilZFail)]),
                         StencilOperation(rs[R(RS::StencilPass)])));
    GL_CHECK(glStencilMask(rs[R(RS::StencilWriteMask)]));
  }
  if (changed(RS::DepthBias) || changed(RS::SlopeScaleDepthBias)) {
    float bias = U2F(rs[R(RS::DepthBias)]), slope = U2F(rs[R(RS::SlopeScaleDepthBias)]);
    // Both biases are stored as float bits. Any non-zero value enables polygon offset. The
    // constant bias is multiplied by 16777216 (2^24) for glPolygonOffset's units, so 0.0001
    // becomes about 1677.7.
    if (bias != 0.0f || slope != 0.0f) {
      GL_CHECK(glEnable(GL_POLYGON_OFFSET_FILL));
      GL_CHECK(glPolygonOffset(slope, bias * 16777216.0f));
    } else {
      GL_CHECK(glDisable(GL_POLYGON_OFFSET_FILL));
    }
  }
  if (changed(RS::MultisampleAntialias)) {
    if (rs[R(RS::MultisampleAntialias)]) GL_CHECK(glEnable(GL_MULTISAMPLE));
    else GL_CHECK(glDisable(GL_MULTISAMPLE));
  }
  // Point sizes below 1 are raised to 1.
  if (changed(RS::PointSize)) GL_CHECK(glPointSize(std::max(1.0f, U2F(rs[R(RS::PointSize)]))));
  // Snapshot of what GL now holds, used by the next call's changed checks.
  done = rs;

  // Samplers and textures.
  for (uint32_t i = 0; i < kMaxSamplers; ++i) {
    const auto& ss = state_.ss[i];
    if (full || ss != applied_.ss[i]) {
      GLuint sm = impl.samplers[i];
      uint32_t minF = ss[static_cast<uint32_t>(SS::MinFilter)], mipF = ss[static_cast<uint32_t>(SS::MipFilter)];
      uint32_t magF = ss[static_cast<uint32_t>(SS::MagFilter)];
      // A min filter at or above linear filters linearly. The mip filter picks the mipmap mode:
      // none uses no mipmaps, point takes the nearest level, and anything else blends levels. For
      // example, linear min with point mip gives GL_LINEAR_MIPMAP_NEAREST.
      bool minLinear = minF >= kFilterLinear;
      GLenum minMode;
      if (mipF == kFilterNone) minMode = minLinear ? GL_LINEAR : GL_NEAREST;
      else if (mipF == kFilterPoint) minMode = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
      else minMode = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
      GL_CHECK(glSamplerParameteri(sm, GL_TEXTURE_MIN_FILTER, minMode));
      GL_CHECK(glSamplerParameteri(sm, GL_TEXTURE_MAG_FILTER, magF >= kFilterLinear ? GL_LINEAR : GL_NEAREST));
      GL_CHECK(glSamplerParameteri(sm, GL_TEXTURE_WRAP_S, AddressMode(ss[static_cast<uint32_t>(SS::AddressU)])));
      GL_CHECK(glSamplerParameteri(sm, GL_TEXTURE_WRAP_T, AddressMode(ss[static_cast<uint32_t>(SS::AddressV)])));
      GL_CHECK(glSamplerParameteri(sm, GL_TEXTURE_WRAP_R, AddressMode(ss[static_cast<uint32_t>(SS::AddressW)])));
      // The border colour is packed ARGB with alpha in the top byte, so 0xFF0000FF becomes (0, 0,
      // 1, 1).
      uint32_t border = ss[static_cast<uint32_t>(SS::BorderColor)];
      float bc[4] = {((border >> 16) & 0xFF) / 255.0f, ((border >> 8) & 0xFF) / 255.0f, (border & 0xFF) / 255.0f,
                     ((border >> 24) & 0xFF) / 255.0f};
      GL_CHECK(glSamplerParameterfv(sm, GL_TEXTURE_BORDER_COLOR, bc));
      GL_CHECK(glSamplerParameterf(sm, GL_TEXTURE_LOD_BIAS, U2F(ss[static_cast<uint32_t>(SS::MipMapLodBias)])));
      // Anisotropy is set only when the extension is present. Anisotropic min filtering uses
      // MaxAnisotropy (at least 1), and other filters use 1.
      if (impl.hasAnisotropy) {
        float aniso = minF == kFilterAnisotropic
                          ? static_cast<float>(std::max(1u, ss[static_cast<uint32_t>(SS::MaxAnisotropy)]))
                          : 1.0f;
        GL_CHECK(glSamplerParameterf(sm, GL_TEXTURE_MAX_ANISOTROPY_EXT, aniso));
      }
      applied_.ss[i] = ss;
      ++changes;
    }
    Texture* t = state_.textures[i].get();
    // A unit without a texture binds name 0 on the 2D target.
    GLuint name = t ? t->GlName() : 0;
    GLenum target = !t ? GL_TEXTURE_2D
                    : t->Type() == TextureType::Cube ? GL_TEXTURE_CUBE_MAP
                    : t->Type() == TextureType::Volume ? GL_TEXTURE_3D
                                                       : GL_TEXTURE_2D;
    if (full || appliedTextures_[i] != name || appliedTargets_[i] != target) {
      GL_CHECK(glActiveTexture(GL_TEXTURE0 + i));
      // When a unit switches between 2D, cube and volume targets, the old target is unbound first,
      // so the unit never keeps textures on two targets.
      if (appliedTargets_[i] != target && appliedTargets_[i] != 0) GL_CHECK(glBindTexture(appliedTargets_[i], 0));
      GL_CHECK(glBindTexture(target, name));
      appliedTextures_[i] = name;
      appliedTargets_[i] = target;
      ++changes;
    }
  }
  // Unit 0 is left active after the loop.
  GL_CHECK(glActiveTexture(GL_TEXTURE0));

  // Program and its uniforms. The built-in pipeline picks (and on first use
  // compiles) the variant for the current stage, alpha-test and fog set-up.
  GLuint program = state_.program;
  if (!program) {
    // No custom program is set, so the variant key is built from the current state.
    FixedKey key;
    for (int s = 0; s < 2; ++s) {
      const auto& ts = state_.tss[s];
      key.colorOp[s] = static_cast<uint8_t>(ts[static_cast<uint32_t>(TSS::ColorOp)]);
      // Args keep only their low four bits, the same mask the fragment stage's arg applies.
      key.colorArg1[s] = static_cast<uint8_t>(ts[static_cast<uint32_t>(TSS::ColorArg1)] & 15);
      key.colorArg2[s] = static_cast<uint8_t>(ts[static_cast<uint32_t>(TSS::ColorArg2)] & 15);
      key.alphaOp[s] = static_cast<uint8_t>(ts[static_cast<uint32_t>(TSS::AlphaOp)]);
      key.alphaArg1[s] = static_cast<uint8_t>(ts[static_cast<uint32_t>(TSS::AlphaArg1)] & 15);
      key.alphaArg2[s] = static_cast<uint8_t>(ts[static_cast<uint32_t>(TSS::AlphaArg2)] & 15);
      const Texture* tex = state_.textures[s].get();
      // Only a 2D texture with a GL name counts. With cube or volume textures or no name, a stage
      // that reads its texture passes the current colour on.
      key.hasTex[s] = (tex && tex->Type() == TextureType::Texture2D && tex->GlName()) ? 1 : 0;
    }
    // A disabled stage 0 disables stage 1 too, whatever stage 1 was set to.
    if (key.colorOp[0] == kTopDisable) key.colorOp[1] = kTopDisable;
    // With alpha testing on, the function is clamped to 1..8, keeping 0 for no test. Values above
    // 8 become 8, which the shader's passes treats as always.
    if (rs[R(RS::AlphaTestEnable)]) key.alphaFunc = static_cast<uint8_t>(std::clamp(rs[R(RS::AlphaFunc)], 1u, 8u));
    // A non-zero table fog mode wins over the vertex fog mode. Modes above kFogLinear leave fog
    // off.
    uint32_t fogMode = rs[R(RS::FogTableMode)] ? rs[R(RS::FogTableMode)] : rs[R(RS::FogVertexMode)];
    if (rs[R(RS::FogEnable)] && fogMode <= kFogLinear) key.fogMode = static_cast<uint8_t>(fogMode);
    key.rhw = layout.rhw ? 1 : 0;
    key.hasDiffuse = layout.diffuse >= 0 ? 1 : 0;
    key.lighting = rs[R(RS::Lighting)] ? 1 : 0;
    // The map is searched only when the key differs from the selected variant's key. References
    // into an unordered_map stay valid when elements are inserted, so impl.fixed survives the
    // addition of later variants.
    if (!impl.fixed || !(key == impl.fixedKey)) {
      auto it = impl.fixedPrograms.find(key);
      if (it == impl.fixedPrograms.end()) {
        FixedProgram built;
        // A failed build is still stored, with program 0, so the same state is not compiled again
        // on every draw. Draws with that state use program 0.
        if (!BuildFixedProgram(key, &built)) VODRA_LOG_ERROR("d3d: no built-in program for this state");
        it = impl.fixedPrograms.emplace(key, built).first;
      }
      impl.fixed = &it->second;
      impl.fixedKey = key;
    }
    program = impl.fixed->program;
  }
  if (full || impl.boundProgram != program) {
    // Uniform values belong to each program, so binding one marks both its uniforms and its
    // matrices for sending.
    GL_CHECK(glUseProgram(program));
    impl.boundProgram = program;
    impl.uniformsDirty = impl.matricesDirty = true;
    ++changes;
  }
  // Custom programs get no uniforms here. The fixed uniforms are sent only for the variant in use,
  // and only when flagged dirty.
  if (!state_.program && impl.fixed->program) {
    const FixedProgram& p = *impl.fixed;
    if (impl.matricesDirty) {
      float wv[16], wvp[16];
      // world * view * projection with row vectors. Uploaded untransposed, the row-major arrays
      // read in GLSL as their transpose, so uWvp * p in the shader equals p * world * view *
      // projection.
      Multiply(wv, state_.world, state_.view);
      Multiply(wvp, wv, state_.projection);
      GL_CHECK(glUniformMatrix4fv(p.wvp, 1, GL_FALSE, wvp));
      GL_CHECK(glUniformMatrix4fv(p.wv, 1, GL_FALSE, wv));
      impl.matricesDirty = false;
    }
    if (impl.uniformsDirty) {
      // A zero viewport size counts as 1, which keeps the divisions in the vertex stage finite.
      // The half pixel (1/width, -1/height) is scaled there by 2 * kShift.
      GL_CHECK(glUniform4f(p.viewport, static_cast<float>(vp.x), static_cast<float>(vp.y),
                           static_cast<float>(std::max(1u, vp.width)), static_cast<float>(std::max(1u, vp.height))));
      GL_CHECK(glUniform2f(p.halfPixel, 1.0f / std::max(1u, vp.width), -1.0f / std::max(1u, vp.height)));
      uint32_t tf = rs[R(RS::TextureFactor)];
      // The texture factor is packed ARGB, unpacked like the border colour.
      GL_CHECK(glUniform4f(p.tfactor, ((tf >> 16) & 0xFF) / 255.0f, ((tf >> 8) & 0xFF) / 255.0f, (tf & 0xFF) / 255.0f,
                           ((tf >> 24) & 0xFF) / 255.0f));
      // Only the low byte of the reference counts. It is passed as a float in 0..255 to match the
      // alpha the shader rounds.
      GL_CHECK(glUniform1f(p.alphaRef, static_cast<float>(rs[R(RS::AlphaRef)] & 0xFF)));
      uint32_t fc = rs[R(RS::FogColor)];
      GL_CHECK(glUniform3f(p.fogColor, ((fc >> 16) & 0xFF) / 255.0f, ((fc >> 8) & 0xFF) / 255.0f, (fc & 0xFF) / 255.0f));
      GL_CHECK(glUniform3f(p.fogParams, U2F(rs[R(RS::FogStart)]), U2F(rs[R(RS::FogEnd)]), U2F(rs[R(RS::FogDensity)])));
      uint32_t am = rs[R(RS::Ambient)];
      GL_CHECK(glUniform4f(p.ambient, ((am >> 16) & 0xFF) / 255.0f, ((am >> 8) & 0xFF) / 255.0f, (am & 0xFF) / 255.0f,
                           ((am >> 24) & 0xFF) / 255.0f));
      impl.uniformsDirty = false;
      ++changes;
    }
  }

  // Vertex attributes.
  uint32_t fvfKey = state_.fvf;
  // Attribute pointers are set up again when the FVF, buffer, offset or stride differ from the
  // applied ones.
  if (full || impl.attribFvf != fvfKey || impl.attribBuffer != vertexBuffer || impl.attribOffset != vertexOffset ||
      impl.attribStride != stride) {
    GL_CHECK(glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer));
    // A negative offset means the layout lacks the element, so its array is disabled.
    auto attrib = [&](GLuint loc, int32_t offset, GLint size, GLenum type, GLboolean normalized) {
      if (offset < 0) {
        GL_CHECK(glDisableVertexAttribArray(loc));
        return;
      }
      GL_CHECK(glEnableVertexAttribArray(loc));
      GL_CHECK(glVertexAttribPointer(loc, size, type, normalized, static_cast<GLsizei>(stride),
                                     reinterpret_cast<const void*>(vertexOffset + static_cast<uintptr_t>(offset))));
    };
    // Pretransformed positions carry a fourth component.
    attrib(kAttribPosition, layout.position, layout.rhw ? 4 : 3, GL_FLOAT, GL_FALSE);
    attrib(kAttribBlendWeight, layout.blendWeights, static_cast<GLint>(std::max(1u, layout.blendWeightCount)),
           GL_FLOAT, GL_FALSE);
    // Size GL_BGRA with normalised unsigned bytes reads the bytes as B, G, R, A and gives the
    // shader RGBA. With the flag set, the blend indices are read as such a colour.
    if (state_.fvf & kFvfLastBetaColor) attrib(kAttribBlendIndices, layout.blendIndices, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE);
    else attrib(kAttribBlendIndices, layout.blendIndices, 4, GL_UNSIGNED_BYTE, GL_FALSE);
    attrib(kAttribNormal, layout.normal, 3, GL_FLOAT, GL_FALSE);
    attrib(kAttribDiffuse, layout.diffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE);
    attrib(kAttribSpecular, layout.specular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE);
    attrib(kAttribPointSize, layout.pointSize, 1, GL_FLOAT, GL_FALSE);
    // An attribute whose array is disabled reads its current generic value. So a missing diffuse
    // reads as opaque white, and a missing specular as zero.
    if (layout.diffuse < 0) GL_CHECK(glVertexAttrib4f(kAttribDiffuse, 1.0f, 1.0f, 1.0f, 1.0f));
    if (layout.specular < 0) GL_CHECK(glVertexAttrib4f(kAttribSpecular, 0.0f, 0.0f, 0.0f, 0.0f));
    // All eight texture coordinate slots are set, and those beyond texCount are disabled. Sizes
    // below 1 count as 1.
    for (uint32_t i = 0; i < 8; ++i) {
      attrib(kAttribTexCoord0 + i, i < layout.texCount ? layout.texOffset[i] : -1,
             static_cast<GLint>(std::max(1u, layout.texSize[i])), GL_FLOAT, GL_FALSE);
    }
    impl.attribFvf = fvfKey;
    impl.attribBuffer = vertexBuffer;
    impl.attribOffset = vertexOffset;
    impl.attribStride = stride;
    ++changes;
  }
  fullApply_ = false;
  // The statistic counts groups that changed, not GL calls.
  stats_.stateChanges += changes;
}

// ---------------------------------------------------------------------------
// [Draws]

Result Device::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
  // Drawing nothing succeeds without touching GL.
  if (primitiveCount == 0) return Result::Ok;
  VertexBuffer* vb = state_.stream.get();
  VertexLayout layout;
  // Needs stream 0 with GL storage, an FVF DescribeFvf accepts, and a position element.
  if (!vb || !vb->GlName() || !DescribeFvf(state_.fvf, &layout) || layout.position < 0) return Result::InvalidCall;
  // A stream stride of 0 means the stride the FVF implies.
  uint32_t stride = state_.streamStride ? state_.streamStride : layout.stride;
  uint32_t count = VertexCount(type, primitiveCount);
  // Every vertex read must lie inside the buffer. For example, offset 0, start 10 and two list
  // triangles (6 vertices) at stride 24 need 16 * 24 = 384 bytes.
  if (static_cast<uint64_t>(state_.streamOffset) + static_cast<uint64_t>(startVertex + count) * stride > vb->Length()) {
    return Result::InvalidCall;
  }
  ApplyState(layout, vb->GlName(), state_.streamOffset, stride);
  GL_CHECK(glDrawArrays(PrimitiveMode(type), static_cast<GLint>(startVertex), static_cast<GLsizei>(count)));
  ++stats_.drawCalls;
  stats_.primitives += primitiveCount;
  return Result::Ok;
}

Result Device::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                                    uint32_t startIndex, uint32_t primitiveCount) {
  if (primitiveCount == 0) return Result::Ok;
  VertexBuffer* vb = state_.stream.get();
  IndexBuffer* ib = state_.indices.get();
  VertexLayout layout;
  if (!vb || !ib || !vb->GlName() || !ib->GlName() || !DescribeFvf(state_.fvf, &layout) || layout.position < 0) {
    return Result::InvalidCall;
  }
  uint32_t count = VertexCount(type, primitiveCount);
  uint32_t indexSize = ib->Is32Bit() ? 4 : 2;
  // The indices read must lie inside the index buffer. For example, 16-bit indices from 30 with
  // ten list triangles (30 indices) need 60 * 2 = 120 bytes.
  if (static_cast<uint64_t>(startIndex + count) * indexSize > ib->Length()) return Result::InvalidCall;
  uint32_t stride = state_.streamStride ? state_.streamStride : layout.stride;
  // The vertex range the caller names must lie inside the stream.
  int64_t lastVertex = static_cast<int64_t>(baseVertex) + minIndex + numVertices;
  // Checks the vertex range the caller names, not the index values. With base 0, minIndex 4, 8
  // vertices and stride 32, the stream must hold offset + 12 * 32 bytes.
  if (static_cast<int64_t>(baseVertex) + minIndex < 0 ||
      static_cast<int64_t>(state_.streamOffset) + lastVertex * stride > static_cast<int64_t>(vb->Length())) {
    return Result::InvalidCall;
  }
  ApplyState(layout, vb->GlName(), state_.streamOffset, stride);
  // The element binding is cached in appliedElements_, so it is bound only when the index buffer
  // changes.
  if (appliedElements_ != ib->GlName()) {
    GL_CHECK(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->GlName()));
    appliedElements_ = ib->GlName();
  }
  // GL adds baseVertex to each index read, and startIndex becomes a byte offset into the index
  // buffer.
  GL_CHECK(glDrawElementsBaseVertex(PrimitiveMode(type), static_cast<GLsizei>(count),
                                    ib->Is32Bit() ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                    reinterpret_cast<const void*>(static_cast<uintptr_t>(startIndex) * indexSize),
                                    baseVertex));
  ++stats_.drawCalls;
  stats_.primitives += primitiveCount;
  // When drawsPerFlush_ is non-zero, every drawsPerFlush_-th indexed draw flushes the command
  // stream.
  if (drawsPerFlush_ != 0 && ++drawsSinceFlush_ >= drawsPerFlush_) {
    GL_CHECK(glFlush());
    drawsSinceFlush_ = 0;
  }
  return Result::Ok;
}

Result Device::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices, uint32_t stride) {
  if (primitiveCount == 0) return Result::Ok;
  VertexLayout layout;
  if (!vertices || !DescribeFvf(state_.fvf, &layout) || layout.position < 0) return Result::InvalidCall;
  if (!stride) stride = layout.stride;
  uint32_t count = VertexCount(type, primitiveCount);
  size_t bytes = static_cast<size_t>(count) * stride;
  Impl& impl = *impl_;
  MakeCurrent();
  GL_CHECK(glBindBuffer(GL_ARRAY_BUFFER, impl.streamVbo));
  // The stream buffer only grows, and is never smaller than 64 KiB.
  if (bytes > impl.streamVboSize) {
    impl.streamVboSize = std::max<size_t>(bytes, 64 * 1024);
  }
  // Re-specifying the storage with no data before each upload lets GL hand out fresh memory. The
  // upload then need not wait for earlier draws still reading the old data.
  GL_CHECK(glBufferData(GL_ARRAY_BUFFER, impl.streamVboSize, nullptr, GL_STREAM_DRAW));
  GL_CHECK(glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, vertices));
  // UP draws unbind stream 0, as on Direct3D.
  state_.stream.reset();
  state_.streamOffset = 0;
  state_.streamStride = 0;
  // Passing the stream buffer with offset 0 lets the attribute cache detect the switch from a
  // stream-0 buffer and set the pointers again.
  ApplyState(layout, impl.streamVbo, 0, stride);
  GL_CHECK(glDrawArrays(PrimitiveMode(type), 0, static_cast<GLsizei>(count)));
  ++stats_.drawCalls;
  stats_.primitives += primitiveCount;
  return Result::Ok;
}

Result Device::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                      uint32_t primitiveCount, const void* indices, bool index32,
                                      const void* vertices, uint32_t stride) {
  if (primitiveCount == 0) return Result::Ok;
  VertexLayout layout;
  if (!vertices || !indices || !DescribeFvf(state_.fvf, &layout) || layout.position < 0) return Result::InvalidCall;
  if (!stride) stride = layout.stride;
  uint32_t count = VertexCount(type, primitiveCount);
  uint32_t indexSize = index32 ? 4 : 2;
  // Vertices are uploaded from the start up to minIndex + numVertices. With minIndex 10, 20
  // vertices and stride 24, that is 30 * 24 = 720 bytes.
  size_t vertexBytes = static_cast<size_t>(minIndex + numVertices) * stride;
  size_t indexBytes = static_cast<size_t>(count) * indexSize;
  Impl& impl = *impl_;
  MakeCurrent();
  GL_CHECK(glBindBuffer(GL_ARRAY_BUFFER, impl.streamVbo));
  impl.streamVboSize = std::max({impl.streamVboSize, vertexBytes, static_cast<size_t>(64 * 1024)});
  GL_CHECK(glBufferData(GL_ARRAY_BUFFER, impl.streamVboSize, nullptr, GL_STREAM_DRAW));
  GL_CHECK(glBufferSubData(GL_ARRAY_BUFFER, 0, vertexBytes, vertices));
  // Both stream 0 and the index buffer are cleared. Later non-UP draws fail with InvalidCall until
  // new ones are set.
  state_.stream.reset();
  state_.indices.reset();
  ApplyState(layout, impl.streamVbo, 0, stride);
  GL_CHECK(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, impl.streamIbo));
  // Recording the stream index buffer as applied makes the next DrawIndexedPrimitive bind its own
  // index buffer again.
  appliedElements_ = impl.streamIbo;
  // Like the vertex side, the index stream only grows, here with a 16 KiB minimum. It is bound
  // after ApplyState, which never binds the element buffer.
  impl.streamIboSize = std::max({impl.streamIboSize, indexBytes, static_cast<size_t>(16 * 1024)});
  GL_CHECK(glBufferData(GL_ELEMENT_ARRAY_BUFFER, impl.streamIboSize, nullptr, GL_STREAM_DRAW));
  GL_CHECK(glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, indexBytes, indices));
  // Indices are read from offset 0 of the stream index buffer, with no base vertex added.
  GL_CHECK(glDrawElements(PrimitiveMode(type), static_cast<GLsizei>(count),
                          index32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr));
  ++stats_.drawCalls;
  stats_.primitives += primitiveCount;
  return Result::Ok;
}

}  // namespace vodra::d3d
