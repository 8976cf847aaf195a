// The script manager's interpreter side: start-up, the lock protocol, module
// loading, event dispatch and the fatal error path. Timers, the registry,
// packets and saved games are in ScriptServices.cpp.
#include "scripthost/ScriptManager.h"

#include <Python.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/Logger.h"
#include "platform/win/Win.h"
#include "scripthost/PyText.h"

namespace vodra {

namespace {

ScriptEventSink* g_sink = nullptr;

// The built-in modules added before the start, in the order added.
struct BuiltinModule {
  const char* name;
  ScriptModuleInit init;
};
BuiltinModule g_builtins[ScriptManager::kBuiltinModuleCapacity] = {};
int g_builtinCount = 0;

// Debian's interpreter keeps its standard library under this prefix. Naming
// it explicitly keeps the embedded interpreter on it whatever other Python
// the environment or PATH points at.
constexpr const char* kPythonPrefix = "/usr";
constexpr const char* kPythonLandmark = "/usr/lib/python3.11/os.py";

std::string Utf8Of(PyObject* object) {
  if (object == nullptr) return std::string();
  PyObject* text = PyObject_Str(object);
  if (text == nullptr) {
    PyErr_Clear();
    return std::string();
  }
  std::string out;
  if (PyObject* bytes = PyUnicode_AsEncodedString(text, "utf-8", "backslashreplace")) {
    out.assign(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
    Py_DECREF(bytes);
  } else {
    PyErr_Clear();
  }
  Py_DECREF(text);
  return out;
}

// A start-up module that is not there at all: the error names the folder
// that was searched (the working directory, where a game's scripts live).
// Any other import error (one raised inside the module) is left as it is.
void NameTheFolderOfAMissingModule(const char* name) {
  if (!PyErr_ExceptionMatches(PyExc_ModuleNotFoundError)) return;
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyObject* missing = value ? PyObject_GetAttrString(value, "name") : nullptr;
  if (missing == nullptr) PyErr_Clear();
  const bool itself =
      missing != nullptr && PyUnicode_Check(missing) && PyUnicode_CompareWithASCIIString(missing, name) == 0;
  Py_XDECREF(missing);
  if (!itself) {
    PyErr_Restore(type, value, tb);
    return;
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);
  std::error_code error;
  const std::string folder = std::filesystem::current_path(error).string();
  PyErr_Format(PyExc_ModuleNotFoundError,
               "No module named '%s': the folder %s has no %s.py. The engine runs in the game's folder and "
               "imports %s.py from there: start it in the folder that holds the game's %s.py",
               name, folder.c_str(), name, name, name);
}

PyObject* NewArgValue(const ScriptArg& arg) {
  if (const int32_t* i = std::get_if<int32_t>(&arg)) return PyLong_FromLong(*i);
  if (const double* d = std::get_if<double>(&arg)) return PyFloat_FromDouble(*d);
  return NewText(std::get<std::string>(arg));
}

// The handler's result as the engine sees it: integers (bool included) as
// their value, clamped to 32 bits; anything else 0.
int32_t ResultValue(PyObject* result) {
  if (result == nullptr || !PyLong_Check(result)) return 0;
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(result, &overflow);
  if (v == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return 0;
  }
  if (overflow > 0 || v > INT32_MAX) return INT32_MAX;
  if (overflow < 0 || v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

void FatalMessage(const std::string& text) {
  std::fflush(stdout);
  // The box also writes the text to stderr and to the log.
  win::MessageBox(nullptr, text.c_str(), "Message", win::MB_OK);
  std::fflush(stderr);
  // Nothing else runs: other threads and static objects are left as they are.
  std::_Exit(1);
}

void ScriptManager::SetTestSink(ScriptEventSink* sink) { g_sink = sink; }

bool ScriptManager::AddBuiltinModule(const char* name, ScriptModuleInit init) {
  if (name == nullptr || name[0] == '\0' || init == nullptr) {
    VODRA_LOG_ERROR("Script: a built-in module needs a name and an init function");
    return false;
  }
  for (int i = 0; i < g_builtinCount; ++i) {
    if (std::strcmp(g_builtins[i].name, name) != 0) continue;
    if (g_builtins[i].init == init) return true;
    VODRA_LOG_ERROR("Script: the built-in module %s is already added", name);
    return false;
  }
  if (Py_IsInitialized()) {
    VODRA_LOG_ERROR("Script: the built-in module %s comes after the interpreter's start", name);
    return false;
  }
  if (g_builtinCount == kBuiltinModuleCapacity) {
    VODRA_LOG_ERROR("Script: no room for the built-in module %s (%d at most)", name, kBuiltinModuleCapacity);
    return false;
  }
  g_builtins[g_builtinCount++] = BuiltinModule{name, init};
  return true;
}

ScriptManager::ScriptManager() {
  if (g_sink == nullptr) Start();
}

ScriptManager::~ScriptManager() {
  if (!started_ || profObject_ == nullptr) return;
  Enter();
  PyObject* r = PyObject_CallMethod(profObject_, "close", nullptr);
  Py_XDECREF(r);
  PyErr_Clear();
  Py_CLEAR(profObject_);
  Leave();
}

void ScriptManager::Start() {
  if (started_) return;
  // A module the table cannot take fails its import below, which is fatal.
  for (int i = 0; i < g_builtinCount; ++i) PyImport_AppendInittab(g_builtins[i].name, g_builtins[i].init);

  PyConfig config;
  // Isolated: PYTHONHOME, PYTHONPATH and the user's site directory are ignored.
  PyConfig_InitIsolatedConfig(&config);
  config.install_signal_handlers = 0;
  config.write_bytecode = 0;
  config.buffered_stdio = 0;  // the interpreter is never finalised, so nothing may wait in a buffer
  config.parse_argv = 0;
  // No site module: the game runs on the standard library and its own
  // folder, and the site module's path files (and what they import) cost
  // start-up more than the rest of the interpreter.
  config.site_import = 0;
  // File names are cp1251 bytes on both sides: the name the engine writes
  // and the same str a script passes to open() are one file, whatever the
  // process locale (the "C" locale would make it ASCII).
  PyStatus status = PyConfig_SetString(&config, &config.filesystem_encoding, L"cp1251");
  if (!PyStatus_Exception(status)) {
    status = PyConfig_SetString(&config, &config.filesystem_errors, L"surrogateescape");
  }
  if (!PyStatus_Exception(status) && access(kPythonLandmark, R_OK) == 0) {
    status = PyConfig_SetBytesString(&config, &config.home, kPythonPrefix);
  }
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (!PyStatus_Exception(status) && n > 0) {
    exe[n] = '\0';
    status = PyConfig_SetBytesString(&config, &config.program_name, exe);
  }
  if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status)) {
    FatalMessage(std::string("Python error:\ncannot start the interpreter\n") + (status.func ? status.func : "") +
                 "\n" + (status.err_msg ? status.err_msg : ""));
  }
  started_ = true;
  holding_ = true;

  // The module table: the built-in modules first (engine), then sys. The
  // traceback module (and the dozen modules it pulls in) is imported by the
  // first fatal error, the only place that formats a traceback.
  for (int i = 0; i < g_builtinCount; ++i) {
    PyObject* module = PyImport_ImportModule(g_builtins[i].name);
    if (module == nullptr) CheckError();
    Py_DECREF(module);
  }
  PyObject* sys = PyImport_ImportModule("sys");
  if (sys == nullptr) CheckError();
  sysDict_ = PyModule_GetDict(sys);
  Py_INCREF(sysDict_);
  Py_DECREF(sys);
  rootDict_ = PyDict_New();

  // The start-up module is found in the directory the engine starts in.
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) != nullptr) {
    PyObject* path = PyDict_GetItemString(sysDict_, "path");
    PyObject* dir = PyUnicode_DecodeFSDefault(cwd);
    if (path != nullptr && PyList_Check(path) && dir != nullptr) PyList_Insert(path, 0, dir);
    Py_XDECREF(dir);
    PyErr_Clear();
  }

