// The effect-file parser: the structure of an HLSL effect (parameters,
// sampler states, techniques and passes) and the plain HLSL the compiler is
// given. Pure CPU code; nothing here touches the device.
//
// Sections: [Tokens] [Types] [Values] [State names] [Parser] [Entry wrappers]
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "platform/fx/Fx.h"

namespace vodra::fx {
namespace {

// Limits that keep hostile files from costing much.
constexpr size_t kMaxSourceBytes = 4u << 20;
// Bounds every array size (ArraySuffix accepts 1 to 4096 elements). It also caps CollectNumbers at
// 4096 * 16 = 65,536 scalars, which is exactly the default list of a float4x4[4096].
constexpr uint32_t kMaxArrayElements = 4096;
// Size rejects a parameter whose packed size is above 1 MiB. A float4x4[4096] is 64 * 4096 =
// 262,144 bytes and passes; a struct holding several such arrays can exceed the limit.
constexpr uint32_t kMaxParamBytes = 1u << 20;
// ParseType fails with "types nested too deeply" when the depth it is given is above this.
constexpr int kMaxStructDepth = 8;
// Each list is checked before it grows, so it holds at most this many entries. The same cap
// applies to annotations and sampler states.
constexpr size_t kMaxCount = 4096;  // parameters, techniques, passes, states, members

// ---------------------------------------------------------------------------
// [Tokens]

struct Token {
  // End is a sentinel: Tokenize always appends exactly one, last, and the parser's cursor never
  // moves past it.
  enum Kind : uint8_t { End, Ident, Number, String, Punct } kind = End;
  std::string text;
  // Byte offsets into the source. Blank, Replace and Function use them to cut or copy the file's
  // text exactly as written, whitespace included.
  size_t begin = 0, end = 0;  // byte range in the source
  int line = 1;
};

// The cast to unsigned char keeps bytes above 127 from reaching the <cctype> functions as negative
// values.
bool IdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Splits the source into identifiers, numbers, strings and one-character punctuation, dropping
// whitespace, comments and preprocessor lines while counting lines for messages. It fails only on
// an unterminated block comment or string. On success the last token is End, carrying the final
// line number.
bool Tokenize(const std::string& s, std::vector<Token>* out, std::string* error) {
  size_t i = 0, n = s.size();
  int line = 1;
  // True from a newline until the first token of that line. Whitespace and comments leave it
  // unchanged, so '#' is treated as a directive only when nothing but blanks or comments precede
  // it on its line.
  bool lineStart = true;
  while (i < n) {
    char c = s[i];
    if (c == '\n') {
      ++line;
      ++i;
      lineStart = true;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    // Stops at the newline instead of consuming it, so the branch above still counts the line and
    // sets lineStart.
    if (c == '/' && i + 1 < n && s[i + 1] == '/') {
      while (i < n && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      size_t close = s.find("*/", i + 2);
      if (close == std::string::npos) {
        *error = "line " + std::to_string(line) + ": unterminated comment";
        return false;
      }
      // Adds the newlines inside the comment so tokens after it keep their true line numbers.
      line += static_cast<int>(std::count(s.begin() + static_cast<long>(i), s.begin() + static_cast<long>(close), '\n'));
      i = close + 2;
      continue;
    }
    // Directive text produces no tokens, but its bytes stay marked kept, so BuildHlsl hands
    // #define and #include lines to the compiler unchanged.
    if (c == '#' && lineStart) {
      // Preprocessor lines are the compiler's; the structure parse skips
      // them (with their continuation lines).
      while (i < n && s[i] != '\n') {
        // A backslash directly before the newline continues the directive onto the next line,
        // which is counted here because the newline branch above never sees it.
        if (s[i] == '\\' && i + 1 < n && s[i + 1] == '\n') {
          ++line;
          i += 2;
          continue;
        }
        ++i;
      }
      continue;
    }
    lineStart = false;
    Token t;
    t.begin = i;
    t.line = line;
    if (IdentStart(c)) {
      while (i < n && IdentChar(s[i])) ++i;
      t.kind = Token::Ident;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      // Hex literals such as "0x1F" take hex digits only. CollectNumbers and StateValue later read
      // them with base 16.
      if (c == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        i += 2;
        while (i < n && std::isxdigit(static_cast<unsigned char>(s[i]))) ++i;
      } else {
        while (i < n && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
        // An exponent is consumed only when a digit follows its optional sign. "2e-3" is one
        // token; in "1e" the 'e' starts a separate identifier.
        if (i < n && (s[i] == 'e' || s[i] == 'E')) {
          size_t j = i + 1;
          if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
          if (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) {
            i = j;
            while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
          }
        }
      }
      // Type suffixes are swallowed into the number ("1.0f", "3u", "0x10L"). strtod and strtoull
      // stop before them, so they never change the value.
      while (i < n && (s[i] == 'f' || s[i] == 'F' || s[i] == 'h' || s[i] == 'H' || s[i] == 'u' || s[i] == 'U' ||
                       s[i] == 'l' || s[i] == 'L')) {
        ++i;
      }
      t.kind = Token::Number;
    } else if (c == '"') {
      // A backslash skips the next character, so an escaped quote does not close the string. A raw
      // newline before the closing quote is an error.
      ++i;
      while (i < n && s[i] != '"') {
        if (s[i] == '\n') {
          *error = "line " + std::to_string(line) + ": unterminated string";
          return false;
        }
        if (s[i] == '\\' && i + 1 < n) ++i;
        ++i;
      }
      if (i >= n) {
        *error = "line " + std::to_string(line) + ": unterminated string";
        return false;
      }
      ++i;
      t.kind = Token::String;
    } else {
      // Every other character is a one-character token: "<=" arrives as '<' and '='. The parser
      // matches single characters only.
      ++i;
      t.kind = Token::Punct;
    }
    t.end = i;
    // Strings keep their quotes in the text; Unquote removes them where a value is needed.
    t.text = s.substr(t.begin, t.end - t.begin);
    out->push_back(std::move(t));
  }
  // The sentinel sits at the source's end with the last line number, so an error reported at End
  // still names a line.
  Token end;
  end.begin = end.end = n;
  end.line = line;
  out->push_back(end);
  return true;
}

// ASCII lowercase. State names, state values, true/false and object type names are all compared
// through it, which makes them case-insensitive.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// ---------------------------------------------------------------------------
// [Types]

struct TypeInfo {
  // structDef points into Parser::structs_. Map nodes do not move, so the pointer stays valid
  // while more structs are added.
  ParamClass cls = ParamClass::Scalar;
  ParamType type = ParamType::Float;
  uint32_t rows = 1, columns = 1;
  const ParamDesc* structDef = nullptr;
};

// Collapses HLSL's precision variants onto the three packed kinds: half, double and the
// min16/min10 types become Float, and uint and dword become Int.
bool ScalarType(const std::string& base, ParamType* t) {
  if (base == "float" || base == "half" || base == "double" || base == "min16float" || base == "min10float") {
    *t = ParamType::Float;
  } else if (base == "int" || base == "uint" || base == "dword" || base == "min16int" || base == "min16uint") {
    *t = ParamType::Int;
  } else if (base == "bool") {
    *t = ParamType::Bool;
  } else {
    return false;
  }
  return true;
}

// Numeric types written as one identifier: float, float3, float4x4, ...
bool NumericType(const std::string& name, TypeInfo* out) {
  // Strips trailing digits and 'x' to split base and dimensions. "float4x3" gives base "float" and
  // dims "4x3" (4 rows, 3 columns); "int2" gives a 2-column vector. Dims outside 1 to 4, as in
  // "float5", fail.
  size_t digits = name.size();
  while (digits > 0 && (std::isdigit(static_cast<unsigned char>(name[digits - 1])) || name[digits - 1] == 'x')) --digits;
  std::string base = name.substr(0, digits), dims = name.substr(digits);
  ParamType t;
  if (!ScalarType(base, &t)) return false;
  TypeInfo info;
  info.type = t;
  if (dims.empty()) {
    info.cls = ParamClass::Scalar;
  } else if (dims.size() == 1 && dims[0] >= '1' && dims[0] <= '4') {
    info.cls = ParamClass::Vector;
    info.columns = static_cast<uint32_t>(dims[0] - '0');
  } else if (dims.size() == 3 && dims[1] == 'x' && dims[0] >= '1' && dims[0] <= '4' && dims[2] >= '1' && dims[2] <= '4') {
    info.cls = ParamClass::Matrix;
    info.rows = static_cast<uint32_t>(dims[0] - '0');
    info.columns = static_cast<uint32_t>(dims[2] - '0');
  } else {
    return false;
  }
  *out = info;
  return true;
}

// Matches case-insensitively, so "Texture2D", "texture2D" and "TEXTURE" all resolve. Every object
// type is 1x1 and packs to 0 bytes in Size.
bool ObjectType(const std::string& name, TypeInfo* out) {
  static const std::map<std::string, ParamType> kObjects = {
      {"texture", ParamType::Texture},       {"texture1d", ParamType::Texture1D},
      {"texture2d", ParamType::Texture2D},   {"texture3d", ParamType::Texture3D},
      {"texturecube", ParamType::TextureCube}, {"sampler", ParamType::Sampler},
      {"sampler1d", ParamType::Sampler1D},   {"sampler2d", ParamType::Sampler2D},
      {"sampler3d", ParamType::Sampler3D},   {"samplercube", ParamType::SamplerCube},
      {"string", ParamType::String},
  };
  auto it = kObjects.find(Lower(name));
  if (it == kObjects.end()) return false;
  out->cls = ParamClass::Object;
  out->type = it->second;
  out->rows = out->columns = 1;
  return true;
}

// Both ranges rely on the declaration order of ParamType: the five texture kinds and the five
// sampler kinds must stay contiguous.
bool IsTextureType(ParamType t) { return t >= ParamType::Texture && t <= ParamType::TextureCube; }
bool IsSamplerType(ParamType t) { return t >= ParamType::Sampler && t <= ParamType::SamplerCube; }

// ---------------------------------------------------------------------------
// [Values]

// Scalars of a literal list (numbers, true/false), constructor names and
// braces passed over.
void CollectNumbers(const std::vector<Token>& toks, size_t begin, size_t end, std::vector<double>* out) {
  bool negate = false;
  for (size_t i = begin; i < end && out->size() < kMaxArrayElements * 16; ++i) {
    const Token& t = toks[i];
    if (t.kind == Token::Punct && t.text == "-") {
      negate = !negate;
      continue;
    }
    if (t.kind == Token::Number) {
      // Hex goes through strtoull so "0xFF" gives 255. Suffixes such as "f" end the conversion
      // without affecting the value.
      double v = (t.text.size() > 2 && t.text[0] == '0' && (t.text[1] == 'x' || t.text[1] == 'X'))
                     ? static_cast<double>(std::strtoull(t.text.c_str(), nullptr, 16))
                     : std::strtod(t.text.c_str(), nullptr);
      out->push_back(negate ? -v : v);
    } else if (t.kind == Token::Ident && (Lower(t.text) == "true" || Lower(t.text) == "false")) {
      out->push_back(Lower(t.text) == "true" ? 1.0 : 0.0);
    }
    negate = false;
  }
}

// Writes one 4-byte scalar. NaN becomes 0. Floats are clamped to the float range, so 1e40 packs as
// FLT_MAX. Bools pack any nonzero value as 1, so 0.5 gives 1. Ints clamp to int32, so 3e9 gives
// 2147483647.
void PackScalar(ParamType type, double v, uint8_t* at) {
  if (std::isnan(v)) v = 0.0;
  if (type == ParamType::Float) {
    const double limit = std::numeric_limits<float>::max();
    float f = static_cast<float>(std::clamp(v, -limit, limit));
    std::memcpy(at, &f, 4);
  } else {
    int32_t i = type == ParamType::Bool ? (v != 0.0 ? 1 : 0)
                                        : static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
    std::memcpy(at, &i, 4);
  }
}

// The scalar types of a parameter in packed order (for struct defaults).
void ScalarTypes(const ParamDesc& p, std::vector<ParamType>* out) {
  uint32_t count = std::max(1u, p.elements);
  for (uint32_t e = 0; e < count; ++e) {
    if (p.cls == ParamClass::Struct) {
      for (const ParamDesc& m : p.members) ScalarTypes(m, out);
    } else if (p.cls != ParamClass::Object) {
      for (uint32_t k = 0; k < p.rows * p.columns; ++k) out->push_back(p.type);
    }
  }
}

// Removes only the outer quotes; escape sequences inside stay as written.
std::string Unquote(const std::string& s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// ---------------------------------------------------------------------------
// [State names]

enum class ValueSet : uint8_t { Plain, Bool, Cull, Blend, Cmp, BlendOp, Fill, Shade, Filter, Address, StencilOp, Fog, ColorMask, TexOp, TexArg, ZEnable };

// One known state: which kind of assignment it makes, its state number, the set of names its value
// may use, and whether the value is stored as float bits.
struct StateName {
  StateAssign::Kind kind;
  uint32_t state;
  ValueSet values;
  bool isFloat;
};

// Keys are lowercase because PassState and SamplerState lower the name before looking it up.
// "texture" and "sampler" both make Texture assignments: state 0 must name a texture parameter and
// state 1 a sampler parameter, which ParseEffect checks after parsing.
const std::map<std::string, StateName>& StateNames() {
  using K = StateAssign::Kind;
  static const std::map<std::string, StateName> kNames = {
      {"zenable", {K::Render, 7, ValueSet::ZEnable, false}},
      {"fillmode", {K::Render, 8, ValueSet::Fill, false}},
      {"shademode", {K::Render, 9, ValueSet::Shade, false}},
      {"zwriteenable", {K::Render, 14, ValueSet::Bool, false}},
      {"alphatestenable", {K::Render, 15, ValueSet::Bool, false}},
      {"lastpixel", {K::Render, 16, ValueSet::Bool, false}},
      {"srcblend", {K::Render, 19, ValueSet::Blend, false}},
      {"destblend", {K::Render, 20, ValueSet::Blend, false}},
      {"cullmode", {K::Render, 22, ValueSet::Cull, false}},
      {"zfunc", {K::Render, 23, ValueSet::Cmp, false}},
      {"alpharef", {K::Render, 24, ValueSet::Plain, false}},
      {"alphafunc", {K::Render, 25, ValueSet::Cmp, false}},
      {"ditherenable", {K::Render, 26, ValueSet::Bool, false}},
      {"alphablendenable", {K::Render, 27, ValueSet::Bool, false}},
      {"fogenable", {K::Render, 28, ValueSet::Bool, false}},
      {"specularenable", {K::Render, 29, ValueSet::Bool, false}},
      {"fogcolor", {K::Render, 34, ValueSet::Plain, false}},
      {"fogtablemode", {K::Render, 35, ValueSet::Fog, false}},
      {"fogstart", {K::Render, 36, ValueSet::Plain, true}},
      {"fogend", {K::Render, 37, ValueSet::Plain, true}},
      {"fogdensity", {K::Render, 38, ValueSet::Plain, true}},
      {"rangefogenable", {K::Render, 48, ValueSet::Bool, false}},
      {"stencilenable", {K::Render, 52, ValueSet::Bool, false}},
      {"stencilfail", {K::Render, 53, ValueSet::StencilOp, false}},
      {"stencilzfail", {K::Render, 54, ValueSet::StencilOp, false}},
      {"stencilpass", {K::Render, 55, ValueSet::StencilOp, false}},
      {"stencilfunc", {K::Render, 56, ValueSet::Cmp, false}},
      {"stencilref", {K::Render, 57, ValueSet::Plain, false}},
      {"stencilmask", {K::Render, 58, ValueSet::Plain, false}},
      {"stencilwritemask", {K::Render, 59, ValueSet::Plain, false}},
      {"texturefactor", {K::Render, 60, ValueSet::Plain, false}},
      {"lighting", {K::Render, 137, ValueSet::Bool, false}},
      {"ambient", {K::Render, 139, ValueSet::Plain, false}},
      {"fogvertexmode", {K::Render, 140, ValueSet::Fog, false}},
      {"colorvertex", {K::Render, 141, ValueSet::Bool, false}},
      {"normalizenormals", {K::Render, 143, ValueSet::Bool, false}},
      {"pointsize", {K::Render, 154, ValueSet::Plain, true}},
      {"multisampleantialias", {K::Render, 161, ValueSet::Bool, false}},
      {"colorwriteenable", {K::Render, 168, ValueSet::ColorMask, false}},
      {"blendop", {K::Render, 171, ValueSet::BlendOp, false}},
      {"scissortestenable", {K::Render, 174, ValueSet::Bool, false}},
      {"slopescaledepthbias", {K::Render, 175, ValueSet::Plain, true}},
      {"depthbias", {K::Render, 195, ValueSet::Plain, true}},
      {"addressu", {K::Sampler, 1, ValueSet::Address, false}},
      {"addressv", {K::Sampler, 2, ValueSet::Address, false}},
      {"addressw", {K::Sampler, 3, ValueSet::Address, false}},
      {"bordercolor", {K::Sampler, 4, ValueSet::Plain, false}},
      {"magfilter", {K::Sampler, 5, ValueSet::Filter, false}},
      {"minfilter", {K::Sampler, 6, ValueSet::Filter, false}},
      {"mipfilter", {K::Sampler, 7, ValueSet::Filter, false}},
      {"mipmaplodbias", {K::Sampler, 8, ValueSet::Plain, true}},
      {"maxmiplevel", {K::Sampler, 9, ValueSet::Plain, false}},
      {"maxanisotropy", {K::Sampler, 10, ValueSet::Plain, false}},
      {"texture", {K::Texture, 0, ValueSet::Plain, false}},
      {"sampler", {K::Texture, 1, ValueSet::Plain, false}},  // a whole sampler onto a unit
      {"colorop", {K::Stage, 1, ValueSet::TexOp, false}},
      {"colorarg1", {K::Stage, 2, ValueSet::TexArg, false}},
      {"colorarg2", {K::Stage, 3, ValueSet::TexArg, false}},
      {"alphaop", {K::Stage, 4, ValueSet::TexOp, false}},
      {"alphaarg1", {K::Stage, 5, ValueSet::TexArg, false}},
      {"alphaarg2", {K::Stage, 6, ValueSet::TexArg, false}},
      {"texcoordindex", {K::Stage, 11, ValueSet::Plain, false}},
  };
  return kNames;
}

// true and false are accepted in every set, Plain included. Any other name is looked up in the
// set's own table. Lookup is exact on the lowered name, so callers must pass it lowercased.
bool NamedValue(ValueSet set, const std::string& lowerName, uint32_t* out) {
  static const std::map<std::string, uint32_t> kCull = {{"none", 1}, {"cw", 2}, {"ccw", 3}};
  static const std::map<std::string, uint32_t> kBlend = {
      {"zero", 1}, {"one", 2}, {"srccolor", 3}, {"invsrccolor", 4}, {"srcalpha", 5}, {"invsrcalpha", 6},
      {"destalpha", 7}, {"invdestalpha", 8}, {"destcolor", 9}, {"invdestcolor", 10}, {"srcalphasat", 11}};
  static const std::map<std::string, uint32_t> kCmp = {{"never", 1}, {"less", 2}, {"equal", 3},
                                                       {"lessequal", 4}, {"greater", 5}, {"notequal", 6},
                                                       {"greaterequal", 7}, {"always", 8}};
  static const std::map<std::string, uint32_t> kBlendOp = {
      {"add", 1}, {"subtract", 2}, {"revsubtract", 3}, {"min", 4}, {"max", 5}};
  static const std::map<std::string, uint32_t> kFill = {{"point", 1}, {"wireframe", 2}, {"solid", 3}};
  static const std::map<std::string, uint32_t> kShade = {{"flat", 1}, {"gouraud", 2}, {"phong", 3}};
  // pyramidalquad and gaussianquad map to the same value as linear.
  static const std::map<std::string, uint32_t> kFilter = {
      {"none", 0}, {"point", 1}, {"linear", 2}, {"anisotropic", 3}, {"pyramidalquad", 2}, {"gaussianquad", 2}};
  static const std::map<std::string, uint32_t> kAddress = {
      {"wrap", 1}, {"mirror", 2}, {"clamp", 3}, {"border", 4}, {"mirroronce", 5}};
  static const std::map<std::string, uint32_t> kStencil = {{"keep", 1}, {"zero", 2}, {"replace", 3},
                                                           {"incrsat", 4}, {"decrsat", 5}, {"invert", 6},
                                                           {"incr", 7}, {"decr", 8}};
  static const std::map<std::string, uint32_t> kFog = {{"none", 0}, {"exp", 1}, {"exp2", 2}, {"linear", 3}};
  // Single bits, so StateValue's OR combines them: "RED | GREEN | BLUE" gives 1 | 2 | 4 = 7.
  static const std::map<std::string, uint32_t> kMask = {{"red", 1}, {"green", 2}, {"blue", 4}, {"alpha", 8}};
  static const std::map<std::string, uint32_t> kTexOp = {
      {"disable", 1}, {"selectarg1", 2}, {"selectarg2", 3}, {"modulate", 4}, {"modulate2x", 5},
      {"modulate4x", 6}, {"add", 7}, {"addsigned", 8}};
  static const std::map<std::string, uint32_t> kTexArg = {
      {"diffuse", 0}, {"current", 1}, {"texture", 2}, {"tfactor", 3}, {"specular", 4}};
  // Only "usew" is named here; true and false are handled above for this set like any other.
  static const std::map<std::string, uint32_t> kZ = {{"usew", 2}};
  if (lowerName == "true") {
    *out = 1;
    return true;
  }
  if (lowerName == "false") {
    *out = 0;
    return true;
  }
  const std::map<std::string, uint32_t>* table = nullptr;
  switch (set) {
    case ValueSet::Cull: table = &kCull; break;
    case ValueSet::Blend: table = &kBlend; break;
    case ValueSet::Cmp: table = &kCmp; break;
    case ValueSet::BlendOp: table = &kBlendOp; break;
    case ValueSet::Fill: table = &kFill; break;
    case ValueSet::Shade: table = &kShade; break;
    case ValueSet::Filter: table = &kFilter; break;
    case ValueSet::Address: table = &kAddress; break;
    case ValueSet::StencilOp: table = &kStencil; break;
    case ValueSet::Fog: table = &kFog; break;
    case ValueSet::ColorMask: table = &kMask; break;
    case ValueSet::TexOp: table = &kTexOp; break;
    case ValueSet::TexArg: table = &kTexArg; break;
    case ValueSet::ZEnable: table = &kZ; break;
    default: break;
  }
  // Plain and Bool have no table, so only true and false resolve for them. StateValue may then try
  // the name as a parameter.
  if (!table) return false;
  auto it = table->find(lowerName);
  if (it == table->end()) return false;
  *out = it->second;
  return true;
}

// ---------------------------------------------------------------------------
// [Parser]

struct FunctionSig {
  // Includes the whitespace between the return type and the function name, since it is cut from
  // the source up to the name's first byte.
  std::string returnText;    // the return type as written
  std::string semanticText;  // ": COLOR0" or empty
  struct Param {
    std::string text;  // as written
    std::string name;
    // Set when the word "uniform" appears anywhere in the parameter's text. BuildEntries binds the
    // pass's compile arguments to these parameters, in order.
    bool isUniform = false;
  };
  std::vector<Param> params;
};

// Makes one pass over the tokens. It fills the EffectDesc, marks which source bytes the compiler
// must not see (keep_) and what text to put in their place (inserts_), and records structs and
// function signatures for later lookups. Run then writes the compiler's HLSL and the entry
// wrappers. It holds a reference to the source, which must outlive it.
class Parser {
 public:
  Parser(const std::string& src, EffectDesc* out) : src_(src), out_(out) {}

  // BuildHlsl must run before BuildEntries, because the wrappers are appended to the HLSL it
  // produces.
  bool Run(std::string* error) {
    if (src_.size() > kMaxSourceBytes) return Fail(1, "file too large", error);
    if (!Tokenize(src_, &t_, error)) return false;
    // One flag per source byte; 1 means BuildHlsl copies the byte.
    keep_.assign(src_.size(), 1);
    while (Peek().kind != Token::End) {
      // A false return means Error has set message_ and line_; Fail turns them into "line N: ..."
      // for the caller.
      if (!TopLevel()) return Fail(line_, message_, error);
    }
    if (out_->techniques.empty()) return Fail(Peek().line, "no technique", error);
    BuildHlsl();
    if (!BuildEntries(error)) return false;
    return true;
  }

 private:
  // -- token cursor --
  const Token& Peek(size_t ahead = 0) const { return t_[std::min(pos_ + ahead, t_.size() - 1)]; }
  const Token& Next() {
    const Token& t = t_[std::min(pos_, t_.size() - 1)];
    // Next also stops on End. A loop that calls only Next must therefore check for End itself, as
    // every loop here does.
    if (pos_ < t_.size() - 1) ++pos_;
    return t;
  }
  bool IsPunct(const char* p, size_t ahead = 0) const {
    return Peek(ahead).kind == Token::Punct && Peek(ahead).text == p;
  }
  bool IsIdent(const char* lower, size_t ahead = 0) const {
    return Peek(ahead).kind == Token::Ident && Lower(Peek(ahead).text) == lower;
  }
  // Only the first message is kept. Callers that fail while unwinding after an error cannot
  // replace the real cause or its line.
  bool Error(const std::string& message) {
    if (message_.empty()) {
      message_ = message;
      line_ = Peek().line;
    }
    return false;
  }
  bool Expect(const char* p) {
    if (!IsPunct(p)) return Error(std::string("expected '") + p + "' before '" + Peek().text + "'");
    Next();
    return true;
  }
  static bool Fail(int line, const std::string& message, std::string* error) {
    *error = "line " + std::to_string(line) + ": " + message;
    return false;
  }
  // Skips a balanced group starting at the current opening token.
  bool SkipGroup(const char* open, const char* close) {
    int depth = 0;
    do {
      if (Peek().kind == Token::End) return Error(std::string("unbalanced '") + open + "'");
      if (IsPunct(open)) ++depth;
      else if (IsPunct(close)) --depth;
      Next();
    } while (depth > 0);
    return true;
  }
  // Blanked bytes come out as spaces, newlines excepted, so the compiler's line numbers still
  // match the file.
  void Blank(size_t begin, size_t end) {
    for (size_t i = begin; i < end && i < keep_.size(); ++i) keep_[i] = 0;
  }
  // Text inserted at the same offset is appended, not replaced.
  void Replace(size_t at, const std::string& text) { inserts_[at] += text; }

  // -- top level --
  bool TopLevel() {
    // Stray semicolons at the top level are allowed and skipped.
    if (IsPunct(";")) {
      Next();
      return true;
    }
    // IsIdent lowercases, so "Technique" and "TECHNIQUE11" are accepted too; every spelling is
    // parsed the same way.
    if (IsIdent("technique") || IsIdent("technique9") || IsIdent("technique10") || IsIdent("technique11")) {
      return Technique();
    }
    // Only "struct Name {" defines a struct. "struct Name x;" falls through to Declaration, where
    // the struct name is looked up as a type.
    if (IsIdent("struct") && Peek(1).kind == Token::Ident && IsPunct("{", 2)) {
      return Struct();
    }
    // The typedef is stepped over without being recorded or blanked: the compiler still sees it,
    // but ParseType will not know the new name.
    if (IsIdent("typedef")) {
      while (!IsPunct(";") && Peek().kind != Token::End) Next();
      return Expect(";");
    }
    if (IsIdent("cbuffer") || IsIdent("tbuffer")) return Error("constant buffers are not supported");
    return Declaration();
  }

  // Records a struct definition for later types and sizes its members. Its bytes stay kept, so the
  // compiler compiles the same struct.
  bool Struct() {
    Next();  // struct
    ParamDesc def;
    def.name = Next().text;
    def.cls = ParamClass::Struct;
    def.type = ParamType::Struct;
    // TopLevel has already checked that the token after the name is '{'.
    Next();  // {
    while (!IsPunct("}")) {
      if (Peek().kind == Token::End) return Error("unterminated struct");
      if (def.members.size() >= kMaxCount) return Error("too many struct members");
      // member: modifiers type name [N] [: semantic] ;
      while (IsIdent("row_major") || IsIdent("column_major") || IsIdent("linear") || IsIdent("centroid") ||
             IsIdent("nointerpolation") || IsIdent("noperspective") || IsIdent("sample") || IsIdent("const")) {
        Next();
      }
      TypeInfo type;
      if (!ParseType(&type, 1)) return false;
      // One type may declare several members ("float a, b[2];"). Each member gets its own array
      // suffix, semantic and size.
      do {
        if (IsPunct(",")) Next();
        ParamDesc m;
        if (Peek().kind != Token::Ident) return Error("expected a member name");
        m.name = Next().text;
        ApplyType(type, &m);
        if (!ArraySuffix(&m)) return false;
        if (IsPunct(":")) {
          Next();
          // The semantic is whatever single token follows ':'.
          m.semantic = Next().text;
        }
        if (!Size(&m)) return false;
        def.members.push_back(std::move(m));
      } while (IsPunct(","));
      if (!Expect(";")) return false;
    }
    Next();  // }
    // The definition itself is never an array; arrays of structs get their element count on the
    // parameter that uses the type.
    def.rows = def.columns = 1;
    def.elements = 0;
    if (!Size(&def)) return false;
    // A second definition with the same name replaces the first. Parameters declared earlier
    // already hold copies of the old members.
    structs_[def.name] = def;
    return true;
  }

  // Accepts vector<T,N>, matrix<T,R,C>, bare vector and matrix (float4 and float4x4), numeric
  // names, object names and known struct names. Struct names are case-sensitive, unlike object
  // names. matrix<float, 4, 3> is spelled "float4x3" and read by NumericType.
  bool ParseType(TypeInfo* out, int depth) {
    if (depth > kMaxStructDepth) return Error("types nested too deeply");
    if (Peek().kind != Token::Ident) return Error("expected a type before '" + Peek().text + "'");
    std::string name = Next().text;
    if ((name == "vector" || name == "matrix") && IsPunct("<")) {
      // vector<float, 4>, matrix<float, 4, 4>
      Next();
      // The base and the dimensions are taken as raw token text, so vector<float, 4> spells
      // "float4" and an unknown base fails in NumericType.
      std::string base = Next().text;
      std::vector<std::string> dims;
      while (IsPunct(",")) {
        Next();
        dims.push_back(Next().text);
      }
      if (!Expect(">")) return false;
      std::string spelled = base;
      if (name == "vector" && dims.size() == 1) spelled += dims[0];
      else if (name == "matrix" && dims.size() == 2) spelled += dims[0] + "x" + dims[1];
      else return Error("malformed " + name + " type");
      if (!NumericType(spelled, out)) return Error("unknown type '" + spelled + "'");
      return true;
    }
    if (name == "vector") return NumericType("float4", out);
    if (name == "matrix") return NumericType("float4x4", out);
    if (NumericType(name, out) || ObjectType(name, out)) return true;
    auto it = structs_.find(name);
    if (it != structs_.end()) {
      *out = TypeInfo();
      out->cls = ParamClass::Struct;
      out->type = ParamType::Struct;
      out->structDef = &it->second;
      return true;
    }
    return Error("unknown type '" + name + "'");
  }

  // Members are copied, so every parameter and nested member owns its own member list and sizes.
  static void ApplyType(const TypeInfo& type, ParamDesc* p) {
    p->cls = type.cls;
    p->type = type.type;
    p->rows = type.rows;
    p->columns = type.columns;
    if (type.structDef) p->members = type.structDef->members;
  }

  // strtoll with base 0 reads "0x10" as 16 and "010" as 8. Only 1 to 4096 is accepted.
  bool ArraySuffix(ParamDesc* p) {
    if (!IsPunct("[")) return true;
    Next();
    if (Peek().kind != Token::Number) return Error("array size must be a number");
    long long n = std::strtoll(Next().text.c_str(), nullptr, 0);
    if (n <= 0 || n > kMaxArrayElements) return Error("array size out of range");
    p->elements = static_cast<uint32_t>(n);
    if (!Expect("]")) return false;
    if (IsPunct("[")) return Error("arrays of arrays are not supported");
    return true;
  }

  // Struct elements sum their members' bytes (members already include their own array lengths);
  // objects add nothing; numeric types take 4 bytes per scalar. float4x3[26] gives 4 * 4 * 3 * 26
  // = 1,248, and a struct {float3; float4x4[2]} gives 12 + 128 = 140.
  bool Size(ParamDesc* p) {
    uint64_t one = 0;
    if (p->cls == ParamClass::Struct) {
      for (const ParamDesc& m : p->members) one += m.bytes;
    } else if (p->cls == ParamClass::Object) {
      one = 0;
    } else {
      one = 4ull * p->rows * p->columns;
    }
    uint64_t total = one * std::max(1u, p->elements);
    if (total > kMaxParamBytes) return Error("parameter '" + p->name + "' too large");
    p->bytes = static_cast<uint32_t>(total);
    return true;
  }

  // Annotations: < type name = value; ... >
  bool Annotations(std::vector<Annotation>* out) {
    if (!IsPunct("<")) return true;
    Next();
    while (!IsPunct(">")) {
      if (Peek().kind == Token::End) return Error("unterminated annotations");
      if (out->size() >= kMaxCount) return Error("too many annotations");
      Annotation a;
      TypeInfo type;
      if (!ParseType(&type, 1)) return false;
      a.type = type.type;
      if (Peek().kind != Token::Ident) return Error("expected an annotation name");
      a.name = Next().text;
      if (IsPunct("[")) {
        // An annotation's array size is checked for range and then discarded.
        ParamDesc ignored;
        if (!ArraySuffix(&ignored)) return false;
      }
      if (!Expect("=")) return false;
      size_t begin = pos_;
      int depth = 0;
      while (!(depth == 0 && IsPunct(";"))) {
        if (Peek().kind == Token::End || (depth == 0 && IsPunct(">"))) return Error("unterminated annotation value");
        if (IsPunct("{") || IsPunct("(")) ++depth;
        if (IsPunct("}") || IsPunct(")")) --depth;
        Next();
      }
      if (type.type == ParamType::String) {
        a.value.kind = Literal::String;
        for (size_t i = begin; i < pos_; ++i) {
          if (t_[i].kind == Token::String) a.value.text += Unquote(t_[i].text);
        }
      } else {
        a.value.kind = Literal::Number;
        CollectNumbers(t_, begin, pos_, &a.value.numbers);
      }
      // Consumes the ';' the value scan stopped at.
      Next();  // ;
      out->push_back(std::move(a));
    }
    Next();  // >
    return true;
  }

  // A declaration or a function at the top level.
  bool Declaration() {
    size_t declBegin = Peek().begin;
    bool isStatic = false;
    while (true) {
      if (IsIdent("static")) isStatic = true;
      else if (IsIdent("uniform") || IsIdent("extern") || IsIdent("shared") || IsIdent("volatile") ||
               IsIdent("const") || IsIdent("row_major") || IsIdent("column_major") || IsIdent("inline") ||
               IsIdent("precise") || IsIdent("groupshared")) {
        // Blanked here because static declarations and functions are left in the source; parameter
        // declarations are blanked whole further down.
        if (IsIdent("shared")) {
          // Effect pools do not exist here: the keyword goes.
          Blank(Peek().begin, Peek().end);
        }
      } else {
        break;
      }
      Next();
    }
    // The type: for functions it may be a struct the parser does not need.
    if (Peek().kind != Token::Ident) return Error("unexpected '" + Peek().text + "'");
    // A function is a type identifier followed by a name and '('.
    bool isFunction = Peek(1).kind == Token::Ident && IsPunct("(", 2);
    // With a templated type, the scan finds the first '>' and looks for "name (" after it.
    // "matrix<float,4,4> Get(" is a function; "vector<float,3> v;" is not.
    if (!isFunction && IsPunct("<", 1)) {
      // vector<...> or matrix<...>: find the name after the closing '>'.
      size_t k = 2;
      while (Peek(k).kind != Token::End && !(Peek(k).kind == Token::Punct && Peek(k).text == ">")) ++k;
      isFunction = Peek(k + 1).kind == Token::Ident && Peek(k + 2).kind == Token::Punct && Peek(k + 2).text == "(";
    }
    if (isFunction) return Function();
    TypeInfo type;
    if (!ParseType(&type, 1)) return false;
    // Skipped to its ';' at depth 0 without blanking: the compiler compiles it, and it is not a
    // parameter.
    if (isStatic) {
      // Not a parameter: the compiler gets it as written.
      int depth = 0;
      while (!(depth == 0 && IsPunct(";"))) {
        if (Peek().kind == Token::End) return Error("unterminated declaration");
        if (IsPunct("{") || IsPunct("(")) ++depth;
        if (IsPunct("}") || IsPunct(")")) --depth;
        Next();
      }
      Next();
      return true;
    }
    // Numeric, struct and sampler parameters are redeclared for the compiler; texture and string
    // parameters are removed from its source.
    bool object = type.cls == ParamClass::Object;
    bool sampler = object && IsSamplerType(type.type);
    bool keepAsUniform = !object || sampler;
    std::string kept;  // what replaces the declaration for the compiler
    do {
      if (IsPunct(",")) Next();
      if (out_->params.size() >= kMaxCount) return Error("too many parameters");
      ParamDesc p;
      if (Peek().kind != Token::Ident) return Error("expected a name before '" + Peek().text + "'");
      p.name = Next().text;
      // Names must be unique across all top-level parameters. The scan is linear, so a file with
      // 4,096 parameters costs about 8 million comparisons.
      for (const ParamDesc& other : out_->params) {
        if (other.name == p.name) return Error("'" + p.name + "' declared twice");
      }
      ApplyType(type, &p);
      if (!ArraySuffix(&p)) return false;
      // After the name comes ": SEMANTIC", ": register(...)", or a semantic followed by a
      // register, which the next block takes.
      if (IsPunct(":")) {
        Next();
        if (IsIdent("register")) {
          Next();
          if (!IsPunct("(")) return Error("malformed register");
          if (!SkipGroup("(", ")")) return false;
        } else {
          if (Peek().kind != Token::Ident) return Error("expected a semantic");
          p.semantic = Next().text;
        }
      }
      if (IsPunct(":")) {  // a register after the semantic
        Next();
        if (IsIdent("register")) Next();
        if (IsPunct("(") && !SkipGroup("(", ")")) return false;
      }
      if (!Annotations(&p.annotations)) return false;
      if (!Size(&p)) return false;
      // Zeros of the full packed size, so anything the initialiser leaves out stays zero.
      p.defaultValue.assign(p.bytes, 0);
      if (IsPunct("=")) {
        Next();
        if (!Initializer(&p)) return false;
      }
      if (keepAsUniform) {
        // "float4x4 World : WORLD <...> = {...};" becomes "float4x4 World; ". Arrays keep their
        // length: "float4 c[4]; ".
        std::string spelled = TypeSpelling(p, type);
        kept += spelled + " " + p.name + (p.elements ? "[" + std::to_string(p.elements) + "]" : "") + "; ";
      }
      out_->params.push_back(std::move(p));
    } while (IsPunct(","));
    // Includes the ';', so the blank covers the whole declaration.
    size_t declEnd = Peek().end;
    if (!Expect(";")) return false;
    // The blank and the insertion share one offset, so the plain uniforms appear where the
    // declaration was, on the same line.
    Blank(declBegin, declEnd);
    Replace(declBegin, kept);
    return true;
  }

  // Struct parameters use their definition's name. Objects get "@sampler:Name": the sampler's kind
  // depends on its texture parameter and on how the source samples it, which BuildHlsl settles
  // once every parameter is known. Int and Bool are spelled int and bool.
  std::string TypeSpelling(const ParamDesc& p, const TypeInfo& type) const {
    if (p.cls == ParamClass::Struct) return type.structDef ? type.structDef->name : "float4";
    if (p.cls == ParamClass::Object) return "@sampler:" + p.name;  // settled once the source is read
    const char* base = p.type == ParamType::Float ? "float" : p.type == ParamType::Int ? "int" : "bool";
    if (p.cls == ParamClass::Scalar) return base;
    if (p.cls == ParamClass::Vector) return std::string(base) + std::to_string(p.columns);
    return std::string(base) + std::to_string(p.rows) + "x" + std::to_string(p.columns);
  }

  // A sampler parameter must be initialised with sampler_state. Any other initialiser runs to a
  // ';' or ',' at depth 0, so "float a = 1, b = 2;" splits correctly and "float2 v = {1, 2};" does
  // not. A closer with no opener is an error. Texture initialisers are read and ignored.
  bool Initializer(ParamDesc* p) {
    if (IsSamplerType(p->type) && p->cls == ParamClass::Object) {
      if (IsIdent("sampler_state")) {
        Next();
        return SamplerState(p);
      }
      return Error("a sampler is initialised with sampler_state");
    }
    size_t begin = pos_;
    int depth = 0;
    while (!(depth == 0 && (IsPunct(";") || IsPunct(",")))) {
      if (Peek().kind == Token::End) return Error("unterminated initialiser");
      if (IsPunct("{") || IsPunct("(")) ++depth;
      if (IsPunct("}") || IsPunct(")")) --depth;
      if (depth < 0) return Error("unbalanced initialiser");
      Next();
    }
    if (p->type == ParamType::String) {
      for (size_t i = begin; i < pos_; ++i) {
        if (t_[i].kind == Token::String) p->defaultString += Unquote(t_[i].text);
      }
      return true;
    }
    if (p->cls == ParamClass::Object) return true;  // textures: no value here
    std::vector<double> numbers;
    CollectNumbers(t_, begin, pos_, &numbers);
    std::vector<ParamType> types;
    ScalarTypes(*p, &types);
    // Fewer numbers than scalars leave the rest zero; extra numbers are ignored. "float4 x = {1,
    // 2};" packs 1, 2, 0, 0.
    size_t count = std::min(numbers.size(), types.size());
    // A single scalar fills every component (float4 x = 0;).
    if (numbers.size() == 1 && types.size() > 1) {
      for (size_t i = 0; i < types.size(); ++i) PackScalar(types[i], numbers[0], p->defaultValue.data() + i * 4);
      return true;
    }
    for (size_t i = 0; i < count; ++i) PackScalar(types[i], numbers[i], p->defaultValue.data() + i * 4);
    return true;
  }

  // Reads "{ Texture = <T>; MinFilter = Linear; ... }". Texture records the named texture
  // parameter, which ParseEffect later checks. Known sampler states are stored as (state, value)
  // pairs. Any other name still has its value parsed, with plain values, and is then logged as
  // ignored, except three names that are dropped silently. A parameter reference is an error here.
  bool SamplerState(ParamDesc* p) {
    if (!Expect("{")) return false;
    while (!IsPunct("}")) {
      if (Peek().kind == Token::End) return Error("unterminated sampler_state");
      if (p->samplerStates.size() >= kMaxCount) return Error("too many sampler states");
      if (Peek().kind != Token::Ident) return Error("expected a sampler state name");
      std::string name = Lower(Next().text);
      if (!Expect("=")) return false;
      if (name == "texture") {
        // <tex>, (tex) or tex
        bool angled = IsPunct("<"), paren = IsPunct("(");
        if (angled || paren) Next();
        if (Peek().kind != Token::Ident) return Error("sampler texture must name a texture parameter");
        p->samplerTexture = Next().text;
        if (angled && !Expect(">")) return false;
        if (paren && !Expect(")")) return false;
      } else {
        auto it = StateNames().find(name);
        uint32_t value = 0;
        // Names that are not sampler states, including render states, are read with the Plain set,
        // so only numbers and true/false are accepted for them.
        if (!StateValue(it != StateNames().end() && it->second.kind == StateAssign::Sampler ? it->second.values
                                                                                            : ValueSet::Plain,
                        it != StateNames().end() && it->second.isFloat, &value, nullptr)) {
          return false;
        }
        if (it != StateNames().end() && it->second.kind == StateAssign::Sampler) {
          p->samplerStates.emplace_back(it->second.state, value);
        } else if (name != "srgbtexture" && name != "elementindex" && name != "dmapoffset") {
          // The line given is the one of the ';' that ends the state.
          out_->warnings.push_back("line " + std::to_string(Peek().line) + ": sampler state '" + name +
                                   "' ignored");
        }
      }
      if (!Expect(";")) return false;
    }
    Next();  // }
    return true;
  }

  // A state value up to (not including) ';': names joined by '|', numbers,
  // or a parameter reference (<name>, (name) or a parameter's name) when
  // `parameter` is given.
  bool StateValue(ValueSet set, bool isFloat, uint32_t* value, std::string* parameter) {
    *value = 0;
    bool negate = false;
    bool any = false;
    while (!IsPunct(";")) {
      if (Peek().kind == Token::End) return Error("unterminated state value");
      // '+' acts exactly like '|': both separate values that are ORed.
      if (IsPunct("|") || IsPunct("+")) {
        Next();
        continue;
      }
      if (IsPunct("-")) {
        negate = !negate;
        Next();
        continue;
      }
      // A bracketed name is accepted as a parameter without checking that it exists; ParseEffect
      // checks texture states later.
      if (IsPunct("<") || IsPunct("(")) {
        bool angled = IsPunct("<");
        Next();
        if (Peek().kind != Token::Ident) return Error("expected a parameter name");
        std::string name = Next().text;
        if (!Expect(angled ? ">" : ")")) return false;
        if (!parameter) return Error("a parameter cannot be used here");
        *parameter = name;
        any = true;
        continue;
      }
      const Token& t = Next();
      if (t.kind == Token::Number) {
        bool hex = t.text.size() > 2 && t.text[0] == '0' && (t.text[1] == 'x' || t.text[1] == 'X');
        double v = hex ? static_cast<double>(std::strtoull(t.text.c_str(), nullptr, 16)) : std::strtod(t.text.c_str(), nullptr);
        if (negate) v = -v;
        negate = false;
        // Numbers beyond the value's range are clamped to it.
        if (isFloat) {
          const double limit = std::numeric_limits<float>::max();
          const float f = static_cast<float>(std::isnan(v) ? 0.0 : std::clamp(v, -limit, limit));
          std::memcpy(value, &f, 4);
        } else {
          // Clamping to about ±9.2e18 keeps the int64 conversion in range; the low 32 bits are
          // then kept, so -1 gives 0xFFFFFFFF.
          const double limit = 9.2e18;
          *value |= static_cast<uint32_t>(static_cast<int64_t>(std::isnan(v) ? 0.0 : std::clamp(v, -limit, limit)));
        }
        any = true;
      } else if (t.kind == Token::Ident) {
        uint32_t named = 0;
        if (NamedValue(set, Lower(t.text), &named)) {
          if (isFloat) {
            float f = static_cast<float>(named);
            std::memcpy(value, &f, 4);
          } else {
            *value |= named;
          }
        } else if (parameter && !any && KnownParameter(t.text)) {
          *parameter = t.text;
        } else {
          return Error("unknown state value '" + t.text + "'");
        }
        any = true;
      } else {
        return Error("unexpected '" + t.text + "' in a state value");
      }
    }
    // "State = ;" has no value and fails.
    if (!any) return Error("missing state value");
    return true;
  }

  // Sees only the parameters parsed so far, which are those declared before the technique.
  bool KnownParameter(const std::string& name) const {
    for (const ParamDesc& p : out_->params) {
      if (p.name == name) return true;
    }
    return false;
  }

  // Records a function's signature for BuildEntries and skips its body. The function's text is
  // left in the source for the compiler. Declaration only calls this after finding a name followed
  // by '(', so the loop below stops there. Prototypes ending in ';' are not recorded.
  bool Function() {
    FunctionSig sig;
    size_t retBegin = Peek().begin;
    while (!(Peek().kind == Token::Ident && IsPunct("(", 1))) Next();
    sig.returnText = src_.substr(retBegin, Peek().begin - retBegin);
    std::string name = Next().text;
    Next();  // (
    // Parameters, split at commas of depth 0.
    int depth = 0;
    // Parameters split at commas of depth 0, counting (), [] and {}. "float4 pos : POSITION,
    // uniform float4x4 m[2]" gives two spans.
    std::vector<std::pair<size_t, size_t>> spans;
    size_t start = pos_;
    while (true) {
      if (Peek().kind == Token::End) return Error("unterminated parameter list");
      if (depth == 0 && (IsPunct(",") || IsPunct(")"))) {
        // An empty list "()" records no span.
        if (pos_ > start) spans.emplace_back(start, pos_);
        if (IsPunct(")")) break;
        Next();
        start = pos_;
        continue;
      }
      if (IsPunct("(") || IsPunct("[") || IsPunct("{")) ++depth;
      if (IsPunct(")") || IsPunct("]") || IsPunct("}")) --depth;
      Next();
    }
    Next();  // )
    for (auto [b, e] : spans) {
      FunctionSig::Param param;
      param.text = src_.substr(t_[b].begin, t_[e - 1].end - t_[b].begin);
      for (size_t k = b; k < e; ++k) {
        if (t_[k].kind == Token::Ident && t_[k].text == "uniform") param.isUniform = true;
      }
      // The name: the identifier before ':', '[', '=' or the end.
      size_t k = b;
      for (; k < e; ++k) {
        if (t_[k].kind == Token::Punct && (t_[k].text == ":" || t_[k].text == "[" || t_[k].text == "=")) break;
      }
      if (k > b && t_[k - 1].kind == Token::Ident) param.name = t_[k - 1].text;
      // "(void)" declares no parameters.
      if (param.text == "void") continue;
      sig.params.push_back(std::move(param));
    }
    // The return semantic is ':' and one token. The text runs to the next token, so it keeps the
    // whitespace after the semantic.
    if (IsPunct(":")) {
      size_t b = Peek().begin;
      Next();
      Next();
      sig.semanticText = src_.substr(b, Peek().begin - b);
    }
    if (IsPunct(";")) {
      Next();
      return true;
    }
    if (!IsPunct("{")) return Error("expected a function body");
    if (!SkipGroup("{", "}")) return false;
    // Keyed by name: for an overloaded function the last definition read wins.
    functions_[name] = std::move(sig);
    return true;
  }

  // -- techniques --
  bool Technique() {
    size_t begin = Peek().begin;
    Next();
    if (out_->techniques.size() >= kMaxCount) return Error("too many techniques");
    TechniqueDesc tech;
    if (Peek().kind == Token::Ident) tech.name = Next().text;
    if (!Annotations(&tech.annotations)) return false;
    if (!Expect("{")) return false;
    while (!IsPunct("}")) {
      // End is not an identifier, so a technique cut off by the end of the file fails here.
      if (!IsIdent("pass")) return Error("expected 'pass' before '" + Peek().text + "'");
      if (tech.passes.size() >= kMaxCount) return Error("too many passes");
      Next();
      PassDesc pass;
      if (Peek().kind == Token::Ident) pass.name = Next().text;
      if (!Annotations(&pass.annotations)) return false;
      if (!Expect("{")) return false;
      while (!IsPunct("}")) {
        if (Peek().kind == Token::End) return Error("unterminated pass");
        if (pass.states.size() >= kMaxCount) return Error("too many states");
        if (!PassState(&pass)) return false;
      }
      Next();
      tech.passes.push_back(std::move(pass));
    }
    size_t end = Peek().end;
    Next();
    if (tech.passes.empty()) return Error("technique '" + tech.name + "' has no pass");
    out_->techniques.push_back(std::move(tech));
    Blank(begin, end);
    return true;
  }

  // Parses "Name[index] = value;". Shader assignments fill the pass's vertex or pixel entry, and a
  // later assignment replaces an earlier one. Known states become StateAssign records, and unknown
  // names are logged and skipped. The index is bounded by d3d::kMaxSamplers for every state kind
  // and defaults to 0.
  bool PassState(PassDesc* pass) {
    if (Peek().kind != Token::Ident) return Error("expected a state name before '" + Peek().text + "'");
    std::string name = Lower(Next().text);
    uint32_t index = 0;
    if (IsPunct("[")) {
      Next();
      if (Peek().kind != Token::Number) return Error("state index must be a number");
      long long n = std::strtoll(Next().text.c_str(), nullptr, 0);
      if (n < 0 || n >= static_cast<long long>(d3d::kMaxSamplers)) return Error("state index out of range");
      index = static_cast<uint32_t>(n);
      if (!Expect("]")) return false;
    }
    if (!Expect("=")) return false;
    if (name == "vertexshader" || name == "pixelshader") {
      ShaderEntry& entry = name == "vertexshader" ? pass->vertex : pass->pixel;
      if (IsIdent("null")) {
        Next();
        // NULL clears any earlier compile of the same stage, which leaves present false.
        entry = ShaderEntry();
      } else if (IsIdent("compile")) {
        Next();
        if (Peek().kind != Token::Ident) return Error("expected a shader profile");
        entry.profile = Lower(Next().text);
        bool vertex = name == "vertexshader";
        // rfind with position 0 tests a prefix: a vertex shader needs "vs_", a pixel shader "ps_".
        if (entry.profile.rfind(vertex ? "vs_" : "ps_", 0) != 0) return Error("wrong profile '" + entry.profile + "'");
        if (Peek().kind != Token::Ident) return Error("expected an entry function");
        entry.function = Next().text;
        if (!Expect("(")) return false;
        size_t start = pos_;
        int depth = 0;
        while (true) {
          if (Peek().kind == Token::End) return Error("unterminated argument list");
          // Arguments split at commas of paren depth 0 and are kept as source text, so "float2(1,
          // 2)" stays one argument.
          if (depth == 0 && (IsPunct(",") || IsPunct(")"))) {
            if (pos_ > start) entry.args.push_back(src_.substr(t_[start].begin, t_[pos_ - 1].end - t_[start].begin));
            if (IsPunct(")")) break;
            Next();
            start = pos_;
            continue;
          }
          if (IsPunct("(")) ++depth;
          if (IsPunct(")")) --depth;
          Next();
        }
        Next();  // )
        entry.present = true;
      } else if (IsIdent("asm")) {
        return Error("assembly shaders are not supported");
      } else {
        return Error("expected 'compile' or NULL");
      }
      return Expect(";");
    }
    auto it = StateNames().find(name);
    if (it == StateNames().end()) {
      out_->warnings.push_back("line " + std::to_string(Peek().line) + ": state '" + name + "' ignored");
      while (!IsPunct(";")) {
        if (Peek().kind == Token::End) return Error("unterminated state");
        Next();
      }
      Next();
      return true;
    }
    StateAssign a;
    a.kind = it->second.kind;
    a.state = it->second.state;
    a.index = index;
    a.isFloat = it->second.isFloat;
    if (!StateValue(it->second.values, a.isFloat, &a.value, &a.parameter)) return false;
    // A texture state must name a parameter; only a literal 0 may stand in place of one.
    if (a.kind == StateAssign::Texture && a.parameter.empty()) {
      if (a.value != 0) return Error("a texture state names a parameter");
    }
    pass->states.push_back(std::move(a));
    return Expect(";");
  }

  // -- output --
  void BuildHlsl() {
    // Samplers take the kind of their texture, else of their use.
    auto samplerSpelling = [&](const ParamDesc& p) -> std::string {
      ParamType t = p.type;
      if (t == ParamType::Sampler) {
        for (const ParamDesc& q : out_->params) {
          if (q.name == p.samplerTexture) {
            if (q.type == ParamType::TextureCube) t = ParamType::SamplerCube;
            if (q.type == ParamType::Texture3D) t = ParamType::Sampler3D;
            if (q.type == ParamType::Texture1D) t = ParamType::Sampler1D;
          }
        }
        if (t == ParamType::Sampler) {
          if (src_.find("texCUBE(" + p.name) != std::string::npos ||
              src_.find("texCUBElod(" + p.name) != std::string::npos ||
              src_.find("texCUBEbias(" + p.name) != std::string::npos) {
            t = ParamType::SamplerCube;
          } else if (src_.find("tex3D(" + p.name) != std::string::npos) {
            t = ParamType::Sampler3D;
          } else {
            t = ParamType::Sampler2D;
          }
        }
      }
      switch (t) {
        case ParamType::Sampler1D: return "sampler1D";
        case ParamType::Sampler3D: return "sampler3D";
        case ParamType::SamplerCube: return "samplerCUBE";
        default: return "sampler2D";
      }
    };
    std::string& h = out_->hlsl;
    h.reserve(src_.size() + 256);
    for (size_t i = 0; i <= src_.size(); ++i) {
      auto ins = inserts_.find(i);
      if (ins != inserts_.end()) {
        std::string text = ins->second;
        // Settle the sampler spellings.
        size_t at;
        // The placeholder's name ends at the space TypeSpelling's caller writes after it:
        // "@sampler:S S; " becomes "sampler2D S; " or "samplerCUBE S; ".
        while ((at = text.find("@sampler:")) != std::string::npos) {
          size_t nameEnd = text.find(' ', at);
          std::string name = text.substr(at + 9, nameEnd - at - 9);
          std::string spelled = "sampler2D";
          for (const ParamDesc& p : out_->params) {
            if (p.name == name) spelled = samplerSpelling(p);
          }
          text.replace(at, nameEnd - at, spelled);
        }
        h += text;
      }
      if (i == src_.size()) break;
      char c = src_[i];
      h += (keep_[i] || c == '\n') ? c : ' ';
    }
  }

  // For each pass and stage it fixes the HLSL function the compiler enters. A compile without
  // arguments uses the function itself. With arguments, it generates a wrapper that takes the
  // function's remaining parameters and calls it with the arguments in place of its leading
  // uniform parameters, in order. Fails when the function is unknown or has fewer uniform
  // parameters than arguments.
  bool BuildEntries(std::string* error) {
    std::map<std::string, std::string> made;  // call text -> wrapper name
    std::string wrappers;
    out_->entries.resize(out_->techniques.size());
    for (size_t t = 0; t < out_->techniques.size(); ++t) {
      for (size_t p = 0; p < out_->techniques[t].passes.size(); ++p) {
        const PassDesc& pass = out_->techniques[t].passes[p];
        std::pair<std::string, std::string> names;
        for (int stage = 0; stage < 2; ++stage) {
          const ShaderEntry& e = stage == 0 ? pass.vertex : pass.pixel;
          if (!e.present) continue;
          std::string name = e.function;
          if (!e.args.empty()) {
            auto fn = functions_.find(e.function);
            if (fn == functions_.end()) {
              *error = "entry '" + e.function + "' not found";
              return false;
            }
            // The key is the arguments' source text, so "PS(1)" and "PS(1.0)" get separate
            // wrappers, while every pass compiling the same text shares one.
            std::string key = e.function + "(";
            for (const std::string& a : e.args) key += a + ",";
            auto found = made.find(key);
            if (found != made.end()) {
              name = found->second;
            } else {
              name = "fx_entry_" + std::to_string(made.size());
              made[key] = name;
              std::string params, call;
              size_t arg = 0;
              for (const FunctionSig::Param& param : fn->second.params) {
                if (!call.empty()) call += ", ";
                // Uniform parameters beyond the given arguments stay wrapper parameters. "float4
                // PS(float2 uv : TEXCOORD0, uniform bool fog) : COLOR" compiled as PS(true) gives
                // roughly "float4 fx_entry_0(float2 uv : TEXCOORD0) : COLOR { return PS(uv,
                // (true)); }".
                if (param.isUniform && arg < e.args.size()) {
                  call += "(" + e.args[arg++] + ")";
                } else {
                  if (!params.empty()) params += ", ";
                  params += param.text;
                  call += param.name;
                }
              }
              if (arg != e.args.size()) {
                *error = "entry '" + e.function + "' takes " + std::to_string(arg) + " uniform arguments, not " +
                         std::to_string(e.args.size());
                return false;
              }
              std::string ret = fn->second.returnText;
              // Any "void" in the return text drops the "return".
              bool isVoid = ret.find("void") != std::string::npos;
              wrappers += "\n" + ret + " " + name + "(" + params + ")" + fn->second.semanticText + " { " +
                          (isVoid ? "" : "return ") + e.function + "(" + call + "); }\n";
            }
          }
          (stage == 0 ? names.first : names.second) = name;
        }
        // entries[t][p] mirrors techniques[t].passes[p]; a stage with no shader keeps an empty
        // name.
        out_->entries[t].push_back(names);
      }
    }
    // Appended after the whole source so every wrapper follows the functions it calls.
    out_->hlsl += wrappers;
    return true;
  }

  // A reference: the source must outlive the parser, which ParseEffect ensures.
  const std::string& src_;
  EffectDesc* out_;
  std::vector<Token> t_;
  size_t pos_ = 0;
  std::vector<uint8_t> keep_;
  // Source offset to the text inserted before that byte.
  std::map<size_t, std::string> inserts_;
  // TypeInfo::structDef points at these values, which is why the map is node-based.
  std::map<std::string, ParamDesc> structs_;
  std::map<std::string, FunctionSig> functions_;
  std::string message_;
  int line_ = 1;
};

}  // namespace

// Resets *out first and again on every failure, so callers see either a complete description or an
// empty one. `error` may be null. After the parse it checks every name the parser took on trust. A
// sampler_state texture must be a texture parameter; a pass's texture state 0 must name a texture
// parameter and state 1 a sampler parameter. These messages carry no line number.
bool ParseEffect(const std::string& source, EffectDesc* out, std::string* error) {
  *out = EffectDesc();
  std::string ignored;
  if (!error) error = &ignored;
  Parser parser(source, out);
  if (!parser.Run(error)) {
    *out = EffectDesc();
    return false;
  }
  // Every sampler's texture and every pass's texture must name a texture
  // parameter.
  auto isTexture = [&](const std::string& name) {
    for (const ParamDesc& p : out->params) {
      if (p.name == name) return IsTextureType(p.type);
    }
    return false;
  };
  auto isSampler = [&](const std::string& name) {
    for (const ParamDesc& p : out->params) {
      if (p.name == name) return IsSamplerType(p.type) && p.cls == ParamClass::Object;
    }
    return false;
  };
  for (const ParamDesc& p : out->params) {
    if (!p.samplerTexture.empty() && !isTexture(p.samplerTexture)) {
      *error = "sampler '" + p.name + "' names '" + p.samplerTexture + "', which is not a texture parameter";
      *out = EffectDesc();
      return false;
    }
  }
  for (const TechniqueDesc& t : out->techniques) {
    for (const PassDesc& pass : t.passes) {
      for (const StateAssign& a : pass.states) {
        if (a.kind != StateAssign::Texture || a.parameter.empty()) continue;
        // State 0 is "texture", state 1 is "sampler", as StateNames assigns them.
        bool ok = a.state == 0 ? isTexture(a.parameter) : isSampler(a.parameter);
        if (!ok) {
          *error = "pass state names '" + a.parameter + "', which is not a " +
                   (a.state == 0 ? "texture" : "sampler") + " parameter";
          *out = EffectDesc();
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace vodra::fx
