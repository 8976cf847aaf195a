// Private to the device layer: GL headers, the GL check macro and the
// device's GL-side state.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>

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

// Uniform locations of the built-in fixed-function program.
struct FixedProgram {
  GLuint program = 0;
  GLint wvp = -1, wv = -1, rhw = -1, viewport = -1, halfPixel = -1, hasDiffuse = -1;
  GLint colorOp = -1, colorArg1 = -1, colorArg2 = -1, alphaOp = -1, alphaArg1 = -1, alphaArg2 = -1;
  GLint tex0 = -1, tex1 = -1, hasTex = -1, tfactor = -1;
  GLint alphaTest = -1, alphaFunc = -1, alphaRef = -1;
  GLint fog = -1, fogMode = -1, fogColor = -1, fogParams = -1, lighting = -1, ambient = -1;
};

struct PresentProgram {
  GLuint program = 0;
  GLint source = -1, ramp = -1;
};

struct Device::Impl {
  SDL_Window* window = nullptr;
  bool ownWindow = false;
  SDL_GLContext context = nullptr;
  GLuint vao = 0;
  GLuint drawFbo = 0, readFbo = 0, writeFbo = 0;
  GLuint streamVbo = 0, streamIbo = 0;  // for the UP draws
  size_t streamVboSize = 0, streamIboSize = 0;
  GLuint samplers[kMaxSamplers] = {};
  FixedProgram fixed;
  PresentProgram present;
  GLuint gammaTexture = 0;
  bool gammaDirty = true;
  GLuint resolveTexture = 0, resolveFbo = 0;
  GLuint frontTexture = 0, frontFbo = 0;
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

bool BuildFixedProgram(FixedProgram* out);
bool BuildPresentProgram(PresentProgram* out);
void DestroyPrograms(Device::Impl* impl);

// Attaches a surface to the bound framebuffer's colour or depth point.
void AttachSurface(GLenum target, GLenum attachment, const Surface* surface);

}  // namespace vodra::d3d
