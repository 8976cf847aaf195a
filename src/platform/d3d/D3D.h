// The graphics device layer: the Direct3D 9 device model the renderer is
// written against, implemented over OpenGL 3.3 core.
//
// This header is the layer's whole contract; nothing outside src/platform/
// includes GL. Sections:
//   [Formats and codes]  surface formats, pools, results, state numbers
//   [Resources]          Surface, Texture, VertexBuffer, IndexBuffer
//   [State blocks]       StateBlock
//   [Device]             creation, present, lost/reset protocol, drawing
//
// Conventions (the Direct3D ones, kept exactly):
// - Matrices are row-major with row vectors (p' = p M); the translation is in
//   the last row. Clip depth runs 0..1.
// - Viewport, scissor, StretchRect rectangles and locked/read-back rows have
//   their origin at the top-left; row 0 of every surface is the top row.
// - Culling: D3D cull modes (1 none, 2 clockwise, 3 counter-clockwise), the
//   winding as seen on screen.
// - Pre-transformed vertices (XYZRHW) are in pixels with pixel centres at
//   integer coordinates.
// - Colours (D3DCOLOR) are u32 0xAARRGGBB; A8R8G8B8 texels are stored in
//   memory as the bytes B, G, R, A.
//
// Ownership: resources are shared_ptr; the last reference frees the GL object
// (with the device's context current: main thread only). A resource that
// outlives its device frees nothing and can no longer be used. Default-pool
// resources must all be released before Reset, as on Direct3D.
//
// Threading: one device, used from the thread that created it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/TexelFormat.h"

