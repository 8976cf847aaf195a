// Device creation, capabilities, frame begin/end, clear, present with the
// gamma ramp, and the lost/reset protocol.
#include <algorithm>
#include <cstring>
#include <utility>

#include "core/Logger.h"
#include "platform/d3d/GLInternal.h"

namespace vodra::d3d {

// Reads one pending GL error flag, which glGetError also clears, and logs it with the call text
// and source location; any other queued flags stay for later checks.
void CheckGlError(const char* call, const char* file, int line) {
  GLenum error = glGetError();
  if (error != GL_NO_ERROR) VODRA_LOG_ERROR("d3d: GL error 0x%04X after %s (%s:%d)", error, call, file, line);
}

namespace {

// Does nothing when the video subsystem is already up, so every entry point can call it before
// touching SDL windows or displays.
bool EnsureVideo() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    VODRA_LOG_ERROR("d3d: video subsystem unavailable: %s", SDL_GetError());
    return false;
  }
  return true;
}

// Spreads 0..255 over the whole 16-bit range: i * 257 gives 0 for 0, 32896 for 128 and 65535 for
// 255, the same value in all three channels. Present tests for exactly this ramp to skip the gamma
// pass.
void IdentityRamp(GammaRamp* ramp) {
  for (int i = 0; i < 256; ++i) {
    ramp->red[i] = ramp->green[i] = ramp->blue[i] = static_cast<uint16_t>(i * 257);
  }
}

// Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, so they get 1 and the rest 0.
void SetIdentity(float m[16]) {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// A colour picture of the back buffer's size for present and capture: its
// texture and a framebuffer with it attached (both made when missing).
void MakeColorPicture(GLuint* texture, GLuint* fbo, uint32_t width, uint32_t height) {
  // Names are made only when zero, so a later call with existing names keeps them and only
  // re-specifies the storage. CreateBackBuffers relies on this to resize the pictures on Reset.
  if (!*texture) glGenTextures(1, texture);
  if (!*fbo) glGenFramebuffers(1, fbo);
  GL_CHECK(glBindTexture(GL_TEXTURE_2D, *texture));
  GL_CHECK(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST));
  GL_CHECK(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST));
  GL_CHECK(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0));
  // A null data pointer allocates storage without contents; the picture is undefined until
  // something draws or blits into it.
  GL_CHECK(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0,
                        GL_RGBA, GL_UNSIGNED_BYTE, nullptr));
  GL_CHECK(glBindFramebuffer(GL_FRAMEBUFFER, *fbo));
  GL_CHECK(glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *texture, 0));
}

// The front picture: a single-sample renderbuffer of the given GL format
// and size attached to its framebuffer (both made when missing).
void MakeFrontPicture(GLuint* renderbuffer, GLuint* fbo, uint32_t internalFormat, uint32_t width, uint32_t height) {
  // Like MakeColorPicture, this keeps existing names and only reallocates storage. The format
  // matches the back buffer's so that Present can swap the two renderbuffers.
  if (!*renderbuffer) glGenRenderbuffers(1, renderbuffer);
  if (!*fbo) glGenFramebuffers(1, fbo);
  GL_CHECK(glBindRenderbuffer(GL_RENDERBUFFER, *renderbuffer));
  GL_CHECK(glRenderbufferStorage(GL_RENDERBUFFER, internalFormat, static_cast<GLsizei>(width),
                                 static_cast<GLsizei>(height)));
  GL_CHECK(glBindFramebuffer(GL_FRAMEBUFFER, *fbo));
  GL_CHECK(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, *renderbuffer));
}

}  // namespace

// Reports the desktop mode of display 0, falling back to 1024x768 at 60 Hz when there is no usable
// mode. The format is always X8R8G8B8.
bool GetAdapterDisplayMode(DisplayMode* out) {
  if (!out || !EnsureVideo()) return false;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 || mode.h <= 0) {
    // Drivers without a display (offscreen) report the window size we use.
    out->width = 1024;
    out->height = 768;
    out->refreshRate = 60;
  } else {
    out->width = static_cast<uint32_t>(mode.w);
    out->height = static_cast<uint32_t>(mode.h);
    out->refreshRate = static_cast<uint32_t>(mode.refresh_rate);
  }
  out->format = Format::X8R8G8B8;
  return true;
}

