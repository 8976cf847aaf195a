// A loaded effect: parameter values, techniques compiled on demand, and the
// pass protocol over the device (states, program, textures, uniform blocks).
//
// Sections: [Programs] [Loading] [Parameters] [Techniques] [Passes]
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cctype>
#include <strings.h>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "core/Logger.h"
#include "platform/fx/FxInternal.h"

namespace vodra::fx {

namespace {

// FromFile checks this cap after each 64 KiB read, and only sizes strictly above it fail, so a
// file of exactly 4 MiB still loads.
constexpr size_t kMaxFileBytes = 4u << 20;
// LinkProgram binds each program's FxGlobalsV block to this point, Compile gives the vertex
// StageRuntime the same value, and UploadValues binds the buffer range there; the three must
// agree.
constexpr GLuint kVertexBlockBinding = 0;
constexpr GLuint kPixelBlockBinding = 1;
// Number of slots in the pixel stage's ring. With a 256-byte slot the buffer holds 256 × 512 =
// 131072 bytes, so new storage is allocated once every 512 uploads.
constexpr uint32_t kRingSlots = 512;

// This test depends on the texture types being contiguous in ParamType, from Texture through
// TextureCube.
bool IsTexture(ParamType t) { return t >= ParamType::Texture && t <= ParamType::TextureCube; }

// ---------------------------------------------------------------------------
// [Programs]

// Linked programs per device and stage pair: effects that share their GLSL
// share their program; a device reset keeps them (GL loses nothing).
struct DevicePrograms {
  // This is the device's alive token from when the entry was filled. LinkProgram compares it with
  // the caller's token to tell a new device that reuses the same address from the old device.
  std::weak_ptr<int> alive;
  std::map<std::string, GLuint> programs;
};
// A function-local static that holds one entry per device address, shared by every Effect.
std::map<const d3d::Device*, DevicePrograms>& ProgramCache() {
  static std::map<const d3d::Device*, DevicePrograms> cache;
  return cache;
}

// Returns 0 on failure and puts the info log in `error`, cut to 2047 characters. The caller owns
// the shader it gets back.
GLuint CompileGl(GLenum kind, const std::string& source, std::string* error) {
  GLuint shader = glCreateShader(kind);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetShaderInfoLog(shader, sizeof(log) - 1, nullptr, log);
    *error = std::string("GLSL: ") + log;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// A pixel stage for a pass that names only a vertex shader: the vertex
// colour, as the fixed-function stages would give it untextured.
std::string PassThroughPixel(const std::string& vertexGlsl) {
  // " fxv_COLOR0;" is the name the compiler gives the vertex stage's COLOR0 output. If the vertex
  // stage has no such output, the generated stage outputs opaque white.
  bool colour = vertexGlsl.find(" fxv_COLOR0;") != std::string::npos;
  std::string s = "#version 330\n";
  if (colour) s += "in vec4 fxv_COLOR0;\n";
  // The fog lines sit inside FX_FOG. LinkProgram defines it right after the first line, so
  // "#version 330" stays first.
  s += "layout(location = 0) out vec4 fxo_0;\nuniform int fx_AlphaFunc;\nuniform float fx_AlphaRef;\n"
       "#ifdef FX_FOG\nin float fxv_FOG0;\nuniform vec4 fx_Fog;\n#endif\n"
       "void main()\n{\n    fxo_0 = ";
  s += colour ? "fxv_COLOR0" : "vec4(1.0)";
  s += ";\n#ifdef FX_FOG\n    if (fx_Fog.a != 0.0) fxo_0.rgb = mix(fx_Fog.rgb, fxo_0.rgb, clamp(fxv_FOG0, 0.0, 1.0));\n"
       "#endif\n}\n";
  return s;
}

GLuint LinkProgram(const d3d::Device* device, std::weak_ptr<int> alive, const std::string& vs, const std::string& ps,
                   std::string* error) {
  auto& cache = ProgramCache();
  DevicePrograms& entry = cache[device];
  // If the recorded token has expired or differs from the caller's, the cached programs belong to
  // another device. The list is emptied and refilled under the new token.
  if (entry.alive.expired() || entry.alive.lock() != alive.lock()) {
    entry.programs.clear();  // a new device at an old address
    entry.alive = alive;
  }
  // The key is both sources joined with a NUL. Effects whose passes produce identical GLSL get the
  // same program.
  std::string key = vs + '\0' + ps;
  auto it = entry.programs.find(key);
  if (it != entry.programs.end()) return it->second;
  GLuint v = CompileGl(GL_VERTEX_SHADER, vs, error);
  if (!v) return 0;
  std::string pixel = ps;
  // The vertex stage writes fog, so the pixel source gets "#define FX_FOG 1" as its second line.
  // For example, "#version 330\nin ..." becomes "#version 330\n#define FX_FOG 1\nin ...".
  if (vs.find("out float fxv_FOG0;") != std::string::npos) {
    size_t line = pixel.find('\n');
    pixel.insert(line == std::string::npos ? pixel.size() : line + 1, "#define FX_FOG 1\n");
  }
  GLuint f = CompileGl(GL_FRAGMENT_SHADER, pixel, error);
  if (!f) {
    glDeleteShader(v);
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, v);
  glAttachShader(program, f);
  glLinkProgram(program);
  // The shaders stay attached, so GL keeps them until the program is deleted. Deleting them here
  // frees them along with the program.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetProgramInfoLog(program, sizeof(log) - 1, nullptr, log);
    *error = std::string("GLSL link: ") + log;
    glDeleteProgram(program);
    return 0;
  }
  // A stage that reads no globals declares no block, and then the index is GL_INVALID_INDEX and no
  // binding is set.
  GLuint block = glGetUniformBlockIndex(program, "FxGlobalsV");
  if (block != GL_INVALID_INDEX) glUniformBlockBinding(program, block, kVertexBlockBinding);
  block = glGetUniformBlockIndex(program, "FxGlobalsP");
  if (block != GL_INVALID_INDEX) glUniformBlockBinding(program, block, kPixelBlockBinding);
  // Only programs that linked are cached, so a failed pair is compiled again on the next request.
  entry.programs.emplace(std::move(key), program);
  return program;
}

}  // namespace

// ---------------------------------------------------------------------------

struct StageRuntime {
  // Points into the CompiledTechnique that Impl::compiled holds. It stays null for a stage that
  // has no globals block.
  const CompiledStage* stage = nullptr;
  // The pixel stage's block streams through a ring of slots in one buffer:
  // each change writes the next slot without waiting for draws that still
  // read earlier ones (the storage is renewed when the ring wraps). The
  // vertex stage's block, whose matrices change at nearly every draw, is
  // written in place in one slot, so that its binding stays put: a new
  // binding also hands the pixel stage's constants to the driver again, and
  // a software rasteriser then stores its whole pixel-stage state anew for
  // the draw. The staging copy keeps the block's values between uploads, so
  // an upload writes only the values that changed into it.
  bool inPlace = false;
  // Zero when the stage has no block. UploadValues skips such stages.
  GLuint ubo = 0;
  GLuint binding = 0;
  // Sized to the block's std140 size. Each parameter scalar is copied to the byte offsets that
  // Flatten recorded.
  std::vector<uint8_t> staging;
  // For example, an 80-byte block with a 256-byte alignment gives a 256-byte slot. Blocks under 16
  // bytes are counted as 16 first.
  uint32_t slotBytes = 0;   // the block size rounded up to the offset alignment
  uint32_t ringBytes = 0;
  // Begins equal to ringBytes, so the first upload allocates new storage and restarts at 0.
  uint32_t cursor = 0;      // where the next slot goes
  uint32_t bound = 0;       // the slot the binding shows
  // The effect version at the last upload. At 0, every value counts as changed, because
  // Param::changed begins at 1.
  uint64_t uploaded = 0;
  // (parameter index, the stage member's offsets)
  std::vector<std::pair<size_t, const std::vector<uint32_t>*>> slots;
};

struct PassRuntime {
  // Zero for a pass without a vertex shader. Such a pass only sets states and textures.
  GLuint program = 0;
  StageRuntime vertex, pixel;
  // Uniform locations read after linking. A location is -1 when the program has no active uniform
  // by that name, for example fx_Fog when FX_FOG was not defined; CommitChanges then skips it.
  GLint halfPixel = -1, alphaFunc = -1, alphaRef = -1, fog = -1;
  // What the program's own uniforms hold now: each is set only when it
  // changes (a uniform set redoes the driver's constant upload for the draw).
  struct Fixed {
    float halfPixel[2];
    GLint alphaFunc;
    float alphaRef;
    float fog[4];
    // The comparison is bytewise, so any change in a bit of any field sends every fixed uniform
    // again.
    bool operator==(const Fixed& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
  };
  Fixed fixed{};
  // False after linking, so the first CommitChanges sends all four uniforms.
  bool fixedKnown = false;
  // Units are given out in the order samplers first appear across the vertex stage and then the
  // pixel stage.
  std::vector<std::pair<size_t, uint32_t>> samplers;  // (sampler parameter, unit)
};

struct Param {
  const ParamDesc* desc = nullptr;
  std::vector<uint8_t> value;
  // Compared with StageRuntime::uploaded to decide whether a block needs writing. Touch sets it to
  // a new effect version.
  uint64_t changed = 1;  // the effect's version when the value last changed
  // The effect holds a shared reference, so the texture stays alive while it is assigned.
  std::shared_ptr<d3d::Texture> texture;
};

struct SavedState {
  StateAssign::Kind kind;
  uint32_t state, index, value;
};

struct Effect::Impl {
  // Sized once in FromMemory and never resized afterwards. Parameter handles are pointers to these
  // elements, and ParamOf checks them against this range.
  std::vector<Param> params;
  std::map<std::string, size_t> byName;
  std::vector<std::shared_ptr<const CompiledTechnique>> compiled;
  // Empty for a technique that has not been compiled or that failed. Otherwise there is one entry
  // for each pass.
  std::vector<std::vector<PassRuntime>> passes;
  // Set on the first Compile of a technique, so that compiling and linking happen at most once for
  // it.
  std::vector<bool> tried;
  // Increases by one each time a stored parameter value actually changes.
  uint64_t version = 1;