namespace vodra::d3d {

// ---------------------------------------------------------------------------
// [Formats and codes]

using Format = TexelFormat;

// Bytes per texel (0 for block formats), and whether a format is compressed
// in 4x4 blocks (8 bytes per block for DXT1, 16 for DXT3/5).
uint32_t BytesPerTexel(Format f);
bool IsBlockFormat(Format f);
bool IsDepthFormat(Format f);
// Bytes of one row of a level (for block formats, one row of blocks) and of a
// whole level of the given size.
uint32_t RowPitch(Format f, uint32_t width);
uint32_t LevelBytes(Format f, uint32_t width, uint32_t height);
// The number of levels of a full mip chain down to 1x1.
uint32_t FullMipCount(uint32_t width, uint32_t height, uint32_t depth = 1);

enum class Pool : uint32_t { Default = 0, Managed = 1, SystemMem = 2, Scratch = 3 };

// Resource usage bits.
constexpr uint32_t kUsageRenderTarget = 0x1;
constexpr uint32_t kUsageDepthStencil = 0x2;
constexpr uint32_t kUsageWriteOnly = 0x8;
constexpr uint32_t kUsageDynamic = 0x200;

// Lock flags.
constexpr uint32_t kLockReadOnly = 0x10;
constexpr uint32_t kLockNoOverwrite = 0x1000;
constexpr uint32_t kLockDiscard = 0x2000;

enum class Result : uint32_t {
  Ok = 0,
  Fail = 0x80004005,
  InvalidCall = 0x8876086C,
  DeviceLost = 0x88760868,
  DeviceNotReset = 0x88760869,
  OutOfVideoMemory = 0x8876017C,
  NotAvailable = 0x8876086A,
};

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct Box {
  uint32_t left = 0, top = 0, right = 0, bottom = 0, front = 0, back = 0;
};

struct LockedRect {
  int32_t pitch = 0;     // bytes per row (per row of blocks for DXT)
  void* bits = nullptr;  // the top-left texel (block) of the locked rectangle
};

struct LockedBox {
  int32_t rowPitch = 0;
  int32_t slicePitch = 0;
  void* bits = nullptr;
};

enum class PrimitiveType : uint32_t {
  PointList = 1,
  LineList = 2,
  LineStrip = 3,
  TriangleList = 4,
  TriangleStrip = 5,
  TriangleFan = 6,
};

// Flexible vertex format bits.
constexpr uint32_t kFvfXyz = 0x002;
constexpr uint32_t kFvfXyzRhw = 0x004;
constexpr uint32_t kFvfXyzB1 = 0x006;
constexpr uint32_t kFvfXyzB2 = 0x008;
constexpr uint32_t kFvfXyzB3 = 0x00A;
constexpr uint32_t kFvfXyzB4 = 0x00C;
constexpr uint32_t kFvfXyzB5 = 0x00E;
constexpr uint32_t kFvfPositionMask = 0x400E;
constexpr uint32_t kFvfNormal = 0x010;
constexpr uint32_t kFvfPSize = 0x020;
constexpr uint32_t kFvfDiffuse = 0x040;
constexpr uint32_t kFvfSpecular = 0x080;
constexpr uint32_t kFvfTexCountShift = 8;
constexpr uint32_t kFvfLastBetaUByte4 = 0x1000;
constexpr uint32_t kFvfLastBetaColor = 0x8000;
constexpr uint32_t kFvfTex1 = 0x100;
constexpr uint32_t kFvfTex2 = 0x200;
// Size code of texture coordinate set i (bits 16 + 2i): 0 two floats,
// 1 three, 2 four, 3 one.
constexpr uint32_t FvfTexCoordSize3(uint32_t set) { return 1u << (16 + set * 2); }

// Where each part of a vertex lies; offsets -1 when absent.
struct VertexLayout {
  uint32_t stride = 0;
  bool rhw = false;
  int32_t position = -1;
  int32_t blendWeights = -1;
  uint32_t blendWeightCount = 0;
  int32_t blendIndices = -1;  // the last beta as four bytes
  int32_t normal = -1;
  int32_t pointSize = -1;
  int32_t diffuse = -1;
  int32_t specular = -1;
  uint32_t texCount = 0;
  int32_t texOffset[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  uint32_t texSize[8] = {};  // floats per set
};
// The layout of a flexible vertex format; false for a malformed code.
bool DescribeFvf(uint32_t fvf, VertexLayout* out);

// Vertex attribute locations used by every program that the device draws
// with: a shader program from outside the layer binds its inputs to these.
enum AttribLocation : uint32_t {
  kAttribPosition = 0,
  kAttribBlendWeight = 1,
  kAttribBlendIndices = 2,
  kAttribNormal = 3,
  kAttribDiffuse = 4,
  kAttribSpecular = 5,
  kAttribPointSize = 6,
  kAttribTexCoord0 = 7,  // sets 0..7 at 7..14
};

// Render states (the Direct3D numbering).
enum class RS : uint32_t {
  ZEnable = 7,
  FillMode = 8,
  ShadeMode = 9,
  ZWriteEnable = 14,
  AlphaTestEnable = 15,
  LastPixel = 16,
  SrcBlend = 19,
  DestBlend = 20,
  CullMode = 22,
  ZFunc = 23,
  AlphaRef = 24,
  AlphaFunc = 25,
  DitherEnable = 26,
  AlphaBlendEnable = 27,
  FogEnable = 28,
  SpecularEnable = 29,
  FogColor = 34,
  FogTableMode = 35,
  FogStart = 36,
  FogEnd = 37,
  FogDensity = 38,
  RangeFogEnable = 48,
  StencilEnable = 52,
  StencilFail = 53,
  StencilZFail = 54,
  StencilPass = 55,
  StencilFunc = 56,
  StencilRef = 57,
  StencilMask = 58,
  StencilWriteMask = 59,
  TextureFactor = 60,
  Lighting = 137,
  Ambient = 139,
  FogVertexMode = 140,
  ColorVertex = 141,
  NormalizeNormals = 143,
  PointSize = 154,
  MultisampleAntialias = 161,
  ColorWriteEnable = 168,
  BlendOp = 171,
  ScissorTestEnable = 174,
  SlopeScaleDepthBias = 175,
  DepthBias = 195,
};
constexpr uint32_t kRenderStateCount = 256;

// Values of some render states.
enum Cmp : uint32_t { kCmpNever = 1, kCmpLess, kCmpEqual, kCmpLessEqual, kCmpGreater, kCmpNotEqual, kCmpGreaterEqual, kCmpAlways };
enum Blend : uint32_t {
  kBlendZero = 1, kBlendOne, kBlendSrcColor, kBlendInvSrcColor, kBlendSrcAlpha, kBlendInvSrcAlpha,
  kBlendDestAlpha, kBlendInvDestAlpha, kBlendDestColor, kBlendInvDestColor, kBlendSrcAlphaSat,
};
enum BlendOp : uint32_t { kBlendOpAdd = 1, kBlendOpSubtract, kBlendOpRevSubtract, kBlendOpMin, kBlendOpMax };
enum Cull : uint32_t { kCullNone = 1, kCullCW = 2, kCullCCW = 3 };
enum Fill : uint32_t { kFillPoint = 1, kFillWireframe = 2, kFillSolid = 3 };
enum FogMode : uint32_t { kFogNone = 0, kFogExp = 1, kFogExp2 = 2, kFogLinear = 3 };
enum StencilOp : uint32_t { kStencilKeep = 1, kStencilZero, kStencilReplace, kStencilIncrSat, kStencilDecrSat, kStencilInvert, kStencilIncr, kStencilDecr };

// Sampler states.
enum class SS : uint32_t {
  AddressU = 1,
  AddressV = 2,
  AddressW = 3,
  BorderColor = 4,
  MagFilter = 5,
  MinFilter = 6,
  MipFilter = 7,
  MipMapLodBias = 8,
  MaxMipLevel = 9,
  MaxAnisotropy = 10,
};
constexpr uint32_t kSamplerStateCount = 14;
enum Address : uint32_t { kAddressWrap = 1, kAddressMirror, kAddressClamp, kAddressBorder, kAddressMirrorOnce };
enum Filter : uint32_t { kFilterNone = 0, kFilterPoint, kFilterLinear, kFilterAnisotropic };

// Texture-stage states (the fixed-function colour pipeline).
enum class TSS : uint32_t {
  ColorOp = 1,
  ColorArg1 = 2,
  ColorArg2 = 3,
  AlphaOp = 4,
  AlphaArg1 = 5,
  AlphaArg2 = 6,
  TexCoordIndex = 11,
};
constexpr uint32_t kTextureStageStateCount = 33;
enum TextureOp : uint32_t {
  kTopDisable = 1, kTopSelectArg1, kTopSelectArg2, kTopModulate, kTopModulate2x, kTopModulate4x,
  kTopAdd, kTopAddSigned,
};
enum TextureArg : uint32_t { kTaDiffuse = 0, kTaCurrent = 1, kTaTexture = 2, kTaTFactor = 3, kTaSpecular = 4 };

constexpr uint32_t kMaxSamplers = 8;
constexpr uint32_t kMaxStages = 2;  // stages the built-in pipeline evaluates

enum class TransformKind : uint32_t { View = 2, Projection = 3, World = 256 };

constexpr uint32_t kClearTarget = 1;
constexpr uint32_t kClearZBuffer = 2;
constexpr uint32_t kClearStencil = 4;

struct Viewport {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  float minZ = 0.0f, maxZ = 1.0f;
};

struct GammaRamp {
  uint16_t red[256];
  uint16_t green[256];
  uint16_t blue[256];
};

struct DisplayMode {
  uint32_t width = 0, height = 0, refreshRate = 0;
  Format format = Format::Unknown;
};

// The swap effect under which the back buffer's contents after a present are
// undefined (any other keeps them).
constexpr uint32_t kSwapEffectDiscard = 1;

struct PresentParams {
  uint32_t backBufferWidth = 0;   // 0 in windowed mode: the window's size
  uint32_t backBufferHeight = 0;
  Format backBufferFormat = Format::X8R8G8B8;
  uint32_t backBufferCount = 1;
  uint32_t multiSampleType = 0;   // 0 none, else 2..16 samples
  uint32_t multiSampleQuality = 0;
  uint32_t swapEffect = kSwapEffectDiscard;
  void* deviceWindow = nullptr;   // SDL_Window*, or null for a hidden window of the device's own
  bool windowed = true;
  bool enableAutoDepthStencil = true;
  Format autoDepthStencilFormat = Format::D24S8;
  uint32_t presentationInterval = 0x80000000u;  // immediate
};

struct Caps {
  uint32_t pixelShaderMajor = 0, pixelShaderMinor = 0;
  uint32_t maxTextureWidth = 0, maxTextureHeight = 0;
  uint32_t maxSamples = 0;
};

class Device;

// ---------------------------------------------------------------------------
// [Resources]

// A 2-D image: a back buffer, render target, depth surface, off-screen plain
// surface (system memory) or one level of a texture.
class Surface {
 public:
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  Format GetFormat() const { return format_; }
  Pool GetPool() const { return pool_; }
  uint32_t Usage() const { return usage_; }
  uint32_t MultiSampleType() const { return samples_; }
  // The device that made the surface; null once that device is gone.
  Device* GetDevice() const { return alive_.expired() ? nullptr : device_; }

