// Private to the effect layer: what a compiled technique holds and the
// compiler's entry point.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/fx/Fx.h"

namespace vodra::fx {

// One stage of one pass, compiled to GLSL 3.30.
struct CompiledStage {
  bool present = false;
  std::string glsl;
  std::string blockName;   // the globals' uniform block ("" when the stage reads none)
  uint32_t blockSize = 0;  // bytes
  // Per parameter the stage reads: the block offset of each of its packed
  // scalars, in the parameter's packed order.
  struct Member {
    std::string name;
    std::vector<uint32_t> offsets;
  };
  std::vector<Member> members;
  // Sampler parameters the stage samples: effect name -> GLSL uniform name.
  std::vector<std::pair<std::string, std::string>> samplers;
};

struct CompiledPass {
  CompiledStage vertex, pixel;
};

struct CompiledTechnique {
  bool ok = false;
  std::string error;  // the compiler's message when not ok
  std::vector<CompiledPass> passes;
};

// Compiles technique `t` of a parsed effect, or takes it from the process
// cache. `cached` tells which; `name` labels the compiler's messages.
std::shared_ptr<const CompiledTechnique> CompileTechnique(const EffectDesc& desc, size_t t, const std::string& name,
                                                          bool* cached);

}  // namespace vodra::fx