  mainThreadState_ = PyEval_SaveThread();
  holding_ = false;
}

void ScriptManager::Enter() {
  if (++nesting_ != 1) return;
  if (!started_) {
    if (g_sink != nullptr) return;  // events go to the sink; no interpreter needed
    Start();
  }
  PyEval_RestoreThread(static_cast<PyThreadState*>(mainThreadState_));
  holding_ = true;
}

void ScriptManager::Leave() {
  if (--nesting_ != 0) return;
  if (holding_) {
    mainThreadState_ = PyEval_SaveThread();
    holding_ = false;
  }
}

_object* ScriptManager::LoadModule(const char* name) {
  Enter();
  if (!holding_) {
    Leave();
    return nullptr;
  }
  PyObject* module = PyImport_ImportModule(name);
  if (module == nullptr) NameTheFolderOfAMissingModule(name);
  CheckError();
  Py_XSETREF(startupModule_, module);
  startupDict_ = PyModule_GetDict(module);

  if (saveFunc_ == nullptr) {
    if (PyObject* util = PyImport_ImportModule("engine_util")) {
      PyObject* dict = PyModule_GetDict(util);
      saveFunc_ = PyDict_GetItemString(dict, "Save");
      loadFunc_ = PyDict_GetItemString(dict, "Load");
      Py_XINCREF(saveFunc_);
      Py_XINCREF(loadFunc_);
      Py_DECREF(util);
    } else if (PyErr_ExceptionMatches(PyExc_ModuleNotFoundError)) {
      // Only a missing engine_util is allowed; an error inside it is fatal.
      PyObject *type, *value, *tb;
      PyErr_Fetch(&type, &value, &tb);
      PyObject* missing = value ? PyObject_GetAttrString(value, "name") : nullptr;
      const bool itself = missing != nullptr && PyUnicode_Check(missing) &&
                          PyUnicode_CompareWithASCIIString(missing, "engine_util") == 0;
      Py_XDECREF(missing);
      if (itself) {
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(tb);
        PyErr_Clear();
      } else {
        PyErr_Restore(type, value, tb);
      }
    }
  }
  CheckError();

  Py_XSETREF(handler_, PyDict_GetItemString(startupDict_, "Handler"));
  Py_XINCREF(handler_);
  if (PyObject* init = PyDict_GetItemString(startupDict_, "Init")) {
    Py_INCREF(init);
    PyObject* r = PyObject_CallNoArgs(init);
    Py_DECREF(init);
    Py_XDECREF(r);
  }
  CheckError();
  PyObject* dict = startupDict_;
  Leave();
  return dict;
}

int32_t ScriptManager::CallHandler(const char* target, const char* event, const char* format, ...) {
  std::vector<ScriptArg> args;
  va_list ap;
  va_start(ap, format);
  for (const char* f = format ? format : ""; *f; ++f) {
    switch (*f) {
      case 'i': args.emplace_back(static_cast<int32_t>(va_arg(ap, int))); break;
      case 'f': args.emplace_back(va_arg(ap, double)); break;
      case 's': {
        const char* s = va_arg(ap, const char*);
        args.emplace_back(std::string(s ? s : ""));
        break;
      }
      default: break;  // unknown letters consume nothing and add nothing
    }
  }
  va_end(ap);
  return CallHandlerArgs(target ? target : "", event ? event : "", args);
}

int32_t ScriptManager::CallHandlerArgs(const std::string& target, const std::string& event,
                                       const std::vector<ScriptArg>& args) {
  if (g_sink) return g_sink->OnEvent(target, event, args);
  Enter();
  PyObject* receiver = nullptr;  // the registered object, or the start-up Handler
  if (!target.empty()) {
    auto it = registry_.find(target);
    if (it != registry_.end()) receiver = it->second;
  } else if (startupDict_ != nullptr) {
    receiver = PyDict_GetItemString(startupDict_, "Handler");  // looked up at every call
    if (receiver == nullptr && !warnedNoHandler_) {
      warnedNoHandler_ = true;
      VODRA_LOG_WARNING("Scripts: the start-up module has no Handler; its events are dropped");
    }
  }
  if (receiver == nullptr) {
    Leave();
    return 0;
  }
  Py_INCREF(receiver);  // the handler may unregister its own object

  PyObject* list = PyList_New(0);
  for (const ScriptArg& arg : args) {
    PyObject* item = NewArgValue(arg);
    if (item == nullptr) break;
    PyList_Append(list, item);
    Py_DECREF(item);
  }
  PyObject* eventText = NewText(event);
  CheckError();

  if (profObject_ != nullptr && ++profDepth_ == 1) {
    PyObject* r = PyObject_CallMethod(profObject_, "start", nullptr);
    Py_XDECREF(r);
    CheckError();
  }
  PyObject* result = nullptr;
  if (!target.empty()) {
    PyObject* method = PyUnicode_FromString("Handler");
    result = PyObject_CallMethodObjArgs(receiver, method, eventText, list, nullptr);
    Py_DECREF(method);
  } else {
    result = PyObject_CallFunctionObjArgs(receiver, eventText, list, nullptr);
  }
  if (profObject_ != nullptr && profDepth_ > 0 && --profDepth_ == 0) {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyObject* r = PyObject_CallMethod(profObject_, "stop", nullptr);
    Py_XDECREF(r);
    if (type != nullptr) {
      PyErr_Clear();
      PyErr_Restore(type, value, tb);
    }
  }
  const int32_t value = ResultValue(result);
  Py_XDECREF(result);
  CheckError();
  Py_DECREF(list);
  Py_DECREF(eventText);
  Py_DECREF(receiver);
  Leave();
  return value;
}

namespace {

// The lines of a list of str, joined as Python prints them (each ends with
// its own line feed); "" for anything else.
std::string JoinedLines(PyObject* lines) {
  if (lines == nullptr) return "";
  PyObject* empty = PyUnicode_FromString("");
  PyObject* joined = empty ? PyUnicode_Join(empty, lines) : nullptr;
  const std::string text = joined ? Utf8Of(joined) : "";
  Py_XDECREF(joined);
  Py_XDECREF(empty);
  return text;
}

}  // namespace

void ScriptManager::CheckError() {
  if (!started_ || !PyErr_Occurred()) return;
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  if (tracebackDict_ == nullptr) {
    if (PyObject* module = PyImport_ImportModule("traceback")) {
      tracebackDict_ = PyModule_GetDict(module);
      Py_INCREF(tracebackDict_);
      Py_DECREF(module);
    } else {
      PyErr_Clear();
    }
  }
  // The traceback as Python prints it: the script's calls still under way
  // (an error inside a command, such as engine_util.Save called by
  // engine.Save, comes with the script line that called the command), then
  // the frames the exception passed through.
  std::string traceText;
  if (tracebackDict_ != nullptr) {
    std::string stack;
    PyObject* format = PyDict_GetItemString(tracebackDict_, "format_list");
    if (PyFrameObject* caller = PyEval_GetFrame()) {
      if (PyObject* formatStack = PyDict_GetItemString(tracebackDict_, "format_stack")) {
        PyObject* lines = PyObject_CallOneArg(formatStack, reinterpret_cast<PyObject*>(caller));
        stack += JoinedLines(lines);
        Py_XDECREF(lines);
      }
    }
    PyObject* extract = PyDict_GetItemString(tracebackDict_, "extract_tb");
    if (tb != nullptr && extract != nullptr && format != nullptr) {
      if (PyObject* frames = PyObject_CallOneArg(extract, tb)) {
        PyObject* lines = PyObject_CallOneArg(format, frames);
        stack += JoinedLines(lines);
        Py_XDECREF(lines);
        Py_DECREF(frames);
      }
    }
    // A syntax error's place: the file and line, the source line and the
    // caret under the fault (all but the last line of Python's own account).
    if (type != nullptr && PyType_Check(type) &&
        PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(type), reinterpret_cast<PyTypeObject*>(PyExc_SyntaxError))) {
      if (PyObject* only = PyDict_GetItemString(tracebackDict_, "format_exception_only")) {
        PyObject* lines = PyObject_CallFunctionObjArgs(only, type, value, nullptr);
        if (lines != nullptr && PyList_Check(lines) && PyList_Size(lines) > 1 &&
            PyList_SetSlice(lines, PyList_Size(lines) - 1, PyList_Size(lines), nullptr) == 0) {
          stack += JoinedLines(lines);
        }
        Py_XDECREF(lines);
      }
    }
    PyErr_Clear();
    if (!stack.empty()) {
      traceText = "Traceback (most recent call last):\n" + stack;
      while (!traceText.empty() && traceText.back() == '\n') traceText.pop_back();
    }
  }
  const std::string text = "Python error:\n" + traceText + "\n" + Utf8Of(type) + "\n" + Utf8Of(value);
  FatalMessage(text);
}

bool ScriptManager::RunString(const std::string& code) {
  Enter();
  bool ok = false;
  if (holding_) {
    PyObject* main = PyImport_AddModule("__main__");
    PyObject* globals = main ? PyModule_GetDict(main) : nullptr;
    PyObject* r = globals ? PyRun_String(code.c_str(), Py_file_input, globals, globals) : nullptr;
    ok = r != nullptr;
    Py_XDECREF(r);
    if (!ok && PyErr_Occurred()) PyErr_Print();
  }
  Leave();
  return ok;
}

ScriptManager& GetScriptManager() {
  static ScriptManager manager;
  return manager;
}

}  // namespace vodra