  // Lockable: system-memory surfaces, lockable render targets, and texture
  // levels (through their texture). `rect` null locks the whole surface.
  Result LockRect(LockedRect* out, const Rect* rect, uint32_t flags);
  Result UnlockRect();

 private:
  friend class Device;
  friend class Texture;
  friend void AttachSurface(unsigned target, unsigned attachment, const Surface* surface);
  Surface() = default;

  Device* device_ = nullptr;
  std::weak_ptr<int> alive_;  // expires with the device
  uint32_t width_ = 0, height_ = 0;
  Format format_ = Format::Unknown;
  Pool pool_ = Pool::Default;
  uint32_t usage_ = 0;
  uint32_t samples_ = 0;
  // GL storage: a renderbuffer, or a texture level (texture_ set), or none
  // for system memory.
  uint32_t renderbuffer_ = 0;
  class Texture* texture_ = nullptr;  // owner when a texture level (not counted)
  std::shared_ptr<Texture> textureRef_;
  uint32_t level_ = 0;
  uint32_t face_ = 0;
  std::vector<uint8_t> memory_;  // system-memory and lockable-target contents
  bool locked_ = false;
  bool lockReadOnly_ = false;
  Rect lockRect_;
  bool countsAsDefault_ = false;
};

enum class TextureType : uint32_t { Texture2D = 3, Volume = 4, Cube = 5 };

// A 2-D, cube or volume texture with its mip chain. Every level except those
// of render targets keeps a copy in memory: locks read and write that copy and
// unlocking uploads the changed rows.
class Texture : public std::enable_shared_from_this<Texture> {
 public:
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  TextureType Type() const { return type_; }
  Format GetFormat() const { return format_; }
  Pool GetPool() const { return pool_; }
  uint32_t Usage() const { return usage_; }
  uint32_t LevelCount() const { return levels_; }
  uint32_t Width(uint32_t level = 0) const;
  uint32_t Height(uint32_t level = 0) const;
  uint32_t Depth(uint32_t level = 0) const;

