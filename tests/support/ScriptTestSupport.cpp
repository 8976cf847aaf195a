/*
 * Runs test code in the live interpreter: ModuleDir makes one temporary folder on first use and
 * puts it first on sys.path, WriteScriptModule writes modules there, and RunScript and EvalScript
 * work in __main__.
 */
#include "support/ScriptTestSupport.h"

#include <Python.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vodra {

namespace {

const std::string& ModuleDir() {
  // Made once per process; when mkdtemp fails the folder is /tmp, and nothing is removed at exit.
  static const std::string dir = [] {
    char pattern[] = "/tmp/vodra_script_test_XXXXXX";
    const char* made = mkdtemp(pattern);
    std::string d = made ? made : "/tmp";
    if (made) {
      // The atexit callback cannot capture anything, so the path is kept in a static.
      static std::string removeAtExit;
      removeAtExit = d;
      std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(removeAtExit, ec);
      });
    }
    ScriptLock lock;
    PyObject* path = PySys_GetObject("path");
    PyObject* item = PyUnicode_FromString(d.c_str());
    // At index 0, these modules win over any module of the same name further along sys.path.
    PyList_Insert(path, 0, item);
    Py_DECREF(item);
    return d;
  }();
  return dir;
}

}  // namespace

void WriteScriptModule(const std::string& name, const std::string& source) {
  const std::string dir = ModuleDir();
  {
    std::ofstream out(dir + "/" + name + ".py", std::ios::binary);
    out << source;
  }
  // Dropping the cached module and the finders' directory caches makes the next import read the
  // new file.
  RunScript("import importlib, sys\nsys.modules.pop('" + name + "', None)\nimportlib.invalidate_caches()\n");
}

void RunScript(const std::string& code) { EXPECT_TRUE(GetScriptManager().RunString(code)) << code; }

std::string EvalScript(const std::string& expression) {
  ScriptLock lock;
  PyObject* main = PyImport_AddModule("__main__");
  PyObject* globals = PyModule_GetDict(main);
  PyObject* value = PyRun_String(expression.c_str(), Py_eval_input, globals, globals);
  std::string out;
  if (value == nullptr) {
    PyObject *type, *val, *tb;
    PyErr_Fetch(&type, &val, &tb);
    PyObject* text = val ? PyObject_Str(val) : nullptr;
    // For example, 1/0 gives "<error: ZeroDivisionError: division by zero>"; statements, which
    // Py_eval_input rejects, come back as a SyntaxError.
    out = std::string("<error: ") + (type ? reinterpret_cast<PyTypeObject*>(type)->tp_name : "?") + ": " +
          (text ? PyUnicode_AsUTF8(text) : "") + ">";
    Py_XDECREF(text);
    Py_XDECREF(type);
    Py_XDECREF(val);
    Py_XDECREF(tb);
    PyErr_Clear();
    return out;
  }
  PyObject* repr = PyObject_Repr(value);
  out = repr ? PyUnicode_AsUTF8(repr) : "<no repr>";
  Py_XDECREF(repr);
  Py_DECREF(value);
  PyErr_Clear();
  return out;
}

}  // namespace vodra
