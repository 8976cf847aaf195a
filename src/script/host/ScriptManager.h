// The script manager: the embedded interpreter, its lock, and the one way the
// engine sends events to the scripts.
//
// Created on first use by GetScriptManager() (InitInstance is the first
// user): the interpreter starts with the module `engine` registered, and the
// interpreter lock is released until the engine calls into the scripts.
// Every call into the scripts takes the lock at the outermost level only (a
// nesting count), so a command that sends an event back nests freely. Main
// thread only. The interpreter is never finalised.
//
// Tests that must not start the interpreter install a ScriptEventSink: while
// one is installed, CallHandler hands every event to it instead.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vodra {

// One value of an event: "i" an integer, "f" a float, "s" a string.
using ScriptArg = std::variant<int32_t, double, std::string>;

class ScriptEventSink {
 public:
  virtual ~ScriptEventSink() = default;
  virtual int32_t OnEvent(const std::string& target, const std::string& event, const std::vector<ScriptArg>& args) = 0;
};

// The interpreter's object type, without pulling Python.h into every user.
struct _object;

class ScriptManager {
 public:
  // Imports the module `name` as the start-up module and calls its Init()
  // when it has one; also picks up engine_util's Save and Load. Returns the
  // module's dictionary (borrowed). Any script error is fatal.
  _object* LoadModule(const char* name);

  // The per-frame update: timers, deferred calls. `gameTime` in seconds.
  void Update(float gameTime);

  // Sends `event` with the values described by `format` ("i" int, "f" double,
  // "s" const char*) to the start-up module's Handler (empty target) or to the
  // Handler of the script object registered under `target`. Returns the
  // handler's integer result, or 0 (None, any non-integer, an unknown target).
  int32_t CallHandler(const char* target, const char* event, const char* format, ...);
  int32_t CallHandlerArgs(const std::string& target, const std::string& event, const std::vector<ScriptArg>& args);

  // Installs (or, with null, removes) a sink that receives every event.
  static void SetTestSink(ScriptEventSink* sink);
};

// Creates the manager (and starts the interpreter) on first use.
ScriptManager& GetScriptManager();

}  // namespace vodra