  void Touch(Param* p) { p->changed = ++version; }
  // Filled by Begin when saveState is set, and written back to the device in reverse order by End.
  std::vector<SavedState> saved;
  std::vector<std::pair<uint32_t, std::shared_ptr<d3d::Texture>>> savedTextures;
  uint32_t savedProgram = 0;

  const Param* ParamOf(Handle h) const {
    // A handle counts as a parameter only if it points at an element of params. Technique, pass
    // and annotation handles give null here.
    if (!h || params.empty()) return nullptr;
    const Param* p = static_cast<const Param*>(h);
    if (p < params.data() || p >= params.data() + params.size()) return nullptr;
    return p;
  }
  Param* ParamOf(Handle h) { return const_cast<Param*>(static_cast<const Impl*>(this)->ParamOf(h)); }
  size_t IndexOf(const Param* p) const { return static_cast<size_t>(p - params.data()); }
  // Exact, case-sensitive lookup. FromMemory fills byName with emplace, so for a duplicated name
  // the first parameter declared wins.
  const Param* Named(const std::string& name) const {
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : &params[it->second];
  }
};

// ---------------------------------------------------------------------------
// [Loading]

std::unique_ptr<Effect> Effect::FromFile(d3d::Device* device, const std::string& path, std::string* error) {
  std::string ignored;
  // When the caller passes no error string, messages go into a local string and are lost.
  if (!error) error = &ignored;
  std::string lower = path;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open the file";
    return nullptr;
  }
  // The extension test uses the lower-cased copy, so "Water.FXO" is refused as well.
  if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".fxo") == 0) {
    *error = "compiled effects hold Direct3D byte code and cannot run here";
    return nullptr;
  }
  std::string text;
  char buffer[65536];
  // gcount includes the short final read, so the last partial block is appended before the loop
  // ends.
  while (in) {
    in.read(buffer, sizeof(buffer));
    text.append(buffer, static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxFileBytes) {
      *error = "file too large";
      return nullptr;
    }
  }
  // The path becomes the effect's name, which appears in log lines and in compiler messages.
  return FromMemory(device, text, path, error);
}