  // 2-D textures (face 0) and cube faces 0..5 (+X, -X, +Y, -Y, +Z, -Z).
  // Block formats lock whole blocks: the rectangle is widened to block edges.
  Result LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags, uint32_t face = 0);
  Result UnlockRect(uint32_t level, uint32_t face = 0);
  // Volume textures.
  Result LockBox(uint32_t level, LockedBox* out, const Box* box, uint32_t flags);
  Result UnlockBox(uint32_t level);
  // The surface of a level: for render-target textures the target to draw
  // into; for others a lockable view of the level.
  std::shared_ptr<Surface> GetSurfaceLevel(uint32_t level, uint32_t face = 0);

  // Direct access to a level's memory copy (null for render targets);
  // Upload() pushes a level to GL after a direct write.
  uint8_t* LevelData(uint32_t level, uint32_t face = 0);
  void Upload(uint32_t level, uint32_t face = 0);

  uint32_t GlName() const { return gl_; }

 private:
  friend class Device;
  friend class Surface;
  friend struct TextureFactory;
  Texture() = default;
  size_t LevelIndex(uint32_t level, uint32_t face) const { return face * levels_ + level; }
  void UploadRows(uint32_t level, uint32_t face, uint32_t firstRow, uint32_t rowCount);

  Device* device_ = nullptr;
  std::weak_ptr<int> alive_;
  TextureType type_ = TextureType::Texture2D;
  Format format_ = Format::Unknown;
  Pool pool_ = Pool::Managed;
  uint32_t usage_ = 0;
  uint32_t width_ = 0, height_ = 0, depth_ = 1;
  uint32_t levels_ = 1;
  uint32_t gl_ = 0;
  std::vector<std::vector<uint8_t>> data_;  // per face x level
  struct Lock {
    bool active = false;
    bool readOnly = false;
    uint32_t firstRow = 0, rowCount = 0;
  };
  std::vector<Lock> locks_;
  std::vector<std::weak_ptr<Surface>> surfaces_;
  bool countsAsDefault_ = false;
};

// Storage shared by vertex and index buffers: a memory copy that locks hand
// out, uploaded to GL on unlock.
class BufferStorage {
 public:
  ~BufferStorage();
  BufferStorage(const BufferStorage&) = delete;
  BufferStorage& operator=(const BufferStorage&) = delete;
  uint32_t Length() const { return static_cast<uint32_t>(data_.size()); }
  Pool GetPool() const { return pool_; }
  // offset and size in bytes; size 0 locks to the end. The whole range is
  // uploaded on unlock unless the lock was read-only. kLockDiscard gives the
  // buffer fresh GL storage; kLockNoOverwrite writes without waiting for
  // draws that use the buffer.
  Result Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags);
  Result Unlock();
  uint32_t GlName() const { return gl_; }