std::string GetAdapterDescription() {
  // Filled from the GL renderer string once a device exists.
  return "OpenGL adapter";
}

Device::Device() : impl_(std::make_unique<Impl>()) {
  IdentityRamp(&gamma_);
}

// The fail lambda logs the reason, copies it to error when one is given, and returns null. The
// partly built device is then destroyed with it; the destructor returns early while no context
// exists yet.
std::unique_ptr<Device> Device::Create(const PresentParams& params, std::string* error) {
  auto fail = [&](const std::string& text) -> std::unique_ptr<Device> {
    VODRA_LOG_ERROR("d3d: device creation failed: %s", text.c_str());
    if (error) *error = text;
    return nullptr;
  };
  if (!EnsureVideo()) return fail("no video subsystem");
  std::unique_ptr<Device> device(new Device());
  Impl& impl = *device->impl_;
  impl.owner = std::this_thread::get_id();

  // These attributes must be set before the context is created below, since SDL reads them only at
  // creation.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // Depth and stencil attributes stay as the window was made with: the back
  // buffer and its depth surface are framebuffers of the device's own.

  SDL_Window* window = static_cast<SDL_Window*>(params.deviceWindow);
  // A caller's window without the OpenGL flag cannot host the context, so the device falls back to
  // a hidden window of its own.
  if (window && !(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
    VODRA_LOG_WARNING("d3d: the window was not created for OpenGL; drawing into a hidden window");
    window = nullptr;
  }
  if (!window) {
    // A zero back-buffer width or height in params gives the hidden window 1024x768, the same
    // default CreateBackBuffers uses.
    int w = params.backBufferWidth ? static_cast<int>(params.backBufferWidth) : 1024;
    int h = params.backBufferHeight ? static_cast<int>(params.backBufferHeight) : 768;
    window = SDL_CreateWindow("vodra", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return fail(std::string("no window: ") + SDL_GetError());
    // Only a window made here is destroyed by the destructor; a caller's window is left alone.
    impl.ownWindow = true;
  }
  impl.window = window;
  impl.context = SDL_GL_CreateContext(window);
  if (!impl.context) return fail(std::string("no OpenGL 3.3 core context: ") + SDL_GetError());
  // The GL library stays loaded while the context lives: the window may be
  // destroyed first (the main window is, at exit), and the last window
  // would otherwise take the library, and the context with it, down then.
  impl.holdsLibrary = SDL_GL_LoadLibrary(nullptr) == 0;
  // The ID is kept so WindowAlive can later tell whether SDL still knows this window.
  impl.windowId = SDL_GetWindowID(window);
  SDL_GL_MakeCurrent(window, impl.context);
  // Only the exact value 0x80000000 selects swap interval 0; every other presentation interval,
  // including zero, selects interval 1.
  SDL_GL_SetSwapInterval(params.presentationInterval == 0x80000000u ? 0 : 1);

  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  device->adapterDescription_ = std::string(renderer ? renderer : "OpenGL") + " (" + (version ? version : "") + ")";

  // Capabilities: a GL 3.3 device runs any pixel shader the engine asks for.
  GLint maxTexture = 0, maxSamples = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  device->caps_.pixelShaderMajor = 3;
  device->caps_.pixelShaderMinor = 0;
  // GL reports one limit for both dimensions, so width and height share it. A negative sample
  // count is clamped to 0.
  device->caps_.maxTextureWidth = device->caps_.maxTextureHeight = static_cast<uint32_t>(maxTexture);
  device->caps_.maxSamples = static_cast<uint32_t>(std::max(maxSamples, 0));
  GLint extensions = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
  // Either extension name sets hasAnisotropy; if neither is listed, it keeps its value from Impl's
  // construction.
  for (GLint i = 0; i < extensions; ++i) {
    const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (name && (std::strcmp(name, "GL_EXT_texture_filter_anisotropic") == 0 ||
                 std::strcmp(name, "GL_ARB_texture_filter_anisotropic") == 0)) {
      impl.hasAnisotropy = true;
    }
  }

  // Direct3D conventions: clip depth 0..1, row 0 at the top.
  GL_CHECK(glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE));
  // A core profile draws nothing without a bound vertex array, so one array stays bound for the
  // device's life.
  GL_CHECK(glGenVertexArrays(1, &impl.vao));
  GL_CHECK(glBindVertexArray(impl.vao));
  GL_CHECK(glGenFramebuffers(1, &impl.drawFbo));
  GL_CHECK(glGenFramebuffers(1, &impl.readFbo));
  GL_CHECK(glGenFramebuffers(1, &impl.writeFbo));
  GL_CHECK(glGenBuffers(1, &impl.streamVbo));
  GL_CHECK(glGenBuffers(1, &impl.streamIbo));
  // Each texture unit gets its own sampler object, bound once here. Present unbinds units 0 and 1
  // for its pass and then rebinds these objects.
  GL_CHECK(glGenSamplers(kMaxSamplers, impl.samplers));
  for (uint32_t i = 0; i < kMaxSamplers; ++i) GL_CHECK(glBindSampler(i, impl.samplers[i]));
  // The gamma pass's program and picture are made by the first present
  // that needs them (a ramp other than the identity).
  GL_CHECK(glGenTextures(1, &impl.gammaTexture));
  GL_CHECK(glBindTexture(GL_TEXTURE_2D, impl.gammaTexture));
  GL_CHECK(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST));
  GL_CHECK(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST));
  GL_CHECK(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0));
  // 256 texels, one per ramp entry, with 16 bits per channel so the ramp values keep their full
  // precision. Present fills it.
  GL_CHECK(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16, 256, 1, 0, GL_RGB, GL_UNSIGNED_SHORT, nullptr));
  GL_CHECK(glGenTextures(1, &impl.whiteTexture));
  GL_CHECK(glBindTexture(GL_TEXTURE_2D, impl.whiteTexture));
  uint32_t white = 0xFFFFFFFF;
  GL_CHECK(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0));
  // A 1x1 opaque white texel; the pixel store alignment is irrelevant for a single 4-byte row.
  GL_CHECK(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &white));
  GL_CHECK(glBindTexture(GL_TEXTURE_2D, 0));

  // The default state of a new device.
  DeviceState& s = device->state_;
  // rs writes a render state by its enum index. f2u copies a float's bits unchanged into the
  // 32-bit slot, as float-valued states are stored, so 1.0f is stored as its bit pattern and not
  // as 1.
  auto rs = [&](RS r, uint32_t v) { s.rs[static_cast<uint32_t>(r)] = v; };
  auto f2u = [](float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
  };
  // Depth testing starts on only when the device makes its own depth surface; every other default
  // is fixed.
  rs(RS::ZEnable, params.enableAutoDepthStencil ? 1 : 0);
  rs(RS::FillMode, kFillSolid);
  rs(RS::ShadeMode, 2);
  rs(RS::ZWriteEnable, 1);
  rs(RS::LastPixel, 1);
  rs(RS::SrcBlend, kBlendOne);
  rs(RS::DestBlend, kBlendZero);
  rs(RS::CullMode, kCullCCW);
  rs(RS::ZFunc, kCmpLessEqual);
  rs(RS::AlphaFunc, kCmpAlways);
  rs(RS::FogEnd, f2u(1.0f));
  rs(RS::FogDensity, f2u(1.0f));
  rs(RS::StencilFail, kStencilKeep);
  rs(RS::StencilZFail, kStencilKeep);
  rs(RS::StencilPass, kStencilKeep);
  rs(RS::StencilFunc, kCmpAlways);
  rs(RS::StencilMask, 0xFFFFFFFF);
  rs(RS::StencilWriteMask, 0xFFFFFFFF);
  rs(RS::TextureFactor, 0xFFFFFFFF);
  rs(RS::Lighting, 1);
  rs(RS::ColorVertex, 1);
  rs(RS::PointSize, f2u(1.0f));
  rs(RS::MultisampleAntialias, 1);
  rs(RS::ColorWriteEnable, 0xF);
  rs(RS::BlendOp, kBlendOpAdd);
  for (uint32_t i = 0; i < kMaxSamplers; ++i) {
    auto& ss = s.ss[i];
    ss[static_cast<uint32_t>(SS::AddressU)] = kAddressWrap;
    ss[static_cast<uint32_t>(SS::AddressV)] = kAddressWrap;
    ss[static_cast<uint32_t>(SS::AddressW)] = kAddressWrap;
    ss[static_cast<uint32_t>(SS::MagFilter)] = kFilterPoint;
    ss[static_cast<uint32_t>(SS::MinFilter)] = kFilterPoint;
    ss[static_cast<uint32_t>(SS::MipFilter)] = kFilterNone;
    ss[static_cast<uint32_t>(SS::MaxAnisotropy)] = 1;
    auto& ts = s.tss[i];
    // Only stage 0 is active by default: colour is the texture times the current colour, alpha is
    // the texture alone, and every later stage is disabled. Each stage reads the texture
    // coordinates of its own index.
    ts[static_cast<uint32_t>(TSS::ColorOp)] = i == 0 ? kTopModulate : kTopDisable;
    ts[static_cast<uint32_t>(TSS::ColorArg1)] = kTaTexture;
    ts[static_cast<uint32_t>(TSS::ColorArg2)] = kTaCurrent;
    ts[static_cast<uint32_t>(TSS::AlphaOp)] = i == 0 ? kTopSelectArg1 : kTopDisable;
    ts[static_cast<uint32_t>(TSS::AlphaArg1)] = kTaTexture;
    ts[static_cast<uint32_t>(TSS::AlphaArg2)] = kTaCurrent;
    ts[static_cast<uint32_t>(TSS::TexCoordIndex)] = i;
  }
  SetIdentity(s.world);
  SetIdentity(s.view);
  SetIdentity(s.projection);

  // params_ must be set before CreateBackBuffers, which reads its sizes and formats and fills in
  // zero sizes.
  device->params_ = params;
  if (!device->CreateBackBuffers()) return fail("back buffer creation failed");
  return device;
}

