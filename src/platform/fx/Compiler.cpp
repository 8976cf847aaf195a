// The effect compiler: each shader entry of a technique through glslang's
// HLSL front end (DX9-compatible samplers) to SPIR-V, then SPIRV-Cross to
// GLSL 3.30, with the fix-ups GL needs:
// - vertex inputs get the device's attribute locations by semantic;
// - varyings are named by semantic in both stages, so that GL matches them;
// - the vertex shader's POSITION output becomes gl_Position (plus the
//   device's half-pixel shift to Direct3D's pixel centres);
// - the pixel shader applies the device's alpha test to its colour output;
// - each stage's globals form one uniform block whose members' offsets are
//   read back per packed scalar;
// - a stage's block holds only the members that stage reads, packed
//   afresh: the pixel stage's block stays the same while the per-draw
//   matrices change, and each block written is no bigger than its stage needs.
// Results are cached for the process by effect text and technique.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_set>

// The library is built with its HLSL front end; its header hides the HLSL
// set-up calls unless told.
#ifndef ENABLE_HLSL
#define ENABLE_HLSL 1
#endif
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv-tools/optimizer.hpp>
#include <spirv_cross/spirv_glsl.hpp>

#include "platform/fx/FxInternal.h"

namespace vodra::fx {
namespace {

std::mutex gCacheMutex;
std::map<std::string, std::shared_ptr<const CompiledTechnique>> gCache;
CacheStats gStats;

void InitGlslang() {
  static bool done = [] { return glslang::InitializeProcess(); }();
  (void)done;
}

// "TEXCOORD" and "TEXCOORD0" are one semantic; "SV_Target" is COLOR.
std::string NormaliseSemantic(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (s.rfind("SV_TARGET", 0) == 0) s = "COLOR" + s.substr(9);
  if (s == "SV_POSITION") s = "POSITION";
  if (s.empty() || !std::isdigit(static_cast<unsigned char>(s.back()))) s += "0";
  return s;
}

// The device attribute of a vertex input semantic, or -1.
int AttributeFor(const std::string& semantic) {
  auto index = [&](const char* base) -> int {
    size_t n = std::strlen(base);
    if (semantic.compare(0, n, base) != 0) return -1;
    std::string digits = semantic.substr(n);
    if (digits.empty() || digits.size() > 2) return -1;
    for (char c : digits) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    }
    return std::atoi(digits.c_str());
  };
  int i;
  if ((i = index("POSITION")) == 0) return d3d::kAttribPosition;
  if ((i = index("BLENDWEIGHT")) == 0) return d3d::kAttribBlendWeight;
  if ((i = index("BLENDINDICES")) == 0) return d3d::kAttribBlendIndices;
  if ((i = index("NORMAL")) == 0) return d3d::kAttribNormal;
  if ((i = index("COLOR")) >= 0 && i <= 1) return d3d::kAttribDiffuse + i;
  if ((i = index("PSIZE")) == 0) return d3d::kAttribPointSize;
  if ((i = index("TEXCOORD")) >= 0 && i < 8) return d3d::kAttribTexCoord0 + i;
  return -1;
}

bool CompileSpirv(const std::string& hlsl, const std::string& entry, EShLanguage stage, const std::string& name,
                  std::vector<uint32_t>* spirv, std::string* error) {
  InitGlslang();
  glslang::TShader shader(stage);
  const char* text = hlsl.c_str();
  int length = static_cast<int>(hlsl.size());
  const char* label = name.c_str();
  shader.setStringsWithLengthsAndNames(&text, &length, &label, 1);
  shader.setEntryPoint(entry.c_str());
  shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  shader.setEnvTargetHlslFunctionality1();
  shader.setAutoMapLocations(true);
  shader.setAutoMapBindings(true);
  EShMessages messages =
      static_cast<EShMessages>(EShMsgReadHlsl | EShMsgHlslDX9Compatible | EShMsgSpvRules | EShMsgVulkanRules);
  if (!shader.parse(GetDefaultResources(), 110, false, messages)) {
    *error = shader.getInfoLog();
    return false;
  }
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(messages)) {
    *error = program.getInfoLog();
    return false;
  }
  glslang::SpvOptions options;
  options.disableOptimizer = true;
  spv::SpvBuildLogger logger;
  glslang::GlslangToSpv(*program.getIntermediate(stage), *spirv, &logger, &options);
  if (spirv->empty()) {
    *error = "no SPIR-V for " + entry;
    return false;
  }
  return true;
}

