// The module `engine`'s functions for objects and movement: positions,
// orientations, walking, visibility, names and the objects' own properties.
// One row per function, in the module's order (see CommandArgs.h).
#include <Python.h>

#include <cmath>
#include <string>

#include "commands/CommandHelpers.h"
#include "gui/GUIElement.h"
#include "gui/GUIManager.h"
#include "objects/ObjectManager.h"
#include "scripthost/PyText.h"
#include "scripthost/ScriptManager.h"

namespace vodra {

namespace {

ObjectManager* Objects() { return GetObjectManager(); }

// The interface control of that id below the root, or null.
GUIElement* Control(int32_t id) {
  GUIManager* gui = GetGUIManager();
  GUIElement* control = gui ? gui->Find(id) : nullptr;
  return control && control != gui->Root() ? control : nullptr;
}

// Three floats of the parsed values from index k.
Vec3 Point(const CommandArgs& a, size_t k) { return Vec3{a.f(k), a.f(k + 1), a.f(k + 2)}; }

// Pick: None without a hit; else the picked object's script object (its
// name when it has none), the point and depth appended to `list` when given.
PyObject* PickResult(int32_t x, int32_t y, PyObject* list) {
  std::string name;
  float point[4] = {0, 0, 0, 0};
  if (!Objects()->Pick(x, y, &name, point)) return ResultNone();
  if (list != nullptr && list != Py_None) {
    if (!PyList_Check(list)) {
      PyErr_Format(PyExc_TypeError, "Pick() argument 3 must be a list, not %.50s", Py_TYPE(list)->tp_name);
      return nullptr;
    }
    for (float v : point) {
      PyObject* f = PyFloat_FromDouble(v);
      if (f == nullptr || PyList_Append(list, f) < 0) {
        Py_XDECREF(f);
        return nullptr;
      }
      Py_DECREF(f);
    }
  }
  if (PyObject* object = GetScriptManager().FindRegistered(name)) {
    Py_INCREF(object);
    return object;
  }
  return NewText(name);
}

// Rotate and RotateDir: speed 0 turns at once without an end event; -1 is 90.
PyObject* TurnResult(std::string* event, float* speed) {
  if (*speed == 0.0f) event->clear();
  if (*speed == -1.0f) *speed = 90.0f;
  return ResultInt(event->empty() ? 0 : 1);
}

constexpr CommandRow kRows[] = {
    {"GetPos", "s|s", "", CMD {
       Vec3 p;
       if (!Objects()->GetPos(a.s(0), a.s(1), &p)) return ResultNone();
       return ResultVec3(p.x, p.y, p.z);
     }},
    {"SetPos", "s(fff)|OO", ",", CMD {
       PyObject* face = a.o(4);
       if (face != nullptr && !PyTuple_Check(face) && !PyLong_Check(face)) {
         PyErr_SetString(PyExc_TypeError, "SetPos() argument 3 must be a point tuple or an integer");
         return nullptr;
       }
       float p[3] = {0, 0, 0};
       int32_t mode = 0;
       if (face != nullptr && PyTuple_Check(face) && !ReadFloats(face, 3, p)) return nullptr;
       if (face != nullptr && PyLong_Check(face) && !NumberToInt(face, &mode)) return nullptr;
       Objects()->SetPos(a.s(0), a.f(1), a.f(2), a.f(3), 0, mode);
       if (p[0] != 0.0f || p[1] != 0.0f || p[2] != 0.0f) Objects()->SetActionerPose(a.s(0), "", Vec3{p[0], p[1], p[2]}, 0.0f);
       return ResultInt(0);
     }},
    {"SetWorldPosition", "s(fff)", "", CMD {
       Objects()->SetWorldPosition(a.s(0), Point(a, 1));
       return ResultNone();
     }},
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
    {"GetOrientation", "s", "", CMD {
       float q[4] = {0, 0, 0, 0};
       Objects()->GetOrientation(a.s(0), q);
       return Py_BuildValue("(ffff)", q[0], q[1], q[2], q[3]);
     }},
    {"SetOrientation", "s|(ffff)", "0,0,0,0", CMD {
       const float q[4] = {a.f(1), a.f(2), a.f(3), a.f(4)};
       Objects()->SetOrientation(a.s(0), q);
       return ResultNone();
     }},
    {"GetBasis", "si|s", "", CMD {
       Vec3 axes[3];
       if (!Objects()->GetBasis(a.s(0), a.s(2), axes)) return ResultNone();
       // 0..2 an axis, 3..5 the same axis negated; other indexes are no axis.
       const int32_t i = a.i(1);
       if (i < 0 || i > 5) return ResultNone();
       const Vec3& v = axes[i % 3];
       const float sign = i >= 3 ? -1.0f : 1.0f;
       return ResultVec3(sign * v.x, sign * v.y, sign * v.z);
     }},
    {"PlaceObject", "s(fff)(fff)ff|i", "1", CMD {
       Vec3 found;
       if (!Objects()->PlaceObject(a.s(0), Point(a, 1), Point(a, 4), a.f(7), a.f(8), &found, a.i(9) == 1))
         return ResultNone();
       return ResultVec3(found.x, found.y, found.z);
     }},
    {"RotateAngle", "sf", "", CMD {
       Objects()->RotateAngle(a.s(0), a.f(1));
       return ResultNone();
     }},
    {"Rotate", "s(fff)|fs", "-1,EndCommand", CMD {
       std::string event = a.s(5);
       float speed = a.f(4);
       PyObject* result = TurnResult(&event, &speed);
       Objects()->SetActionerPose(a.s(0), event, Point(a, 1), speed);
       return result;
     }},
    {"RotateDir", "s(fff)|fs", "-1,EndCommand", CMD {
       std::string event = a.s(5);
       float speed = a.f(4);
       PyObject* result = TurnResult(&event, &speed);
       Vec3 p;
       if (Objects()->GetPos(a.s(0), "", &p)) {
         const Vec3 d = Point(a, 1);
         Objects()->SetActionerPose(a.s(0), event, Vec3{p.x + 100.0f * d.x, p.y + 100.0f * d.y, p.z + 100.0f * d.z}, speed);
       }
       return result;
     }},
    {"MoveTo", "s(fff)sf|if", "1,0", CMD {
       Objects()->MoveTo(a.s(0), a.s(4), Point(a, 1), a.f(5), a.i(6) != 0, a.f(7));
       return ResultInt(a.s(4).empty() ? 0 : 1);
     }},
    {"StopCommand", "s|si", ",0", CMD {
       Objects()->StopCommand(a.s(0), a.s(1), a.i(2) != 0);
       return ResultNone();
     }},
    {"SetMoveSpeed", "sf", "", CMD {
       Objects()->SetMoveSpeed(a.s(0), a.f(1));
       return ResultNone();
     }},
    {"SetScale", "sf", "", CMD {
       Objects()->SetScale(a.s(0), a.f(1));
       return ResultNone();
     }},
    {"SetEqual", "ss|s", "", CMD {
       // Target first, then the source (and the source's child).
       Objects()->SetEqual(a.s(0), a.s(1), a.s(2));
       return ResultNone();
     }},
    {"SetOpacity", "sf", "", CMD {
       Objects()->SetOpacity(a.s(0), a.f(1));
       return ResultNone();
     }},
    {"SetVisible", "Oi|s", "", CMD {
       // An integer: a GUI control; text: an object (or its child).
       if (IsText(a.o(0))) {
         std::string name;
         if (!TextFromPython(a.o(0), &name)) return nullptr;
         Objects()->SetVisible(name, a.i(1) != 0, a.s(2));
         return ResultNone();
       }
       int32_t id = 0;
       if (!NumberToInt(a.o(0), &id)) return nullptr;
       if (GUIElement* control = Control(id)) control->SetActiveTree(a.i(1) != 0, true, true);
       return ResultNone();
     }},
    {"SetActive", "si|si", ",1", CMD {
       Objects()->SetActive(a.s(0), a.i(1) != 0, a.s(2), a.i(3) != 0);
       return ResultNone();
     }},
    {"SetDActive", "s|i", "1", CMD {
       Objects()->SetDActive(a.s(0), a.i(1) != 0);
       return ResultNone();
     }},
    {"SetPActive", "s|i", "1", CMD {
       Objects()->SetPActive(a.s(0), a.i(1) != 0);
       return ResultNone();
     }},
    {"Pickable", "O|i", "-1", CMD {
       // A value of 0 or more sets the control's pickable flag; -1 asks for it
       // (false without such a control, or for a name).
       // Only an integer names a control: None, a float or a string name none.
       GUIElement* control = nullptr;
       if (PyLong_Check(a.o(0))) {
         int32_t id = 0;
         if (NumberToInt(a.o(0), &id)) {
           control = Control(id);
         } else {
           PyErr_Clear();  // beyond any control's id
         }
       }
       const int32_t value = a.i(1);
       if (control && value >= 0) control->pickable = value != 0;
       if (value != -1) return ResultNone();
       return ResultInt(control && control->pickable ? 1 : 0);
     }},
    {"IsObjectVisible", "s(fff)(fff)ff", "", CMD {
       return ResultInt(Objects()->IsObjectVisible(a.s(0), Point(a, 1), Point(a, 4), a.f(7), a.f(8)) ? 1 : 0);
     }},
    {"SendMessage", "sss", "", CMD {
       Objects()->SendMessage(a.s(0), a.s(1), a.s(2));
       return ResultNone();
     }},
    {"SetUserBoundBox", "s(fff)(fff)", "", CMD {
       Objects()->SetUserBoundBox(a.s(0), Point(a, 1), Point(a, 4));
       return ResultNone();
     }},
    {"GetBoundBox", "s", "", CMD {
       Vec3 min, max;
       if (!Objects()->GetBoundBox(a.s(0), &min, &max)) return ResultNone();
       return Py_BuildValue("((fff)(fff))", min.x, min.y, min.z, max.x, max.y, max.z);
     }},
    {"Interpolate", "sssf|sss", ",,", CMD {
       Objects()->Interpolate(a.s(0), a.s(1), a.s(2), a.f(3), a.s(4), a.s(5), a.s(6));
       return ResultNone();
     }},
    {"InterpolateActioner", "ssf|sis", ",0,", CMD {
       Objects()->InterpolateActioner(a.s(0), a.s(1), a.f(2), a.s(3), a.i(4), a.s(5));
       return ResultNone();
     }},
    {"GetInterpolate", "s", "", CMD {
       std::string target, source, event;
       float state = 0.0f;
       if (!Objects()->GetInterpolate(a.s(0), &target, &source, &state, &event)) return ResultNone();
       PyObject* t = NewText(target);
       PyObject* s = t ? NewText(source) : nullptr;
       PyObject* e = s ? NewText(event) : nullptr;
       PyObject* result = e ? Py_BuildValue("(OOfO)", t, s, state, e) : nullptr;
       Py_XDECREF(t);
       Py_XDECREF(s);
       Py_XDECREF(e);
       return result;
     }},
    {"Pick", "ii|O", "", CMD { return PickResult(a.i(0), a.i(1), a.o(2)); }},
};

}  // namespace

std::span<const CommandRow> ObjectCommandRows() { return kRows; }

}  // namespace vodra
