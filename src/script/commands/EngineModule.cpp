// The module `engine`: its method table built from the command table, and
// the one argument parser every command goes through.
#include "script/commands/EngineModule.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "script/commands/CommandArgs.h"
#include "script/host/PyText.h"

namespace vodra {

namespace {

// ---- Format plans ------------------------------------------------------------------

// One positional argument of a format: a letter or a parenthesised group.
struct FormatItem {
  // Points into the row's format at the letter or '(' where ConvertItem starts converting this
  // argument.
  const char* begin;  // the letter or '('
  // Index in letters, defaults and the given flags of the item's first value; for "s(fff)|f" the
  // items start at 0, 1 and 4.
  size_t firstValue;
  // Letters the item expands to: 1 for a letter, the sum of its members for a group, so "(fff)"
  // counts 3.
  size_t valueCount;
};

struct FormatPlan {
  std::vector<FormatItem> items;
  size_t required = 0;             // items before '|'
  std::vector<char> letters;       // one per value
  std::vector<CommandArgs::Value> defaults;  // one per value (monostate when required)
  bool ok = true;
  std::string error;
};

// Values of the item starting at `p`; advances `p` past it.
size_t CountItem(const char*& p, std::vector<char>* letters, bool* ok) {
  if (*p == '(') {
    ++p;
    size_t n = 0;
    while (*p && *p != ')') n += CountItem(p, letters, ok);
    if (*p != ')') {
      *ok = false;
      return n;
    }
    ++p;
    return n;
  }
  // strchr also matches the terminating '\0' of its set, so a NUL is rejected explicitly; a '|' or
  // ')' out of place fails as well.
  if (std::strchr("sifO", *p) == nullptr || *p == '\0') {
    *ok = false;
    if (*p) ++p;
    return 0;
  }
  letters->push_back(*p++);
  return 1;
}

// Splits the format into top-level items in one pass, then parses the comma-separated defaults
// against the optional values. Example: "s|f" with "70" gives one required item, letters s and f,
// and defaults of an empty value and 70.0.
FormatPlan MakePlan(const CommandRow& row) {
  FormatPlan plan;
  bool optional = false;
  for (const char* p = row.format; *p;) {
    if (*p == '|') {
      if (optional) plan.ok = false;
      optional = true;
      ++p;
      continue;
    }
    FormatItem item{p, plan.letters.size(), 0};
    item.valueCount = CountItem(p, &plan.letters, &plan.ok);
    plan.items.push_back(item);
    if (!optional) plan.required = plan.items.size();
  }
  // Defaults: one comma-separated token per optional value.
  const size_t firstOptional =
      plan.required < plan.items.size() ? plan.items[plan.required].firstValue : plan.letters.size();
  std::vector<std::string> tokens;
  if (firstOptional < plan.letters.size()) {
    std::string all = row.defaults ? row.defaults : "";
    size_t start = 0;
    while (true) {
      size_t comma = all.find(',', start);
      // Each comma ends a token and the text after the last comma is one more, so "" gives one
      // empty token and "," gives two; empty 'i' or 'f' tokens become 0.
      tokens.push_back(all.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  } else if (row.defaults && *row.defaults) {
    plan.ok = false;
  }
  // Tokens count values, not items: "i|(ff)(ff)" needs four, such as "-1,-1,0,0".
  if (tokens.size() != plan.letters.size() - firstOptional) plan.ok = false;
  plan.defaults.resize(plan.letters.size());
  // Testing plan.ok here also keeps tokens from being indexed past its end when the counts differ.
  for (size_t v = firstOptional; v < plan.letters.size() && plan.ok; ++v) {
    const std::string& t = tokens[v - firstOptional];
    switch (plan.letters[v]) {
      case 'i': plan.defaults[v] = static_cast<int32_t>(std::strtol(t.c_str(), nullptr, 10)); break;
      case 'f': plan.defaults[v] = std::strtod(t.c_str(), nullptr); break;
      case 's': plan.defaults[v] = t; break;
      // 'O' defaults to a null object, which is how a handler tells that an optional object
      // argument was omitted.
      default: plan.defaults[v] = static_cast<PyObject*>(nullptr); break;
    }
  }
  if (!plan.ok) plan.error = std::string("bad format or defaults in engine.") + row.name;
  return plan;
}

// Built on first use in kCommands order, so Plans()[i] belongs to row i; the static is initialised
// once.
std::vector<FormatPlan>& Plans() {
  static std::vector<FormatPlan> plans = [] {
    std::vector<FormatPlan> p;
    p.reserve(kCommandCount);
    for (const CommandRow& row : kCommands) p.push_back(MakePlan(row));
    return p;
  }();
  return plans;
}

// ---- Parsing ------------------------------------------------------------------------

bool ConvertItem(const char* name, size_t argIndex, PyObject* object, const char*& p, CommandArgs* a,
                 size_t* value);

// Stores one converted object in slot value of a's values; on failure it rewrites the converter's
// Python error to name the function and the 1-based argument.
bool ConvertLetter(const char* name, size_t argIndex, PyObject* object, char letter, CommandArgs* a, size_t value) {
  CommandArgs::Value& out = a->values()[value];
  switch (letter) {
    case 'i': {
      int32_t v = 0;
      if (!NumberToInt(object, &v)) break;
      out = v;
      return true;
    }
    case 'f': {
      double v = 0;
      if (!NumberToDouble(object, &v)) break;
      out = v;
      return true;
    }
    case 's': {
      std::string v;
      if (!TextFromPython(object, &v)) break;
      out = std::move(v);
      return true;
    }
    default:
      out = object;
      return true;
  }
  // Name the function and the argument in the message the parser raised.
  PyObject *type, *val, *tb;
  PyErr_Fetch(&type, &val, &tb);
  PyErr_NormalizeException(&type, &val, &tb);
  PyObject* text = val ? PyObject_Str(val) : nullptr;
  PyErr_Clear();
  if (text != nullptr) {
    // The original type is kept and the traceback dropped; a str passed first to GUISetPos reads
    // "GUISetPos() argument 1: an integer is required (got type str)".
    PyErr_Format(type ? type : PyExc_TypeError, "%s() argument %zu: %U", name, argIndex + 1, text);
  } else {
    PyErr_Format(type ? type : PyExc_TypeError, "%s() argument %zu: bad value", name, argIndex + 1);
  }
  Py_XDECREF(text);
  Py_XDECREF(type);
  Py_XDECREF(val);
  Py_XDECREF(tb);
  return false;
}

// Converts one item at p into consecutive values from *value, advancing both; a group recurses
// over the matching sequence. argIndex stays that of the top-level argument, so an error inside a
// group names the whole argument.
bool ConvertItem(const char* name, size_t argIndex, PyObject* object, const char*& p, CommandArgs* a,
                 size_t* value) {
  if (*p != '(') {
    const char letter = *p++;
    return ConvertLetter(name, argIndex, object, letter, a, (*value)++);
  }
  // A nested sequence: count its items first.
  const char* q = p;
  // Counts members, not values, on a copy of the cursor; the plan already validated the format, so
  // scratch and ok are discarded.
  std::vector<char> scratch;
  bool ok = true;
  ++q;
  size_t items = 0;
  while (*q && *q != ')') {
    CountItem(q, &scratch, &ok);
    ++items;
  }
  // str and bytes are Python sequences, so they are excluded; otherwise "ab" would pass as a
  // two-member group.
  if (!PySequence_Check(object) || PyUnicode_Check(object) || PyBytes_Check(object)) {
    PyErr_Format(PyExc_TypeError, "%s() argument %zu must be a %zu-item sequence, not %.50s", name, argIndex + 1,
                 items, Py_TYPE(object)->tp_name);
    return false;
  }
  const Py_ssize_t length = PySequence_Size(object);
  if (length < 0) return false;
  // Example: "(fff)" given (1, 2) fails with "length 3, not 2".
  if (static_cast<size_t>(length) != items) {
    PyErr_Format(PyExc_TypeError, "%s() argument %zu must be a sequence of length %zu, not %zd", name, argIndex + 1,
                 items, length);
    return false;
  }
  ++p;
  for (size_t k = 0; k < items; ++k) {
    PyObject* item = PySequence_GetItem(object, static_cast<Py_ssize_t>(k));
    if (item == nullptr) return false;
    // The new reference from PySequence_GetItem is handed to a and not released here, since 'O'
    // members store the pointer itself.
    a->Hold(item);
    if (!ConvertItem(name, argIndex, item, p, a, value)) return false;
  }
  ++p;  // ')'
  return true;
}

// The one entry for every command: checks the argument count against the plan, starts a from the
// defaults, converts the given arguments over them and calls the handler.
PyObject* RunCommand(size_t index, PyObject* args) {
  const CommandRow& row = kCommands[index];
  CommandArgs a;
  if (row.format[0] == '\0') return row.fn(a);

  const FormatPlan& plan = Plans()[index];
  if (!plan.ok) {
    PyErr_SetString(PyExc_SystemError, plan.error.c_str());
    return nullptr;
  }
  const size_t given = static_cast<size_t>(PyTuple_GET_SIZE(args));
  const size_t required = plan.required, maximum = plan.items.size();
  // Example: "i|i" with three arguments gives "takes at most 2 arguments (3 given)"; "ii" with one
  // gives "takes exactly 2 arguments (1 given)".
  if (given < required || given > maximum) {
    if (required == maximum) {
      PyErr_Format(PyExc_TypeError, "%s() takes exactly %zu argument%s (%zu given)", row.name, maximum,
                   maximum == 1 ? "" : "s", given);
    } else {
      PyErr_Format(PyExc_TypeError, "%s() takes %s %zu argument%s (%zu given)", row.name,
                   given < required ? "at least" : "at most", given < required ? required : maximum,
                   (given < required ? required : maximum) == 1 ? "" : "s", given);
    }
    return nullptr;
  }
  a.values() = plan.defaults;
  a.givenFlags().assign(plan.letters.size(), false);
  for (size_t k = 0; k < given; ++k) {
    const FormatItem& item = plan.items[k];
    const char* p = item.begin;
    size_t value = item.firstValue;
    if (!ConvertItem(row.name, k, PyTuple_GET_ITEM(args, k), p, &a, &value)) return nullptr;
    for (size_t v = item.firstValue; v < item.firstValue + item.valueCount; ++v) a.givenFlags()[v] = true;
  }
  return row.fn(a);
}

// One C function per row: METH_VARARGS passes only the module and the argument tuple, so the
// template argument fixes the row.
template <size_t N>
PyObject* Trampoline(PyObject*, PyObject* args) {
  return RunCommand(N, args);
}

template <size_t... I>
constexpr std::array<PyCFunction, sizeof...(I)> MakeTrampolines(std::index_sequence<I...>) {
  return {&Trampoline<I>...};
}

constexpr std::array<PyCFunction, kCommandCount> kTrampolines =
    MakeTrampolines(std::make_index_sequence<kCommandCount>());

// Built once into a static vector, since the module definition keeps this pointer; one entry per
// row plus the null sentinel.
PyMethodDef* MethodTable() {
  static std::vector<PyMethodDef> table = [] {
    std::vector<PyMethodDef> t;
    for (size_t i = 0; i < kCommandCount; ++i) {
      // Rows that share a handler (StartFillPathGrid and StartClearPathGrid)
      // share one function: the first row's.
      size_t first = 0;
      while (kCommands[first].fn != kCommands[i].fn) ++first;
      // Calls under the later name therefore parse with the first row's format and plan and report
      // errors under the first row's name. The search stops at i at the latest, since row i
      // matches itself.
      t.push_back({kCommands[i].name, kTrampolines[first], METH_VARARGS, nullptr});
    }
    t.push_back({nullptr, nullptr, 0, nullptr});
    return t;
  }();
  return table.data();
}

PyModuleDef g_engineModule = {PyModuleDef_HEAD_INIT, "engine", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

std::vector<std::string> CommandTableErrors() {
  std::vector<std::string> errors;
  for (const FormatPlan& plan : Plans()) {
    if (!plan.ok) errors.push_back(plan.error);
  }
  return errors;
}

PyObject* CreateEngineModule() {
  g_engineModule.m_methods = MethodTable();
  return PyModule_Create(&g_engineModule);
}

// ---- Conversions --------------------------------------------------------------------

namespace {
bool LongToInt(PyObject* number, int32_t* out) {
  int overflow = 0;
  // Outside long long range this returns -1 with overflow set to +1 or -1 and no error, so -1 with
  // an error pending is the only failure.
  const long long v = PyLong_AsLongLongAndOverflow(number, &overflow);
  if (v == -1 && PyErr_Occurred()) return false;
  if (overflow > 0 || v > INT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "signed integer is greater than maximum");
    return false;
  }
  if (overflow < 0 || v < INT32_MIN) {
    PyErr_SetString(PyExc_OverflowError, "signed integer is less than minimum");
    return false;
  }
  *out = static_cast<int32_t>(v);
  return true;
}

bool DoubleToInt(double d, int32_t* out) {
  if (std::isnan(d)) {
    PyErr_SetString(PyExc_ValueError, "cannot convert float NaN to integer");
    return false;
  }
  // Truncation comes first: 2.9 gives 2, -2.7 gives -2, 2147483647.5 still fits, and infinities
  // fail the range test.
  d = std::trunc(d);
  if (d > static_cast<double>(INT32_MAX) || d < static_cast<double>(INT32_MIN)) {
    PyErr_SetString(PyExc_OverflowError, "signed integer is out of range");
    return false;
  }
  *out = static_cast<int32_t>(d);
  return true;
}
}  // namespace

bool NumberToInt(PyObject* object, int32_t* out) {
  // Tries in order: int (subclasses too, so True is 1), float truncated, __index__ before __int__,
  // then __float__ truncated; anything else raises TypeError.
  if (PyLong_Check(object)) return LongToInt(object, out);
  if (PyFloat_Check(object)) return DoubleToInt(PyFloat_AS_DOUBLE(object), out);
  PyNumberMethods* nb = Py_TYPE(object)->tp_as_number;
  if (nb != nullptr && (nb->nb_index != nullptr || nb->nb_int != nullptr)) {
    PyObject* number = nb->nb_index != nullptr ? PyNumber_Index(object) : PyNumber_Long(object);
    if (number == nullptr) return false;
    const bool ok = LongToInt(number, out);
    Py_DECREF(number);
    return ok;
  }
  if (nb != nullptr && nb->nb_float != nullptr) {
    const double d = PyFloat_AsDouble(object);
    if (d == -1.0 && PyErr_Occurred()) return false;
    return DoubleToInt(d, out);
  }
  PyErr_Format(PyExc_TypeError, "an integer is required (got type %.50s)", Py_TYPE(object)->tp_name);
  return false;
}

bool NumberToDouble(PyObject* object, double* out) {
  const double d = PyFloat_AsDouble(object);
  if (d == -1.0 && PyErr_Occurred()) return false;
  *out = d;
  return true;
}

bool ReadFloats(PyObject* object, size_t count, float* out) {
  if (!PySequence_Check(object) || PyUnicode_Check(object) || PyBytes_Check(object)) {
    PyErr_Format(PyExc_TypeError, "a sequence of %zu floats is required, not %.50s", count, Py_TYPE(object)->tp_name);
    return false;
  }
  const Py_ssize_t length = PySequence_Size(object);
  if (length < 0) return false;
  if (static_cast<size_t>(length) != count) {
    PyErr_Format(PyExc_TypeError, "a sequence of %zu floats is required, not %zd items", count, length);
    return false;
  }
  for (size_t k = 0; k < count; ++k) {
    PyObject* item = PySequence_GetItem(object, static_cast<Py_ssize_t>(k));
    if (item == nullptr) return false;
    double d = 0;
    const bool ok = NumberToDouble(item, &d);
    Py_DECREF(item);
    if (!ok) return false;
    out[k] = static_cast<float>(d);
  }
  return true;
}

PyObject* ResultNone() { Py_RETURN_NONE; }
PyObject* ResultInt(long v) { return PyLong_FromLong(v); }
PyObject* ResultFloat(double v) { return PyFloat_FromDouble(v); }
PyObject* ResultText(const std::string& bytes) { return NewText(bytes); }
PyObject* ResultVec3(float x, float y, float z) { return Py_BuildValue("(fff)", x, y, z); }

}  // namespace vodra
