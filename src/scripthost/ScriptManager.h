// The script manager: the embedded interpreter, its lock, the one way the
// engine sends events to the scripts, and the scripts' own services (timers,
// deferred calls, the registry of script objects, call packets and the script
// part of saved games).
//
// Created on first use by GetScriptManager() (InitInstance is the first
// user): the interpreter starts with the built-in modules registered before
// it (the program registers `engine`, see AddBuiltinModule), and the
// interpreter lock is released until the engine calls into the scripts.
// Every call into the scripts takes the lock at the outermost level only (a
// nesting count), so a command that sends an event back nests freely. Main
// thread only. The interpreter is never finalised.
//
// Any script error is fatal: CheckError shows the "Message" box with the
// traceback and ends the process with exit code 1.
//
// Tests that must not start the interpreter install a ScriptEventSink: while
// one is installed, CallHandler hands every event to it instead (and the
// interpreter is not started by GetScriptManager()).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

// The interpreter's object type, without pulling Python.h into every user.
struct _object;

namespace vodra {

class BinaryReader;
class BinaryWriter;

// One value of an event: "i" an integer, "f" a float, "s" a string.
using ScriptArg = std::variant<int32_t, double, std::string>;

class ScriptEventSink {
 public:
  virtual ~ScriptEventSink() = default;
  virtual int32_t OnEvent(const std::string& target, const std::string& event, const std::vector<ScriptArg>& args) = 0;
};

// A script timer: period and the game time at which it is next due, seconds.
struct ScriptTimer {
  float period = 0.0f;
  float due = 0.0f;
};

// The elapsed part of the timer's current period at `time`. A timer more than
// 10 s overdue is first re-synchronised (due = time).
float TimerDelta(ScriptTimer* timer, float time);

// A built-in module's init function: returns the new module (a new
// reference), or null with an exception set.
using ScriptModuleInit = _object* (*)();

class ScriptManager {
 public:
  // Room for the built-in modules registered before the interpreter starts.
  static constexpr int kBuiltinModuleCapacity = 4;

  ScriptManager();
  ~ScriptManager();
  ScriptManager(const ScriptManager&) = delete;
  ScriptManager& operator=(const ScriptManager&) = delete;

  // ---- Interpreter and events ------------------------------------------------

  // Imports the module `name` as the start-up module and calls its Init()
  // when it has one; also picks up engine_util's Save and Load. Returns the
  // module's dictionary (borrowed). Any script error is fatal.
  _object* LoadModule(const char* name);

  // Sends `event` with the values described by `format` ("i" int, "f" double,
  // "s" const char*) to the start-up module's Handler (empty target) or to the
  // Handler of the script object registered under `target`. Returns the
  // handler's integer result, or 0 (None, any non-integer, an unknown target).
  // Letters other than i, f and s consume no value and add nothing.
  int32_t CallHandler(const char* target, const char* event, const char* format, ...);
  int32_t CallHandlerArgs(const std::string& target, const std::string& event, const std::vector<ScriptArg>& args);

  // When the interpreter has an error pending: the "Message" box with
  // "Python error:" and the traceback, type and value, then exit code 1.
  void CheckError();

  // The lock protocol around every call from the engine into the scripts.
  void Enter();
  void Leave();
  int32_t nesting() const { return nesting_; }

  // Runs `code` in the module __main__ inside the lock. A raised exception is
  // printed and cleared (not fatal); returns false then. For tools and tests.
  bool RunString(const std::string& code);

  // Installs (or, with null, removes) a sink that receives every event.
  static void SetTestSink(ScriptEventSink* sink);

  // Adds a module that the interpreter builds in: `init` makes it on its
  // first import, and the start imports every such module, in the order
  // added, before anything else runs. The layer that owns a module adds it
  // before the interpreter starts (before the first GetScriptManager() of a
  // program that runs scripts); the host itself knows none of them. `name`
  // must outlive the process (a literal). Adding the same name with the same
  // init again does nothing. False, with a log line, once the interpreter
  // has started, for an empty name or null init, a name already taken by
  // another init, or a full table.
  static bool AddBuiltinModule(const char* name, ScriptModuleInit init);

  // ---- Timers and deferred calls -------------------------------------------

  // The per-frame update: applies timer requests, fires due timers (at most
  // once each), runs the deferred calls. `gameTime` in seconds.
  void Update(float gameTime);

  // Queue requests; the update applies them. Period and offset in seconds.
  // KillTimer with an empty timer name removes all the object's timers.
  void SetTimer(const std::string& object, const std::string& timer, float period, float offset);
  void KillTimer(const std::string& object, const std::string& timer);

  // The object's timers, or null when it has none.
  std::map<std::string, ScriptTimer>* FindTimers(const std::string& object);
  float scriptTime() const { return scriptTime_; }

  // Queues `callable(*args)` (args a tuple, or null for none) for the end of
  // the next update. Takes new references.
  void CallFunc(_object* callable, _object* args);

  // ---- Registry and class index ----------------------------------------------

