// The command table of the module `engine`: one row per function, in the
// order of the groups below. Each handler receives its parsed values (see
// CommandArgs.h), calls its back end and converts the result. A command whose
// back end is not part of the engine yet keeps its exact parsing and returns
// the failure value it gives when its object is not found; connecting a back
// end means editing only its row.
//
// Sections: [helpers] [objects and movement] [animation and controls]
// [camera, lights and display] [models, levels and effects] [terrain and path
// grid] [physics and sound] [GUI and map view] [application and script host]
#include <Python.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/Config.h"
#include "app/Paths.h"
#include "app/InputState.h"
#include "script/commands/CommandArgs.h"
#include "script/commands/EnumByClass.h"
#include "script/commands/LevelCommands.h"
#include "script/host/PyText.h"
#include "script/host/ScriptManager.h"
#include "video/VideoPlayer.h"

namespace vodra {

namespace {

// ---- [helpers] ------------------------------------------------------------------

#define CMD [](CommandArgs & a) -> PyObject*

// Upper bounds of the lists some commands read into fixed tables.
constexpr size_t kMaxFlatAnimPoints = 100;
// Cap on the values one SetCameraParams entry may list. SequenceItems raises ValueError for a
// 21-item list. Only "range" uses more than the first value, and it uses at most six.
constexpr size_t kMaxCameraParamValues = 20;
// Cap on the optional list of FXParameters. A list of five numbers is rejected before any of them
// is read.
constexpr size_t kMaxFxValues = 4;
// Cap on the (element, texture) pairs one MassiveLoadZone call may pass. A longer list raises
// ValueError before any pair is checked.
constexpr size_t kMaxZonePairs = 256;

// The world position of a named object (or its child): false when there is
// no such object. The object manager answers this once it exists.
bool ObjectPosition(const std::string& name, const std::string& child, float out[3]) { return false; }

// A position argument that is either an object name or a point.
// Returns 1 found, 0 not found, -1 with an exception set.
int PositionOf(PyObject* object, const std::string& child, float out[3]) {
  // A text argument is always treated as an object name, never parsed as numbers. ObjectPosition
  // as written returns false, so every name yields 0, and the callers then return None instead of
  // raising.
  if (IsText(object)) {
    std::string name;
    // A conversion failure means the exception from TextFromPython is already set. The -1 lets
    // callers return null without setting one of their own.
    if (!TextFromPython(object, &name)) return -1;
    return ObjectPosition(name, child, out) ? 1 : 0;
  }
  // Any non-text value must read as exactly three floats. A failed read reports -1 so the caller
  // propagates the error. The result is never 0 here: points cannot be "not found".
  return ReadFloats(object, 3, out) ? 1 : -1;
}

// Checks that `object` is a list or tuple; returns its items as a new list.
PyObject* SequenceItems(PyObject* object, const char* function, size_t limit) {
  // Only lists and tuples are accepted, including their subclasses. Text, dicts and other
  // iterables raise TypeError. The message names the function and at most 50 characters of the
  // type name.
  if (!PyList_Check(object) && !PyTuple_Check(object)) {
    PyErr_Format(PyExc_TypeError, "%s() expects a list or tuple, not %.50s", function, Py_TYPE(object)->tp_name);
    return nullptr;
  }
  // PySequence_List returns a new list that the caller owns and must release with Py_DECREF. A
  // null result already carries the Python exception and passes straight through.
  PyObject* items = PySequence_List(object);
  // The length is checked on the copy, so the original argument is never touched. Callers pass
  // SIZE_MAX to mean no limit. With kMaxFlatAnimPoints, a 101-point list raises "takes at most 100
  // items".
  if (items != nullptr && static_cast<size_t>(PyList_GET_SIZE(items)) > limit) {
    Py_DECREF(items);
    PyErr_Format(PyExc_ValueError, "%s() takes at most %zu items", function, limit);
    return nullptr;
  }
  return items;
}

// Reads a list of point tuples (three floats each).
bool ReadPointList(PyObject* object, const char* function, size_t limit, std::vector<float>* out) {
  // Every exit after this point releases the copied list, on success and on the first bad item
  // alike.
  PyObject* items = SequenceItems(object, function, limit);
  if (items == nullptr) return false;
  for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items); ++k) {
    float p[3];
    // The points are stored flat, three floats each, so [(1,2,3),(4,5,6)] becomes 1,2,3,4,5,6 in
    // `out`. A bad item stops the read, but the points appended before it stay in `out`.
    if (!ReadFloats(PyList_GET_ITEM(items, k), 3, p)) {
      Py_DECREF(items);
      return false;
    }
    out->insert(out->end(), p, p + 3);
  }
  Py_DECREF(items);
  return true;
}

// Reads a list of texts.
bool ReadTextList(PyObject* object, const char* function, size_t limit, std::vector<std::string>* out) {
  // This reads the same way as ReadPointList. The first item that is not text stops the loop with
  // its conversion error, and the texts read so far stay in `out`.
  PyObject* items = SequenceItems(object, function, limit);
  if (items == nullptr) return false;
  for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items); ++k) {
    std::string text;
    if (!TextFromPython(PyList_GET_ITEM(items, k), &text)) {
      Py_DECREF(items);
      return false;
    }
    out->push_back(std::move(text));
  }
  Py_DECREF(items);
  return true;
}

