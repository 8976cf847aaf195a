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
#include <span>
#include <string>
#include <vector>

namespace vodra {

class CommandArgs {
 public:
  // The most values a format may have (nested letters included).
  static constexpr size_t kMaxValues = 32;

  int32_t i(size_t k) const { return values_[k].i; }
  float f(size_t k) const { return static_cast<float>(values_[k].d); }
  double d(size_t k) const { return values_[k].d; }
  const std::string& s(size_t k) const { return values_[k].s; }
  const char* c(size_t k) const { return values_[k].s.c_str(); }
  // The object, or null for an optional "O" that was not given.
  PyObject* o(size_t k) const { return values_[k].o; }
  // Whether the script passed value k (false: its default is in place).
  bool given(size_t k) const { return given_[k]; }
  size_t size() const { return count_; }

  // Keeps a reference until the command returns (items taken from sequences).
  void Hold(PyObject* object) { held_.push_back(object); }

 private:
  friend class CommandParser;
  // One value: the field of its letter holds it ("i" i, "f" d, "s" s, "O" o).
  // The parser reuses one set of values per nesting level of commands, so
  // that the texts keep their storage from call to call.
  struct Value {
    int32_t i = 0;
    double d = 0.0;
    PyObject* o = nullptr;
    std::string s;
  };
  std::array<Value, kMaxValues> values_;
  std::array<bool, kMaxValues> given_{};
  size_t count_ = 0;
  std::vector<PyObject*> held_;
};

using CommandFn = PyObject* (*)(CommandArgs& a);

// A row's documentation (`doc`) is the function's __doc__ and its entry in
// docs/script-api.md (CommandDocs.h). Its first line names the arguments, one
// name per item of the format (a group included), optionally with a type of
// its own after ':' (for an "O"), and the result after "->":
//   "name, goal, event, speed, check, stop -> int"
// The lines after it say what the function does, its result, the events it
// sends and what it does on bad input.
struct CommandRow {
  constexpr CommandRow() = default;
  constexpr CommandRow(const char* n, const char* f, const char* d, CommandFn h)
      : name(n), format(f), defaults(d), fn(h) {}
  constexpr CommandRow(const char* n, const char* f, const char* d, const char* text, CommandFn h)
      : name(n), format(f), defaults(d), doc(text), fn(h) {}

  const char* name = nullptr;
  const char* format = nullptr;
  const char* defaults = nullptr;
  const char* doc = nullptr;
  CommandFn fn = nullptr;
};

// The groups of rows, in the module's order, with their titles.
struct CommandGroup {
  const char* title;
  std::span<const CommandRow> rows;
};
std::span<const CommandGroup> CommandGroups();

// The module's 182 rows (two names share one handler).
constexpr size_t kCommandCount = 182;
extern const std::array<CommandRow, kCommandCount> kCommands;

// ---- Conversions shared by the handlers ---------------------------------------

// An integer from any number, truncated toward zero; bool counts as 0/1.
bool NumberToInt(PyObject* object, int32_t* out);
// An integer from a float, truncated toward zero; NaN or a value beyond the
// 32-bit range raises (ValueError, OverflowError) and gives false.
bool DoubleToInt(double d, int32_t* out);
// A float from any real number.
bool NumberToDouble(PyObject* object, double* out);
// `count` floats from a sequence of exactly that many numbers.
bool ReadFloats(PyObject* object, size_t count, float* out);

// Results ("(ff)", "(fff)" and "(ffff)" tuples of floats, as the formats
// build them).
PyObject* ResultNone();
PyObject* ResultInt(long v);
PyObject* ResultFloat(double v);
PyObject* ResultText(const std::string& bytes);
PyObject* ResultPair(float x, float y);
PyObject* ResultVec3(float x, float y, float z);
PyObject* ResultVec4(float x, float y, float z, float w);

}  // namespace vodra