std::unique_ptr<Effect> Effect::FromMemory(d3d::Device* device, const std::string& source, const std::string& name,
                                           std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  std::unique_ptr<Effect> e(new Effect());
  e->device_ = device;
  // The token lets later calls skip GL work once the device is gone.
  if (device) e->alive_ = device->AliveToken();
  e->name_ = name;
  // On a parse error, the parser's message is returned and no Effect is produced.
  if (!ParseEffect(source, &e->desc_, error)) return nullptr;
  for (const std::string& w : e->desc_.warnings) VODRA_LOG_WARNING("fx: %s: %s", name.c_str(), w.c_str());
  e->impl_ = std::make_unique<Impl>();
  Impl& impl = *e->impl_;
  impl.params.resize(e->desc_.params.size());
  for (size_t i = 0; i < e->desc_.params.size(); ++i) {
    // The pointer refers into desc_.params, so desc_ must not change after this point.
    impl.params[i].desc = &e->desc_.params[i];
    // Each parameter begins with the raw default bytes that the parser produced.
    impl.params[i].value = e->desc_.params[i].defaultValue;
    impl.byName.emplace(e->desc_.params[i].name, i);
  }
  size_t n = e->desc_.techniques.size();
  impl.compiled.resize(n);
  impl.passes.resize(n);
  // These three vectors are indexed by technique index, the same index Compile and the pass calls
  // use.
  impl.tried.assign(n, false);
  return e;
}

Effect::~Effect() {
  // When the device is gone, no GL call is made. Linked programs stay in ProgramCache either way.
  if (!impl_ || alive_.expired()) return;
  for (auto& passes : impl_->passes) {
    for (PassRuntime& p : passes) {
      if (p.vertex.ubo) glDeleteBuffers(1, &p.vertex.ubo);
      if (p.pixel.ubo) glDeleteBuffers(1, &p.pixel.ubo);
    }
  }
}

// ---------------------------------------------------------------------------
// [Parameters]

Handle Effect::GetParameterByName(const char* name) const {
  if (!name || !impl_) return nullptr;
  return impl_->Named(name);
}

Handle Effect::GetParameterBySemantic(const char* semantic) const {
  if (!semantic || !impl_) return nullptr;
  // Semantics are compared case-insensitively, and the first parameter in declaration order wins.
  for (const Param& p : impl_->params) {
    if (strcasecmp(p.desc->semantic.c_str(), semantic) == 0) return &p;
  }
  return nullptr;
}

