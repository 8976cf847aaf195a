// Private to the device layer: GL headers, the GL check macro and the
// device's GL-side state.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>

#include <cstring>
#include <thread>
#include <unordered_map>

#include "platform/d3d/D3D.h"

namespace vodra::d3d {

// In debug builds every GL call is followed by an error check that logs the
// call and the error code.
void CheckGlError(const char* call, const char* file, int line);
#ifndef NDEBUG
#define GL_CHECK(call)                                \
  do {                                                \
    call;                                             \
    ::vodra::d3d::CheckGlError(#call, __FILE__, __LINE__); \
  } while (0)
#else
#define GL_CHECK(call) call
#endif

// The GL triple of an uncompressed format, or the compressed internal format.
struct GlFormat {
  GLenum internalFormat = 0;
  GLenum format = 0;
  GLenum type = 0;
  bool compressed = false;
  bool forceOpaque = false;  // X8R8G8B8 / X1R5G5B5: alpha reads as 1
  bool luminance = false;    // L8: red replicated
};
bool ToGlFormat(Format f, GlFormat* out);

// What selects a variant of the built-in fixed-function program: the stage
// set-up, alpha test, fog and vertex kind are compiled in as constants, so
// each variant runs straight-line code.
struct FixedKey {
  uint8_t colorOp[2] = {}, colorArg1[2] = {}, colorArg2[2] = {};
  uint8_t alphaOp[2] = {}, alphaArg1[2] = {}, alphaArg2[2] = {};
  uint8_t hasTex[2] = {};
  uint8_t alphaFunc = 0;  // 0: no alpha test
  uint8_t fogMode = 0;    // 0: no fog
  uint8_t rhw = 0, hasDiffuse = 0, lighting = 0;
  bool operator==(const FixedKey& o) const { return std::memcmp(this, &o, sizeof(FixedKey)) == 0; }
};
struct FixedKeyHash {
  size_t operator()(const FixedKey& k) const {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&k);
    size_t h = 1469598103934665603ull;
    for (size_t i = 0; i < sizeof(FixedKey); ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
  }
};

// One variant and its uniform locations.
struct FixedProgram {
  GLuint program = 0;
  GLint wvp = -1, wv = -1, viewport = -1, halfPixel = -1;
  GLint tfactor = -1, alphaRef = -1, fogColor = -1, fogParams = -1, ambient = -1;
};

struct PresentProgram {
  GLuint program = 0;
  GLint source = -1, ramp = -1;
};

struct Device::Impl {
  SDL_Window* window = nullptr;
  bool ownWindow = false;
  uint32_t windowId = 0;      // the window is alive while SDL still knows this id
  bool holdsLibrary = false;  // a reference of the GL library of its own (see Device::Create)
  std::thread::id owner;  // the thread whose context this is
  SDL_GLContext context = nullptr;
  GLuint vao = 0;
  GLuint drawFbo = 0, readFbo = 0, writeFbo = 0;
  GLuint streamVbo = 0, streamIbo = 0;  // for the UP draws
  size_t streamVboSize = 0, streamIboSize = 0;
  GLuint samplers[kMaxSamplers] = {};
  std::unordered_map<FixedKey, FixedProgram, FixedKeyHash> fixedPrograms;
  const FixedProgram* fixed = nullptr;  // the variant in use
  FixedKey fixedKey;
  bool fixedKeyValid = false;
  PresentProgram present;
  GLuint gammaTexture = 0;
  bool gammaDirty = true;
  GLuint resolveTexture = 0, resolveFbo = 0;
  // The front picture: what the last present showed, kept for capture. A
  // renderbuffer of the back buffer's size and format, so that a present
  // without multisampling or gamma trades it with the back buffer's storage
  // (the swap effect discards the back buffer) instead of copying.
  GLuint frontRenderbuffer = 0, frontFbo = 0;
  uint32_t frontWidth = 0, frontHeight = 0;
  bool frontValid = false;
  GLuint whiteTexture = 0;
  // Current framebuffer attachments (GL names) to rebind only on change.
  const Surface* boundColor = nullptr;
  const Surface* boundDepth = nullptr;
  bool targetsDirty = true;
  // Applied GL-side values.
  uint32_t attribFvf = 0xFFFFFFFF;
  GLuint attribBuffer = 0xFFFFFFFF;
  uintptr_t attribOffset = ~uintptr_t(0);
  uint32_t attribStride = 0;
  GLuint boundProgram = 0xFFFFFFFF;
  bool uniformsDirty = true;
  bool matricesDirty = true;
  bool hasAnisotropy = false;
};

bool BuildFixedProgram(const FixedKey& key, FixedProgram* out);
bool BuildPresentProgram(PresentProgram* out);
void DestroyPrograms(Device::Impl* impl);

// Attaches a surface to the bound framebuffer's colour or depth point.
void AttachSurface(GLenum target, GLenum attachment, const Surface* surface);

}  // namespace vodra::d3d
