// The module `engine`'s functions for animation, actions and bone controls, and the control keys.
// One row per function, in the module's order (see CommandArgs.h).
#include <Python.h>

#include <map>
#include <string>
#include <vector>

#include "commands/CommandHelpers.h"
#include "core/Config.h"
#include "objects/ObjectManager.h"
#include "scripthost/PyText.h"

namespace vodra {

namespace {

ObjectManager* Objects() { return GetObjectManager(); }

// The optional control map of AssignControls: a dictionary of bone names to
// track names, or a list of (bone, track) pairs; none gives an empty map.
bool ReadControlMap(PyObject* object, const char* function, std::map<std::string, std::string>* out) {
  if (object == nullptr || object == Py_None) return true;
  PyObject* items = PyDict_Check(object) ? PyDict_Items(object) : SequenceItems(object, function, SIZE_MAX);
  if (items == nullptr) return false;
  bool ok = true;
  for (Py_ssize_t k = 0; ok && k < PyList_GET_SIZE(items); ++k) {
    PyObject* pair = PyList_GET_ITEM(items, k);
    std::string bone, track;
    if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2) {
      PyErr_Format(PyExc_TypeError, "%s() expects (bone, track) name pairs", function);
      ok = false;
    } else if (TextFromPython(PyTuple_GET_ITEM(pair, 0), &bone) && TextFromPython(PyTuple_GET_ITEM(pair, 1), &track)) {
      (*out)[bone] = track;
    } else {
      ok = false;
    }
  }
  Py_DECREF(items);
  return ok;
}

// StartFlatAnim reads its points into a table of this size.
constexpr size_t kMaxFlatAnimPoints = 100;

constexpr CommandRow kRows[] = {
    {"AddFlatAnim", "s(ffff)fsii", "", CMD {
       const float rect[4] = {a.f(1), a.f(2), a.f(3), a.f(4)};
       Objects()->AddFlatAnim(a.s(0), rect, a.f(5), a.s(6), a.i(7), a.i(8));
       return ResultNone();
     }},
    {"StartFlatAnim", "s(ii)i|siO", ",30,", CMD {
       std::vector<float> points;
       const bool table = a.o(6) != nullptr && a.o(6) != Py_None;
       if (table && !ReadPointList(a.o(6), "StartFlatAnim", kMaxFlatAnimPoints, &points)) return nullptr;
       // The animation's table always has room for 100 points.
       points.resize(kMaxFlatAnimPoints * 3, 0.0f);
       Objects()->StartFlatAnim(a.s(0), a.s(4), a.i(1), a.i(2), a.i(3) > 0, table ? points.data() : nullptr, a.i(5));
       return ResultNone();
     }},
    {"StartAnim", "s(ii)i|sii", ",30,0", CMD {
       Objects()->StartAnim(a.s(0), a.s(4), a.i(1), a.i(2), a.i(3) > 0, static_cast<float>(a.i(5)),
                            static_cast<float>(a.i(6)) * 0.01f);
       return ResultInt(a.s(4).empty() ? 0 : 1);
     }},
    {"PlayAction", "si(ii)i|si", ",30", CMD {
       Objects()->PlayAction(a.s(0), a.s(5), a.i(1), a.i(2), a.i(3), a.i(4) > 0, static_cast<float>(a.i(6)));
       return ResultInt(a.s(5).empty() ? 0 : 1);
     }},
    {"StopAction", "si", "", CMD {
       Objects()->StopAction(a.s(0), a.i(1), false);
       return ResultNone();
     }},
    {"AddAction", "sO", "", CMD {
       PyObject* items = SequenceItems(a.o(1), "AddAction", SIZE_MAX);
       if (items == nullptr) return nullptr;
       std::vector<std::string> parts;
       std::vector<bool> flags;
       for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items); ++k) {
         PyObject* pair = PyList_GET_ITEM(items, k);
         std::string anim;
         int32_t flag = 0;
         if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2) {
           PyErr_SetString(PyExc_TypeError, "AddAction() expects (animation name, flag) pairs");
         } else if (TextFromPython(PyTuple_GET_ITEM(pair, 0), &anim) && NumberToInt(PyTuple_GET_ITEM(pair, 1), &flag)) {
           parts.push_back(anim);
           flags.push_back(flag != 0);
         }
         if (PyErr_Occurred()) {
           Py_DECREF(items);
           return nullptr;
         }
       }
       Py_DECREF(items);
       return ResultInt(Objects()->AddAction(a.s(0), parts, flags));
     }},
    {"GetFrameCount", "s|i", "-1", CMD { return ResultInt(Objects()->GetFrameCount(a.s(0), a.i(1))); }},
    {"SetFPS", "sf|f", "-1", CMD {
       // The action index comes as a float and is truncated.
       int32_t action = -1;
       if (!DoubleToInt(a.d(2), &action)) return nullptr;
       Objects()->SetFPS(a.s(0), a.f(1), action);
       return ResultNone();
     }},
    {"AddAnimationMarker", "sis", "", CMD {
       Objects()->AddAnimationMarker(a.s(0), a.i(1), a.s(2));
       return ResultNone();
     }},
    {"RemoveAnimationMarker", "sf", "", CMD {
       Objects()->RemoveAnimationMarker(a.s(0), a.f(1));
       return ResultNone();
     }},
    {"CopyControls", "ss", "", CMD {
       Objects()->CopyControls(a.s(0), a.s(1));
       return ResultNone();
     }},
    {"GetAssignControls", "s", "", CMD {
       std::string first, second;
       int32_t id = -1;
       if (!Objects()->GetAssignControls(a.s(0), &first, &second, &id)) return ResultNone();
       PyObject* f = NewText(first);
       PyObject* s = f ? NewText(second) : nullptr;
       PyObject* result = nullptr;
       if (s) result = id == -1 ? Py_BuildValue("(OO)", f, s) : Py_BuildValue("(OOi)", f, s, id);
       Py_XDECREF(f);
       Py_XDECREF(s);
       return result;
     }},
    {"AssignControls", "sss|O", "", CMD {
       std::map<std::string, std::string> controls;
       if (!ReadControlMap(a.o(3), "AssignControls", &controls)) return nullptr;
       Objects()->AssignControls(a.s(0), a.s(1), a.s(2), -1, controls);
       return ResultNone();
     }},
    {"AssignControlsById", "sssi|O", "", CMD {
       std::map<std::string, std::string> controls;
       if (!ReadControlMap(a.o(4), "AssignControlsById", &controls)) return nullptr;
       Objects()->AssignControls(a.s(0), a.s(1), a.s(2), a.i(3), controls);
       return ResultNone();
     }},
    {"UnAssignControls", "s", "", CMD {
       Objects()->UnAssignControls(a.s(0));
       return ResultNone();
     }},
    {"UnAssignControlsById", "si", "", CMD {
       Objects()->UnAssignControlsById(a.s(0), a.i(1));
       return ResultNone();
     }},
    {"SetControlKey", "ss", "", CMD {
       GetConfig().Bind(a.s(0), a.s(1));
       return ResultNone();
     }},
    {"SetupControls", "O", "", CMD {
       if (!PyDict_Check(a.o(0))) {
         PyErr_Format(PyExc_TypeError, "SetupControls() expects a dictionary, not %.50s", Py_TYPE(a.o(0))->tp_name);
         return nullptr;
       }
       PyObject* items = PyDict_Items(a.o(0));
       if (items == nullptr) return nullptr;
       for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items); ++k) {
         PyObject* pair = PyList_GET_ITEM(items, k);
         std::string control, key;
         if (IsText(PyTuple_GET_ITEM(pair, 0)) && IsText(PyTuple_GET_ITEM(pair, 1)) &&
             TextFromPython(PyTuple_GET_ITEM(pair, 0), &control) && TextFromPython(PyTuple_GET_ITEM(pair, 1), &key)) {
           GetConfig().Bind(control, key);
         }
         PyErr_Clear();
       }
       Py_DECREF(items);
       return ResultNone();
     }},
    {"AddActive", "sOf", "", CMD {
       if (!PyList_Check(a.o(1))) {
         PyErr_Format(PyExc_TypeError, "AddActive() expects a list, not %.50s", Py_TYPE(a.o(1))->tp_name);
         return nullptr;
       }
       std::vector<std::pair<int32_t, int32_t>> points;
       for (Py_ssize_t k = 0; k < PyList_GET_SIZE(a.o(1)); ++k) {
         PyObject* item = PyList_GET_ITEM(a.o(1), k);
         int32_t xy[2] = {0, 0};
         if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2) {
           PyErr_SetString(PyExc_TypeError, "AddActive() expects (x, y) tuples");
           return nullptr;
         }
         if (!NumberToInt(PyTuple_GET_ITEM(item, 0), &xy[0]) || !NumberToInt(PyTuple_GET_ITEM(item, 1), &xy[1]))
           return nullptr;
         points.emplace_back(xy[0], xy[1]);
       }
       Objects()->AddActive(a.s(0), points, a.f(2));
       return ResultNone();
     }},
};

}  // namespace

std::span<const CommandRow> AnimationCommandRows() { return kRows; }

}  // namespace vodra
