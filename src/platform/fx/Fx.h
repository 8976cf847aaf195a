// The effect layer: HLSL effect files (".fx") as the Direct3D effect
// framework knew them, drawn through the device layer.
//
// This header is the layer's whole contract. Sections:
//   [Description]  what the parser makes of a file (pure CPU, no device)
//   [Effect]       a loaded effect: parameters, techniques, passes
//   [Cache]        the process-wide compile cache
//
// An effect file holds parameters (scalar, vector, matrix, array, struct,
// texture, sampler and string types, with defaults, semantics and
// annotations), `sampler_state` blocks bound to texture parameters, helper
// functions, and techniques of passes. A pass assigns render and sampler
// states and names its shaders with `VertexShader = compile vs_x_y
// Entry(args)` and `PixelShader = ...`. The layer parses that structure
// itself, compiles each entry with glslang's HLSL front end (DX9-compatible
// samplers) to SPIR-V, turns that into GLSL 3.30 with SPIRV-Cross and links
// a GL program per pass. Parameters reach the shaders by name: each stage's
// globals form one uniform block whose member offsets come from reflection.
//
// Values: a parameter's value is kept as Direct3D's effect framework keeps
// it: tightly packed 4-byte scalars (floats, ints, bools as 0/1 ints),
// matrices row by row, array elements one after another, struct members in
// order. `Bytes` is that size (a float4x3[26] is 1,248 bytes). Matrices are
// the engine's row-vector matrices; a shader multiplies mul(v, M).
//
// Device state: Begin records every state that the technique's passes
// assign (render states, sampler states and textures of the units they
// bind, the program); End puts them back. Alpha test (render states 15, 24
// and 25) is honoured by the effect's pixel program, as Direct3D 9 does after
// a pixel shader, and so is fog: a vertex shader's FOG output (the fog
// factor, 1 clear .. 0 fogged, which the effect computes itself) mixes the
// device's fog colour (render state 34) in while fog is on (28).
//
// Threading: main thread, with the device's context current. Effects hold a
// raw pointer to their device and must be destroyed before it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d/D3D.h"

namespace vodra::fx {

// ---------------------------------------------------------------------------
// [Description]

enum class ParamClass : uint8_t { Scalar, Vector, Matrix, Object, Struct };
enum class ParamType : uint8_t {
  Void, Bool, Int, Float,
  String,
  Texture, Texture1D, Texture2D, Texture3D, TextureCube,
  Sampler, Sampler1D, Sampler2D, Sampler3D, SamplerCube,
  Struct,
};

// A literal value of an annotation or a state: numbers, booleans and
// strings, kept as the parser read them.
struct Literal {
  enum Kind : uint8_t { None, Number, String } kind = None;
  std::vector<double> numbers;
  std::string text;
};

struct Annotation {
  std::string name;
  ParamType type = ParamType::Void;
  Literal value;
};

// One parameter (or struct member).
struct ParamDesc {
  std::string name;
  std::string semantic;
  ParamClass cls = ParamClass::Scalar;
  ParamType type = ParamType::Float;
  uint32_t rows = 1, columns = 1;  // a float4x3 has 4 rows of 3 columns
  uint32_t elements = 0;           // array length, 0 for a plain value
  uint32_t bytes = 0;              // the packed size (all elements)
  std::vector<ParamDesc> members;  // struct members
  std::vector<Annotation> annotations;
  std::vector<uint8_t> defaultValue;  // packed, `bytes` long (zeros when none given)
  std::string defaultString;          // string parameters
  // Sampler parameters: the texture parameter their state block names
  // (empty when none) and their sampler states (SS numbering).
  std::string samplerTexture;
  std::vector<std::pair<uint32_t, uint32_t>> samplerStates;
};

// One state assignment of a pass: a render state, a sampler state of a
// unit, a texture of a unit, or a texture-stage state. The value is either
// a constant or read at BeginPass from a parameter.
struct StateAssign {
  enum Kind : uint8_t { Render, Sampler, Texture, Stage } kind = Render;
  uint32_t state = 0;
  uint32_t index = 0;       // unit or stage
  uint32_t value = 0;       // constant (floats as their bits)
  std::string parameter;    // when not empty: the value (or texture) of this parameter
  bool isFloat = false;     // the state takes a float
};

struct ShaderEntry {
  bool present = false;     // false: "= NULL" or not named (the pass draws nothing)
  std::string profile;      // "vs_2_0"
  std::string function;
  std::vector<std::string> args;  // bound to the entry's leading uniform parameters
};

struct PassDesc {
  std::string name;
  std::vector<Annotation> annotations;
  std::vector<StateAssign> states;
  ShaderEntry vertex, pixel;
};

struct TechniqueDesc {
  std::string name;
  std::vector<Annotation> annotations;
  std::vector<PassDesc> passes;
};

// Everything the parser makes of a file.
struct EffectDesc {
  std::vector<ParamDesc> params;
  std::vector<TechniqueDesc> techniques;
  // The HLSL the compiler sees: the file with the effect syntax blanked out
  // (line numbers kept) and one entry wrapper per shader appended.
  std::string hlsl;
  // The generated entry of each pass's stages: hlsl function names,
  // [technique][pass] = {vertex, pixel} (empty for a stage without shader).
  std::vector<std::vector<std::pair<std::string, std::string>>> entries;
  // Things the parser passed over (unknown pass states), for the log.
  std::vector<std::string> warnings;
};

// Parses an effect file's text. False with a message ("line N: ...") in
// `error` for a syntax error, an unknown type or a malformed technique;
// nothing is compiled here. Bounded: deep nesting and huge counts fail.
bool ParseEffect(const std::string& source, EffectDesc* out, std::string* error);

// ---------------------------------------------------------------------------
// [Effect]

// Parameters, techniques and annotations are referred to by handles; null
// means "none". A handle belongs to its effect.
using Handle = const void*;

class Effect {
 public:
  // Reads and parses the file at `path` (already resolved on disk); ".fxo"
  // files (Direct3D byte code) are refused. On failure returns null with
  // the parser's message in `error`. Nothing is compiled yet: techniques
  // compile (or come from the cache) when FindNextValidTechnique or
  // SetTechnique reaches them.
  static std::unique_ptr<Effect> FromFile(d3d::Device* device, const std::string& path, std::string* error);
  static std::unique_ptr<Effect> FromMemory(d3d::Device* device, const std::string& source,
                                            const std::string& name, std::string* error);
  ~Effect();
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  const std::string& Name() const { return name_; }
  const EffectDesc& Desc() const { return desc_; }