 protected:
  // `indices`: index data (bound through a copy target, so that the vertex
  // array's element binding is left alone).
  explicit BufferStorage(bool indices) : indices_(indices) {}

 private:
  friend class Device;
  Device* device_ = nullptr;
  std::weak_ptr<int> alive_;
  std::vector<uint8_t> data_;
  uint32_t usage_ = 0;
  Pool pool_ = Pool::Default;
  uint32_t gl_ = 0;
  bool indices_ = false;
  bool locked_ = false;
  bool lockReadOnly_ = false;
  bool discard_ = false;
  bool noOverwrite_ = false;
  uint32_t lockOffset_ = 0, lockSize_ = 0;
  bool countsAsDefault_ = false;
};

class VertexBuffer : public BufferStorage {
 public:
  uint32_t Fvf() const { return fvf_; }

 private:
  friend class Device;
  VertexBuffer() : BufferStorage(false) {}
  uint32_t fvf_ = 0;
};

class IndexBuffer : public BufferStorage {
 public:
  bool Is32Bit() const { return index32_; }

 private:
  friend class Device;
  IndexBuffer() : BufferStorage(true) {}
  bool index32_ = false;
};

// ---------------------------------------------------------------------------
// [State blocks]

// Everything a state block can hold; also the device's own cached state.
struct DeviceState {
  std::array<uint32_t, kRenderStateCount> rs{};
  std::array<std::array<uint32_t, kSamplerStateCount>, kMaxSamplers> ss{};
  std::array<std::array<uint32_t, kTextureStageStateCount>, kMaxSamplers> tss{};
  std::array<std::shared_ptr<Texture>, kMaxSamplers> textures{};
  float world[16], view[16], projection[16];
  Viewport viewport;
  Rect scissor;
  uint32_t fvf = 0;
  std::shared_ptr<VertexBuffer> stream;
  uint32_t streamOffset = 0, streamStride = 0;
  std::shared_ptr<IndexBuffer> indices;
  uint32_t program = 0;  // 0: the built-in fixed-function pipeline
};