// The object may be a parameter, technique or pass handle. The annotation name is matched exactly,
// and the first match is returned.
Handle Effect::GetAnnotationByName(Handle object, const char* name) const {
  if (!name || !impl_) return nullptr;
  const std::vector<Annotation>* list = nullptr;
  if (const Param* p = impl_->ParamOf(object)) list = &p->desc->annotations;
  for (const TechniqueDesc& t : desc_.techniques) {
    if (object == &t) list = &t.annotations;
    for (const PassDesc& pass : t.passes) {
      if (object == &pass) list = &pass.annotations;
    }
  }
  if (!list) return nullptr;
  for (const Annotation& a : *list) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

const ParamDesc* Effect::GetParameterDesc(Handle parameter) const {
  const Param* p = impl_ ? impl_->ParamOf(parameter) : nullptr;
  return p ? p->desc : nullptr;
}

bool Effect::SetValue(Handle parameter, const void* data, uint32_t bytes) {
  Param* p = impl_ ? impl_->ParamOf(parameter) : nullptr;
  // Object parameters and zero-sized values are refused. Exactly desc->bytes are copied; any extra
  // bytes in the source are ignored.
  if (!p || !data || p->desc->cls == ParamClass::Object || p->desc->bytes == 0) return false;
  if (bytes < p->desc->bytes) return false;
  // The version is bumped only when the bytes differ, so setting the same value again causes no
  // block upload.
  if (std::memcmp(p->value.data(), data, p->desc->bytes) != 0) {
    std::memcpy(p->value.data(), data, p->desc->bytes);
    impl_->Touch(p);
  }
  return true;
}

bool Effect::GetValue(Handle parameter, void* data, uint32_t bytes) const {
  const Param* p = impl_ ? impl_->ParamOf(parameter) : nullptr;
  if (!p || !data) return false;
  // Strings come from the declared default with their terminating NUL, so "abc" needs at least 4
  // bytes.
  if (p->desc->type == ParamType::String) {
    const std::string& s = p->desc->defaultString;
    if (bytes < s.size() + 1) return false;
    std::memcpy(data, s.c_str(), s.size() + 1);
    return true;
  }
  if (p->desc->cls == ParamClass::Object || bytes < p->desc->bytes) return false;
  std::memcpy(data, p->value.data(), p->desc->bytes);
  return true;
}

bool Effect::SetMatrix(Handle parameter, const float m[16]) {
  Param* p = impl_ ? impl_->ParamOf(parameter) : nullptr;
  // Only float matrices are accepted. The source is always a 4×4 row-major array with a row stride
  // of 4.
  if (!p || !m || p->desc->cls != ParamClass::Matrix || p->desc->type != ParamType::Float) return false;
  const ParamDesc& d = *p->desc;
  const uint32_t rows = std::min(d.rows, 4u), columns = std::min(d.columns, 4u);
  float v[16];
  for (uint32_t r = 0; r < rows; ++r) {
    // The matrix is packed into rows × columns floats. A 4×3 parameter takes v[r*3+c] = m[r*4+c],
    // dropping the fourth column of each row.
    for (uint32_t c = 0; c < columns; ++c) v[r * columns + c] = m[r * 4 + c];
  }
  // Capped by the stored size, so a value smaller than rows × columns × 4 bytes is not overrun.
  const size_t bytes = std::min<size_t>(rows * columns * 4, p->value.size());
  if (std::memcmp(p->value.data(), v, bytes) != 0) {
    std::memcpy(p->value.data(), v, bytes);
    impl_->Touch(p);
  }
  return true;
}

namespace {
// Writes a scalar into every component of the first element, converted to
// the parameter's type; `changed` tells whether any stored byte changed.
bool StoreScalars(Param* p, const double* values, uint32_t count, bool* changed) {
  *changed = false;
  // Only scalar, vector and matrix classes can take scalars. Structs and objects return false and
  // change nothing.
  if (p->desc->cls == ParamClass::Object || p->desc->cls == ParamClass::Struct) return false;
  // Only min(count, rows × columns) scalars are written. SetFloat on a float4 writes component 0
  // alone (n = min(1, 4) = 1), and SetVector on a float2 writes two.
  uint32_t n = std::min(count, p->desc->rows * p->desc->columns);
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* at = p->value.data() + i * 4;
    uint8_t bytes[4];
    if (p->desc->type == ParamType::Float) {
      float f = static_cast<float>(values[i]);
      std::memcpy(bytes, &f, 4);
    } else {
      // Bool parameters store 1 for any nonzero input. Integers are converted with truncation
      // toward zero, so 2.9 becomes 2.
      int32_t v = p->desc->type == ParamType::Bool ? (values[i] != 0.0 ? 1 : 0) : static_cast<int32_t>(values[i]);
      std::memcpy(bytes, &v, 4);
    }
    // Each scalar is compared on its own, so `changed` reports a real byte change only.
    if (std::memcmp(at, bytes, 4) != 0) {
      std::memcpy(at, bytes, 4);
      *changed = true;
    }
  }
  return true;
}

// Reads scalar i as stored: as a float for float parameters, and otherwise as int32.
double ScalarAt(const Param* p, uint32_t i) {
  const uint8_t* at = p->value.data() + i * 4;
  if (p->desc->type == ParamType::Float) {
    float f;
    std::memcpy(&f, at, 4);
    return f;
  }
  int32_t v;
  std::memcpy(&v, at, 4);
  return v;
}
}  // namespace

bool Effect::SetFloat(Handle parameter, float f) {
  Param* p = impl_ ? impl_->ParamOf(parameter) : nullptr;
  double v = f;
  bool changed = false;
  if (!p || !StoreScalars(p, &v, 1, &changed)) return false;
  if (changed) impl_->Touch(p);
  return true;
}

bool Effect::SetInt(Handle parameter, int32_t i) {
  Param* p = impl_ ? impl_->ParamOf(parameter) : nullptr;
  double v = i;
  bool changed = false;
  if (!p || !StoreScalars(p, &v, 1, &changed)) return false;
  if (changed) impl_->Touch(p);
  return true;
}

// Goes through SetInt, so a bool parameter gets 1 or 0 and a float parameter gets 1.0 or 0.0.
bool Effect::SetBool(Handle parameter, bool b) { return SetInt(parameter, b ? 1 : 0); }

bool Effect::SetVector(Handle parameter, const float v[4]) {
  Param* p = impl_ ? impl_->ParamOf(parameter) : nullptr;
  if (!p || !v) return false;
  double d[4] = {v[0], v[1], v[2], v[3]};
  bool changed = false;
  // All four components are offered. StoreScalars writes as many as the parameter has.
  if (!StoreScalars(p, d, 4, &changed)) return false;
  if (changed) impl_->Touch(p);
  return true;
}

bool Effect::SetTexture(Handle parameter, std::shared_ptr<d3d::Texture> texture) {
  Param* p = impl_ ? impl_->ParamOf(parameter) : nullptr;
  if (!p || !IsTexture(p->desc->type)) return false;
  // No version bump: textures are not in a uniform block, and CommitChanges binds them again on
  // every call.
  p->texture = std::move(texture);
  return true;
}

std::shared_ptr<d3d::Texture> Effect::GetTexture(Handle parameter) const {
  const Param* p = impl_ ? impl_->ParamOf(parameter) : nullptr;
  return p ? p->texture : nullptr;
}

bool Effect::GetInt(Handle parameter, int32_t* out) const {
  const Param* p = impl_ ? impl_->ParamOf(parameter) : nullptr;
  if (!p || !out || p->desc->cls == ParamClass::Object || p->desc->cls == ParamClass::Struct) return false;
  *out = static_cast<int32_t>(ScalarAt(p, 0));
  return true;
}

