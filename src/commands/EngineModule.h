// The module `engine`, the scripts' way to act on the engine.
//
// The program hands CreateEngineModule to the script manager as a built-in
// module (RegisterEngineModule) before the interpreter starts. The functions
// themselves are the rows of the command table (CommandArgs.h, Commands.cpp).
#pragma once

#include <string>
#include <vector>

// The interpreter's object type (PyObject), without pulling Python.h into
// the program entry.
struct _object;

namespace vodra {

// The module's init function: a new module "engine" with every command.
_object* CreateEngineModule();

// Adds "engine" to the script manager's built-in modules, so that the
// interpreter imports it at its start. Called by the program entry (and by
// tests, benchmarks and fuzz targets that run scripts) before the first
// GetScriptManager(); false once the interpreter has started.
bool RegisterEngineModule();

// Rows whose format or defaults cannot be parsed (empty when the table is sound).
std::vector<std::string> CommandTableErrors();

}  // namespace vodra