enum class StateBlockType : uint32_t { All = 1, PixelState = 2, VertexState = 3 };

// A captured set of device state. Apply sets every captured value on the
// device through the ordinary setters; Capture refreshes the values from the
// device (the same selection).
class StateBlock {
 public:
  Result Capture();
  Result Apply();

 private:
  friend class Device;
  Device* device_ = nullptr;
  std::weak_ptr<int> alive_;
  DeviceState state_;
  std::array<bool, kRenderStateCount> rsMask_{};
  std::array<std::array<bool, kSamplerStateCount>, kMaxSamplers> ssMask_{};
  std::array<std::array<bool, kTextureStageStateCount>, kMaxSamplers> tssMask_{};
  std::array<bool, kMaxSamplers> textureMask_{};
  bool worldMask_ = false, viewMask_ = false, projectionMask_ = false;
  bool viewportMask_ = false, scissorMask_ = false, fvfMask_ = false;
  bool streamMask_ = false, indicesMask_ = false, programMask_ = false;
};

// ---------------------------------------------------------------------------
// [Device]

// Adapter queries available before a device exists (they start the video
// subsystem when needed).
bool GetAdapterDisplayMode(DisplayMode* out);
std::string GetAdapterDescription();

// Indexed draws between two hand-overs of the queued drawing to the driver
// (Device::SetDrawsPerFlush).
inline constexpr uint32_t kDefaultDrawsPerFlush = 64;

// Statistics of the current device, reset by ResetStats.
struct DeviceStats {
  uint32_t drawCalls = 0;
  uint32_t primitives = 0;
  uint32_t stateChanges = 0;
  uint32_t presents = 0;
};

class Device {
 public:
  // Creates the device (a GL 3.3 core context) for the parameters. On failure
  // returns null and, when given, fills `error`.
  static std::unique_ptr<Device> Create(const PresentParams& params, std::string* error = nullptr);
  ~Device();

  // Capabilities and queries.
  const Caps& GetCaps() const { return caps_; }
  // Samples supported for a format: true and the number of quality levels
  // (at least 1) when `type` samples (0 = none) can be used.
  bool CheckMultisampleType(Format format, bool windowed, uint32_t type, uint32_t* qualityLevels) const;
  // Total video memory in megabytes as the driver reports it (NVX or ATI
  // memory-info extensions), else 256.
  uint32_t VideoMemoryMB() const;
  const std::string& AdapterDescription() const { return adapterDescription_; }
  const PresentParams& GetPresentParams() const { return params_; }

  // Lost/reset protocol. TestCooperativeLevel gives Ok, DeviceLost or
  // DeviceNotReset. Reset fails (InvalidCall) while default-pool resources
  // are alive or while the device is still lost, and leaves the device lost.
  Result TestCooperativeLevel() const;
  Result Reset(const PresentParams& params);
  // Test hook: SimulateLoss makes the device lost (presents fail, the level
  // test reports DeviceLost); EndSimulatedLoss makes it ready for Reset.
  void SimulateLoss();
  void EndSimulatedLoss();
  // Number of default-pool resources alive (what blocks a Reset).
  uint32_t DefaultPoolResources() const { return defaultPoolCount_; }