// The context is made current first so every GL delete below reaches this device's objects.
// Surfaces and recorded state are released before the context goes.
Device::~Device() {
  if (!impl_ || !impl_->context) return;
  MakeCurrent();
  state_ = DeviceState();
  applied_ = DeviceState();
  recording_.reset();
  backBuffer_.reset();
  depth_.reset();
  renderTarget_.reset();
  depthTarget_.reset();
  Impl& impl = *impl_;
  DestroyPrograms(&impl);
  glDeleteSamplers(kMaxSamplers, impl.samplers);
  // Deleting name 0 is ignored by GL, so pictures the gamma pass never made need no check.
  GLuint textures[] = {impl.gammaTexture, impl.resolveTexture, impl.whiteTexture};
  glDeleteTextures(3, textures);
  glDeleteRenderbuffers(1, &impl.frontRenderbuffer);
  GLuint fbos[] = {impl.drawFbo, impl.readFbo, impl.writeFbo, impl.resolveFbo, impl.frontFbo};
  glDeleteFramebuffers(5, fbos);
  GLuint buffers[] = {impl.streamVbo, impl.streamIbo};
  glDeleteBuffers(2, buffers);
  glDeleteVertexArrays(1, &impl.vao);
  // A window destroyed already (the main window at exit) left the context
  // current nowhere: it is deleted without one.
  if (WindowAlive()) SDL_GL_MakeCurrent(impl.window, nullptr);
  SDL_GL_DeleteContext(impl.context);
  if (impl.ownWindow) SDL_DestroyWindow(impl.window);
  // The library is unloaded only after the context is deleted, balancing the load in Create.
  if (impl.holdsLibrary) SDL_GL_UnloadLibrary();
}