// The block offsets of a member's packed scalars.
void Flatten(const spirv_cross::Compiler& c, const spirv_cross::SPIRType& parent, uint32_t index, uint32_t base,
             std::vector<uint32_t>* out) {
  const spirv_cross::SPIRType& type = c.get_type(parent.member_types[index]);
  uint32_t offset = base + c.type_struct_member_offset(parent, index);
  uint32_t elements = type.array.empty() ? 1 : type.array[0];
  uint32_t arrayStride = type.array.empty() ? 0 : c.type_struct_member_array_stride(parent, index);
  bool rowMajor = c.has_member_decoration(parent.self, index, spv::DecorationRowMajor);
  uint32_t matrixStride = type.columns > 1 ? c.type_struct_member_matrix_stride(parent, index) : 0;
  for (uint32_t e = 0; e < elements && out->size() < (1u << 18); ++e) {
    uint32_t at = offset + e * arrayStride;
    if (type.basetype == spirv_cross::SPIRType::Struct) {
      for (uint32_t m = 0; m < type.member_types.size(); ++m) Flatten(c, type, m, at, out);
    } else if (type.columns > 1) {
      // SPIR-V column r is the HLSL row r.
      for (uint32_t r = 0; r < type.columns; ++r) {
        for (uint32_t k = 0; k < type.vecsize; ++k) {
          out->push_back(rowMajor ? at + k * matrixStride + r * 4 : at + r * matrixStride + k * 4);
        }
      }
    } else {
      for (uint32_t k = 0; k < type.vecsize; ++k) out->push_back(at + k * 4);
    }
  }
}

// Drops the members of the globals' block that the stage never reads. The
// members kept keep their declared offsets until PackStd140 packs them.
bool DropUnreadMembers(std::vector<uint32_t>* spirv, std::string* error) {
  spvtools::Optimizer optimizer(SPV_ENV_VULKAN_1_0);
  std::string messages;
  optimizer.SetMessageConsumer([&messages](spv_message_level_t, const char*, const spv_position_t&, const char* m) {
    messages += m;
    messages += '\n';
  });
  optimizer.RegisterPass(spvtools::CreateEliminateDeadMembersPass());
  spvtools::OptimizerOptions options;
  options.set_run_validator(false);
  std::vector<uint32_t> out;
  if (!optimizer.Run(spirv->data(), spirv->size(), &out, options)) {
    *error = "SPIR-V member elimination: " + messages;
    return false;
  }
  *spirv = std::move(out);
  return true;
}

// Lays the block's members out afresh by the std140 rules, in their order:
// the block then takes no more bytes than its members need.
void PackStd140(spirv_cross::Compiler& c, const spirv_cross::SPIRType& block) {
  uint32_t at = 0;
  for (uint32_t m = 0; m < block.member_types.size(); ++m) {
    const spirv_cross::SPIRType& type = c.get_type(block.member_types[m]);
    uint32_t size = static_cast<uint32_t>(c.get_declared_struct_member_size(block, m));
    uint32_t align = 16;
    if (type.array.empty() && type.columns == 1 && type.basetype != spirv_cross::SPIRType::Struct) {
      align = type.vecsize == 1 ? 4 : type.vecsize == 2 ? 8 : 16;
    } else {
      size = (size + 15) / 16 * 16;  // what follows an array, matrix or struct starts a new vector
    }
    at = (at + align - 1) / align * align;
    c.set_member_decoration(block.self, m, spv::DecorationOffset, at);
    at += size;
  }
}