bool Effect::GetFloat(Handle parameter, float* out) const {
  const Param* p = impl_ ? impl_->ParamOf(parameter) : nullptr;
  if (!p || !out || p->desc->cls == ParamClass::Object || p->desc->cls == ParamClass::Struct) return false;
  *out = static_cast<float>(ScalarAt(p, 0));
  return true;
}

bool Effect::GetString(Handle parameter, const char** out) const {
  const Param* p = impl_ ? impl_->ParamOf(parameter) : nullptr;
  if (!p || !out || p->desc->type != ParamType::String) return false;
  *out = p->desc->defaultString.c_str();
  return true;
}

// ---------------------------------------------------------------------------
// [Techniques]

Handle Effect::GetTechniqueByName(const char* name) const {
  if (!name) return nullptr;
  for (const TechniqueDesc& t : desc_.techniques) {
    // Names are matched exactly, and the first technique in declaration order wins.
    if (t.name == name) return &t;
  }
  return nullptr;
}

bool Effect::Compile(size_t t, std::string* error) {
  Impl& impl = *impl_;
  // A repeat call returns the first outcome. After a link failure, compiled[t] is null, so later
  // calls fail without a message.
  if (impl.tried[t]) {
    if (!impl.compiled[t] || !impl.compiled[t]->ok) {
      if (error && impl.compiled[t]) *error = impl.compiled[t]->error;
      return false;
    }
    // Success means the pass runtimes exist, or the technique has no passes at all.
    return !impl.passes[t].empty() || impl.compiled[t]->passes.empty();
  }
  impl.tried[t] = true;
  auto start = std::chrono::steady_clock::now();
  bool cached = false;
  // The compile cache is shared across the process. `cached` only changes the log line.
  impl.compiled[t] = CompileTechnique(desc_, t, name_, &cached);
  const CompiledTechnique& ct = *impl.compiled[t];
  if (!ct.ok) {
    if (error) *error = ct.error;
    return false;
  }
  // The technique is compiled but not linked here. Because tried is set, later calls also fail
  // unless the technique has no passes.
  if (!device_ || alive_.expired()) {
    if (error) *error = "no device";
    return false;
  }
  // The device's context must be current before any GL call below.
  device_->MakeCurrent();
  std::vector<PassRuntime> passes(ct.passes.size());
  for (size_t p = 0; p < ct.passes.size(); ++p) {
    const CompiledPass& cp = ct.passes[p];
    PassRuntime& pr = passes[p];
    if (!cp.vertex.present) continue;  // fixed-function pass
    std::string message;
    // A pass with only a vertex shader gets PassThroughPixel as its pixel stage.
    std::string pixel = cp.pixel.present ? cp.pixel.glsl : PassThroughPixel(cp.vertex.glsl);
    pr.program = LinkProgram(device_, alive_, cp.vertex.glsl, pixel, &message);
    if (!pr.program) {
      if (error) *error = "technique '" + desc_.techniques[t].name + "' pass " + std::to_string(p) + ": " + message;
      // Only the buffers of passes built so far are deleted. Their programs stay in ProgramCache.
      for (PassRuntime& done : passes) {
        if (done.vertex.ubo) glDeleteBuffers(1, &done.vertex.ubo);
        if (done.pixel.ubo) glDeleteBuffers(1, &done.pixel.ubo);
      }
      impl.compiled[t].reset();
      return false;
    }
    pr.halfPixel = glGetUniformLocation(pr.program, "fx_HalfPixel");
    pr.alphaFunc = glGetUniformLocation(pr.program, "fx_AlphaFunc");
    pr.alphaRef = glGetUniformLocation(pr.program, "fx_AlphaRef");
    pr.fog = glGetUniformLocation(pr.program, "fx_Fog");
    pr.fixedKnown = false;
    // Bound through the device (so that its cache stays true) only while the
    // sampler units are set; its recorded program is put back.
    uint32_t previous = device_->GetProgram();
    // glUniform1i acts on the program in use, so it is bound through the device while the sampler
    // units are set.
    device_->UseProgramNow(pr.program);
    // Texture units: the samplers of both stages, in order of appearance.
    for (const CompiledStage* stage : {&cp.vertex, &cp.pixel}) {
      for (const auto& [effectName, glslName] : stage->samplers) {
        const Param* sp = impl.Named(effectName);
        if (!sp) continue;
        size_t index = impl.IndexOf(sp);
        auto found = std::find_if(pr.samplers.begin(), pr.samplers.end(),
                                  [&](const auto& s) { return s.first == index; });
        uint32_t unit;
        if (found != pr.samplers.end()) {
          unit = found->second;
        } else {
          unit = static_cast<uint32_t>(pr.samplers.size());
          // Samplers beyond kMaxSamplers get no unit and no entry in pr.samplers, so their
          // textures are never bound.
          if (unit >= d3d::kMaxSamplers) continue;
          pr.samplers.emplace_back(index, unit);
        }
        GLint loc = glGetUniformLocation(pr.program, glslName.c_str());
        if (loc >= 0) glUniform1i(loc, static_cast<GLint>(unit));
      }
    }
    device_->SetProgram(previous);
    for (int s = 0; s < 2; ++s) {
      const CompiledStage& stage = s == 0 ? cp.vertex : cp.pixel;
      StageRuntime& rt = s == 0 ? pr.vertex : pr.pixel;
      // Stages without globals get no buffer. UploadValues then sees ubo == 0 and skips them.
      if (!stage.present || stage.blockName.empty()) continue;
      rt.stage = &stage;
      rt.inPlace = s == 0;
      rt.binding = s == 0 ? kVertexBlockBinding : kPixelBlockBinding;
      rt.staging.assign(stage.blockSize, 0);
      // Block members are matched to parameters by name. A member with no parameter keeps zeros in
      // the staging copy.
      for (const CompiledStage::Member& m : stage.members) {
        const Param* param = impl.Named(m.name);
        if (param) rt.slots.emplace_back(impl.IndexOf(param), &m.offsets);
      }
      GLint alignment = 256;
      glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
      uint32_t align = static_cast<uint32_t>(std::max(alignment, 16));
      // The slot is rounded to the device's offset alignment, and that alignment is at least 16.
      rt.slotBytes = (std::max(stage.blockSize, 16u) + align - 1) / align * align;
      rt.ringBytes = rt.slotBytes * (rt.inPlace ? 1 : kRingSlots);
      rt.cursor = rt.ringBytes;  // the first upload starts fresh storage
      glGenBuffers(1, &rt.ubo);
      glBindBuffer(GL_UNIFORM_BUFFER, rt.ubo);
      // Allocates the first storage with no data. The first upload replaces it anyway, because the
      // cursor begins at the end.
      glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(rt.ringBytes), nullptr, GL_STREAM_DRAW);
    }
  }
  // Stored only after every pass has linked, so a partial failure leaves passes[t] empty.
  impl.passes[t] = std::move(passes);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (cached) {
    VODRA_LOG_INFO("fx: %s: technique '%s' taken from the compile cache (%.1f ms to link)", name_.c_str(),
                   desc_.techniques[t].name.c_str(), ms);
  } else {
    VODRA_LOG_INFO("fx: %s: technique '%s' compiled in %.1f ms", name_.c_str(), desc_.techniques[t].name.c_str(), ms);
  }
  return true;
}

