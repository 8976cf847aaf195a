// The ".fx" effect parser: parameters, sampler states, techniques, passes
// and the entry wrappers it writes for the compiler (no device needed).
#include <string>

#include "FuzzTarget.h"
#include "platform/fx/Fx.h"

VODRA_FUZZ_TARGET(fx) {
  using namespace vodra;
  const std::string source(reinterpret_cast<const char*>(data), size);
  fx::EffectDesc desc;
  std::string error;
  const bool parsed = fx::ParseEffect(source, &desc, &error);
  fuzz::Accept(parsed);
  if (parsed) {
    // What the parser hands on holds together: an entry per pass, and
    // every packed default as long as its parameter.
    for (size_t t = 0; t < desc.techniques.size(); ++t) {
      if (desc.entries.size() <= t || desc.entries[t].size() != desc.techniques[t].passes.size()) __builtin_trap();
    }
    for (const fx::ParamDesc& p : desc.params) {
      if (p.defaultValue.size() != p.bytes) __builtin_trap();
    }
  }
  return 0;
}