// A destroyed window's ID no longer maps to this pointer, so a false result means the window is
// gone.
bool Device::WindowAlive() const { return SDL_GetWindowFromID(impl_->windowId) == impl_->window; }

// The static flag is shared by all devices, so the wrong-thread error is logged once per process,
// and the call still goes ahead.
void Device::MakeCurrent() {
  if (std::this_thread::get_id() != impl_->owner) {
    static bool logged = false;
    if (!logged) VODRA_LOG_ERROR("d3d: the device is used from a thread other than the one that created it");
    logged = true;
  }
  // Once its window is gone the context is made current nowhere: drawing
  // then does nothing, as it did when the window took the context along.
  if (SDL_GL_GetCurrentContext() != impl_->context && WindowAlive()) SDL_GL_MakeCurrent(impl_->window, impl_->context);
}

// Sizes come from params_, then the window when windowed, then 1024x768. A windowed 0x0 window
// yields 1x1, not zero.
bool Device::CreateBackBuffers() {
  Impl& impl = *impl_;
  int w = 0, h = 0;
  SDL_GetWindowSize(impl.window, &w, &h);
  if (params_.windowed && params_.backBufferWidth == 0) params_.backBufferWidth = static_cast<uint32_t>(std::max(w, 1));
  if (params_.windowed && params_.backBufferHeight == 0) params_.backBufferHeight = static_cast<uint32_t>(std::max(h, 1));
  if (params_.backBufferWidth == 0) params_.backBufferWidth = 1024;
  if (params_.backBufferHeight == 0) params_.backBufferHeight = 768;
  // Full-screen presentation keeps the window as it is: present scales the
  // back buffer to the window's drawable.
  uint32_t samples = params_.multiSampleType >= 2 ? params_.multiSampleType : 0;
  Format colorFormat = params_.backBufferFormat == Format::Unknown ? Format::X8R8G8B8 : params_.backBufferFormat;
  // Back buffers are counted as resources of the device, not of the pool.
  backBuffer_ = CreateRenderTarget(params_.backBufferWidth, params_.backBufferHeight, colorFormat, samples,
                                   params_.multiSampleQuality, false);
  if (!backBuffer_) return false;
  // The target was counted in the default pool when created. Clearing the flag and removing it
  // from the count keeps the device's own buffers from making Reset refuse.
  backBuffer_->countsAsDefault_ = false;
  RemoveDefaultResource();
  if (params_.enableAutoDepthStencil) {
    depth_ = CreateDepthStencilSurface(params_.backBufferWidth, params_.backBufferHeight,
                                       params_.autoDepthStencilFormat, samples, params_.multiSampleQuality, true);
    if (!depth_) return false;
    depth_->countsAsDefault_ = false;
    RemoveDefaultResource();
  }
  // Both bindings return to the device's own surfaces, and targetsDirty makes the next draw or
  // clear rebind them.
  renderTarget_ = backBuffer_;
  depthTarget_ = depth_;
  impl.targetsDirty = true;
  // Viewport and scissor are reset to cover the whole new back buffer, e.g. 800x600 gives a
  // scissor of (0,0)-(800,600).
  Viewport vp;
  vp.width = params_.backBufferWidth;
  vp.height = params_.backBufferHeight;
  state_.viewport = vp;
  state_.scissor = Rect{0, 0, static_cast<int32_t>(vp.width), static_cast<int32_t>(vp.height)};

  // The front picture for present and capture; the resolve picture of the
  // gamma pass only when an earlier present made one (it follows the size).
  if (impl.resolveTexture) {
    MakeColorPicture(&impl.resolveTexture, &impl.resolveFbo, params_.backBufferWidth, params_.backBufferHeight);
  }
  GlFormat gl;
  ToGlFormat(colorFormat, &gl);
  MakeFrontPicture(&impl.frontRenderbuffer, &impl.frontFbo, gl.internalFormat, params_.backBufferWidth,
                   params_.backBufferHeight);
  GL_CHECK(glBindTexture(GL_TEXTURE_2D, 0));
  // No clear: the front picture is read only after a present has filled it.
  impl.frontWidth = params_.backBufferWidth;
  impl.frontHeight = params_.backBufferHeight;
  impl.frontValid = false;
  // The state cache no longer matches GL after the new surfaces, so the next apply resends every
  // state, uniform and matrix.
  fullApply_ = true;
  impl.uniformsDirty = true;
  impl.matricesDirty = true;
  return true;
}