Handle Effect::FindNextValidTechnique(Handle after, std::string* error) {
  if (!impl_) return nullptr;
  size_t start = 0;
  // An unknown `after` leaves the start at 0, so the search begins at the first technique.
  if (after) {
    for (size_t i = 0; i < desc_.techniques.size(); ++i) {
      if (&desc_.techniques[i] == after) start = i + 1;
    }
  }
  std::string messages;
  for (size_t t = start; t < desc_.techniques.size(); ++t) {
    std::string message;
    if (Compile(t, &message)) {
      // Even on success, the error holds the messages of the techniques skipped before it, one per
      // line.
      if (error) *error = messages;
      return &desc_.techniques[t];
    }
    if (!messages.empty()) messages += "\n";
    messages += message;
  }
  if (error) *error = messages;
  return nullptr;
}

bool Effect::SetTechnique(Handle technique) {
  // Refused between Begin and End, because the pass state belongs to the current technique.
  if (inBegin_) return false;
  for (size_t t = 0; t < desc_.techniques.size(); ++t) {
    if (&desc_.techniques[t] == technique) {
      if (!Compile(t, nullptr)) return false;
      technique_ = static_cast<int32_t>(t);
      return true;
    }
  }
  return false;
}

Handle Effect::GetCurrentTechnique() const {
  return technique_ >= 0 ? &desc_.techniques[static_cast<size_t>(technique_)] : nullptr;
}

uint32_t Effect::PassProgram(uint32_t pass) const {
  if (technique_ < 0 || !impl_) return 0;
  const auto& passes = impl_->passes[static_cast<size_t>(technique_)];
  // Zero for a pass without a vertex shader, or for an index out of range.
  return pass < passes.size() ? passes[pass].program : 0;
}

// ---------------------------------------------------------------------------
// [Passes]

namespace {

uint32_t CurrentValue(const d3d::Device& d, const StateAssign& a) {
  switch (a.kind) {
    case StateAssign::Render: return d.GetRenderState(static_cast<d3d::RS>(a.state));
    case StateAssign::Sampler: return d.GetSamplerState(a.index, static_cast<d3d::SS>(a.state));
    case StateAssign::Stage: return d.GetTextureStageState(a.index, static_cast<d3d::TSS>(a.state));
    // Texture assignments are not device states, so they read as 0. Begin saves textures
    // separately.
    default: return 0;
  }
}

void SetState(d3d::Device& d, StateAssign::Kind kind, uint32_t state, uint32_t index, uint32_t value) {
  switch (kind) {
    case StateAssign::Render: d.SetRenderState(static_cast<d3d::RS>(state), value); break;
    case StateAssign::Sampler: d.SetSamplerState(index, static_cast<d3d::SS>(state), value); break;
    case StateAssign::Stage: d.SetTextureStageState(index, static_cast<d3d::TSS>(state), value); break;
    default: break;
  }
}

}  // namespace

