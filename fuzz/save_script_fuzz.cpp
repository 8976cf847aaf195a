// A saved game's script piece (timers and pending timer requests), read
// into the script manager (the interpreter is not started) and saved again.
#include "FuzzTarget.h"
#include "commands/EngineModule.h"
#include "core/BinaryReader.h"
#include "scripthost/ScriptManager.h"

VODRA_FUZZ_TARGET(save_script) {
  using namespace vodra;
  static const bool quiet = (fuzz::QuietEngine(), RegisterEngineModule(), true);
  (void)quiet;
  ScriptManager& scripts = GetScriptManager();
  BinaryReader in(data, size);
  const bool read = scripts.ReadState(&in);
  fuzz::Accept(read);
  BinaryWriter out;
  scripts.WriteState(&out);
  return 0;
}
