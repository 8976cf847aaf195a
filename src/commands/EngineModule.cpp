// The module `engine`: its method table built from the command table, and
// the one argument parser every command goes through.
#include "commands/EngineModule.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/CommandArgs.h"
#include "commands/CommandDocs.h"
#include "scripthost/PyText.h"
#include "scripthost/ScriptManager.h"

namespace vodra {

namespace {

// ---- Format plans ------------------------------------------------------------------

// One positional argument of a format: a letter or a parenthesised group.
struct FormatItem {
  const char* begin;  // the letter or '('
  size_t firstValue;
  size_t valueCount;
};

// The default of an optional value, in the field of its letter.
struct DefaultValue {
  int32_t i = 0;
  double d = 0.0;
  std::string s;
};

struct FormatPlan {
  std::vector<FormatItem> items;
  size_t required = 0;                // items before '|'
  std::vector<char> letters;          // one per value
  std::vector<DefaultValue> defaults;  // one per value (unused when required)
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
  if (std::strchr("sifO", *p) == nullptr || *p == '\0') {
    *ok = false;
    if (*p) ++p;
    return 0;
  }
  letters->push_back(*p++);
  return 1;
}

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
  if (plan.letters.size() > CommandArgs::kMaxValues) plan.ok = false;
  // Defaults: one comma-separated token per optional value.
  const size_t firstOptional =
      plan.required < plan.items.size() ? plan.items[plan.required].firstValue : plan.letters.size();
  std::vector<std::string> tokens;
  if (firstOptional < plan.letters.size()) {
    std::string all = row.defaults ? row.defaults : "";
    size_t start = 0;
    while (true) {
      size_t comma = all.find(',', start);
      tokens.push_back(all.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  } else if (row.defaults && *row.defaults) {
    plan.ok = false;
  }
  if (tokens.size() != plan.letters.size() - firstOptional) plan.ok = false;
  plan.defaults.resize(plan.letters.size());
  for (size_t v = firstOptional; v < plan.letters.size() && plan.ok; ++v) {
    const std::string& t = tokens[v - firstOptional];
    switch (plan.letters[v]) {
      case 'i': plan.defaults[v].i = static_cast<int32_t>(std::strtol(t.c_str(), nullptr, 10)); break;
      case 'f': plan.defaults[v].d = std::strtod(t.c_str(), nullptr); break;
      case 's': plan.defaults[v].s = t; break;
      default: break;  // an "O" reads as null
    }
  }
  if (!plan.ok) plan.error = std::string("bad format or defaults in engine.") + row.name;
  return plan;
}

const std::vector<FormatPlan>& Plans() {
  static const std::vector<FormatPlan> plans = [] {
    std::vector<FormatPlan> p;
    p.reserve(kCommandCount);
    for (const CommandRow& row : kCommands) p.push_back(MakePlan(row));
    return p;
  }();
  return plans;
}

// The items directly inside the group that starts at `p` ('(').
size_t GroupItemCount(const char* p) {
  size_t n = 0;
  int depth = 0;
  for (++p; *p; ++p) {
    if (*p == '(') {
      if (depth++ == 0) ++n;
    } else if (*p == ')') {
      if (depth-- == 0) break;
    } else if (depth == 0) {
      ++n;
    }
  }
  return n;
}

}  // namespace

// ---- Parsing ------------------------------------------------------------------------

// Fills a CommandArgs from an argument tuple by a plan. Values go straight
// into the argument set's fields: texts into strings that keep their storage
// from call to call, numbers and objects as they are; nothing is built on
// the way but the error of a failed conversion.
class CommandParser {
 public:
  static bool Parse(const CommandRow& row, const FormatPlan& plan, PyObject* args, CommandArgs& a) {
    const size_t given = static_cast<size_t>(PyTuple_GET_SIZE(args));
    const size_t required = plan.required, maximum = plan.items.size();
    if (given < required || given > maximum) {
      if (required == maximum) {
        PyErr_Format(PyExc_TypeError, "%s() takes exactly %zu argument%s (%zu given)", row.name, maximum,
                     maximum == 1 ? "" : "s", given);
      } else {
        PyErr_Format(PyExc_TypeError, "%s() takes %s %zu argument%s (%zu given)", row.name,
                     given < required ? "at least" : "at most", given < required ? required : maximum,
                     (given < required ? required : maximum) == 1 ? "" : "s", given);
      }
      return false;
    }
    const size_t values = plan.letters.size();
    a.count_ = values;
    for (size_t k = 0; k < given; ++k) {
      const FormatItem& item = plan.items[k];
      const char* p = item.begin;
      size_t value = item.firstValue;
      if (!ParseItem(row.name, k, PyTuple_GET_ITEM(args, k), p, a, &value)) return false;
    }
    // The values of the items not given: their defaults.
    const size_t firstDefault = given < maximum ? plan.items[given].firstValue : values;
    for (size_t v = 0; v < firstDefault; ++v) a.given_[v] = true;
    for (size_t v = firstDefault; v < values; ++v) {
      a.given_[v] = false;
      CommandArgs::Value& out = a.values_[v];
      const DefaultValue& d = plan.defaults[v];
      switch (plan.letters[v]) {
        case 'i': out.i = d.i; break;
        case 'f': out.d = d.d; break;
        case 's': out.s = d.s; break;
        default: out.o = nullptr; break;
      }
    }
    return true;
  }