bool Effect::Begin(uint32_t* passes, bool saveState) {
  if (!impl_ || technique_ < 0 || inBegin_ || !device_ || alive_.expired()) return false;
  device_->MakeCurrent();
  const TechniqueDesc& tech = desc_.techniques[static_cast<size_t>(technique_)];
  if (passes) *passes = static_cast<uint32_t>(tech.passes.size());
  inBegin_ = true;
  saveState_ = saveState;
  pass_ = -1;
  Impl& impl = *impl_;
  impl.saved.clear();
  impl.savedTextures.clear();
  // Without saveState, nothing is recorded and End leaves the device as the passes left it.
  if (!saveState) return true;
  auto remember = [&](StateAssign::Kind kind, uint32_t state, uint32_t index) {
    // Only the first record of each (kind, state, index) is kept. That gives its value before any
    // pass changed it.
    for (const SavedState& s : impl.saved) {
      if (s.kind == kind && s.state == state && s.index == index) return;
    }
    StateAssign a;
    a.kind = kind;
    a.state = state;
    a.index = index;
    impl.saved.push_back({kind, state, index, CurrentValue(*device_, a)});
  };
  auto rememberTexture = [&](uint32_t unit) {
    for (const auto& t : impl.savedTextures) {
      if (t.first == unit) return;
    }
    impl.savedTextures.emplace_back(unit, device_->GetTexture(unit));
  };
  for (size_t p = 0; p < tech.passes.size(); ++p) {
    for (const StateAssign& a : tech.passes[p].states) {
      if (a.kind == StateAssign::Texture) {
        rememberTexture(a.index);
        // A whole sampler assigned to a unit: its texture and the sampler states numbered 1 to 10
        // on that unit are recorded.
        if (a.state == 1) {
          for (uint32_t s = 1; s <= 10; ++s) remember(StateAssign::Sampler, s, a.index);
        }
      } else {
        remember(a.kind, a.state, a.index);
      }
    }
    // The units of the pass's sampler parameters, with the states those samplers declare, are also
    // changed in BeginPass and so are recorded.
    for (const auto& [param, unit] : impl.passes[static_cast<size_t>(technique_)][p].samplers) {
      rememberTexture(unit);
      for (const auto& [state, value] : impl.params[param].desc->samplerStates) {
        (void)value;
        remember(StateAssign::Sampler, state, unit);
      }
    }
  }
  impl.savedProgram = device_->GetProgram();
  return true;
}

bool Effect::BeginPass(uint32_t pass) {
  // Only one pass at a time: EndPass must come before the next BeginPass.
  if (!inBegin_ || pass_ >= 0) return false;
  const TechniqueDesc& tech = desc_.techniques[static_cast<size_t>(technique_)];
  if (pass >= tech.passes.size()) return false;
  Impl& impl = *impl_;
  d3d::Device& d = *device_;
  pass_ = static_cast<int32_t>(pass);
  const PassRuntime& pr = impl.passes[static_cast<size_t>(technique_)][pass];
  // The samplers' own states first; the pass's assignments may override them.
  for (const auto& [param, unit] : pr.samplers) {
    for (const auto& [state, value] : impl.params[param].desc->samplerStates) {
      d.SetSamplerState(unit, static_cast<d3d::SS>(state), value);
    }
  }
  for (const StateAssign& a : tech.passes[pass].states) {
    const Param* p = a.parameter.empty() ? nullptr : impl.Named(a.parameter);
    if (a.kind == StateAssign::Texture) {
      // State 0 binds the parameter's texture, or null when no parameter is named.
      if (a.state == 0) {
        d.SetTexture(a.index, p ? p->texture : nullptr);
      } else if (p) {
        // A whole sampler onto a unit: its states and its texture.
        for (const auto& [state, value] : p->desc->samplerStates) {
          d.SetSamplerState(a.index, static_cast<d3d::SS>(state), value);
        }
        // The sampler names its texture parameter. When that parameter is missing, the unit is
        // cleared.
        const Param* tex = impl.Named(p->desc->samplerTexture);
        d.SetTexture(a.index, tex ? tex->texture : nullptr);
      }
      continue;
    }
    uint32_t value = a.value;
    if (p && p->desc->cls != ParamClass::Object) {
      if (a.isFloat && p->desc->type == ParamType::Float) {
        // Float states take the float's bit pattern as it is stored.
        std::memcpy(&value, p->value.data(), 4);
      } else {
        // Other values are converted through int64, so an int parameter of -1 becomes 0xFFFFFFFF.
        value = static_cast<uint32_t>(static_cast<int64_t>(ScalarAt(p, 0)));
      }
    }
    SetState(d, a.kind, a.state, a.index, value);
  }
  // A fixed-function pass sets program 0.
  d.SetProgram(pr.program);
  // Binds textures, fixed uniforms and blocks for the pass straight away. Later parameter changes
  // need another CommitChanges.
  CommitChanges();
  return true;
}

