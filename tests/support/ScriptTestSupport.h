// Test doubles and helpers for the script host.
//
// These helpers run the real interpreter in the test process: modules
// written with WriteScriptModule are importable (their folder is on sys.path),
// and EvalScript evaluates an expression in __main__.
#pragma once

#include <string>

#include "scripthost/ScriptManager.h"

namespace vodra {

// Writes `<name>.py` into the test module folder (on sys.path) and drops any
// module of that name already imported.
void WriteScriptModule(const std::string& name, const std::string& source);

// Runs statements in __main__; fails the current test when they raise.
void RunScript(const std::string& code);

// The repr() of an expression evaluated in __main__ ("<error: ...>" when it raises).
std::string EvalScript(const std::string& expression);

}  // namespace vodra
