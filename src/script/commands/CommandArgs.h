// The command table of the module `engine` and the parsed arguments each
// command receives.
//
// Every function of the module is one row: its name, its format string, the
// defaults of its optional values and the handler that calls the back end.
// The module parses the argument tuple by the format before the handler runs:
//   "s" text (cp1251 bytes, surrogateescape), "i" any number truncated toward
//   zero (bool is an integer), "f" a float, "O" any object, "(...)" a nested
//   sequence of exactly that many items, "|" the start of the optional values.
// A parse error raises TypeError/ValueError/OverflowError in the script.
// Values are numbered in format order, nested letters included: for
// "s(fff)|i" the name is 0, the point 1..3 and the flag 4. Defaults are a
// comma-separated list, one per optional value ("" for an "O", which then
// reads as null). Functions with an empty format ignore their arguments.
// Handlers run with the script lock held and return a new reference, or null
// with an exception set.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vodra {

class CommandArgs {
 public:
  using Value = std::variant<std::monostate, int32_t, double, std::string, PyObject*>;

  int32_t i(size_t k) const { return std::get<int32_t>(values_[k]); }
  float f(size_t k) const { return static_cast<float>(std::get<double>(values_[k])); }
  double d(size_t k) const { return std::get<double>(values_[k]); }
  const std::string& s(size_t k) const { return std::get<std::string>(values_[k]); }
  const char* c(size_t k) const { return s(k).c_str(); }
  // The object, or null for an optional "O" that was not given.
  PyObject* o(size_t k) const { return std::get<PyObject*>(values_[k]); }
  // Whether the script passed value k (false: its default is in place).
  bool given(size_t k) const { return given_[k]; }
  size_t size() const { return values_.size(); }

  // The parser's side.
  std::vector<Value>& values() { return values_; }
  std::vector<bool>& givenFlags() { return given_; }
  // Keeps a reference until the command returns (items taken from sequences).
  void Hold(PyObject* object) { held_.push_back(object); }
  ~CommandArgs() {
    for (PyObject* o : held_) Py_DECREF(o);
  }

 private:
  std::vector<Value> values_;
  std::vector<bool> given_;
  std::vector<PyObject*> held_;
};

using CommandFn = PyObject* (*)(CommandArgs& a);

struct CommandRow {
  const char* name;
  const char* format;
  const char* defaults;
  CommandFn fn;
};

// The module's 182 rows (two names share one handler).
constexpr size_t kCommandCount = 182;
extern const std::array<CommandRow, kCommandCount> kCommands;

// ---- Conversions shared by the handlers ---------------------------------------

// An integer from any number, truncated toward zero; bool counts as 0/1.
bool NumberToInt(PyObject* object, int32_t* out);
// A float from any real number.
bool NumberToDouble(PyObject* object, double* out);
// `count` floats from a sequence of exactly that many numbers.
bool ReadFloats(PyObject* object, size_t count, float* out);

// Results.
PyObject* ResultNone();
PyObject* ResultInt(long v);
PyObject* ResultFloat(double v);
PyObject* ResultText(const std::string& bytes);
PyObject* ResultVec3(float x, float y, float z);

}  // namespace vodra