  // Parameters by name (top level; "a.b" and "a[2]" are not looked into).
  Handle GetParameterByName(const char* name) const;
  Handle GetParameterBySemantic(const char* semantic) const;
  Handle GetAnnotationByName(Handle object, const char* name) const;
  const ParamDesc* GetParameterDesc(Handle parameter) const;

  // Techniques. FindNextValidTechnique: the first technique after `after`
  // (null: from the first) whose passes all compile and link; null when none
  // is left. `error` collects the compiler messages of the ones skipped.
  Handle GetTechniqueByName(const char* name) const;
  Handle FindNextValidTechnique(Handle after, std::string* error = nullptr);
  bool SetTechnique(Handle technique);
  Handle GetCurrentTechnique() const;

  // Values. SetValue needs at least the parameter's size (extra bytes are
  // ignored) and fails for texture and sampler parameters; GetValue copies
  // the parameter's size and needs room for it.
  bool SetValue(Handle parameter, const void* data, uint32_t bytes);
  bool GetValue(Handle parameter, void* data, uint32_t bytes) const;
  bool SetMatrix(Handle parameter, const float m[16]);  // the rows x columns corner
  bool SetFloat(Handle parameter, float f);
  bool SetInt(Handle parameter, int32_t i);
  bool SetBool(Handle parameter, bool b);
  bool SetVector(Handle parameter, const float v[4]);  // up to the parameter's columns
  bool SetTexture(Handle parameter, std::shared_ptr<d3d::Texture> texture);
  bool GetInt(Handle parameter, int32_t* out) const;
  bool GetFloat(Handle parameter, float* out) const;
  bool GetString(Handle parameter, const char** out) const;
  std::shared_ptr<d3d::Texture> GetTexture(Handle parameter) const;

  // Drawing. Begin returns false without a valid technique; `passes`
  // receives the pass count. With `saveState`, End restores what the passes
  // change. BeginPass applies the pass's states, program, textures and
  // values; CommitChanges sends values changed since.
  bool Begin(uint32_t* passes, bool saveState = true);
  bool BeginPass(uint32_t pass);
  bool CommitChanges();
  bool EndPass();
  bool End();
  bool InBegin() const { return inBegin_; }

  // Test and benchmark hook: the GL program of a pass of the current
  // technique (0 when not compiled).
  uint32_t PassProgram(uint32_t pass) const;

  struct Impl;

 private:
  Effect() = default;
  bool Compile(size_t technique, std::string* error);
  void UploadValues(bool all);

  d3d::Device* device_ = nullptr;
  std::weak_ptr<int> alive_;
  std::string name_;
  EffectDesc desc_;
  std::unique_ptr<Impl> impl_;
  int32_t technique_ = -1;
  bool inBegin_ = false;
  bool saveState_ = false;
  int32_t pass_ = -1;
};

// ---------------------------------------------------------------------------
// [Cache]

// Compiled passes are kept for the process, keyed by the effect text and
// technique: a file loaded again (another level, a device reset) compiles
// nothing. The counters let tests and the log tell.
struct CacheStats {
  uint32_t compiles = 0;   // techniques compiled (glslang + SPIRV-Cross)
  uint32_t hits = 0;       // techniques taken from the cache
  double compileSeconds = 0.0;  // time spent compiling
};
CacheStats GetCacheStats();
// Forgets every compiled technique (tests).
void ClearCache();

}  // namespace vodra::fx