bool ToGlsl(std::vector<uint32_t> spirv, bool vertex, CompiledStage* out, std::string* error) {
  try {
    spirv_cross::CompilerGLSL c(std::move(spirv));
    spirv_cross::CompilerGLSL::Options options;
    options.version = 330;
    options.es = false;
    options.vulkan_semantics = false;
    options.enable_420pack_extension = false;
    options.separate_shader_objects = false;
    c.set_common_options(options);
    spirv_cross::ShaderResources res = c.get_shader_resources();

    std::string positionOutput, colourOutput;
    for (const auto& in : res.stage_inputs) {
      std::string semantic = NormaliseSemantic(c.get_decoration_string(in.id, spv::DecorationUserSemantic));
      if (vertex) {
        int location = AttributeFor(semantic);
        if (location < 0) {
          *error = "vertex input " + semantic + " has no vertex data here";
          return false;
        }
        c.set_decoration(in.id, spv::DecorationLocation, static_cast<uint32_t>(location));
        c.set_name(in.id, "fxa_" + semantic);
      } else {
        c.unset_decoration(in.id, spv::DecorationLocation);
        c.set_name(in.id, "fxv_" + semantic);
      }
    }
    for (const auto& o : res.stage_outputs) {
      std::string semantic = NormaliseSemantic(c.get_decoration_string(o.id, spv::DecorationUserSemantic));
      if (vertex) {
        c.unset_decoration(o.id, spv::DecorationLocation);
        c.set_name(o.id, "fxv_" + semantic);
        if (semantic == "POSITION0") positionOutput = "fxv_" + semantic;
      } else if (semantic.rfind("COLOR", 0) == 0) {
        uint32_t n = static_cast<uint32_t>(std::atoi(semantic.c_str() + 5));
        c.set_decoration(o.id, spv::DecorationLocation, n);
        c.set_name(o.id, "fxo_" + std::to_string(n));
        if (n == 0) colourOutput = "fxo_0";
      }
    }
    // Globals: one block per stage, named after the stage so that the two
    // stages' blocks never clash at link time.
    // A block left without members (the stage reads no globals) is not
    // declared at all.
    const auto empty = [&c](const spirv_cross::Resource& r) { return c.get_type(r.base_type_id).member_types.empty(); };
    if (std::any_of(res.uniform_buffers.begin(), res.uniform_buffers.end(), empty)) {
      std::unordered_set<spirv_cross::VariableID> shown;
      for (const auto* list : {&res.stage_inputs, &res.stage_outputs, &res.uniform_buffers, &res.sampled_images,
                               &res.separate_images, &res.separate_samplers, &res.storage_buffers,
                               &res.storage_images, &res.push_constant_buffers, &res.atomic_counters}) {
        for (const auto& r : *list) {
          if (list != &res.uniform_buffers || !empty(r)) shown.insert(r.id);
        }
      }
      c.set_enabled_interface_variables(std::move(shown));
      res.uniform_buffers.erase(std::remove_if(res.uniform_buffers.begin(), res.uniform_buffers.end(), empty),
                                res.uniform_buffers.end());
    }
    for (const auto& ub : res.uniform_buffers) {
      if (!out->blockName.empty()) {
        *error = "more than one constant buffer";
        return false;
      }
      out->blockName = vertex ? "FxGlobalsV" : "FxGlobalsP";
      const spirv_cross::SPIRType& type = c.get_type(ub.base_type_id);
      PackStd140(c, type);
      c.set_name(ub.base_type_id, out->blockName);
      c.set_name(ub.id, vertex ? "fxg_v" : "fxg_p");
      out->blockSize = static_cast<uint32_t>(c.get_declared_struct_size(type));
      for (uint32_t m = 0; m < type.member_types.size(); ++m) {
        CompiledStage::Member member;
        member.name = c.get_member_name(ub.base_type_id, m);
        Flatten(c, type, m, 0, &member.offsets);
        out->members.push_back(std::move(member));
      }
    }
    for (const auto& s : res.sampled_images) {
      std::string name = c.get_name(s.id);
      c.set_name(s.id, "fxs_" + name);
      out->samplers.emplace_back(name, "fxs_" + name);
    }
    if (!res.separate_images.empty() || !res.separate_samplers.empty()) {
      *error = "separate textures and samplers are not supported";
      return false;
    }
    std::string glsl = c.compile();
    size_t at = glsl.find("void main()");
    if (at == std::string::npos) {
      *error = "no main in the generated GLSL";
      return false;
    }
    glsl.replace(at, 11, "void fx_main()");
    if (vertex) {
      glsl += "\nuniform vec2 fx_HalfPixel;\nvoid main()\n{\n    fx_main();\n";
      if (!positionOutput.empty()) glsl += "    gl_Position = " + positionOutput + ";\n";
      glsl += "    gl_Position.xy += fx_HalfPixel * gl_Position.w;\n}\n";
    } else {
      // Fog as Direct3D 9 applies it after a pixel shader: the vertex
      // shader's FOG output mixes the device's fog colour in. The program
      // link defines FX_FOG when the vertex stage writes it.
      glsl += "\n#ifdef FX_FOG\n";
      if (glsl.find(" fxv_FOG0;") == std::string::npos) glsl += "in float fxv_FOG0;\n";
      glsl += "uniform vec4 fx_Fog;\n#endif\n";
      glsl += "uniform int fx_AlphaFunc;\nuniform float fx_AlphaRef;\nvoid main()\n{\n    fx_main();\n";
      if (!colourOutput.empty()) {
        glsl += "#ifdef FX_FOG\n    if (fx_Fog.a != 0.0) " + colourOutput + ".rgb = mix(fx_Fog.rgb, " + colourOutput +
                ".rgb, clamp(fxv_FOG0, 0.0, 1.0));\n#endif\n";
        glsl += "    if (fx_AlphaFunc != 0) {\n"
                "        float a = floor(clamp(" + colourOutput + ".a, 0.0, 1.0) * 255.0 + 0.5);\n"
                "        bool pass = fx_AlphaFunc == 8 || (fx_AlphaFunc == 2 && a < fx_AlphaRef) ||\n"
                "            (fx_AlphaFunc == 3 && a == fx_AlphaRef) || (fx_AlphaFunc == 4 && a <= fx_AlphaRef) ||\n"
                "            (fx_AlphaFunc == 5 && a > fx_AlphaRef) || (fx_AlphaFunc == 6 && a != fx_AlphaRef) ||\n"
                "            (fx_AlphaFunc == 7 && a >= fx_AlphaRef);\n"
                "        if (!pass) discard;\n    }\n";
      }
      glsl += "}\n";
    }
    out->glsl = std::move(glsl);
    out->present = true;
    return true;
  } catch (const std::exception& e) {
    *error = std::string("SPIRV-Cross: ") + e.what();
    return false;
  }
}