// Type 0 is always supported with one quality level. Types 1 and above 16 are refused. Otherwise
// GL's list of sample counts for the format, as a renderbuffer, must hold the exact type: type 4
// with counts {8, 4, 2} passes, type 6 does not. A supported type reports one quality level.
bool Device::CheckMultisampleType(Format format, bool windowed, uint32_t type, uint32_t* qualityLevels) const {
  if (qualityLevels) *qualityLevels = 0;
  if (type == 0) {
    if (qualityLevels) *qualityLevels = 1;
    return true;
  }
  if (type == 1 || type > 16) return false;
  GlFormat gl;
  if (!ToGlFormat(format, &gl) || gl.compressed) return false;
  GLint count = 0;
  glGetInternalformativ(GL_RENDERBUFFER, gl.internalFormat, GL_NUM_SAMPLE_COUNTS, 1, &count);
  if (count <= 0) return false;
  std::vector<GLint> samples(static_cast<size_t>(count));
  glGetInternalformativ(GL_RENDERBUFFER, gl.internalFormat, GL_SAMPLES, count, samples.data());
  for (GLint s : samples) {
    if (static_cast<uint32_t>(s) == type) {
      if (qualityLevels) *qualityLevels = 1;
      return true;
    }
  }
  return false;
}

// The error queue is drained first so that glGetError after each vendor query reflects only that
// query. For example, 8388608 KB becomes 8192 MB. With neither extension, or a failed query, the
// answer is a fixed 256.
uint32_t Device::VideoMemoryMB() const {
  GLint extensions = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
  bool nvx = false, ati = false;
  for (GLint i = 0; i < extensions; ++i) {
    const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (!name) continue;
    if (std::strcmp(name, "GL_NVX_gpu_memory_info") == 0) nvx = true;
    if (std::strcmp(name, "GL_ATI_meminfo") == 0) ati = true;
  }
  while (glGetError() != GL_NO_ERROR) {
  }
  if (nvx) {
    GLint kb = 0;
    glGetIntegerv(0x9048 /* total available memory, KB */, &kb);
    if (glGetError() == GL_NO_ERROR && kb > 0) return static_cast<uint32_t>(kb / 1024);
  }
  if (ati) {
    GLint info[4] = {};
    glGetIntegerv(0x87FC /* texture free memory, KB */, info);
    if (glGetError() == GL_NO_ERROR && info[0] > 0) return static_cast<uint32_t>(info[0] / 1024);
  }
  return 256;
}