void Effect::UploadValues(bool all) {
  Impl& impl = *impl_;
  PassRuntime& pr = impl.passes[static_cast<size_t>(technique_)][static_cast<size_t>(pass_)];
  for (StageRuntime* rt : {&pr.vertex, &pr.pixel}) {
    if (!rt->ubo) continue;
    // A stage's block is written again only when one of its own values
    // changed, and only those values go into its staging copy.
    bool stale = all;
    // The block is stale when any of its parameters changed after its last upload. For example, a
    // parameter with changed = 7 and uploaded = 5 is stale.
    for (size_t k = 0; !stale && k < rt->slots.size(); ++k) stale = impl.params[rt->slots[k].first].changed > rt->uploaded;
    if (stale) {
      uint8_t* staging = rt->staging.data();
      size_t size = rt->staging.size();
      for (const auto& [param, offsets] : rt->slots) {
        // Unchanged values are skipped, because the staging copy still holds them. On the first
        // upload (uploaded == 0), everything is written.
        if (!all && rt->uploaded != 0 && impl.params[param].changed <= rt->uploaded) continue;
        const std::vector<uint8_t>& value = impl.params[param].value;
        // A float4x4 member has 16 offsets and a 64-byte value, so 16 scalars are copied. The
        // shorter of the two limits the copy.
        size_t n = std::min(offsets->size(), value.size() / 4);
        for (size_t i = 0; i < n; ++i) {
          uint32_t at = (*offsets)[i];
          // Offsets past the staging copy are ignored.
          if (at + 4 <= size) std::memcpy(staging + at, value.data() + i * 4, 4);
        }
      }
      glBindBuffer(GL_UNIFORM_BUFFER, rt->ubo);
      if (rt->inPlace) {
        // The vertex block always goes to offset 0. `bound` stays 0, so the binding range never
        // moves.
        glBufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(size), staging);
      } else {
        // The next slot would pass the end, so new storage is allocated and the cursor goes back
        // to 0. With a 256-byte slot, this happens every 512 uploads.
        if (rt->cursor + rt->slotBytes > rt->ringBytes) {
          glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(rt->ringBytes), nullptr, GL_STREAM_DRAW);
          rt->cursor = 0;
        }
        // The map is unsynchronized because no slot at or after the cursor has been written since
        // the storage was renewed, so no queued draw reads it.
        void* slot = glMapBufferRange(GL_UNIFORM_BUFFER, rt->cursor, static_cast<GLsizeiptr>(size),
                                      GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
        if (slot) {
          std::memcpy(slot, staging, size);
          glUnmapBuffer(GL_UNIFORM_BUFFER);
        } else {
          // Used when mapping fails: an ordinary upload of the same bytes into the slot.
          glBufferSubData(GL_UNIFORM_BUFFER, rt->cursor, static_cast<GLsizeiptr>(size), staging);
        }
        rt->bound = rt->cursor;
        rt->cursor += rt->slotBytes;
      }
      // Stores the effect version rather than a per-stage count, so later Touch calls compare
      // against it directly.
      rt->uploaded = impl.version;
    }
    // Every pass and effect uses the same two binding points, so the range is bound again on each
    // call, even when nothing was uploaded.
    glBindBufferRange(GL_UNIFORM_BUFFER, rt->binding, rt->ubo, rt->bound, static_cast<GLsizeiptr>(rt->staging.size()));
  }
}

bool Effect::CommitChanges() {
  if (!inBegin_ || pass_ < 0) return false;
  Impl& impl = *impl_;
  d3d::Device& d = *device_;
  PassRuntime& pr = impl.passes[static_cast<size_t>(technique_)][static_cast<size_t>(pass_)];
  for (const auto& [param, unit] : pr.samplers) {
    // Textures are bound again on each commit from the sampler's texture parameter, so a
    // SetTexture takes effect at the next commit.
    const Param* tex = impl.Named(impl.params[param].desc->samplerTexture);
    d.SetTexture(unit, tex ? tex->texture : nullptr);
  }
  if (!pr.program) return true;
  // glUniform calls act on the program in use, so this pass's program is bound now.
  d.UseProgramNow(pr.program);
  PassRuntime::Fixed now{};
  d.HalfPixel(&now.halfPixel[0], &now.halfPixel[1]);
  // 0 means alpha testing is off, and the generated GLSL then skips the test. Values above 8 are
  // capped at 8, where every pixel passes.
  uint32_t func = d.GetRenderState(d3d::RS::AlphaTestEnable) ? d.GetRenderState(d3d::RS::AlphaFunc) : 0;
  now.alphaFunc = static_cast<GLint>(std::min(func, 8u));
  // Only the low byte of the reference is used, which matches the 0–255 alpha the shader compares
  // against.
  now.alphaRef = static_cast<float>(d.GetRenderState(d3d::RS::AlphaRef) & 0xFF);
  const uint32_t c = d.GetRenderState(d3d::RS::FogColor);
  // The colour's bits 16–23, 8–15 and 0–7 give red, green and blue. For example, 0xFF8040C0 gives
  // about (0.502, 0.251, 0.753).
  now.fog[0] = ((c >> 16) & 0xFF) / 255.0f;
  now.fog[1] = ((c >> 8) & 0xFF) / 255.0f;
  now.fog[2] = (c & 0xFF) / 255.0f;
  // Alpha carries the fog enable. The shaders mix fog in only when fx_Fog.a is nonzero.
  now.fog[3] = d.GetRenderState(d3d::RS::FogEnable) != 0 ? 1.0f : 0.0f;
  // Uniforms are sent only when a value differs from what the program already holds.
  if (!pr.fixedKnown || !(now == pr.fixed)) {
    if (pr.halfPixel >= 0) glUniform2f(pr.halfPixel, now.halfPixel[0], now.halfPixel[1]);
    if (pr.alphaFunc >= 0) glUniform1i(pr.alphaFunc, now.alphaFunc);
    if (pr.alphaRef >= 0) glUniform1f(pr.alphaRef, now.alphaRef);
    if (pr.fog >= 0) glUniform4f(pr.fog, now.fog[0], now.fog[1], now.fog[2], now.fog[3]);
    pr.fixed = now;
    pr.fixedKnown = true;
  }
  UploadValues(false);
  return true;
}

bool Effect::EndPass() {
  if (!inBegin_ || pass_ < 0) return false;
  // Device states stay as the pass set them. Only End puts saved states back.
  pass_ = -1;
  return true;
}

bool Effect::End() {
  if (!inBegin_) return false;
  if (pass_ >= 0) EndPass();
  inBegin_ = false;
  // Without saved state, or once the device is gone, End only closes the block.
  if (!saveState_ || !device_ || alive_.expired()) return true;
  Impl& impl = *impl_;
  // Writes each saved state back in reverse order of recording. Each state was recorded once, with
  // its value from before the first pass.
  for (auto it = impl.saved.rbegin(); it != impl.saved.rend(); ++it) {
    SetState(*device_, it->kind, it->state, it->index, it->value);
  }
  for (auto& [unit, texture] : impl.savedTextures) device_->SetTexture(unit, texture);
  impl.savedTextures.clear();
  // Puts back the program that was current at Begin.
  device_->SetProgram(impl.savedProgram);
  return true;
}

}  // namespace vodra::fx