std::shared_ptr<const CompiledTechnique> Compile(const EffectDesc& desc, size_t t, const std::string& name) {
  auto result = std::make_shared<CompiledTechnique>();
  const TechniqueDesc& tech = desc.techniques[t];
  for (size_t p = 0; p < tech.passes.size(); ++p) {
    CompiledPass pass;
    const auto& entries = desc.entries[t][p];
    for (int stage = 0; stage < 2; ++stage) {
      const std::string& entry = stage == 0 ? entries.first : entries.second;
      if (entry.empty()) continue;
      std::vector<uint32_t> spirv;
      std::string error;
      bool ok = CompileSpirv(desc.hlsl, entry, stage == 0 ? EShLangVertex : EShLangFragment, name, &spirv, &error) &&
                DropUnreadMembers(&spirv, &error) && ToGlsl(std::move(spirv), stage == 0, stage == 0 ? &pass.vertex : &pass.pixel, &error);
      if (!ok) {
        while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
        result->error = "technique '" + tech.name + "' pass " + std::to_string(p) + " (" + entry + "): " + error;
        return result;
      }
    }
    if (pass.pixel.present && !pass.vertex.present) {
      result->error = "technique '" + tech.name + "' pass " + std::to_string(p) + ": a pixel shader needs a vertex shader";
      return result;
    }
    result->passes.push_back(std::move(pass));
  }
  result->ok = true;
  return result;
}

}  // namespace

std::shared_ptr<const CompiledTechnique> CompileTechnique(const EffectDesc& desc, size_t t, const std::string& name,
                                                          bool* cached) {
  std::string key = desc.techniques[t].name + '\0' + std::to_string(t) + '\0' + desc.hlsl;
  {
    std::lock_guard<std::mutex> lock(gCacheMutex);
    auto it = gCache.find(key);
    if (it != gCache.end()) {
      ++gStats.hits;
      if (cached) *cached = true;
      return it->second;
    }
  }
  auto start = std::chrono::steady_clock::now();
  std::shared_ptr<const CompiledTechnique> compiled = Compile(desc, t, name);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::lock_guard<std::mutex> lock(gCacheMutex);
  ++gStats.compiles;
  gStats.compileSeconds += seconds;
  gCache[key] = compiled;
  if (cached) *cached = false;
  return compiled;
}

CacheStats GetCacheStats() {
  std::lock_guard<std::mutex> lock(gCacheMutex);
  return gStats;
}

void ClearCache() {
  std::lock_guard<std::mutex> lock(gCacheMutex);
  gCache.clear();
  gStats = CacheStats();
}

}  // namespace vodra::fx