// lost_ with lossEnded_ unset reads as lost; once the loss has ended it reads as needing a reset;
// only Reset clears both.
Result Device::TestCooperativeLevel() const {
  if (!lost_) return Result::Ok;
  return lossEnded_ ? Result::DeviceNotReset : Result::DeviceLost;
}

void Device::SimulateLoss() {
  lost_ = true;
  lossEnded_ = false;
}

void Device::EndSimulatedLoss() {
  // Ending a loss that never began does nothing, so the next state is reachable only from a loss.
  if (lost_) lossEnded_ = true;
}

// Reset works only after the loss has ended, and only when every default-pool resource has been
// released. Render state survives; only surfaces and their bindings are rebuilt.
Result Device::Reset(const PresentParams& params) {
  if (lost_ && !lossEnded_) return Result::DeviceLost;
  if (defaultPoolCount_ != 0) {
    VODRA_LOG_ERROR("d3d: Reset refused: %u default-pool resources are still alive", defaultPoolCount_);
    return Result::InvalidCall;
  }
  MakeCurrent();
  PresentParams next = params;
  next.deviceWindow = impl_->ownWindow ? nullptr : impl_->window;
  if (next.windowed) {
    next.backBufferWidth = params.backBufferWidth;
    next.backBufferHeight = params.backBufferHeight;
  }
  // Release every binding to the old surfaces, then restore the defaults the
  // way a reset does on Direct3D: state survives, targets return to the back
  // buffer.
  renderTarget_.reset();
  depthTarget_.reset();
  backBuffer_.reset();
  depth_.reset();
  impl_->boundColor = impl_->boundDepth = nullptr;
  void* window = params_.deviceWindow;
  params_ = next;
  params_.deviceWindow = window;
  // On failure lost_ keeps its value, so a device that was lost stays lost.
  if (!CreateBackBuffers()) return Result::Fail;
  lost_ = false;
  lossEnded_ = false;
  return Result::Ok;
}

// Scenes do not nest: a second BeginScene, or an EndScene without one, returns InvalidCall and
// changes nothing.
Result Device::BeginScene() {
  if (inScene_) return Result::InvalidCall;
  inScene_ = true;
  return Result::Ok;
}

Result Device::EndScene() {
  if (!inScene_) return Result::InvalidCall;
  inScene_ = false;
  return Result::Ok;
}

