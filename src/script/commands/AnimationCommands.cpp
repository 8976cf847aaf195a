// The module `engine`'s functions for animation, actions and bone controls, and the control keys.
// One row per function, in the module's order (see CommandArgs.h).
#include <Python.h>

#include <string>
#include <vector>

#include "core/Config.h"
#include "script/commands/CommandHelpers.h"
#include "script/host/PyText.h"

namespace vodra {

namespace {

// StartFlatAnim reads its points into a table of this size.
constexpr size_t kMaxFlatAnimPoints = 100;

// Each row is a name, a format, the defaults of its optional values and a handler, and values are
// numbered in format order. For StartFlatAnim "s(ii)i|siO", 0 is the name, 1..2 the pair, 3 the
// int, then 4 is the optional text, 5 the optional int (default 30) and 6 the optional object,
// which is null when omitted. In StartAnim, a.s(4) defaults to empty, which gives 0.
constexpr CommandRow kRows[] = {
    {"AddFlatAnim", "s(ffff)fsii", "", CMD { return ResultNone(); }},
    {"StartFlatAnim", "s(ii)i|siO", ",30,", CMD {
       std::vector<float> points;
       if (a.o(6) != nullptr && a.o(6) != Py_None &&
           !ReadPointList(a.o(6), "StartFlatAnim", kMaxFlatAnimPoints, &points))
         return nullptr;
       return ResultNone();
     }},
    {"StartAnim", "s(ii)i|sii", ",30,0", CMD { return ResultInt(a.s(4).empty() ? 0 : 1); }},
    {"PlayAction", "si(ii)i|si", ",30", CMD { return ResultInt(a.s(5).empty() ? 0 : 1); }},
    {"StopAction", "si", "", CMD { return ResultNone(); }},
    {"AddAction", "sO", "", CMD {
       PyObject* items = SequenceItems(a.o(1), "AddAction", SIZE_MAX);
       if (items == nullptr) return nullptr;
       for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items); ++k) {
         // A borrowed item; `items` keeps it alive until the Py_DECREF after the loop.
         PyObject* pair = PyList_GET_ITEM(items, k);
         std::string anim;
         int32_t flag = 0;
         // A malformed entry only sets an error here. Errors left by the text or number conversion
         // fall through to the same check below.
         if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2) {
           PyErr_SetString(PyExc_TypeError, "AddAction() expects (animation name, flag) pairs");
         } else if (TextFromPython(PyTuple_GET_ITEM(pair, 0), &anim)) {
           NumberToInt(PyTuple_GET_ITEM(pair, 1), &flag);
         }
         // This one check ends the command on any of the three failures, and it releases `items`
         // first so the list does not leak.
         if (PyErr_Occurred()) {
           Py_DECREF(items);
           return nullptr;
         }
       }
       Py_DECREF(items);
       return ResultInt(-1);  // not an actioner
     }},
    {"GetFrameCount", "s|i", "-1", CMD { return ResultInt(-1); }},
    {"SetFPS", "sf|f", "-1", CMD { return ResultNone(); }},
    {"AddAnimationMarker", "sis", "", CMD { return ResultNone(); }},
    {"RemoveAnimationMarker", "sf", "", CMD { return ResultNone(); }},
    {"CopyControls", "ss", "", CMD { return ResultNone(); }},
    {"GetAssignControls", "s", "", CMD { return ResultNone(); }},
    {"AssignControls", "sss|O", "", CMD { return ResultNone(); }},
    {"AssignControlsById", "sssi|O", "", CMD { return ResultNone(); }},
    {"UnAssignControls", "s", "", CMD { return ResultNone(); }},
    {"UnAssignControlsById", "si", "", CMD { return ResultNone(); }},
    {"SetControlKey", "ss", "", CMD {
       GetConfig().Bind(a.s(0), a.s(1));
       return ResultNone();
     }},
    {"SetupControls", "O", "", CMD {
       if (!PyDict_Check(a.o(0))) {
         // "%.50s" caps the reported type name at 50 characters.
         PyErr_Format(PyExc_TypeError, "SetupControls() expects a dictionary, not %.50s", Py_TYPE(a.o(0))->tp_name);
         return nullptr;
       }
       PyObject* items = PyDict_Items(a.o(0));
       if (items == nullptr) return nullptr;
       for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items); ++k) {
         // PyDict_Items yields a list of (key, value) 2-tuples, so the tuple items are read
         // without a size check.
         PyObject* pair = PyList_GET_ITEM(items, k);
         std::string control, key;
         // Only pairs whose key and value are both text are bound. Any other entry is skipped.
         if (IsText(PyTuple_GET_ITEM(pair, 0)) && IsText(PyTuple_GET_ITEM(pair, 1)) &&
             TextFromPython(PyTuple_GET_ITEM(pair, 0), &control) && TextFromPython(PyTuple_GET_ITEM(pair, 1), &key)) {
           GetConfig().Bind(control, key);
         }
         // Clearing drops any error a skipped entry left behind. A handler must not return a
         // result with an exception still set.
         PyErr_Clear();
       }
       Py_DECREF(items);
       return ResultNone();
     }},
    {"AddActive", "sOf", "", CMD {
       if (!PyList_Check(a.o(1))) {
         // A list exactly, not any sequence, because the loop reads it with the unchecked PyList
         // macros.
         PyErr_Format(PyExc_TypeError, "AddActive() expects a list, not %.50s", Py_TYPE(a.o(1))->tp_name);
         return nullptr;
       }
       for (Py_ssize_t k = 0; k < PyList_GET_SIZE(a.o(1)); ++k) {
         PyObject* item = PyList_GET_ITEM(a.o(1), k);
         int32_t xy[2] = {0, 0};
         // The first item that is not a 2-tuple ends the call with TypeError.
         if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2) {
           PyErr_SetString(PyExc_TypeError, "AddActive() expects (x, y) tuples");
           return nullptr;
         }
         if (!NumberToInt(PyTuple_GET_ITEM(item, 0), &xy[0]) || !NumberToInt(PyTuple_GET_ITEM(item, 1), &xy[1]))
           return nullptr;
       }
       return ResultNone();
     }},
};

}  // namespace

// Exposes the rows as a span over the array.
std::span<const CommandRow> AnimationCommandRows() { return kRows; }

}  // namespace vodra
