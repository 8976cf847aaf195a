// The built-in programs: the fixed-function pipeline that draws pictures,
// text and debug lines without effects, and the present pass that applies
// the gamma ramp.
#include <cstdio>
#include <string>

#include "core/Logger.h"
#include "platform/d3d/GLInternal.h"

namespace vodra::d3d {
namespace {

// Vertex stage of the fixed-function pipeline. It has no #version line and never declares uRhw,
// uHasDiffuse or uLighting, because BuildFixedProgram puts a header in front that defines them as
// constants, so each variant keeps only one branch. Pretransformed (RHW) vertices map pixel
// positions straight to clip space. For a 640-pixel viewport at x 0, x = 0 gives (0 + 0.4921875) /
// 640 * 2 - 1 ≈ -0.99846. Other vertices go through uWvp. In that path the half-pixel uniform is
// multiplied by w, so the same shift is still there after the perspective divide.
const char* kFixedVertex = R"(
layout(location = 0) in vec4 aPosition;
layout(location = 3) in vec3 aNormal;
layout(location = 4) in vec4 aDiffuse;
layout(location = 5) in vec4 aSpecular;
layout(location = 7) in vec4 aTex0;
layout(location = 8) in vec4 aTex1;
uniform mat4 uWvp;
uniform mat4 uWv;
uniform vec4 uViewport;   // x, y, width, height in pixels
uniform vec2 uHalfPixel;  // (1 / width, -1 / height)
uniform vec4 uAmbient;
out vec4 vDiffuse;
out vec4 vSpecular;
out vec2 vTex0;
out vec2 vTex1;
out float vFogDepth;
const float kShift = 0.5 - 1.0 / 128.0;
void main() {
  if (uRhw) {
    // Pixel coordinates with centres on integers to clip space. The shift of
    // slightly less than half a pixel makes edges through pixel centres fall
    // the way the top-left rule wants: top and left edges include them.
    float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;
    vec2 ndc = vec2((aPosition.x - uViewport.x + kShift) / uViewport.z * 2.0 - 1.0,
                    1.0 - (aPosition.y - uViewport.y + kShift) / uViewport.w * 2.0);
    gl_Position = vec4(ndc * w, aPosition.z * w, w);
    vFogDepth = w;
  } else {
    vec4 p = vec4(aPosition.xyz, 1.0);
    gl_Position = uWvp * p;
    gl_Position.xy += uHalfPixel * (2.0 * kShift) * gl_Position.w;
    vFogDepth = abs((uWv * p).z);
  }
  vec4 diffuse = uHasDiffuse ? aDiffuse : vec4(1.0);
  if (uLighting && !uRhw) diffuse = vec4(uAmbient.rgb * 0.0, diffuse.a);
  vDiffuse = diffuse;
  vSpecular = aSpecular;
  vTex0 = aTex0.xy;
  vTex1 = aTex1.xy;
}
)";

// The prepended header supplies the ops, args, texture flags, alpha function and fog mode. arg
// chooses an input from the low four bits: 0 is diffuse, 1 current, 2 texture, 3 texture factor, 4
// specular, and any other value current. In op, 2 and 3 pick one input, 4 multiplies, 5 and 6
// multiply then scale by 2 and 4, 7 adds, and 8 adds then subtracts 0.5. Results that are scaled
// or added are clamped to 0..1, and unknown ops pass the first input. A colour op of 1 ends the
// stage loop. In passes, 1 rejects every fragment and 8 or unknown values accept every fragment.
// Linear fog from 10 to 110 at depth 60 gives f = 0.5.
const char* kFixedFragment = R"(
in vec4 vDiffuse;
in vec4 vSpecular;
in vec2 vTex0;
in vec2 vTex1;
in float vFogDepth;
uniform sampler2D uTex0;
uniform sampler2D uTex1;
uniform vec4 uTFactor;
uniform float uAlphaRef;
uniform vec3 uFogColor;
uniform vec3 uFogParams;  // start, end, density
out vec4 fragColor;

vec4 arg(int a, vec4 current, vec4 tex) {
  int sel = a & 15;
  if (sel == 0) return vDiffuse;
  if (sel == 1) return current;
  if (sel == 2) return tex;
  if (sel == 3) return uTFactor;
  if (sel == 4) return vSpecular;
  return current;
}

vec4 op(int o, vec4 a1, vec4 a2) {
  if (o == 2) return a1;
  if (o == 3) return a2;
  if (o == 4) return a1 * a2;
  if (o == 5) return clamp(a1 * a2 * 2.0, 0.0, 1.0);
  if (o == 6) return clamp(a1 * a2 * 4.0, 0.0, 1.0);
  if (o == 7) return clamp(a1 + a2, 0.0, 1.0);
  if (o == 8) return clamp(a1 + a2 - 0.5, 0.0, 1.0);
  return a1;
}

bool passes(int f, float a, float r) {
  if (f == 1) return false;
  if (f == 2) return a < r;
  if (f == 3) return a == r;
  if (f == 4) return a <= r;
  if (f == 5) return a > r;
  if (f == 6) return a != r;
  if (f == 7) return a >= r;
  return true;
}

void main() {
  vec4 current = vDiffuse;
  for (int s = 0; s < 2; ++s) {
    if (uColorOp[s] == 1) break;
    // A stage that reads a texture it does not have passes the current
    // colour on, so untextured geometry shows its vertex colours.
    vec4 tex = current;
    if (uHasTex[s] != 0) tex = s == 0 ? texture(uTex0, vTex0) : texture(uTex1, vTex1);
    if (uHasTex[s] == 0) {
      bool readsTexture = (uColorArg1[s] & 15) == 2 || (uColorArg2[s] & 15) == 2 ||
                          (uAlphaArg1[s] & 15) == 2 || (uAlphaArg2[s] & 15) == 2;
      if (readsTexture) continue;
    }
    vec4 c = op(uColorOp[s], arg(uColorArg1[s], current, tex), arg(uColorArg2[s], current, tex));
    float a = current.a;
    if (uAlphaOp[s] != 1)
      a = op(uAlphaOp[s], arg(uAlphaArg1[s], current, tex), arg(uAlphaArg2[s], current, tex)).a;
    current = vec4(c.rgb, a);
  }
  if (uAlphaTest) {
    // Alpha is compared in 0..255 steps, as the reference is.
    float a = floor(current.a * 255.0 + 0.5);
    if (!passes(uAlphaFunc, a, uAlphaRef)) discard;
  }
  if (uFog) {
    float f = 1.0;
    float d = vFogDepth;
    if (uFogMode == 3) f = (uFogParams.y - d) / max(uFogParams.y - uFogParams.x, 1e-6);
    else if (uFogMode == 1) f = exp(-uFogParams.z * d);
    else if (uFogMode == 2) f = exp(-(uFogParams.z * d) * (uFogParams.z * d));
    f = clamp(f, 0.0, 1.0);
    current.rgb = mix(uFogColor, current.rgb, f);
  }
  fragColor = current;
}
)";