// The cleared area is the viewport, cut down to the scissor rectangle when scissor testing is on.
// If nothing is left, the call returns Ok without clearing.
Result Device::Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) {
  MakeCurrent();
  BindTargets();
  const Viewport& vp = state_.viewport;
  int32_t left = static_cast<int32_t>(vp.x), top = static_cast<int32_t>(vp.y);
  int32_t right = left + static_cast<int32_t>(vp.width), bottom = top + static_cast<int32_t>(vp.height);
  if (state_.rs[static_cast<uint32_t>(RS::ScissorTestEnable)]) {
    left = std::max(left, state_.scissor.left);
    top = std::max(top, state_.scissor.top);
    right = std::min(right, state_.scissor.right);
    bottom = std::min(bottom, state_.scissor.bottom);
  }
  if (right <= left || bottom <= top) return Result::Ok;
  GLbitfield mask = 0;
  if (flags & kClearTarget) {
    GL_CHECK(glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE));
    // The colour is read as ARGB bytes: 0x80FF4000 gives red 1.0, green 64/255, blue 0 and alpha
    // 128/255.
    GL_CHECK(glClearColor(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
                          ((color >> 24) & 0xFF) / 255.0f));
    mask |= GL_COLOR_BUFFER_BIT;
  }
  // Depth is cleared only when a depth surface is bound, with z clamped to 0..1. Stencil is
  // cleared only for a D24S8 surface, using the value's low 8 bits.
  if ((flags & kClearZBuffer) && depthTarget_) {
    GL_CHECK(glDepthMask(GL_TRUE));
    GL_CHECK(glClearDepth(std::clamp(z, 0.0f, 1.0f)));
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if ((flags & kClearStencil) && depthTarget_ && depthTarget_->GetFormat() == Format::D24S8) {
    GL_CHECK(glStencilMask(0xFF));
    GL_CHECK(glClearStencil(static_cast<GLint>(stencil & 0xFF)));
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  // Scissor is always on for the clear so it touches only the computed rectangle; the color, depth
  // and stencil masks are opened fully for the same reason.
  GL_CHECK(glEnable(GL_SCISSOR_TEST));
  GL_CHECK(glScissor(left, top, right - left, bottom - top));
  if (mask) GL_CHECK(glClear(mask));
  // The masks and scissor changed behind the state cache.
  fullApply_ = true;
  return Result::Ok;
}

// The ramp is only stored here; the texture is updated on the next Present.
void Device::SetGammaRamp(const GammaRamp& ramp) {
  gamma_ = ramp;
  impl_->gammaDirty = true;
}

// Presenting while lost returns DeviceLost and shows nothing. Presenting inside a scene is only
// warned about.
Result Device::Present() {
  if (lost_) return Result::DeviceLost;
  MakeCurrent();
  Impl& impl = *impl_;
  if (inScene_) VODRA_LOG_WARNING("d3d: Present inside a scene");
  uint32_t w = params_.backBufferWidth, h = params_.backBufferHeight;
  if (impl.gammaDirty) {
    // Texels are interleaved RGB in 16 bits, 256 wide, matching the texture made in Create. Unpack
    // alignment 2 suits the 2-byte values, and it is set back to 1 afterwards.
    std::vector<uint16_t> texels(256 * 3);
    for (int i = 0; i < 256; ++i) {
      texels[i * 3 + 0] = gamma_.red[i];
      texels[i * 3 + 1] = gamma_.green[i];
      texels[i * 3 + 2] = gamma_.blue[i];
    }
    GL_CHECK(glActiveTexture(GL_TEXTURE1));
    GL_CHECK(glBindTexture(GL_TEXTURE_2D, impl.gammaTexture));
    GL_CHECK(glPixelStorei(GL_UNPACK_ALIGNMENT, 2));
    GL_CHECK(glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 1, GL_RGB, GL_UNSIGNED_SHORT, texels.data()));
    GL_CHECK(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
    impl.gammaDirty = false;
  }
  // Resolve the back buffer (it may be multisampled) into a texture; with
  // the identity ramp straight into the front picture.
  bool identity = true;
  // The loop stops at the first entry that differs from i * 257 in any channel.
  for (int i = 0; i < 256 && identity; ++i) {
    uint16_t v = static_cast<uint16_t>(i * 257);
    identity = gamma_.red[i] == v && gamma_.green[i] == v && gamma_.blue[i] == v;
  }
  // The resolve picture and program are built once, on the first non-identity ramp. Resetting the
  // cached program makes the next draw rebind its own.
  if (!identity && !impl.present.program) {
    // The first ramp other than the identity: make the gamma pass.
    if (!impl.resolveTexture) MakeColorPicture(&impl.resolveTexture, &impl.resolveFbo, w, h);
    if (!BuildPresentProgram(&impl.present)) {
      static bool logged = false;
      if (!logged) VODRA_LOG_ERROR("d3d: the gamma pass could not be built; presenting without the ramp");
      logged = true;
      impl.present = {};
    }
    impl.boundProgram = 0xFFFFFFFF;
  }
  // Without a working program the ramp is ignored and the back buffer is shown as it is.
  if (!impl.present.program) identity = true;
  GL_CHECK(glDisable(GL_SCISSOR_TEST));
  GL_CHECK(glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE));
  Surface* back = backBuffer_.get();
  // The swap is used only when the contents may be discarded, no gamma pass is needed, and both
  // sides are single-sample renderbuffers. Otherwise the back buffer is blitted, which also
  // resolves multisampling, to the front picture or, for the gamma pass, to the resolve picture.
  if (identity && params_.swapEffect == kSwapEffectDiscard && back->renderbuffer_ && back->samples_ == 0 &&
      impl.frontRenderbuffer) {
    // The back buffer's contents need not survive the present: its storage
    // becomes the front picture and the old front picture the next back
    // buffer. Both were made alike, so nothing is copied.
    std::swap(back->renderbuffer_, impl.frontRenderbuffer);
    GL_CHECK(glBindFramebuffer(GL_FRAMEBUFFER, impl.frontFbo));
    GL_CHECK(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, impl.frontRenderbuffer));
  } else {
    GL_CHECK(glBindFramebuffer(GL_READ_FRAMEBUFFER, impl.readFbo));
    AttachSurface(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, back);
    AttachSurface(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, nullptr);
    GL_CHECK(glBindFramebuffer(GL_DRAW_FRAMEBUFFER, identity ? impl.frontFbo : impl.resolveFbo));
    GL_CHECK(glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST));
    AttachSurface(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
  }
  if (!identity) {
    // Gamma pass into the front picture.
    GL_CHECK(glBindFramebuffer(GL_FRAMEBUFFER, impl.frontFbo));
    GL_CHECK(glViewport(0, 0, w, h));
    GL_CHECK(glDisable(GL_DEPTH_TEST));
    GL_CHECK(glDisable(GL_BLEND));
    GL_CHECK(glDisable(GL_CULL_FACE));
    GL_CHECK(glDisable(GL_STENCIL_TEST));
    GL_CHECK(glPolygonMode(GL_FRONT_AND_BACK, GL_FILL));
    GL_CHECK(glUseProgram(impl.present.program));
    GL_CHECK(glActiveTexture(GL_TEXTURE0));
    GL_CHECK(glBindTexture(GL_TEXTURE_2D, impl.resolveTexture));
    GL_CHECK(glBindSampler(0, 0));
    GL_CHECK(glActiveTexture(GL_TEXTURE1));
    GL_CHECK(glBindTexture(GL_TEXTURE_2D, impl.gammaTexture));
    GL_CHECK(glBindSampler(1, 0));
    // Three vertices with no buffers: the present program must make a covering triangle from the
    // vertex index alone.
    GL_CHECK(glDrawArrays(GL_TRIANGLES, 0, 3));
    GL_CHECK(glBindSampler(0, impl.samplers[0]));
    GL_CHECK(glBindSampler(1, impl.samplers[1]));
  }
  // Marks the front picture as holding a presented frame, the condition for reading it back.
  impl.frontValid = true;
  // Show it: the window's rows run bottom-up.
  int ww = 0, wh = 0;
  SDL_GL_GetDrawableSize(impl.window, &ww, &wh);
  GL_CHECK(glBindFramebuffer(GL_READ_FRAMEBUFFER, impl.frontFbo));
  GL_CHECK(glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0));
  GL_CHECK(glBlitFramebuffer(0, 0, w, h, 0, wh, ww, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR));
  SDL_GL_SwapWindow(impl.window);
  // Present changed framebuffers, program, samplers and fixed state behind the cache, so every
  // binding is marked stale and the next draw reapplies everything.
  impl.boundColor = impl.boundDepth = nullptr;
  impl.targetsDirty = true;
  impl.boundProgram = 0xFFFFFFFF;
  fullApply_ = true;
  ++stats_.presents;
  return Result::Ok;
}

}  // namespace vodra::d3d
