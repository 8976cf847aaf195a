// The device side of the Direct3D renderer.
//
// Sections: [Rules] [Construction] [Device creation] [Fonts and device
// objects] [Present, loss and reset] [Settings] [Gamma] [Loading picture and
// text] [Queries]
#include "render/D3DRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/Globals.h"
#include "core/Config.h"
#include "core/Logger.h"
#include "core/Paths.h"
#include "platform/image/Image.h"
#include "platform/win/Win.h"
#include "render/TextureFont.h"

namespace vodra {

// ---------------------------------------------------------------------------
// [Rules]

namespace d3drules {

// Scans multisample types 0 to 16 upwards and keeps the last one the callback accepts. Its quality
// is one below the reported level count. The answer is false, with the default choice, when the
// flag is off or 1.1 pixel shaders are missing; otherwise it is true even if no type was accepted.
// Example: types 2 (3 levels) and 4 (1 level) accepted with 256 MB gives type 4, quality 0. With
// 64 MB the scan stops at type 2, quality 2.
bool ChooseMultisample(bool flag, bool pixelShaders11, int32_t videoMemoryMb,
                       const std::function<bool(uint32_t, uint32_t*)>& supported, MultisampleChoice* out) {
  *out = MultisampleChoice();
  // The caller writes the returned flag back into the configuration, so a card without 1.1 shaders
  // turns the option off for good.
  if (!pixelShaders11) flag = false;
  if (!flag) return false;
  for (uint32_t type = 0; type <= 16; ++type) {
    uint32_t levels = 0;
    if (!supported(type, &levels)) continue;
    out->type = type;
    // Zero levels gives quality 0 rather than wrapping the unsigned subtraction.
    out->quality = levels > 0 ? levels - 1 : 0;
    if (type >= 2 && videoMemoryMb < 100) break;
  }
  return true;
}

// Rounds up to 8 MB steps up to 16 MB, 32 MB steps up to 64 MB, and 64 MB steps above that.
// Returns megabytes capped at INT32_MAX, or -1 for zero. Examples: 12 MB gives 16, 40 MB gives 64,
// 100 MB gives 128.
int32_t RoundVideoMemory(uint64_t bytes) {
  if (bytes == 0) return -1;
  const uint64_t mb = 1024 * 1024;
  uint64_t step = bytes <= 16 * mb ? 8 * mb : bytes <= 64 * mb ? 32 * mb : 64 * mb;
  uint64_t rounded = (bytes + step - 1) / step * step;
  return static_cast<int32_t>(std::min<uint64_t>(rounded / mb, 0x7FFFFFFF));
}

// Packs ARGB with alpha 0xFF. Each channel is clamped to 0..1 and truncated, so (1, 0.5, 0) gives
// 0xFFFF7F00 (0.5 * 255 = 127.5, truncated to 127).
uint32_t PackOpaqueColour(float red, float green, float blue) {
  auto channel = [](float v) {
    if (!(v > 0.0f)) return 0u;  // also NaN
    if (v >= 1.0f) return 255u;
    return static_cast<uint32_t>(v * 255.0f);
  };
  return 0xFF000000u + channel(red) * 65536u + channel(green) * 256u + channel(blue);
}

// Entry i is i * 257 * factor, clamped to 0..65535 and the same on all three channels. Factor 1 is
// the identity ramp (255 maps to 65535). Factor 0.5 tops out at 32767. Factor 2 saturates from i =
// 128 (128 * 514 = 65792).
void GammaRampFor(float factor, d3d::GammaRamp* ramp) {
  for (int i = 0; i < 256; ++i) {
    double v = static_cast<double>(i) * 257.0 * factor;
    uint16_t entry = !(v > 0.0) ? 0 : v >= 65535.0 ? 65535 : static_cast<uint16_t>(v);
    ramp->red[i] = ramp->green[i] = ramp->blue[i] = entry;
  }
}

// Request 0 presents on every call. Any other request presents only when it differs from the
// current phase. Since the phase alternates 1 and 2, a request of 1 or 2 presents every second
// call.
bool PresentPhaseAllows(uint32_t requested, uint32_t phase) { return requested == 0 || requested != phase; }

// The phase alternates 2, 1, 2 and so on. Any value other than 2 (including 0) moves to 2, and a
// lost device restarts at 1.
uint32_t NextPresentPhase(uint32_t phase, bool lost) {
  if (lost) return 1;
  return phase == 2 ? 1 : 2;
}

}  // namespace d3drules

namespace {

// A function-local static, so one callback is shared by every D3DRenderer. It is empty until
// SetSceneTextureReloader, and in that state RestoreDeviceObjects reloads no scene textures.
std::function<void(Renderer*)>& SceneTextureReloader() {
  static std::function<void(Renderer*)> reload;
  return reload;
}

// Render states take 32-bit values, so fog start and end go in as their float bit patterns. memcpy
// copies the bits without a pointer cast.
uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// What both presentations share: one back buffer, discard swapping, an
// automatic D24S8 depth surface, no waiting for the vertical blank.
d3d::PresentParams BasePresentParams(void* nativeWindow, bool windowed) {
  d3d::PresentParams params;
  params.backBufferCount = 1;
  params.swapEffect = 1;
  params.deviceWindow = nativeWindow;
  params.windowed = windowed;
  params.enableAutoDepthStencil = true;
  params.autoDepthStencilFormat = d3d::Format::D24S8;
  params.presentationInterval = 0x80000000u;
  return params;
}

// FadeGamma stamps its start and end from this clock, and StepGamma compares its argument against
// those stamps.
float GameTimeNow() { return ApplicationGameTime(); }

}  // namespace

// Replaces the process-wide callback, so the last caller wins for every renderer.
void D3DRenderer::SetSceneTextureReloader(std::function<void(Renderer*)> reload) {
  SceneTextureReloader() = std::move(reload);
}

// ---------------------------------------------------------------------------
// [Construction]

// The tables start empty with their capacities (5,000 textures, 10,000
// meshes); the device, fonts, shared buffers and standard effects come with
// Init and the first level.
D3DRenderer::D3DRenderer() {
  // These clip planes are also what RestoreDeviceObjects passes when it sets the background
  // picture again.
  nearClip = 10.0f;
  farClip = 100000.0f;
  // Textures get kMaxTextures real, empty slots, so indexes into the table exist at once. Meshes
  // only reserve capacity and start with no entries.
  textures_.resize(kMaxTextures);
  meshes_.reserve(kMaxMeshes);
}

// Fonts and scene resources go first, then the shared surfaces and buffers, and the device last,
// so nothing outlives the device that made it.
D3DRenderer::~D3DRenderer() {
  ReleaseFonts();
  ReleaseScene(true);
  screenshot_.reset();
  shadowMap_.reset();
  shadowDepth_.reset();
  screenQuad_.reset();
  spriteQuad_.reset();
  blankShadow_.reset();
  backBuffer_.reset();
  depthSurface_.reset();
  device_.reset();
}

// ---------------------------------------------------------------------------
// [Device creation]

bool D3DRenderer::Init(void* window, bool fullScreen, int32_t width, int32_t height, int32_t bitsPerPixel,
                       bool cursorVisible) {
  window_ = window;
  // window_ is the application window, used to show, minimise and position it. nativeWindow_ is
  // the OS handle the device presents to. A null window leaves both null.
  nativeWindow_ = window ? win::NativeWindow(static_cast<win::Window*>(window)) : nullptr;
  // The cursor is only ever hidden here, never shown.
  if (!cursorVisible) win::ShowCursor(false);
  bool created = fullScreen ? CreateDeviceFullScreen(nativeWindow_, width, height, bitsPerPixel)
                            : CreateDeviceWindowed(nativeWindow_);
  if (!created) return false;
  // Clears to opaque black with depth 1 so the first frame does not start from undefined contents.
  device_->Clear(d3d::kClearTarget | d3d::kClearZBuffer, 0xFF000000, 1.0f, 0);
  ambient[0] = ambient[1] = ambient[2] = 0.0f;
  // Init succeeds only if SetupFonts does, which needs the screen quad's vertex buffer.
  return SetupFonts(width, height);
}

void D3DRenderer::ReadCapabilities() {
  const d3d::Caps& caps = device_->GetCaps();
  // Both tests compare major then minor version: 2.0 passes both, 1.3 passes only the 1.1 test.
  pixelShaders11_ = caps.pixelShaderMajor > 1 || (caps.pixelShaderMajor == 1 && caps.pixelShaderMinor >= 1);
  pixelShaders14_ = caps.pixelShaderMajor > 1 || (caps.pixelShaderMajor == 1 && caps.pixelShaderMinor >= 4);
  shaderDepth_ = pixelShaders11_;
  adapterDescription_ = device_->AdapterDescription();
  // The device reports megabytes. They are turned back into bytes so RoundVideoMemory can step
  // them; a report of 0 yields -1.
  videoMemoryMb_ = d3drules::RoundVideoMemory(static_cast<uint64_t>(device_->VideoMemoryMB()) * 1024 * 1024);
}

// Creates the device, then (once capabilities and memory are known) resets it
// with the multisampling chosen for them.
bool D3DRenderer::CreateDevice(d3d::PresentParams params, bool fullScreenRetry) {
  // On failure it retries once with a 16-bit depth buffer, and for full screen also a 16-bit back
  // buffer. The multisample check then uses those fallback formats.
  std::string error;
  device_ = d3d::Device::Create(params, &error);
  if (!device_) {
    params.autoDepthStencilFormat = d3d::Format::D16;
    if (fullScreenRetry) params.backBufferFormat = d3d::Format::R5G6B5;
    device_ = d3d::Device::Create(params, &error);
    if (!device_) return false;
  }
  ReadCapabilities();
  Config& config = GetConfig();
  bool flag = d3drules::ChooseMultisample(
      config.pixelShaderOption, pixelShaders11_, videoMemoryMb_,
      [&](uint32_t type, uint32_t* levels) {
        return device_->CheckMultisampleType(params.backBufferFormat, params.windowed, type, levels);
      },
      &multisample_);
  config.pixelShaderOption = flag;
  // Only types 2 and up cause a reset; a chosen type 0 or 1 is recorded in multisample_ but the
  // device stays as created.
  if (multisample_.type >= 2) {
    params.multiSampleType = multisample_.type;
    params.multiSampleQuality = multisample_.quality;
    // If the multisampled reset fails, the device drops to no multisampling and the choice is
    // cleared. A second failure fails creation.
    if (device_->Reset(params) != d3d::Result::Ok) {
      VODRA_LOG_WARNING("D3DRenderer: multisampling %u not available; drawing without it", multisample_.type);
      params.multiSampleType = 0;
      params.multiSampleQuality = 0;
      multisample_ = d3drules::MultisampleChoice();
      if (device_->Reset(params) != d3d::Result::Ok) return false;
    }
  }
  // The stored parameters are read back from the device, so later resets reuse what is actually in
  // effect, with the window handle forced to nativeWindow_.
  presentParams_ = device_->GetPresentParams();
  presentParams_.deviceWindow = nativeWindow_;
  return true;
}

bool D3DRenderer::CreateDeviceWindowed(void* nativeWindow) {
  d3d::DisplayMode mode;
  // Fails when the desktop's display mode cannot be read; the back buffer takes the desktop's
  // format.
  if (!d3d::GetAdapterDisplayMode(&mode)) return false;
  d3d::PresentParams params = BasePresentParams(nativeWindow, true);
  params.backBufferFormat = mode.format;
  return CreateDevice(params, false);
}

bool D3DRenderer::CreateDeviceFullScreen(void* nativeWindow, int32_t width, int32_t height, int32_t bitsPerPixel) {
  // A non-positive size is refused before any device call. A depth of 16 chooses R5G6B5, and any
  // other depth chooses 32-bit A8R8G8B8.
  if (width <= 0 || height <= 0) return false;
  d3d::PresentParams params = BasePresentParams(nativeWindow, false);
  params.backBufferWidth = static_cast<uint32_t>(width);
  params.backBufferHeight = static_cast<uint32_t>(height);
  params.backBufferFormat = bitsPerPixel == 16 ? d3d::Format::R5G6B5 : d3d::Format::A8R8G8B8;
  return CreateDevice(params, true);
}

// ---------------------------------------------------------------------------
// [Fonts and device objects]

void D3DRenderer::RestoreDefaultRenderStates() {
  // Reached through SetupFonts after creation and after every reset, because a reset drops render
  // states. Antialiasing follows the configuration option that CreateDevice wrote, which overrides
  // any earlier SetMultisample.
  if (!device_) return;
  d3d::Device& d = *device_;
  d.SetRenderState(d3d::RS::CullMode, d3d::kCullCW);
  d.SetRenderState(d3d::RS::DitherEnable, 0);
  d.SetRenderState(d3d::RS::Lighting, 0);
  d.SetRenderState(d3d::RS::ZEnable, 1);
  d.SetRenderState(d3d::RS::ZFunc, d3d::kCmpLessEqual);
  d.SetRenderState(d3d::RS::Ambient, 0xFF333333);
  d.SetRenderState(d3d::RS::ShadeMode, 1);
  d.SetRenderState(d3d::RS::AlphaRef, 8);
  d.SetRenderState(d3d::RS::AlphaFunc, d3d::kCmpGreaterEqual);
  d.SetRenderState(d3d::RS::SrcBlend, d3d::kBlendSrcAlpha);
  d.SetRenderState(d3d::RS::DestBlend, d3d::kBlendInvSrcAlpha);
  d.SetRenderState(d3d::RS::MultisampleAntialias, GetConfig().pixelShaderOption ? 1 : 0);
}

bool D3DRenderer::SetupFonts(int32_t width, int32_t height) {
  (void)width;
  (void)height;
  if (!device_) return false;
  // width and height are ignored: the screen size is read from the back buffer. backBufferSlot_
  // mirrors the back buffer as a raw pointer for GetBackBufferSlot.
  backBuffer_ = device_->GetBackBuffer();
  depthSurface_ = device_->GetDepthStencilSurface();
  backBufferSlot_ = backBuffer_.get();
  screenWidth = static_cast<int32_t>(backBuffer_->Width());
  screenHeight = static_cast<int32_t>(backBuffer_->Height());
  RestoreDefaultRenderStates();

  // The standard fonts are named here and rasterised when first drawn or
  // measured (GetFont): painting all 33 atlases would cost start-up most of
  // its time, and a game draws with a few of them.
  for (int slot = 0; slot < kFontSlots; ++slot) {
    const StandardFontChoice choice = StandardFont(slot);
    // Every slot gets a fresh, unbuilt font, so after a reset each font is painted again on its
    // first use.
    fonts_[static_cast<size_t>(slot)] = std::make_unique<TextureFont>(choice.face, choice.height, choice.flags);
    fontsBuilt_[static_cast<size_t>(slot)] = false;
  }

  // The screen quad: two triangles over the whole screen at depth 0.99.
  struct QuadVertex {
    float x, y, z;
    uint32_t colour;
  };
  static const QuadVertex kQuad[6] = {{-1, -1, 0.99f, 0xFF00FF00}, {-1, 1, 0.99f, 0xFF00FF00},
                                      {1, -1, 0.99f, 0xFF00FF00},  {1, -1, 0.99f, 0xFF00FF00},
                                      {-1, 1, 0.99f, 0xFF00FF00},  {1, 1, 0.99f, 0xFF00FF00}};
  // The default pool is why ReleaseDeviceObjects must drop this buffer before a reset; it is
  // rebuilt here each time.
  screenQuad_ = device_->CreateVertexBuffer(sizeof(kQuad), d3d::kUsageWriteOnly, d3d::kFvfXyz | d3d::kFvfDiffuse,
                                            d3d::Pool::Default);
  void* bytes = nullptr;
  // Lock with offset and size 0 locks the whole buffer. On failure SetupFonts returns false; Init
  // fails, while RestoreDeviceObjects ignores the result.
  if (!screenQuad_ || screenQuad_->Lock(0, 0, &bytes, 0) != d3d::Result::Ok) {
    screenQuad_.reset();
    return false;
  }
  std::memcpy(bytes, kQuad, sizeof(kQuad));
  screenQuad_->Unlock();

  // The blank shadow texture: white.
  blankShadow_ = device_->CreateTexture(8, 8, 1, 0, d3d::Format::X8R8G8B8, d3d::Pool::Managed);
  if (blankShadow_) {
    uint32_t* texels = reinterpret_cast<uint32_t*>(blankShadow_->LevelData(0));
    std::fill(texels, texels + 64, 0xFFFFFFFFu);
    blankShadow_->Upload(0);
  }
  // The shadow map is rebuilt only if it existed. ReleaseDeviceObjects drops the surfaces but
  // keeps shadowMapWidth_, so the same size is recreated after a reset.
  if (shadowMapWidth_ != 0) RenderShadowmap(true);

  // The sprite quad: a unit square of 40-byte vertices (position, normal,
  // two coordinate pairs) as two triangles.
  struct SpriteVertex {
    float x, y, z, nx, ny, nz, u0, v0, u1, v1;
  };
  static const SpriteVertex kSprite[6] = {
      {0, 0, 0, 0, 0, -1, 0, 0, 0, 0}, {1, 0, 0, 0, 0, -1, 1, 0, 1, 0}, {0, 1, 0, 0, 0, -1, 0, 1, 0, 1},
      {0, 1, 0, 0, 0, -1, 0, 1, 0, 1}, {1, 0, 0, 0, 0, -1, 1, 0, 1, 0}, {1, 1, 0, 0, 0, -1, 1, 1, 1, 1}};
  // The same vertex format code ShowPicture passes to SetFVF, matching the 40-byte layout. A
  // failure here is ignored and leaves no sprite quad.
  spriteQuad_ = device_->CreateVertexBuffer(sizeof(kSprite), d3d::kUsageWriteOnly, 0x212, d3d::Pool::Managed);
  if (spriteQuad_ && spriteQuad_->Lock(0, 0, &bytes, 0) == d3d::Result::Ok) {
    std::memcpy(bytes, kSprite, sizeof(kSprite));
    spriteQuad_->Unlock();
  }
  return true;
}

// Each font's device objects are invalidated then deleted before the font is dropped. The slots
// stay null, and GetFont returns null for them, until SetupFonts.
void D3DRenderer::ReleaseFonts() {
  for (auto& font : fonts_) {
    if (!font) continue;
    font->InvalidateDeviceObjects();
    font->DeleteDeviceObjects();
    font.reset();
  }
}

// Everything that must go before a device reset. The level's meshes stay:
// their records and vertex lists outlive the reset, which only rebuilds the
// shared vertex buffers (FinishLevelGeometry).
void D3DRenderer::ReleaseDeviceObjects(bool clearMirrors) {
  // Nothing the scene holds in the default pool may remain, or the reset fails.
  ReleaseTextureTable();
  ReleaseLevelGeometryBuffers();
  ReleaseStandardEffects();
  // Every texture the mesh effects hold goes too, in whichever parameter: a
  // default-pool texture still held by an effect would block the reset. The
  // frame sets "tex0".."tex3" again as it draws; the textures an effect names
  // for itself are bound again by the reset (RestoreDeviceObjects).
  for (const auto& record : effectRecords_) UnbindEffectTextures(record.get());
  // Only callers that ask clear mirrors. ResetDevice and MinimizeWindow do not; ToggleFullScreen
  // does so itself only after a successful switch.
  if (clearMirrors) ClearMirrors();
  ReleaseFonts();
  ReleaseBackgroundObjects();
  screenQuad_.reset();
  shadowMap_.reset();
  shadowDepth_.reset();
  backBuffer_.reset();
  depthSurface_.reset();
  // Until SetupFonts runs again, the pointer behind GetBackBufferSlot reads null.
  backBufferSlot_ = nullptr;
  if (device_) {
    // The device's own references (bound textures and streams) go too.
    for (uint32_t i = 0; i < d3d::kMaxSamplers; ++i) device_->SetTexture(i, nullptr);
    device_->SetStreamSource(0, nullptr, 0, 0);
    device_->SetIndices(nullptr);
  }
}

TextureFont* D3DRenderer::GetFont(int32_t index, bool bold) {
  // FontSlot maps the index and boldness to a slot; anything outside the table gives null.
  const int slot = FontSlot(index, bold);
  if (slot < 0 || slot >= static_cast<int>(fonts_.size())) return nullptr;
  std::unique_ptr<TextureFont>& font = fonts_[static_cast<size_t>(slot)];
  if (font && !fontsBuilt_[static_cast<size_t>(slot)]) {
    // First use since the fonts were set up: paint the atlas now, on the
    // same device and with the same limits as every other font.
    if (font->InitDeviceObjects(device_.get()) != kFontOk) {
      VODRA_LOG_WARNING("D3DRenderer: font %s %u could not be made", font->Face().c_str(), font->Height());
      font.reset();
    }
    // Marked built even on failure, so a font that could not be made is not tried again before the
    // next setup; its slot stays null.
    fontsBuilt_[static_cast<size_t>(slot)] = true;
  }
  return font.get();
}

// Builds the font if needed. Returns false and leaves the outputs untouched when the font or text
// is missing.
bool D3DRenderer::MeasureText(int32_t font, bool bold, const char* text, int32_t* width, int32_t* height) {
  TextureFont* f = GetFont(font, bold);
  if (!f || !text) return false;
  f->GetTextExtent(text, width, height);
  return true;
}

// Builds a temporary font from a description such as "Arial 24", optionally fills in the caller's
// glyph table, and hands the font's texture to PlaceTexture. Returns the texture index, or -1 with
// no device, a bad description or a failed build. The local font object ends with the call.
int32_t D3DRenderer::CreateFont(const char* description, void* glyphTable, uint32_t bytes) {
  if (!device_) return -1;
  FontDescription parsed;
  if (!ParseFontDescription(description, &parsed)) {
    VODRA_LOG_ERROR("Font \"%s\": a font is named by its face and its size in pixels, such as \"Arial 24\" "
                    "(\"bold\" anywhere in the name makes it bold)",
                    description ? description : "");
    return -1;
  }
  TextureFont font(parsed.face.c_str(), static_cast<uint32_t>(parsed.height), parsed.bold ? kFontBold : 0);
  if (font.InitDeviceObjects(device_.get()) != kFontOk || !font.Texture()) return -1;
  if (glyphTable) CopyGlyphTable(font, glyphTable, bytes);
  return PlaceTexture(font.Texture(), -1);
}

// ---------------------------------------------------------------------------
// [Present, loss and reset]

void D3DRenderer::Present(uint32_t phase) {
  if (!device_) return;
  // Example: with request 2 and phase 2 nothing is shown and the phase becomes 1; the next call
  // with request 2 presents and the phase becomes 2.
  if (d3drules::PresentPhaseAllows(phase, presentPhase_)) {
    if (device_->Present() == d3d::Result::DeviceLost) {
      lost_ = true;
      // A loss returns at once, so the phase restarts at 1 rather than alternating.
      presentPhase_ = d3drules::NextPresentPhase(presentPhase_, true);
      return;
    }
  }
  presentPhase_ = d3drules::NextPresentPhase(presentPhase_, false);
}

bool D3DRenderer::IsDeviceLost() {
  // Any result other than Ok counts, including a device that is merely not reset. Only an actual
  // loss sets lost_.
  if (!device_) return true;
  d3d::Result r = device_->TestCooperativeLevel();
  if (r == d3d::Result::DeviceLost) lost_ = true;
  return r != d3d::Result::Ok;
}

bool D3DRenderer::CheckDevice() {
  // A lost full-screen device is minimised, and only MinimizeWindow(true) brings it back through
  // ResetDevice. A windowed one is reset here once the device reports it can be. The return value
  // is true while the renderer should not draw.
  if (lost_ && device_) {
    if (!presentParams_.windowed) {
      if (!minimised_) MinimizeWindow(false);
    } else if (device_->TestCooperativeLevel() == d3d::Result::DeviceNotReset) {
      // A windowed device is reset as soon as it can be; the frame loop
      // would otherwise pause for good.
      ResetDevice();
    }
  }
  return minimised_ || lost_;
}

void D3DRenderer::NoteResetStep(const char* step) {
  // Reports the steps "device", "fonts", "textures", "effects", "background" and "geometry", in
  // that order, to an optional listener.
  if (onResetStep) onResetStep(step);
}

// lost_ is cleared only by a successful reset. On failure the objects come back only if the device
// still cooperates, and false is returned either way.
bool D3DRenderer::ResetDevice() {
  if (!device_) return false;
  ReleaseDeviceObjects(false);
  if (device_->Reset(presentParams_) != d3d::Result::Ok) {
    // A device that refused but still works (something kept a default-pool
    // resource) draws on with its objects made again; a lost one waits for
    // the next attempt.
    if (device_->TestCooperativeLevel() == d3d::Result::Ok) RestoreDeviceObjects();
    return false;
  }
  NoteResetStep("device");
  RestoreDeviceObjects();
  lost_ = false;
  return true;
}

void D3DRenderer::RestoreDeviceObjects() {
  // SetupFonts comes first because it restores the back buffer, screen size and render states the
  // later steps use.
  SetupFonts(screenWidth, screenHeight);
  NoteResetStep("fonts");
  // Scene textures must be reloaded before BindNamedTextures can find the textures the effects
  // name.
  if (SceneTextureReloader()) SceneTextureReloader()(this);
  // The scene's textures are back: the effects' own ones can be found again.
  for (const auto& record : effectRecords_) BindNamedTextures(record.get());
  NoteResetStep("textures");
  LoadStandardEffects();
  NoteResetStep("effects");
  if (!backgroundName_.empty()) {
    // A copy is passed rather than a pointer into backgroundName_.
    std::string name = backgroundName_;
    SetBackgroundPicture(name.c_str(), nearClip, farClip);
  }
  NoteResetStep("background");
  // Geometry goes last, rebuilding the shared vertex buffers from the mesh records that survived
  // the release.
  FinishLevelGeometry();
  NoteResetStep("geometry");
}

void D3DRenderer::MinimizeWindow(bool restore) {
  // Applies only to full-screen devices. A windowed device is never minimised here.
  if (!device_ || presentParams_.windowed) return;
  win::Window* window = static_cast<win::Window*>(window_);
  if (restore) {
    if (!minimised_) return;
    if (window) win::ShowWindow(window, win::SW_RESTORE);
    // minimised_ stays true when the reset fails, so CheckDevice keeps pausing the frame loop.
    if (ResetDevice()) {
      minimised_ = false;
    } else {
      VODRA_LOG_ERROR("D3DRenderer: the device did not reset on restore; the window stays minimised");
    }
    return;
  }
  if (minimised_) return;
  ReleaseDeviceObjects(false);
  // The device is reset as windowed to give up the full-screen mode. presentParams_ then goes back
  // to full screen, so the reset on restore returns to it. A failed reset is only logged, and the
  // window is minimised anyway.
  presentParams_.windowed = true;
  if (device_->Reset(presentParams_) != d3d::Result::Ok) {
    VODRA_LOG_WARNING("D3DRenderer: the device did not reset for minimising");
  }
  presentParams_.windowed = false;
  if (window) win::ShowWindow(window, win::SW_MINIMIZE);
  minimised_ = true;
}

void D3DRenderer::ToggleFullScreen(bool fullScreen) {
  if (!device_) return;
  // Proceeds only when windowed equals fullScreen, that is, when the requested mode differs from
  // the current one.
  if (presentParams_.windowed != fullScreen) return;  // already so
  ReleaseDeviceObjects(false);
  presentParams_.windowed = !fullScreen;
  if (device_->Reset(presentParams_) != d3d::Result::Ok) {
    // The presentation stays as it was, and so does the game's drawing
    // (its mirrors included).
    presentParams_.windowed = fullScreen;
    VODRA_LOG_ERROR("SwitchFullScreen: the device refused the switch to %s; the presentation stays %s",
                    fullScreen ? "full screen" : "a window", fullScreen ? "a window" : "full screen");
    if (device_->TestCooperativeLevel() == d3d::Result::Ok) RestoreDeviceObjects();
    return;
  }
  ClearMirrors();
  // After the switch ResetDevice resets again with the new parameters, recreates every device
  // object and clears lost_.
  if (window_) win::SetWindowPosition(static_cast<win::Window*>(window_), 800, 200);
  if (!ResetDevice()) VODRA_LOG_ERROR("SwitchFullScreen: the device did not reset after the switch");
}

// ---------------------------------------------------------------------------
// [Settings]

void D3DRenderer::SetMultisample(bool on) {
  // Changes only the render state, not the configuration or the buffer's multisample type. The
  // next RestoreDefaultRenderStates reapplies the configured value.
  if (device_) device_->SetRenderState(d3d::RS::MultisampleAntialias, on ? 1 : 0);
}

namespace {
// Zero, negative and NaN give 0; other values are truncated and capped at 65535, so 1279.9 gives
// 1279.
uint32_t ToPixels(float v) { return v > 0.0f ? static_cast<uint32_t>(std::min(v, 65535.0f)) : 0; }
}  // namespace

void D3DRenderer::SetViewport(float x, float y, float width, float height) {
  if (!device_) return;
  // Starting from the current viewport keeps its depth range.
  d3d::Viewport vp = device_->GetViewport();
  vp.x = ToPixels(x);
  vp.y = ToPixels(y);
  vp.width = ToPixels(width);
  vp.height = ToPixels(height);
  device_->SetViewport(vp);
}

void D3DRenderer::EnableScissor(float left, float top, float right, float bottom) {
  if (!device_) return;
  device_->SetRenderState(d3d::RS::ScissorTestEnable, 1);
  // Coordinates are truncated and clamped to the int32 range. The test stays on until
  // DisableScissor.
  auto pixel = [](float v) { return TruncateClamped(v, INT32_MIN, INT32_MAX); };
  device_->SetScissorRect(d3d::Rect{pixel(left), pixel(top), pixel(right), pixel(bottom)});
}

void D3DRenderer::DisableScissor() {
  if (device_) device_->SetRenderState(d3d::RS::ScissorTestEnable, 0);
}

void D3DRenderer::SetFog(bool on) {
  // The base class records fog even without a device. The colour, start and end are read from the
  // stored fields as they stand, and the fog is linear per vertex.
  Renderer::SetFog(on);
  if (!device_) return;
  if (on) {
    device_->SetRenderState(d3d::RS::FogEnable, 1);
    device_->SetRenderState(d3d::RS::FogColor,
                            d3drules::PackOpaqueColour(fogColour[0], fogColour[1], fogColour[2]));
    device_->SetRenderState(d3d::RS::FogStart, FloatBits(fogStart));
    device_->SetRenderState(d3d::RS::FogEnd, FloatBits(fogEnd));
    device_->SetRenderState(d3d::RS::FogVertexMode, d3d::kFogLinear);
  } else {
    device_->SetRenderState(d3d::RS::FogEnable, 0);
  }
}

bool D3DRenderer::RenderShadowmap(bool on) {
  if (!on) {
    shadowMap_.reset();
    shadowDepth_.reset();
    shadowMapWidth_ = shadowMapHeight_ = 0;
    return true;
  }
  // Needs at least 64 MB (the -1 "unknown" fails) and 1.1 shaders. A failure leaves the stored
  // size unchanged.
  if (!device_ || videoMemoryMb_ < 64 || !pixelShaders11_) return false;
  uint32_t n = static_cast<uint32_t>(shadowMapSize_);
  // Both surfaces are square, shadowMapSize_ on a side, and in the default pool, so a reset drops
  // them and SetupFonts rebuilds them.
  shadowMap_ = device_->CreateTexture(n, n, 1, d3d::kUsageRenderTarget, d3d::Format::X8R8G8B8, d3d::Pool::Default);
  if (!shadowMap_) return false;
  shadowDepth_ = device_->CreateDepthStencilSurface(n, n, d3d::Format::D24S8, 0, 0, true);
  if (!shadowDepth_) {
    // Without its depth surface the texture is dropped too, so neither exists alone.
    shadowMap_.reset();
    return false;
  }
  shadowMapWidth_ = shadowMapHeight_ = shadowMapSize_;
  return true;
}

// ---------------------------------------------------------------------------
// [Gamma]

void D3DRenderer::ApplyGamma(float factor) {
  // Recorded even without a device, so a fade starts from the last requested value.
  gammaCurrent_ = factor;
  if (!device_) return;
  d3d::GammaRamp ramp;
  d3drules::GammaRampFor(factor, &ramp);
  device_->SetGammaRamp(ramp);
}

void D3DRenderer::FadeGamma(float factor, int32_t duration) {
  // Duration 0 applies at once. Otherwise the duration is scaled by 0.01 into game time, so 150
  // ends 1.5 later. A negative duration ends before it starts, and StepGamma then jumps straight
  // to the target.
  if (duration == 0) {
    ApplyGamma(factor);
    gammaTarget_ = factor;
    return;
  }
  gammaStart_ = gammaCurrent_;
  gammaTarget_ = factor;
  gammaStartTime_ = GameTimeNow();
  gammaEndTime_ = gammaStartTime_ + static_cast<float>(duration) * 0.01f;
}

void D3DRenderer::StepGamma(float now) {
  // The final step applies the exact target, so this equality ends the fade.
  if (gammaTarget_ == gammaCurrent_) return;
  if (now >= gammaEndTime_ || gammaEndTime_ <= gammaStartTime_) {
    ApplyGamma(gammaTarget_);
    return;
  }
  // Linear interpolation. Example: from 1.0 at 10 to 0.5 at 12, a call at 11 applies 0.75.
  ApplyGamma(gammaStart_ + (now - gammaStartTime_) * (gammaTarget_ - gammaStart_) / (gammaEndTime_ - gammaStartTime_));
}

// ---------------------------------------------------------------------------
// [Loading picture and text]

void D3DRenderer::ShowPicture(const char* fileName) {
  if (!device_ || !fileName) return;
  // The file is looked up under the data directory's Images folder. A missing device, name or
  // texture draws nothing.
  std::string path = ResolvePath(GetConfig().dataDir + "Images\\" + fileName);
  std::shared_ptr<d3d::Texture> texture = TextureFromImageFile(path, TextureKind::Picture, true);
  if (!texture) return;
  struct Vertex {
    float x, y, z, nx, ny, nz, u0, v0, u1, v1;
  };
  float hw = screenWidth * 0.5f, hh = screenHeight * 0.5f;
  // Depth 50 lies between the projection's near 1 and far 100.
  Vertex quad[6] = {{-hw, hh, 50, 0, 0, -1, 0, 0, 0, 0},  {hw, hh, 50, 0, 0, -1, 1, 0, 1, 0},
                    {-hw, -hh, 50, 0, 0, -1, 0, 1, 0, 1}, {-hw, -hh, 50, 0, 0, -1, 0, 1, 0, 1},
                    {hw, hh, 50, 0, 0, -1, 1, 0, 1, 0},   {hw, -hh, 50, 0, 0, -1, 1, 1, 1, 1}};
  // Left-handed orthographic projection of the screen, near 1, far 100.
  const float zn = 1.0f, zf = 100.0f;
  // Example: x = hw gives hw * 2 / screenWidth = 1, the right edge. z = 50 gives (50 - 1) / 99,
  // about 0.49.
  float projection[16] = {2.0f / screenWidth, 0, 0, 0, 0, 2.0f / screenHeight, 0, 0, 0, 0, 1.0f / (zf - zn), 0,
                          0, 0, -zn / (zf - zn), 1};
  float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  d3d::Device& d = *device_;
  d.SetTransform(d3d::TransformKind::Projection, projection);
  d.SetTransform(d3d::TransformKind::View, identity);
  d.SetTransform(d3d::TransformKind::World, identity);
  d.SetTexture(0, texture);
  d.SetTextureStageState(0, d3d::TSS::ColorOp, d3d::kTopModulate);
  d.SetTextureStageState(0, d3d::TSS::ColorArg1, d3d::kTaTexture);
  d.SetTextureStageState(0, d3d::TSS::ColorArg2, d3d::kTaDiffuse);
  d.SetSamplerState(0, d3d::SS::MinFilter, d3d::kFilterLinear);
  d.SetSamplerState(0, d3d::SS::MagFilter, d3d::kFilterLinear);
  d.SetSamplerState(0, d3d::SS::MipFilter, d3d::kFilterLinear);
  // The transforms and render states set here remain in effect after the call; only stage 0's
  // texture is cleared at the end.
  d.SetRenderState(d3d::RS::ZEnable, 0);
  d.SetRenderState(d3d::RS::CullMode, d3d::kCullNone);
  d.SetRenderState(d3d::RS::Lighting, 0);
  d.SetFVF(0x212);
  d.BeginScene();
  d.DrawPrimitiveUP(d3d::PrimitiveType::TriangleList, 2, quad, sizeof(Vertex));
  d.EndScene();
  // Phase 0 always presents, so the picture appears at once.
  Present(0);
  d.SetTexture(0, nullptr);
}

void D3DRenderer::DrawText(int32_t x, int32_t y, const char* text, int32_t, int32_t, int32_t) {
  if (!device_ || !text) return;
  device_->BeginScene();
  // Always font 0, not bold, in white, inside its own scene; the three trailing arguments are
  // ignored. A font that cannot be made draws nothing, but the scene still opens and closes.
  if (TextureFont* font = GetFont(0, false)) font->DrawText(static_cast<float>(x), static_cast<float>(y), 0xFFFFFFFF, text, 0);
  device_->EndScene();
}

void D3DRenderer::DrawText2(int32_t x, int32_t y, int32_t font, float red, float green, float blue, const char* text,
                            bool bold, int32_t) {
  if (!device_ || !text) return;
  TextureFont* f = GetFont(font, bold);
  if (!f) return;
  // Opens no scene of its own, unlike DrawText, so it draws within whatever scene the caller has
  // begun.
  f->DrawText(static_cast<float>(x), static_cast<float>(y), d3drules::PackOpaqueColour(red, green, blue), text, 0);
}

// ---------------------------------------------------------------------------
// [Queries]

int32_t D3DRenderer::ResetStatCounter() {
  // Always returns 0.
  statCounter_ = 0;
  return 0;
}

bool D3DRenderer::GetVideoInfo(const char** adapter, uint32_t* videoMemoryMb, bool* shaders) {
  // Each output is optional. The adapter string belongs to the renderer and lives as long as its
  // description does. The result repeats the 1.1 shader answer.
  if (adapter) *adapter = adapterDescription_.c_str();
  if (videoMemoryMb) *videoMemoryMb = static_cast<uint32_t>(videoMemoryMb_);
  if (shaders) *shaders = pixelShaders11_;
  return pixelShaders11_;
}

bool D3DRenderer::GetBackgroundDepth(int32_t column, int32_t row, float* depth) {
  if (!depth || backgroundDepth_.empty()) return false;
  // Grid lookup is row-major: with width 640, column 10 and row 2 read entry 1290. Stored values
  // are returned negated.
  if (column < 0 || row < 0 || column >= backgroundWidth_ || row >= backgroundHeight_) return false;
  size_t index = static_cast<size_t>(row) * static_cast<size_t>(backgroundWidth_) + static_cast<size_t>(column);
  if (index >= backgroundDepth_.size()) return false;
  *depth = -backgroundDepth_[index];
  return true;
}

bool D3DRenderer::GetBackgroundDepthAtScreen(int32_t x, int32_t y, float* depth) {
  // The screen bounds are checked before the lookup, and the value comes back negated like the
  // grid lookup.
  if (!depth || x < 0 || y < 0 || x >= screenWidth || y >= screenHeight) return false;
  float d = 0.0f;
  if (!BackgroundDepthAtScreen(x, y, &d)) return false;
  *depth = -d;
  return true;
}

void D3DRenderer::SetBackgroundDepthValues(int32_t width, int32_t height, std::vector<float> depth) {
  // A bad size or too few values clears the grid, so every later lookup fails. Surplus values are
  // kept.
  if (width <= 0 || height <= 0 || depth.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) {
    backgroundDepth_.clear();
    backgroundWidth_ = backgroundHeight_ = 0;
    return;
  }
  backgroundDepth_ = std::move(depth);
  backgroundWidth_ = width;
  backgroundHeight_ = height;
}

Matrix4 D3DRenderer::GetMatrixA() {
  // Refreshed from the device when there is one; otherwise the last cached matrix is returned.
  if (device_) device_->GetTransform(d3d::TransformKind::Projection, projection_.m);
  return projection_;
}

Matrix4 D3DRenderer::GetMatrixB() {
  // Same as GetMatrixA, for the view transform.
  if (device_) device_->GetTransform(d3d::TransformKind::View, view_.m);
  return view_;
}

// These point into members. The back-buffer slot is null between ReleaseDeviceObjects and
// SetupFonts, and a write through the window slot changes the window used by later resets.
void** D3DRenderer::GetBackBufferSlot() { return &backBufferSlot_; }
void** D3DRenderer::GetDeviceWindowSlot() { return &presentParams_.deviceWindow; }

}  // namespace vodra