  // Frame.
  Result BeginScene();
  Result EndScene();
  Result Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil);
  // Applies the gamma ramp, shows the back buffer in the window and keeps the
  // shown picture as the front buffer. DeviceLost while lost.
  Result Present();
  void SetGammaRamp(const GammaRamp& ramp);
  const GammaRamp& GetGammaRamp() const { return gamma_; }

  // Surfaces and targets.
  std::shared_ptr<Surface> GetBackBuffer() { return backBuffer_; }
  std::shared_ptr<Surface> GetDepthStencilSurface() { return depth_; }
  std::shared_ptr<Surface> GetRenderTarget() { return renderTarget_; }
  Result SetRenderTarget(uint32_t index, std::shared_ptr<Surface> surface);
  Result SetDepthStencilSurface(std::shared_ptr<Surface> surface);
  std::shared_ptr<Surface> CreateRenderTarget(uint32_t width, uint32_t height, Format format,
                                              uint32_t multiSample, uint32_t quality, bool lockable);
  std::shared_ptr<Surface> CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                                     uint32_t multiSample, uint32_t quality, bool discard);
  std::shared_ptr<Surface> CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool);
  // Copies between GPU surfaces (back buffer, targets, render-target texture
  // levels), scaling with `linear` filtering or point sampling; depth surfaces
  // copy whole and unscaled. Null rectangles mean the whole surface.
  Result StretchRect(Surface* src, const Rect* srcRect, Surface* dst, const Rect* dstRect, bool linear);
  // Copies a render target (or the back buffer) into a system-memory surface
  // of the same size and format.
  Result GetRenderTargetData(Surface* target, Surface* dst);
  // Copies the last presented picture into a system-memory A8R8G8B8 surface
  // of the display mode's size.
  Result GetFrontBufferData(Surface* dst);
  // Reads a rectangle of the current render target as 0xAARRGGBB values, top
  // row first (tests and captures).
  bool ReadPixels(const Rect& rect, std::vector<uint32_t>* out);
  // Copies a system-memory texture into a default-pool one of the same shape.
  Result UpdateTexture(Texture* src, Texture* dst);

  // Textures and buffers. Failures return null.
  std::shared_ptr<Texture> CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                         Format format, Pool pool);
  std::shared_ptr<Texture> CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format,
                                             Pool pool);
  std::shared_ptr<Texture> CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                               uint32_t usage, Format format, Pool pool);
  std::shared_ptr<VertexBuffer> CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool);
  std::shared_ptr<IndexBuffer> CreateIndexBuffer(uint32_t length, uint32_t usage, bool index32, Pool pool);

  // State. Setters only record; changed state reaches GL at the next draw.
  void SetRenderState(RS state, uint32_t value);
  uint32_t GetRenderState(RS state) const;
  void SetSamplerState(uint32_t sampler, SS state, uint32_t value);
  uint32_t GetSamplerState(uint32_t sampler, SS state) const;
  void SetTextureStageState(uint32_t stage, TSS state, uint32_t value);
  uint32_t GetTextureStageState(uint32_t stage, TSS state) const;
  void SetTexture(uint32_t sampler, std::shared_ptr<Texture> texture);
  std::shared_ptr<Texture> GetTexture(uint32_t sampler) const;
  void SetTransform(TransformKind kind, const float m[16]);
  void GetTransform(TransformKind kind, float m[16]) const;
  void SetViewport(const Viewport& vp);
  Viewport GetViewport() const { return state_.viewport; }
  void SetScissorRect(const Rect& rect);
  Rect GetScissorRect() const { return state_.scissor; }
  void SetFVF(uint32_t fvf);
  uint32_t GetFVF() const { return state_.fvf; }
  void SetStreamSource(uint32_t stream, std::shared_ptr<VertexBuffer> vb, uint32_t offset, uint32_t stride);
  void SetIndices(std::shared_ptr<IndexBuffer> ib);
  // A linked GL program that takes the place of the built-in pipeline (0
  // returns to it). Its inputs use the AttribLocation numbers; its sampler
  // uniforms name texture units (unit i holds SetTexture(i)). Its clip space
  // is Direct3D's as the device sets GL up (y up is the top row, depth 0..1);
  // to land on Direct3D 9's pixel centres a vertex program adds
  // HalfPixel() x w to its position's x and y, as the built-in one does.
  void SetProgram(uint32_t glProgram);
  // Binds `glProgram` at once (and records it as SetProgram does), so that
  // its uniforms can be set with glUniform* before the next draw.
  void UseProgramNow(uint32_t glProgram);
  // Slightly less than (1 / viewport width, -1 / viewport height), in clip
  // units, so that edges through pixel centres follow Direct3D's top-left
  // rule.
  void HalfPixel(float* x, float* y) const;
  uint32_t GetProgram() const { return state_.program; }
  // Debug switch: apply every state to GL before every draw.
  void SetForceFullState(bool on) { forceFullState_ = on; }

  // State blocks.
  std::unique_ptr<StateBlock> CreateStateBlock(StateBlockType type);
  Result BeginStateBlock();
  std::unique_ptr<StateBlock> EndStateBlock();

  // Drawing. Counts are primitives.
  Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount);
  Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                              uint32_t startIndex, uint32_t primitiveCount);
  Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices, uint32_t stride);
  Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                uint32_t primitiveCount, const void* indices, bool index32,
                                const void* vertices, uint32_t stride);

  const DeviceStats& Stats() const { return stats_; }
  void ResetStats() { stats_ = {}; }

  // Hands the queued drawing to the driver after every `draws` indexed
  // draws (0: only when a present or a read-back needs it). A software
  // rasteriser then fills the first part of a frame on its own threads while
  // this thread queues the rest; the pixels are the same.
  void SetDrawsPerFlush(uint32_t draws) { drawsPerFlush_ = draws; }
  uint32_t DrawsPerFlush() const { return drawsPerFlush_; }

  // Makes the device's context current on the calling thread (nothing once
  // the device's window has been destroyed).
  void MakeCurrent();
  // False once the window the device draws into has been destroyed.
  bool WindowAlive() const;

  // Internal to the layer.
  struct Impl;
  Impl* GetImpl() { return impl_.get(); }
  void AddDefaultResource() { ++defaultPoolCount_; }
  void RemoveDefaultResource() { --defaultPoolCount_; }
  void InvalidateTextureBinding(uint32_t glName);
  void InvalidateBufferBindings();
  // Expires when the device goes: resources that outlive it free nothing.
  std::weak_ptr<int> AliveToken() const { return alive_; }

 private:
  friend class StateBlock;
  Device();
  bool CreateBackBuffers();
  void ApplyState(const VertexLayout& layout, uint32_t vertexBuffer, uintptr_t vertexOffset, uint32_t stride);
  void BindTargets();
  void CaptureInto(StateBlock* block) const;
  void InitBuffer(BufferStorage* buffer, uint32_t length, uint32_t usage, Pool pool);
  std::shared_ptr<Surface> CreateRenderbufferSurface(uint32_t width, uint32_t height, Format format,
                                                     uint32_t internalFormat, uint32_t multiSample, uint32_t usage);

  std::unique_ptr<Impl> impl_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  PresentParams params_;
  Caps caps_;
  std::string adapterDescription_;
  DeviceState state_;
  DeviceState applied_;  // what GL has
  bool fullApply_ = true;
  bool forceFullState_ = false;
  std::array<bool, kRenderStateCount> rsDirty_{};
  std::unique_ptr<StateBlock> recording_;
  std::shared_ptr<Surface> backBuffer_, depth_, renderTarget_, depthTarget_;
  GammaRamp gamma_;
  bool lost_ = false;
  bool lossEnded_ = false;
  bool inScene_ = false;
  uint32_t defaultPoolCount_ = 0;
  // What GL has bound, by GL name (no references kept).
  std::array<uint32_t, kMaxSamplers> appliedTextures_{};
  std::array<uint32_t, kMaxSamplers> appliedTargets_{};
  uint32_t appliedElements_ = 0xFFFFFFFF;
  bool appliedDepthEnabled_ = false;
  uint32_t drawsPerFlush_ = kDefaultDrawsPerFlush;
  uint32_t drawsSinceFlush_ = 0;
  DeviceStats stats_;
};

}  // namespace vodra::d3d