// Covers the whole target with three vertices and no vertex buffer. gl_VertexID 0, 1 and 2 produce
// (-1,-1), (3,-1) and (-1,3), a triangle that contains the clip square. Their UVs are (0,1), (2,1)
// and (0,-1), so the top row samples texture row 0. The fragment stage rounds each source channel
// to 0..255 and fetches that texel from the ramp, in the same channel. For example, red 0.5 gives
// floor(127.5 + 0.5) = 128. Output alpha is set to 1.
const char* kPresentVertex = R"(#version 330 core
out vec2 vUv;
void main() {
  vec2 p = vec2((gl_VertexID == 1) ? 3.0 : -1.0, (gl_VertexID == 2) ? 3.0 : -1.0);
  // Row 0 of the target is the top: y = +1 in clip space samples row 0.
  vUv = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

// The ramp texture is 256 x 1 RGB16: entry i of each channel at texel i.
const char* kPresentFragment = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uSource;
uniform sampler2D uRamp;
out vec4 fragColor;
void main() {
  vec4 c = texture(uSource, vUv);
  ivec3 i = ivec3(clamp(floor(c.rgb * 255.0 + 0.5), 0.0, 255.0));
  fragColor = vec4(texelFetch(uRamp, ivec2(i.r, 0), 0).r, texelFetch(uRamp, ivec2(i.g, 0), 0).g,
                   texelFetch(uRamp, ivec2(i.b, 0), 0).b, 1.0);
}
)";

// Returns 0 on failure after logging the compiler's message. Callers test for 0 rather than
// checking GL state.
GLuint Compile(GLenum kind, const char* source) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    // The buffer starts zeroed and one byte is held back, so a log that fills it still ends in a
    // terminating zero.
    glGetShaderInfoLog(shader, sizeof(log) - 1, nullptr, log);
    VODRA_LOG_ERROR("d3d: built-in shader does not compile: %s", log);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Returns 0 if either stage fails to compile or the link fails. On every path the shader objects