  // Registers the script object under its "_OName" (nothing without one).
  void Register(_object* object);
  void UnRegister(_object* object);
  void AddToClassIndex(const std::string& name);
  void RemoveFromClassIndex(const std::string& name);
  // The script object registered under `name`, or null (borrowed).
  _object* FindRegistered(const std::string& name) const;
  // Names of the registered objects of a class (all classes when empty), in
  // index order. The engine objects behind them are looked up by name by the
  // caller, so nothing here outlives a level change.
  std::vector<std::string> NamesOfClass(const std::string& className) const;
  // The root dictionary (borrowed); SetRootDict replaces it and rebuilds the
  // registry and the class index from it.
  _object* RootDict() const { return rootDict_; }
  void SetRootDict(_object* dict);

  // ---- Packets and profiling --------------------------------------------------

  // Stores the packet's entries (callable, args tuple) under `name`, replacing
  // an earlier one, and runs it.
  void StartPacket(const std::string& name, const std::vector<std::pair<_object*, _object*>>& entries);
  // Runs the packet from its marked entry until an entry returns a non-zero
  // integer (the packet pauses, the next entry marked) or the list ends.
  void RunPacket(const std::string& name);
  // Entries still stored for the packet (0 when there is none).
  size_t PacketSize(const std::string& name) const;

  void SetProfObject(_object* object);

  // ---- Saved games ------------------------------------------------------------

  // The script part of a saved game: timers and pending timer requests.
  void WriteState(BinaryWriter* out) const;
  // Replaces the timers and requests from `in`; on a damaged piece nothing
  // changes and false is returned.
  bool ReadState(BinaryReader* in);
  // Writes the script part into `file`, calls engine_util's Save(path) so
  // that the scripts append their own data to the file at `path` (the file
  // being written), then completes it with `finish` (which closes it; plain
  // fclose when empty). When the script part cannot be written the scripts
  // are not called; false when the file cannot be written or completed.
  bool SaveState(FILE* file, const std::string& path, const std::function<bool(FILE*)>& finish = nullptr);
  // Reads the script part from `file`'s position, closes it, and calls
  // engine_util's Load(path, offset of the scripts' data). The loaded game's
  // clock (`gameTime`) becomes the script time at once: its timers are due
  // by that clock, and so is every timer set later in the same update. False
  // (logged, no script call, the script time as it was) when the piece is
  // damaged.
  bool LoadState(FILE* file, const std::string& path, float gameTime);
  // The game's clock was set to `gameTime` by a load that leaves the timers
  // in place (the engine's part only): the script time moves there and every
  // timer's due time moves with it, so that each keeps what was left of its
  // period.
  void MoveScriptTime(float gameTime);

  // Tests: forgets timers, requests, registry, packets, deferred calls and the
  // profiling object; the interpreter keeps running.
  void ResetState();

 private:
  struct TimerRequest {
    std::string object;
    std::string timer;
    float period;
    float offset;
  };
  struct PacketEntry {
    bool mark;
    _object* callable;
    _object* args;
  };

  void Start();
  void ApplyTimerRequests();
  bool HasRequestFor(const std::string& object, const std::string& timer) const;
  bool ObjectName(_object* object, std::string* name) const;
  static void ReleasePacket(std::vector<PacketEntry>* entries);

  bool started_ = false;
  bool holding_ = false;  // this manager holds the interpreter lock
  bool warnedNoHandler_ = false;
  _object* sysDict_ = nullptr;
  _object* tracebackDict_ = nullptr;  // imported when a fatal error first needs it
  _object* startupDict_ = nullptr;
  _object* startupModule_ = nullptr;
  _object* handler_ = nullptr;
  _object* rootDict_ = nullptr;
  _object* saveFunc_ = nullptr;
  _object* loadFunc_ = nullptr;
  _object* profObject_ = nullptr;
  void* mainThreadState_ = nullptr;
  std::map<std::string, _object*> registry_;
  std::multimap<std::string, std::string> classIndex_;  // class name -> object name
  std::map<std::string, std::vector<PacketEntry>> packets_;
  int32_t nesting_ = 0;
  int32_t profDepth_ = 0;
  float scriptTime_ = 0.0f;
  std::map<std::string, std::map<std::string, ScriptTimer>> timers_;
  std::vector<TimerRequest> requests_;
  std::vector<std::pair<_object*, _object*>> deferred_;
};

// Creates the manager (and starts the interpreter) on first use.
ScriptManager& GetScriptManager();

// A scoped Enter/Leave of the script lock.
class ScriptLock {
 public:
  ScriptLock() { GetScriptManager().Enter(); }
  ~ScriptLock() { GetScriptManager().Leave(); }
  ScriptLock(const ScriptLock&) = delete;
  ScriptLock& operator=(const ScriptLock&) = delete;
};

// Shows `text` in the "Message" box (and on stderr and in the log), then ends
// the process with exit code 1.
[[noreturn]] void FatalMessage(const std::string& text);

}  // namespace vodra