// A value of SetCameraParams: a number, or a sequence of up to 20 numbers.
bool ReadCameraParam(PyObject* value, std::vector<float>* out) {
  // A plain number gives a single value. Python's bool is an int subclass, so True is read as 1.0
  // here.
  if (PyFloat_Check(value) || PyLong_Check(value)) {
    double d = 0;
    if (!NumberToDouble(value, &d)) return false;
    out->push_back(static_cast<float>(d));
    return true;
  }
  // Any non-number must be a list or tuple of at most kMaxCameraParamValues numbers. An empty list
  // succeeds with no values, and the caller then skips that key.
  PyObject* items = SequenceItems(value, "SetCameraParams", kMaxCameraParamValues);
  if (items == nullptr) return false;
  for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items); ++k) {
    double d = 0;
    if (!NumberToDouble(PyList_GET_ITEM(items, k), &d)) {
      Py_DECREF(items);
      return false;
    }
    out->push_back(static_cast<float>(d));
  }
  Py_DECREF(items);
  return true;
}

// Rotate and RotateDir: speed 0 turns at once without an end event; -1 is 90.
PyObject* TurnResult(std::string* event, float* speed) {
  // Speed 0 clears the event, so no end event is reported and the result is 0. With the row
  // defaults (speed -1, event "EndCommand"), speed becomes 90 and the result is 1. An empty event
  // string also gives 0.
  if (*speed == 0.0f) event->clear();
  if (*speed == -1.0f) *speed = 90.0f;
  return ResultInt(event->empty() ? 0 : 1);
}

// Floor of seconds in hundredths, absorbing the float error of values that
// were set in hundredths.
long Hundredths(float seconds) { return static_cast<long>(std::floor(static_cast<double>(seconds) * 100.0 + 1e-4)); }

// The application, or null (no application in unit tests).
Application* App() { return GetApplication(); }

// Both the StartFillPathGrid row and the StartClearPathGrid row point at this one handler. It
// ignores its three integers and returns None.
PyObject* StartFillPathGrid(CommandArgs& a) {
  // value a.i(2): the path-grid editing back end.
  return ResultNone();
}

}  // namespace