// are deleted, so nothing leaks.
GLuint Link(const std::string& vertex, const std::string& fragment) {
  GLuint vs = Compile(GL_VERTEX_SHADER, vertex.c_str());
  GLuint fs = Compile(GL_FRAGMENT_SHADER, fragment.c_str());
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // Deleting attached shaders only flags them. GL frees them when the program is deleted, so the
  // program keeps working.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetProgramInfoLog(program, sizeof(log) - 1, nullptr, log);
    VODRA_LOG_ERROR("d3d: built-in program does not link: %s", log);
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

}  // namespace

// Builds one variant. The key is written as constants into headers placed before the shared
// sources, because #version must be the first line. The uniform locations are then looked up once.
bool BuildFixedProgram(const FixedKey& k, FixedProgram* p) {
  char vertexHead[256], fragmentHead[1024];
  std::snprintf(vertexHead, sizeof(vertexHead),
                "#version 330 core\nconst bool uRhw = %s;\nconst bool uHasDiffuse = %s;\nconst bool uLighting = %s;\n",
                k.rhw ? "true" : "false", k.hasDiffuse ? "true" : "false", k.lighting ? "true" : "false");
  std::snprintf(fragmentHead, sizeof(fragmentHead),
                "#version 330 core\n"
                "const ivec2 uColorOp = ivec2(%d, %d);\nconst ivec2 uColorArg1 = ivec2(%d, %d);\n"
                "const ivec2 uColorArg2 = ivec2(%d, %d);\nconst ivec2 uAlphaOp = ivec2(%d, %d);\n"
                "const ivec2 uAlphaArg1 = ivec2(%d, %d);\nconst ivec2 uAlphaArg2 = ivec2(%d, %d);\n"
                "const ivec2 uHasTex = ivec2(%d, %d);\nconst bool uAlphaTest = %s;\nconst int uAlphaFunc = %d;\n"
                "const bool uFog = %s;\nconst int uFogMode = %d;\n",
                k.colorOp[0], k.colorOp[1], k.colorArg1[0], k.colorArg1[1], k.colorArg2[0], k.colorArg2[1],
                k.alphaOp[0], k.alphaOp[1], k.alphaArg1[0], k.alphaArg1[1], k.alphaArg2[0], k.alphaArg2[1],
                k.hasTex[0], k.hasTex[1], k.alphaFunc ? "true" : "false", k.alphaFunc, k.fogMode ? "true" : "false",
                k.fogMode);
  p->program = Link(std::string(vertexHead) + kFixedVertex, std::string(fragmentHead) + kFixedFragment);
  if (!p->program) return false;
  GLuint g = p->program;
  // Locations are -1 for uniforms the compiler removed as unused in this variant. glUniform calls
  // on -1 are ignored, so ApplyState can set every uniform unconditionally.
  p->wvp = glGetUniformLocation(g, "uWvp");
  p->wv = glGetUniformLocation(g, "uWv");
  p->viewport = glGetUniformLocation(g, "uViewport");
  p->halfPixel = glGetUniformLocation(g, "uHalfPixel");
  p->tfactor = glGetUniformLocation(g, "uTFactor");
  p->alphaRef = glGetUniformLocation(g, "uAlphaRef");
  p->fogColor = glGetUniformLocation(g, "uFogColor");
  p->fogParams = glGetUniformLocation(g, "uFogParams");
  p->ambient = glGetUniformLocation(g, "uAmbient");
  // Sampler units are fixed here: uTex0 reads unit 0 and uTex1 reads unit 1. This matches the
  // texture units ApplyState binds for samplers 0 and 1. The program is left in use.
  glUseProgram(g);
  glUniform1i(glGetUniformLocation(g, "uTex0"), 0);
  glUniform1i(glGetUniformLocation(g, "uTex1"), 1);
  return true;
}

// The present program reads its source from unit 0 and the gamma ramp from unit 1. Its uniforms
// are set once, right after the link.
bool BuildPresentProgram(PresentProgram* p) {
  p->program = Link(kPresentVertex, kPresentFragment);
  if (!p->program) return false;
  p->source = glGetUniformLocation(p->program, "uSource");
  p->ramp = glGetUniformLocation(p->program, "uRamp");
  glUseProgram(p->program);
  glUniform1i(p->source, 0);
  glUniform1i(p->ramp, 1);
  return true;
}

// Deletes every variant and clears the map. It also nulls fixed, which points into the map. The
// next ApplyState then finds no selected variant and builds one again. present is reset to program
// 0 with locations -1.
void DestroyPrograms(Device::Impl* impl) {
  for (auto& entry : impl->fixedPrograms) glDeleteProgram(entry.second.program);
  impl->fixedPrograms.clear();
  impl->fixed = nullptr;
  if (impl->present.program) glDeleteProgram(impl->present.program);
  impl->present = {};
}

}  // namespace vodra::d3d