  // No values (a row without arguments, or one that failed its plan).
  static void Clear(CommandArgs& a) { a.count_ = 0; }

  static void ReleaseHeld(CommandArgs& a) {
    // Releasing may run a script's __del__, which may call commands: those
    // run one level deeper, so this set stays untouched meanwhile.
    while (!a.held_.empty()) {
      PyObject* o = a.held_.back();
      a.held_.pop_back();
      Py_DECREF(o);
    }
  }

 private:
  static bool ParseItem(const char* name, size_t argIndex, PyObject* object, const char*& p, CommandArgs& a,
                        size_t* value) {
    if (*p != '(') return ConvertLetter(name, argIndex, object, *p++, a, (*value)++);
    // A nested sequence of exactly as many items as the group has.
    const size_t items = GroupItemCount(p);
    const bool tuple = PyTuple_CheckExact(object);  // a subtype may read its items its own way
    if (!tuple && (!PySequence_Check(object) || PyUnicode_Check(object) || PyBytes_Check(object))) {
      PyErr_Format(PyExc_TypeError, "%s() argument %zu must be a %zu-item sequence, not %.50s", name, argIndex + 1,
                   items, Py_TYPE(object)->tp_name);
      return false;
    }
    const Py_ssize_t length = tuple ? PyTuple_GET_SIZE(object) : PySequence_Size(object);
    if (length < 0) return false;
    if (static_cast<size_t>(length) != items) {
      PyErr_Format(PyExc_TypeError, "%s() argument %zu must be a sequence of length %zu, not %zd", name,
                   argIndex + 1, items, length);
      return false;
    }
    ++p;
    for (size_t k = 0; k < items; ++k) {
      PyObject* item = nullptr;
      if (tuple) {
        item = PyTuple_GET_ITEM(object, static_cast<Py_ssize_t>(k));  // the tuple keeps it alive
      } else {
        item = PySequence_GetItem(object, static_cast<Py_ssize_t>(k));
        if (item == nullptr) return false;
        a.Hold(item);
      }
      if (!ParseItem(name, argIndex, item, p, a, value)) return false;
    }
    ++p;  // ')'
    return true;
  }

  static bool ConvertLetter(const char* name, size_t argIndex, PyObject* object, char letter, CommandArgs& a,
                            size_t value) {
    CommandArgs::Value& out = a.values_[value];
    switch (letter) {
      case 'i':
        if (NumberToInt(object, &out.i)) return true;
        break;
      case 'f':
        if (PyFloat_CheckExact(object)) {
          out.d = PyFloat_AS_DOUBLE(object);
          return true;
        }
        if (NumberToDouble(object, &out.d)) return true;
        break;
      case 's':
        // Raises its own errors, with the function and argument named.
        return TextFromPython(object, &out.s, name, argIndex + 1);
      default:
        out.o = object;
        return true;
    }
    NameTheArgument(name, argIndex);
    return false;
  }

  // Puts the function and the argument in front of the message of the
  // number conversion's error.
  static void NameTheArgument(const char* name, size_t argIndex) {
    PyObject *type, *val, *tb;
    PyErr_Fetch(&type, &val, &tb);
    PyErr_NormalizeException(&type, &val, &tb);
    if (type != nullptr && PyErr_GivenExceptionMatches(type, PyExc_UnicodeError)) {
      // Its constructor takes the codec's fields, not a message: keep it whole.
      PyErr_Restore(type, val, tb);
      return;
    }
    PyObject* text = val ? PyObject_Str(val) : nullptr;
    PyErr_Clear();
    if (text != nullptr) {
      PyErr_Format(type ? type : PyExc_TypeError, "%s() argument %zu: %U", name, argIndex + 1, text);
    } else {
      PyErr_Format(type ? type : PyExc_TypeError, "%s() argument %zu: bad value", name, argIndex + 1);
    }
    Py_XDECREF(text);
    Py_XDECREF(type);
    Py_XDECREF(val);
    Py_XDECREF(tb);
  }
};

namespace {

// One argument set per nesting level of commands (a command may send an
// event whose handler calls commands) and per thread, reused from call to
// call.
struct ArgsPool {
  std::vector<std::unique_ptr<CommandArgs>> levels;
  size_t depth = 0;
};
thread_local ArgsPool t_argsPool;

class ArgsLevel {
 public:
  ArgsLevel() : pool_(t_argsPool) {
    if (pool_.depth == pool_.levels.size()) pool_.levels.push_back(std::make_unique<CommandArgs>());
    args_ = pool_.levels[pool_.depth++].get();
  }
  ~ArgsLevel() {
    CommandParser::ReleaseHeld(*args_);
    --pool_.depth;
  }
  ArgsLevel(const ArgsLevel&) = delete;
  ArgsLevel& operator=(const ArgsLevel&) = delete;
  CommandArgs& args() { return *args_; }

