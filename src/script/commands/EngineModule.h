// The module `engine`, the scripts' way to act on the engine.
//
// The script manager registers CreateEngineModule as the module's init
// function before the interpreter starts. The functions themselves are the
// rows of the command table (CommandArgs.h, Commands.cpp).
#pragma once

#include <Python.h>

#include <string>
#include <vector>

namespace vodra {

// The module's init function: a new module "engine" with every command.
PyObject* CreateEngineModule();

// Rows whose format or defaults cannot be parsed (empty when the table is sound).
std::vector<std::string> CommandTableErrors();

}  // namespace vodra