// Each row holds a name, an argument format, defaults for the optional part and a handler. Every
// member of a parenthesised tuple takes its own argument index. For "s(fff)|fs", the speed is
// a.f(4) and the event is a.s(5), and the defaults list one value per optional index,
// comma-separated.
const CommandRow kCommands[kCommandCount] = {
    // ---- [objects and movement] ----------------------------------------------------
    {"GetPos", "s|s", "", CMD { return ResultNone(); }},
    {"SetPos", "s(fff)|OO", ",", CMD {
       PyObject* face = a.o(4);
       if (face != nullptr && !PyTuple_Check(face) && !PyLong_Check(face)) {
         // The optional third argument is index 4, after the name and the three coordinates. It
         // may be a point tuple or an integer. Text and any other type raise TypeError, while
         // omission leaves a.o(4) null.
         PyErr_SetString(PyExc_TypeError, "SetPos() argument 3 must be a point tuple or an integer");
         return nullptr;
       }
       if (face != nullptr && PyTuple_Check(face)) {
         // A tuple here must hold three floats. They are read only to validate the argument, and
         // SetPos then returns 0.
         float p[3];
         if (!ReadFloats(face, 3, p)) return nullptr;
       }
       return ResultInt(0);
     }},
    {"SetWorldPosition", "s(fff)", "", CMD { return ResultNone(); }},
    {"GetDistance", "OO|ss", ",", CMD {
       float p[3], q[3];
       const int first = PositionOf(a.o(0), a.s(2), p);
       if (first < 0) return nullptr;
       const int second = PositionOf(a.o(1), a.s(3), q);
       if (second < 0) return nullptr;
       if (first == 0 || second == 0) return ResultNone();
       const float dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
       return ResultFloat(std::sqrt(dx * dx + dy * dy + dz * dz));
     }},
    {"GetOrientation", "s", "", CMD { return Py_BuildValue("(ffff)", 0.0f, 0.0f, 0.0f, 0.0f); }},
    {"SetOrientation", "s|(ffff)", "0,0,0,0", CMD { return ResultNone(); }},
    {"GetBasis", "si|s", "", CMD { return ResultNone(); }},
    {"PlaceObject", "s(fff)(fff)ff|i", "1", CMD { return ResultNone(); }},
    {"RotateAngle", "sf", "", CMD { return ResultNone(); }},
    {"Rotate", "s(fff)|fs", "-1,EndCommand", CMD {
       std::string event = a.s(5);
       float speed = a.f(4);
       return TurnResult(&event, &speed);
     }},
    {"RotateDir", "s(fff)|fs", "-1,EndCommand", CMD {
       std::string event = a.s(5);
       float speed = a.f(4);
       return TurnResult(&event, &speed);
     }},
    {"MoveTo", "s(fff)sf|if", "1,0", CMD { return ResultInt(a.s(4).empty() ? 0 : 1); }},
    {"StopCommand", "s|si", ",0", CMD { return ResultNone(); }},
    {"SetMoveSpeed", "sf", "", CMD { return ResultNone(); }},
    {"SetScale", "sf", "", CMD { return ResultNone(); }},
    {"SetEqual", "ss|s", "", CMD { return ResultNone(); }},
    {"SetOpacity", "sf", "", CMD { return ResultNone(); }},
    {"SetVisible", "Oi|s", "", CMD {
       // An integer: a GUI control; text: an object (or its child).
       if (IsText(a.o(0))) {
         // The name is converted only so that an argument that is not valid text raises. An
         // integer control id passes through untouched.
         std::string name;
         if (!TextFromPython(a.o(0), &name)) return nullptr;
       }
       return ResultNone();
     }},
    {"SetActive", "si|si", ",1", CMD { return ResultNone(); }},
    {"SetDActive", "s|i", "1", CMD { return ResultNone(); }},
    {"SetPActive", "s|i", "1", CMD { return ResultNone(); }},
    {"Pickable", "O|i", "-1", CMD {
       // The control's pickable flag (no control found: false) only when asked.
       return a.i(1) == -1 ? ResultInt(0) : ResultNone();
     }},
    {"IsObjectVisible", "s(fff)(fff)ff", "", CMD { return ResultInt(0); }},
    {"SendMessage", "sss", "", CMD { return ResultNone(); }},
    {"SetUserBoundBox", "s(fff)(fff)", "", CMD { return ResultNone(); }},
    {"GetBoundBox", "s", "", CMD { return ResultNone(); }},
    {"Interpolate", "sssf|sss", ",,", CMD { return ResultNone(); }},
    {"InterpolateActioner", "ssf|sis", ",0,", CMD { return ResultNone(); }},
    {"GetInterpolate", "s", "", CMD { return ResultNone(); }},
    {"Pick", "ii|O", "", CMD { return ResultNone(); }},

    // ---- [animation and controls] ----------------------------------------------------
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
         // Each item must be a 2-tuple of an animation name and an integer flag. Both values are
         // read only to validate them.
         PyObject* pair = PyList_GET_ITEM(items, k);
         std::string anim;
         int32_t flag = 0;
         if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2) {
           PyErr_SetString(PyExc_TypeError, "AddAction() expects (animation name, flag) pairs");
         } else if (TextFromPython(PyTuple_GET_ITEM(pair, 0), &anim)) {
           NumberToInt(PyTuple_GET_ITEM(pair, 1), &flag);
         }
         // One check after the branch covers every failure of this item: the shape error set
         // above, a failed name conversion, or a failed flag conversion. The first bad pair stops
         // the call.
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
         // PyDict_Check accepts dict subclasses. A list of pairs or any other mapping type raises
         // TypeError.
         PyErr_Format(PyExc_TypeError, "SetupControls() expects a dictionary, not %.50s", Py_TYPE(a.o(0))->tp_name);
         return nullptr;
       }
       PyObject* items = PyDict_Items(a.o(0));
       if (items == nullptr) return nullptr;
       for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items); ++k) {
         // PyDict_Items always yields 2-tuples, so the unchecked tuple access is within bounds.
         PyObject* pair = PyList_GET_ITEM(items, k);
         std::string control, key;
         // Both the key and the value must be text, or the pair is skipped. IsText is tested
         // first, so TextFromPython only sees text values.
         if (IsText(PyTuple_GET_ITEM(pair, 0)) && IsText(PyTuple_GET_ITEM(pair, 1)) &&
             TextFromPython(PyTuple_GET_ITEM(pair, 0), &control) && TextFromPython(PyTuple_GET_ITEM(pair, 1), &key)) {
           // Pairs are bound in the dict's iteration order, one Bind call per accepted pair.
           GetConfig().Bind(control, key);
         }
         // Clearing after every pair drops any conversion error, so one bad pair is skipped rather
         // than failing the call. After the type check, the call only fails if PyDict_Items does.
         PyErr_Clear();
       }
       Py_DECREF(items);
       return ResultNone();
     }},
    {"AddActive", "sOf", "", CMD {
       if (!PyList_Check(a.o(1))) {
         // Unlike the SequenceItems helpers, this accepts only a list: a tuple of points raises
         // TypeError.
         PyErr_Format(PyExc_TypeError, "AddActive() expects a list, not %.50s", Py_TYPE(a.o(1))->tp_name);
         return nullptr;
       }
       for (Py_ssize_t k = 0; k < PyList_GET_SIZE(a.o(1)); ++k) {
         // The argument list is read in place, without a copy. Each item must be an (x, y) tuple
         // of two integers.
         PyObject* item = PyList_GET_ITEM(a.o(1), k);
         int32_t xy[2] = {0, 0};
         if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2) {
           PyErr_SetString(PyExc_TypeError, "AddActive() expects (x, y) tuples");
           return nullptr;
         }
         // The first value that fails integer conversion ends the call with that conversion's
         // error. The coordinates themselves are not kept.
         if (!NumberToInt(PyTuple_GET_ITEM(item, 0), &xy[0]) || !NumberToInt(PyTuple_GET_ITEM(item, 1), &xy[1]))
           return nullptr;
       }
       return ResultNone();
     }},

    // ---- [camera, lights and display] ----------------------------------------------
    {"SetViewPort", "", "", CMD { return ResultNone(); }},
    {"SetActiveCamera", "s", "", CMD { return ResultNone(); }},
    {"SetCameraParams", "O", "", CMD {
       PyObject* dict = a.o(0);
       if (!PyDict_Check(dict)) {
         // Only a dict or dict subclass is accepted.
         PyErr_Format(PyExc_TypeError, "SetCameraParams() expects a dictionary, not %.50s", Py_TYPE(dict)->tp_name);
         return nullptr;
       }
       Config& config = GetConfig();
       struct Key {
         const char* name;
         float* field;
       } keys[] = {{"rotationspeed", &config.rotationSpeed}, {"maxanglex", &config.maxAngleX},
                   {"mousesensitivity", &config.mouseSensitivity}, {"scrollspeed", &config.scrollSpeed},
                   {"mousezoomstep", &config.mouseZoomStep}, {"range", nullptr}, {"FOV", nullptr},
                   {"minanglex", &config.minAngleX}};
       for (const Key& key : keys) {
         // This returns a borrowed reference, or null when the key is absent. Only keys in the
         // table are looked up, so other keys are ignored. Matching is case-sensitive: "FOV" must
         // be upper case, the rest lower case.
         PyObject* value = PyDict_GetItemString(dict, key.name);
         if (value == nullptr) continue;
         std::vector<float> values;
         // A bad value stops the loop, but keys earlier in the table are already written. With
         // {"rotationspeed": 2, "range": "x"}, the rotation speed becomes 2 before "x" raises
         // TypeError.
         if (!ReadCameraParam(value, &values)) return nullptr;
         // An empty list or tuple leaves that setting unchanged.
         if (values.empty()) continue;
         // Single-value keys take only the first number. {"scrollspeed": (3, 4)} sets scrollSpeed
         // to 3.
         if (key.field != nullptr) {
           *key.field = values[0];
         } else if (std::string(key.name) == "range") {
           // At most six values are copied, and the rest of cameraRange keeps its old values.
           // "range": (1, 2) sets entries 0 and 1 only, and values seven to twenty are ignored.
           for (size_t k = 0; k < values.size() && k < 6; ++k) config.cameraRange[k] = values[k];
         }
         // "FOV": the current camera's field of view (the camera back end).
       }
       return ResultNone();
     }},
    {"SetCamera", "(fff)|ff", "0,0", CMD { return ResultNone(); }},
    {"CameraInterpolate", "(fff)f|i", "0", CMD { return ResultNone(); }},
    {"SetTarget", "s|ii", "0,1", CMD { return ResultNone(); }},
    {"SetTargetColor", "i(ffff)", "", CMD { return ResultNone(); }},
    {"SetTargetWindow", "(ff)(ff)", "", CMD { return ResultNone(); }},
    {"SetTargetWindowObject", "s", "", CMD { return ResultNone(); }},
    {"GetLightDirect", "s", "", CMD { return ResultNone(); }},
    {"GetLightColor", "s", "", CMD { return ResultNone(); }},
    {"GetLightRange", "s", "", CMD { return ResultNone(); }},
    {"SetLightRange", "s(ff)", "", CMD { return ResultNone(); }},
    {"SetLightDirect", "s(fff)|(fff)", "-1,0,0", CMD { return ResultNone(); }},
    {"SetLightColor", "s(fff)", "", CMD { return ResultNone(); }},
    {"SetLightPos", "s(fff)", "", CMD { return ResultNone(); }},
    {"SetShadowDir", "(fff)", "", CMD { return ResultNone(); }},
    {"SetAmbient", "(fff)", "", CMD { return ResultNone(); }},
    {"GetLightsNames", "", "", CMD { return Py_BuildValue("[[][]]"); }},
    {"SetFog", "i|ff(fff)(fffff)", "0,0,0,0,0,-1,-1,-1,-1,-1", CMD {
       if (a.i(0) != 0) GetConfig().lastFogEnd = a.f(2);
       return ResultNone();
     }},
    {"HelpersVisualize", "i", "", CMD { return ResultNone(); }},
    {"AddMirror", "sfO", "", CMD {
       std::vector<std::string> names;
       if (!ReadTextList(a.o(2), "AddMirror", SIZE_MAX, &names)) return nullptr;
       return ResultNone();
     }},
    {"ClearMirrors", "", "", CMD { return ResultNone(); }},
    {"GetVideoInfo", "", "", CMD { return Py_BuildValue("(sii)", "", 0, 0); }},
    {"GetScreenSize", "", "", CMD { return Py_BuildValue("(ff)", 0.0f, 0.0f); }},
    {"SwitchFullScreen", "i", "", CMD { return ResultNone(); }},
    {"InitConfig", "ss|siii", "800x600x32,0,0,1", CMD {
       GetConfig().StoreInitConfig(a.s(0), a.s(1), a.s(2), a.i(3), a.i(4), a.i(5));
       if (Application* app = App()) app->CreateRenderer(2);
       return ResultNone();
     }},
    {"SetPath", "s", "", CMD {
       GetConfig().modelDir = a.s(0);
       return ResultNone();
     }},
    {"SetGameSpeed", "f", "", CMD {
       GetConfig().timeScale = a.f(0);
       return ResultNone();
     }},
    {"SetGammaRamp", "f|i", "0", CMD { return ResultNone(); }},
    {"SetRenderParam", "i(ffff)", "", CMD { return ResultNone(); }},
    {"RenderShadowmap", "i", "", CMD { return ResultNone(); }},

    // ---- [models, levels and effects] ------------------------------------------------
    {"LoadLevel", "s|f", "70", CMD {
       ApiLoadLevel(a.c(0), a.f(1));
       return ResultNone();
     }},
    {"FlushLoadLevel", "i", "", CMD {
       ApiFlushLoadLevel(a.i(0) != 0);
       return ResultNone();
     }},
    {"LoadModel", "s|if", "0,1", CMD { return ResultNone(); }},
    {"ReloadModel", "ss|if", "0,1", CMD { return ResultNone(); }},
    {"CloneModel", "ss|s", "Root", CMD { return ResultNone(); }},
    {"CreateFuncObject", "s", "", CMD { return ResultNone(); }},
    {"DeleteObject", "O", "", CMD {
       // Text: a scene object (the object manager deletes it); an integer: a GUI control.
       if (IsText(a.o(0))) {
         // Only a text argument is removed, by name, from the script manager's class index. An
         // integer control id leaves that index unchanged.
         std::string name;
         if (!TextFromPython(a.o(0), &name)) return nullptr;
         GetScriptManager().RemoveFromClassIndex(name);
       }
       return ResultNone();
     }},
    {"AssignTexture", "sss", "", CMD { return ResultNone(); }},
    {"SetBackground", "s|ff", "250,10000", CMD { return ResultInt(0); }},
    {"FindFrames", "s", "", CMD { return PyTuple_New(0); }},
    {"EnumByClass", "s(fff)(fff)ff|i", "0", CMD {
       EnumByClassQuery q;
       q.className = a.s(0);
       for (int k = 0; k < 3; ++k) {
         // The origin comes from indices 1 to 3 and the direction from 4 to 6, since each tuple
         // member takes an index. The angle (7), distance (8) and occlusion flag (9, default 0)
         // follow.
         q.origin[k] = a.f(1 + k);
         q.direction[k] = a.f(4 + k);
       }
       q.angleDegrees = a.f(7);
       q.distance = a.f(8);
       q.occlusion = a.i(9) != 0;
       return EnumByClass(q);
     }},
    {"GetFXName", "ss", "", CMD { return ResultText(""); }},
    {"LoadDefaultFX", "s", "", CMD { return ResultNone(); }},
    {"FXParameters", "sss|O", "", CMD {
       if (a.o(3) != nullptr) {
         // The list is checked only when given, and then only for at most four numbers, which are
         // discarded. Passing None raises TypeError, since only an omitted argument skips the
         // check.
         PyObject* items = SequenceItems(a.o(3), "FXParameters", kMaxFxValues);
         if (items == nullptr) return nullptr;
         for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items); ++k) {
           double d = 0;
           if (!NumberToDouble(PyList_GET_ITEM(items, k), &d)) {
             Py_DECREF(items);
             return nullptr;
           }
         }
         Py_DECREF(items);
       }
       return ResultNone();
     }},
    {"SaveFX", "sss", "", CMD { return ResultNone(); }},
    {"LoadFX", "sss", "", CMD { return ResultNone(); }},

    // ---- [terrain and path grid] ------------------------------------------------------
    {"LoadMap", "s|i", "20", CMD { return ResultNone(); }},
    {"SavePathGrid", "", "", CMD { return ResultNone(); }},
    {"SaveGeometry", "", "", CMD {
       if (Application* app = App()) app->SaveGeometry();
       return ResultNone();
     }},
    {"ChangePathGridHeight", "f", "", CMD { return ResultNone(); }},
    {"TogglePathGridVisibility", "", "", CMD {
       GetConfig().showPathGrid = !GetConfig().showPathGrid;
       return ResultNone();
     }},
    {"StartRaiseTerrain", "iiif", "", CMD { return ResultNone(); }},
    {"StartLowerTerrain", "iiif", "", CMD { return ResultNone(); }},
    {"StartFillPathGrid", "iii", "", &StartFillPathGrid},
    {"StartClearPathGrid", "iii", "", &StartFillPathGrid},
    {"StopEditTerrain", "", "", CMD { return ResultNone(); }},
    {"SmoothBackground", "s", "", CMD { return ResultNone(); }},
    {"AddDynamicObject", "s|isi", "1,,0", CMD { return ResultNone(); }},
    {"DeleteDynamicObject", "s|i", "0", CMD { return ResultNone(); }},
    {"AddStone", "s(fff)f|f", "-1", CMD {
       const float first = a.f(4);
       const float second = a.f(5) < 0.0f ? first : a.f(5);
       (void)second;
       return ResultNone();
     }},
    {"TestStone", "(fff)", "", CMD { return ResultNone(); }},
    {"TestPoint", "(fff)", "", CMD { return ResultInt(0); }},
    {"FindNearest", "O(fff)ff|i", "0", CMD {
       PyObject* places = a.o(0);
       if (!PyTuple_Check(places)) return ResultNone();
       float start[3], target[3];
       if (PyTuple_GET_SIZE(places) == 2) {
         // A 2-tuple is read as two places, each an object name or a point. A name that is not
         // found makes the call return None. A pair of plain numbers such as (1, 2) makes
         // PositionOf raise, because an integer is not a point.
         const int s = PositionOf(PyTuple_GET_ITEM(places, 0), "", start);
         if (s < 0) return nullptr;
         if (s == 0) return ResultNone();
         const int t = PositionOf(PyTuple_GET_ITEM(places, 1), "", target);
         if (t < 0) return nullptr;
         if (t == 0) return ResultNone();
       } else {
         // Any other tuple must start with three numbers, used as both start and target. Extra
         // items are ignored. A 1-item tuple raises at index 1, and an empty tuple raises at index
         // 0; a non-tuple returns None without raising.
         for (int k = 0; k < 3; ++k) {
           double d = 0;
           if (PyTuple_GET_SIZE(places) <= k) {
             PyErr_SetString(PyExc_TypeError, "FindNearest() expects a point or a pair of places");
             return nullptr;
           }
           if (!NumberToDouble(PyTuple_GET_ITEM(places, k), &d)) return nullptr;
           start[k] = target[k] = static_cast<float>(d);
         }
       }
       // The nearest-point search needs the path grid; without one nothing is found.
       return ResultNone();
     }},
    {"GetPathLength", "s", "", CMD { return ResultFloat(0.0); }},

    // ---- [physics and sound] ---------------------------------------------------------
    {"Explosion", "(fff)ff", "", CMD { return ResultNone(); }},
    {"Shot", "(fff)(fff)fi", "", CMD { return ResultNone(); }},
    {"ThrowObject", "s(fff)|f", "1000", CMD { return ResultNone(); }},
    {"ApplyImpulse", "s(fff)(fff)", "", CMD { return ResultNone(); }},
    {"LoadSoundAL", "s", "", CMD { return ResultInt(App() ? App()->LoadSound(a.c(0)) : -1); }},
    {"PlaySoundAL", "O|sffsiiiii", ",0,0,,0,0,0,0,0", CMD {
       PyObject* sound = a.o(0);
       int32_t id = -1;
       if (IsText(sound)) {
         // A text argument is loaded as a sound file and its id is returned, or -1 without an
         // application. An integer is taken as an existing id. Lip-sync values from optional
         // indices 6 to 8 are applied only when at least one of them is nonzero.
         std::string file;
         if (!TextFromPython(sound, &file)) return nullptr;
         id = App() ? App()->LoadSound(file.c_str()) : -1;
       } else if (!NumberToInt(sound, &id)) {
         return nullptr;
       }
       if ((a.i(6) != 0 || a.i(7) != 0 || a.i(8) != 0) && App()) App()->SetLipsyncParams(id, a.i(6), a.i(7), a.i(8));
       // Playing it for its owner object is the object manager's (PlaySound).
       return ResultInt(id);
     }},
    {"StopSoundAL", "i", "", CMD {
       if (App()) App()->StopSound(a.i(0));
       return ResultNone();
     }},
    {"StopAllSounds", "", "", CMD {
       if (App()) App()->StopAllSounds();
       return ResultNone();
     }},
    {"FadeSoundAL", "if", "", CMD {
       if (App()) App()->FadeSound(a.i(0), a.f(1));
       return ResultNone();
     }},
    {"GetSoundLength", "i", "", CMD { return ResultFloat(App() ? App()->GetSoundLength(a.i(0)) : -1.0); }},
    {"AddSoundMarker", "ifss", "", CMD {
       return ResultInt(App() ? App()->AddSoundMarker(a.i(0), a.f(1), a.c(2), a.c(3)) : -1);
     }},
    {"RemoveSoundMarker", "ii", "", CMD {
       if (App()) App()->RemoveSoundMarker(a.i(0), a.i(1));
       return ResultNone();
     }},
    {"SetLipsyncParams", "iiii", "", CMD {
       if (App()) App()->SetLipsyncParams(a.i(0), a.i(1), a.i(2), a.i(3));
       return ResultNone();
     }},
    {"SetSoundVolume", "if", "", CMD {
       if (App()) App()->SetSoundVolume(a.i(0), a.f(1));
       return ResultNone();
     }},
    {"SetSoundRolloff", "if", "", CMD {
       if (App()) App()->SetSoundRolloff(a.i(0), a.f(1));
       return ResultNone();
     }},
    {"SetSoundRefDistance", "if", "", CMD {
       if (App()) App()->SetSoundRefDistance(a.i(0), a.f(1));
       return ResultNone();
     }},
    {"SetMusicVolume", "f", "", CMD {
       if (App()) App()->SetMusicVolume(a.f(0));
       return ResultNone();
     }},
    {"SetMusicRolloff", "f", "", CMD {
       if (App()) App()->SetMusicRolloff(a.f(0));
       return ResultNone();
     }},
    {"SetMusicRefDistance", "f", "", CMD {
       if (App()) App()->SetMusicRefDistance(a.f(0));
       return ResultNone();
     }},
    {"SetFXVolume", "f", "", CMD {
       if (App()) App()->SetFXVolume(a.f(0));
       return ResultNone();
     }},
    {"SetFXRolloff", "f", "", CMD {
       if (App()) App()->SetFXRolloff(a.f(0));
       return ResultNone();
     }},
    {"SetFXRefDistance", "f", "", CMD {
       if (App()) App()->SetFXRefDistance(a.f(0));
       return ResultNone();
     }},
    {"SetMasterVolume", "f", "", CMD {
       if (App()) App()->SetMasterVolume(a.f(0));
       return ResultNone();
     }},

    // ---- [GUI and map view] ------------------------------------------------------------
    {"GUICreatePanel", "i(ff)(ff)s(ffff)", "", CMD { return ResultInt(-1); }},
    {"GUICreateScroller", "i(ff)(ff)s(ffff)", "", CMD { return ResultInt(-1); }},
    {"GUICreateButton", "i(ff)(ff)s(ffff)(ffff)(ffff)", "", CMD { return ResultInt(-1); }},
    {"GUICreatePushButton", "i(ff)(ff)s(ffff)(ffff)(ffff)", "", CMD { return ResultInt(-1); }},
    {"GUIPressPushButton", "ii", "", CMD { return ResultNone(); }},
    {"GUIAddText", "i(ff)s|i(fff)i", "8,1,1,1,0", CMD { return ResultNone(); }},
    {"GUIUpdateText", "iis|(fff)", "1,1,1", CMD { return ResultNone(); }},
    {"GUIClearText", "i", "", CMD { return ResultNone(); }},
    {"GUIGetTextSize", "sii", "", CMD { return Py_BuildValue("(ii)", 0, 0); }},
    {"GUISetPos", "iff", "", CMD { return ResultNone(); }},
    {"GUISetSize", "iff", "", CMD { return ResultNone(); }},
    {"GUISetRect", "iffff", "", CMD { return ResultNone(); }},
    {"GUISetScrollPos", "if", "", CMD { return ResultNone(); }},
    {"GUISetScissor", "i|(ff)(ff)", "-1,-1,0,0", CMD { return ResultNone(); }},
    {"GUISetBright", "if", "", CMD { return ResultNone(); }},
    {"GUISetDynamic", "i|i", "1", CMD { return ResultNone(); }},
    {"GUIReloadTexture", "i", "", CMD { return ResultNone(); }},
    {"CreateFlyTexts", "si", "", CMD { return ResultNone(); }},
    {"StartFlyText", "s(fff)f(ffff)(ffff)(fff)(ff)", "", CMD { return ResultNone(); }},
    {"CreateMap", "s(ff)(ffff)(ffff)", "", CMD { return ResultNone(); }},
    {"AddObjectToMap", "s", "", CMD { return ResultNone(); }},
    {"DeleteObjectFromMap", "s", "", CMD { return ResultNone(); }},
    {"GetWorldPositionFromMap", "", "", CMD { return ResultNone(); }},

    // ---- [application and script host] -----------------------------------------------
    {"StartAvi", "s", "", CMD {
       if (App()) App()->StartAvi(a.c(0));
       return ResultNone();
     }},
    {"StopAvi", "", "", CMD {
       if (VideoPlayer* player = GetVideoPlayer()) player->Stop();
       return ResultNone();
     }},
    {"ExitApplication", "", "", CMD {
       GetInputState().actions |= kActionQuit;
       return ResultNone();
     }},
    {"SetFocus", "", "", CMD { return ResultNone(); }},
    {"SendEMessage", "s", "", CMD { return ResultInt(0); }},
    {"MassiveLoadZone", "sO", "", CMD {
       PyObject* items = SequenceItems(a.o(1), "MassiveLoadZone", kMaxZonePairs);
       if (items == nullptr) return nullptr;
       for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items); ++k) {
         // Each item must be a list or tuple of exactly two texts. Three texts raise ValueError
         // from ReadTextList's limit. Fewer than two pass that read but fail the size test.
         std::vector<std::string> pair;
         if (!ReadTextList(PyList_GET_ITEM(items, k), "MassiveLoadZone", 2, &pair) || pair.size() != 2) {
           // An error already set by ReadTextList is kept, because it is more specific. Only the
           // short-pair case gets this TypeError.
           if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "MassiveLoadZone() expects (element, texture) pairs");
           Py_DECREF(items);
           return nullptr;
         }
       }
       Py_DECREF(items);
       return ResultNone();
     }},
    {"SaveScreenShot", "s", "", CMD { return ResultInt(0); }},
    {"DoScreenShot", "", "", CMD { return ResultInt(0); }},
    {"ConsoleMsg", "s", "", CMD {
       const float t = GetScriptManager().scriptTime();
       const int minutes = static_cast<int>(std::floor(t / 60.0f));
       const float seconds = t - 60.0f * static_cast<float>(minutes);
       std::printf("%03dm %06.3fs: ", minutes, seconds);
       std::fwrite(a.s(0).data(), 1, a.s(0).size(), stdout);
       std::fputc('\n', stdout);
       std::fflush(stdout);
       return ResultNone();
     }},
    {"Save", "s", "", CMD {
       Application* app = App();
       std::string name = a.s(0);
       FILE* file = app ? app->SaveGame(&name) : nullptr;
       if (file != nullptr) {
         // The scripts append to the finished file: give them its real path.
         GetScriptManager().SaveState(file, ResolvePath(name),
                                      [&](FILE* f) { return app->FinishSaveGame(f, name); });
       }
       return ResultNone();
     }},
    {"Load", "s", "", CMD {
       Application* app = App();
       std::string name = a.s(0);
       FILE* file = app ? app->LoadGame(&name) : nullptr;
       // The object manager's name cache is emptied here once it exists.
       if (file != nullptr) GetScriptManager().LoadState(file, ResolvePath(name));
       return ResultNone();
     }},
    {"CallFunc", "O|O", "", CMD {
       PyObject* callable = a.o(0);
       PyObject* args = a.o(1);
       if (!PyCallable_Check(callable)) {
         // The callable is checked before the arguments, so a call with both wrong reports only
         // the first.
         PyErr_Format(PyExc_TypeError, "CallFunc() argument 1 must be callable, not %.50s", Py_TYPE(callable)->tp_name);
         return nullptr;
       }
       if (args != nullptr && !PyTuple_Check(args)) {
         PyErr_Format(PyExc_TypeError, "CallFunc() argument 2 must be a tuple, not %.50s", Py_TYPE(args)->tp_name);
         return nullptr;
       }
       GetScriptManager().CallFunc(callable, args);
       return ResultNone();
     }},
    {"Register", "O", "", CMD {
       GetScriptManager().Register(a.o(0));
       return ResultNone();
     }},
    {"UnRegister", "O", "", CMD {
       GetScriptManager().UnRegister(a.o(0));
       return ResultNone();
     }},
    {"RootDict", "|O", "", CMD {
       ScriptManager& sm = GetScriptManager();
       if (a.o(0) == nullptr) {
         // With no argument, the current root dict is returned. The handler must return a new
         // reference, hence the increment.
         PyObject* dict = sm.RootDict();
         Py_INCREF(dict);
         return dict;
       }
       if (!PyDict_Check(a.o(0))) return ResultNone();
       sm.SetRootDict(a.o(0));
       Py_INCREF(a.o(0));
       return a.o(0);
     }},
    {"SetTimer", "ssi|i", "0", CMD {
       GetScriptManager().SetTimer(a.s(0), a.s(1), static_cast<float>(a.i(2)) * 0.01f,
                                   static_cast<float>(a.i(3)) * 0.01f);
       return ResultInt(0);
     }},
    {"KillTimer", "ss", "", CMD {
       GetScriptManager().KillTimer(a.s(0), a.s(1));
       return ResultInt(0);
     }},
    {"GetTimers", "s", "", CMD {
       ScriptManager& sm = GetScriptManager();
       PyObject* dict = PyDict_New();
       if (dict == nullptr) return nullptr;
       if (auto* timers = sm.FindTimers(a.s(0))) {
         // An unknown group skips the loop, so the result is an empty dict rather than None. Each
         // timer maps its name to (period, elapsed), both in hundredths.
         for (auto& [name, timer] : *timers) {
           const float elapsed = TimerDelta(&timer, sm.scriptTime());
           PyObject* key = NewText(name);
           // Values round-trip with SetTimer, which stores hundredths times 0.01. A stored 0.29f
           // times 100 is just under 29, and the 1e-4 in Hundredths lifts the floor back to 29.
           PyObject* value = Py_BuildValue("(ll)", Hundredths(timer.period), Hundredths(elapsed));
           // A failure at any step releases whatever was built, including the partly filled dict.
           // Py_XDECREF tolerates the null key or value.
           if (key == nullptr || value == nullptr || PyDict_SetItem(dict, key, value) != 0) {
             Py_XDECREF(key);
             Py_XDECREF(value);
             Py_DECREF(dict);
             return nullptr;
           }
           // PyDict_SetItem keeps its own references, so this handler's references are dropped
           // after each insertion.
           Py_DECREF(key);
           Py_DECREF(value);
         }
       }
       return dict;
     }},
    {"GetTimerTime", "ss", "", CMD {
       ScriptManager& sm = GetScriptManager();
       auto* timers = sm.FindTimers(a.s(0));
       if (timers == nullptr) return ResultInt(-100);
       auto it = timers->find(a.s(1));
       if (it == timers->end()) return ResultInt(-100);
       return ResultInt(Hundredths(TimerDelta(&it->second, sm.scriptTime())));
     }},
    {"SetProfObject", "O", "", CMD {
       GetScriptManager().SetProfObject(a.o(0));
       return ResultNone();
     }},
    {"StartPacket", "sO", "", CMD {
       PyObject* items = SequenceItems(a.o(1), "StartPacket", SIZE_MAX);
       if (items == nullptr) return nullptr;
       std::vector<std::pair<PyObject*, PyObject*>> entries;
       for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items); ++k) {
         // Each item must be a sequence of exactly two elements. Text is excluded, so a
         // two-character string is not taken for a pair.
         PyObject* pair = PyList_GET_ITEM(items, k);
         PyObject* callable = nullptr;
         PyObject* args = nullptr;
         if (PySequence_Check(pair) && !IsText(pair) && PySequence_Size(pair) == 2) {
           // PySequence_GetItem returns new references. They are either handed to a.Hold or
           // released on the failure path below.
           callable = PySequence_GetItem(pair, 0);
           args = PySequence_GetItem(pair, 1);
         }
         // Clearing here drops any error raised while probing the item, so every malformed item
         // reports the single TypeError below.
         PyErr_Clear();
         const bool ok = callable != nullptr && args != nullptr && PyCallable_Check(callable) &&
                         (PyTuple_Check(args) || args == Py_None);
         // The callable must be callable, and the second element must be a tuple or None. A None
         // argument is stored as null in the entry.
         if (ok) {
           a.Hold(callable);
           a.Hold(args);
           entries.emplace_back(callable, args == Py_None ? nullptr : args);
         } else {
           // Pairs accepted before the bad item stay held by `a`. Nothing reaches the script
           // manager, because StartPacket runs only after every item has been checked.
           Py_XDECREF(callable);
           Py_XDECREF(args);
           Py_DECREF(items);
           PyErr_SetString(PyExc_TypeError, "StartPacket() expects a list of (callable, argument tuple) pairs");
           return nullptr;
         }
       }
       Py_DECREF(items);
       GetScriptManager().StartPacket(a.s(0), entries);
       return ResultNone();
     }},
};

}  // namespace vodra