 private:
  ArgsPool& pool_;
  CommandArgs* args_;
};

PyObject* RunCommand(size_t index, PyObject* args) {
  const CommandRow& row = kCommands[index];
  ArgsLevel level;
  CommandArgs& a = level.args();
  if (row.format[0] == '\0') {
    CommandParser::Clear(a);
    return row.fn(a);
  }

  const FormatPlan& plan = Plans()[index];
  if (!plan.ok) {
    CommandParser::Clear(a);
    PyErr_SetString(PyExc_SystemError, plan.error.c_str());
    return nullptr;
  }
  if (!CommandParser::Parse(row, plan, args, a)) return nullptr;
  return row.fn(a);
}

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

PyMethodDef* MethodTable() {
  // Each function's __doc__, built once from its row (CommandDocs.h).
  static const std::vector<std::string> docs = [] {
    std::vector<std::string> d;
    for (const CommandRow& row : kCommands) d.push_back(CommandDocString(row));
    return d;
  }();
  static std::vector<PyMethodDef> table = [] {
    std::vector<PyMethodDef> t;
    for (size_t i = 0; i < kCommandCount; ++i) {
      // Rows that share a handler (StartFillPathGrid and StartClearPathGrid)
      // share one function: the first row's.
      size_t first = 0;
      while (kCommands[first].fn != kCommands[i].fn) ++first;
      t.push_back({kCommands[i].name, kTrampolines[first], METH_VARARGS, docs[i].c_str()});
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

bool RegisterEngineModule() { return ScriptManager::AddBuiltinModule("engine", &CreateEngineModule); }

// ---- Conversions --------------------------------------------------------------------

namespace {
bool LongToInt(PyObject* number, int32_t* out) {
  int overflow = 0;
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
}  // namespace

bool DoubleToInt(double d, int32_t* out) {
  if (std::isnan(d)) {
    PyErr_SetString(PyExc_ValueError, "cannot convert float NaN to integer");
    return false;
  }
  d = std::trunc(d);
  if (d > static_cast<double>(INT32_MAX) || d < static_cast<double>(INT32_MIN)) {
    PyErr_SetString(PyExc_OverflowError, "signed integer is out of range");
    return false;
  }
  *out = static_cast<int32_t>(d);
  return true;
}

bool NumberToInt(PyObject* object, int32_t* out) {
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

namespace {
// A tuple of floats, built directly rather than through a format string.
template <size_t N>
PyObject* FloatTuple(const float (&v)[N]) {
  PyObject* tuple = PyTuple_New(N);
  if (tuple == nullptr) return nullptr;
  for (size_t k = 0; k < N; ++k) {
    PyObject* item = PyFloat_FromDouble(static_cast<double>(v[k]));
    if (item == nullptr) {
      Py_DECREF(tuple);
      return nullptr;
    }
    PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(k), item);
  }
  return tuple;
}
}  // namespace

PyObject* ResultPair(float x, float y) {
  // Pairs such as the screen size repeat from call to call: the last tuple
  // is handed out again while its values are the same (tuples and floats
  // cannot change, so no caller can tell).
  static PyObject* last = nullptr;
  static float lastValues[2];
  const float values[2] = {x, y};
  if (last != nullptr && std::memcmp(values, lastValues, sizeof values) == 0) return Py_NewRef(last);
  PyObject* tuple = FloatTuple(values);
  if (tuple != nullptr) {
    Py_XSETREF(last, Py_NewRef(tuple));
    std::memcpy(lastValues, values, sizeof values);
  }
  return tuple;
}
PyObject* ResultVec3(float x, float y, float z) { return FloatTuple({x, y, z}); }
PyObject* ResultVec4(float x, float y, float z, float w) { return FloatTuple({x, y, z, w}); }

}  // namespace vodra
