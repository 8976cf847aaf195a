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
    {"GetPos", "s|s", "",
     "name, child -> (float, float, float) or None\n"
     "The world position of the object `name`, or of its frame `child` when that is not empty.\n"
     "\"Camera\" names the engine's own camera (the one LoadLevel makes, current until\n"
     "SetActiveCamera chooses a level camera). None when no object (or child) has that name.",
     CMD {
       Vec3 p;
       if (!Objects()->GetPos(a.s(0), a.s(1), &p)) return ResultNone();
       return ResultVec3(p.x, p.y, p.z);
     }},
    {"SetPos", "s(fff)|OO", ",",
     "name, pos, face: (x, y, z) or int, unused: object -> int\n"
     "Places the object on the path grid at the x and y of `pos`, standing on the grid's ground there\n"
     "(`pos`'s z is not used). Refused, the object staying where it was, when a cell under it holds\n"
     "another object, when the cell under `pos` has no ground or is off the grid, or when the level has\n"
     "no path grid; to move an object freely, use SetWorldPosition. A walking character places itself\n"
     "on the ground the same way. `face`, a point, then turns a walking character to face it at once\n"
     "((0, 0, 0): no turn). `face`, an integer other than 0, places the object as an obstacle instead:\n"
     "on the ground under `pos`, its cells marked as held. Then only an object with its own bound box\n"
     "(SetUserBoundBox) is checked, refused when a cell under that box holds another object; without\n"
     "one nothing is checked. A refused place leaves the object and its cells where they were. Returns\n"
     "0 either way. Errors: TypeError when `face` is neither a tuple nor an integer. An unknown name\n"
     "does nothing.",
     CMD {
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
    {"SetWorldPosition", "s(fff)", "",
     "name, pos\n"
     "Moves the object so that its world position is `pos`, whatever its parent frame. \"Camera\"\n"
     "names the engine's own camera (the one LoadLevel makes; not a level camera chosen by\n"
     "SetActiveCamera). An unknown name does nothing.",
     CMD {
       Objects()->SetWorldPosition(a.s(0), Point(a, 1));
       return ResultNone();
     }},
    {"GetDistance", "OO|ss", ",",
     "a: str or (x, y, z), b: str or (x, y, z), childA, childB -> float or None\n"
     "The distance between two places, each an object name (with its child frame, \"\" for the object\n"
     "itself) or a point. None when a named object is not found.",
     CMD {
       float p[3], q[3];
       const int first = PositionOf(a.o(0), a.s(2), p);
       if (first < 0) return nullptr;
       const int second = PositionOf(a.o(1), a.s(3), q);
       if (second < 0) return nullptr;
       if (first == 0 || second == 0) return ResultNone();
       const float dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
       return ResultFloat(std::sqrt(dx * dx + dy * dy + dz * dz));
     }},
    {"GetOrientation", "s", "",
     "name -> (float, float, float, float)\n"
     "The object's rotation as a quaternion (x, y, z, w). For \"Camera\", the engine's own camera\n"
     "(the one LoadLevel makes): (pitch, 0, yaw, 0) in degrees. (0, 0, 0, 0) when not found.",
     CMD {
       float q[4] = {0, 0, 0, 0};
       Objects()->GetOrientation(a.s(0), q);
       return Py_BuildValue("(ffff)", q[0], q[1], q[2], q[3]);
     }},
    {"SetOrientation", "s|(ffff)", "0,0,0,0",
     "name, quat\n"
     "Sets the object's rotation from a quaternion (x, y, z, w). For \"Camera\", the engine's own\n"
     "camera (the one LoadLevel makes), the four values are (pitch, 0, yaw, 0) in degrees. An unknown\n"
     "name does nothing.",
     CMD {
       const float q[4] = {a.f(1), a.f(2), a.f(3), a.f(4)};
       Objects()->SetOrientation(a.s(0), q);
       return ResultNone();
     }},
    {"GetBasis", "si|s", "",
     "name, axis, child -> (float, float, float) or None\n"
     "One axis of the object's (or its child's) world matrix: 0 its x axis, 1 y, 2 z; 3, 4, 5 the same\n"
     "axes negated. None when not found or for another index.",
     CMD {
       Vec3 axes[3];
       if (!Objects()->GetBasis(a.s(0), a.s(2), axes)) return ResultNone();
       // 0..2 an axis, 3..5 the same axis negated; other indexes are no axis.
       const int32_t i = a.i(1);
       if (i < 0 || i > 5) return ResultNone();
       const Vec3& v = axes[i % 3];
       const float sign = i >= 3 ? -1.0f : 1.0f;
       return ResultVec3(sign * v.x, sign * v.y, sign * v.z);
     }},
    {"PlaceObject", "s(fff)(fff)ff|i", "1",
     "name, point, direction, maxDistance, angleRange, fromFar -> (float, float, float) or None\n"
     "Looks for free ground on the path grid around `point`: rings 40 units apart out to\n"
     "`maxDistance`, one direction per 45 degrees within `angleRange` degrees about `direction`.\n"
     "`fromFar` 1 (the default) tries the farthest ring first and works inward; any other value starts\n"
     "at the nearest ring (the point itself) and works outward. The first free place gets the\n"
     "ground height; the object moves there, is made active and marks its cells. Returns the place, or\n"
     "None (the object stays where it was) when none is free or the object is not found.",
     CMD {
       Vec3 found;
       if (!Objects()->PlaceObject(a.s(0), Point(a, 1), Point(a, 4), a.f(7), a.f(8), &found, a.i(9) == 1))
         return ResultNone();
       return ResultVec3(found.x, found.y, found.z);
     }},
    {"RotateAngle", "sf", "",
     "name, degrees\n"
     "Sets the object's rotation about the vertical (Z) axis, in degrees. An unknown name does\n"
     "nothing.",
     CMD {
       Objects()->RotateAngle(a.s(0), a.f(1));
       return ResultNone();
     }},
    {"Rotate", "s(fff)|fs", "-1,EndCommand",
     "name, point, speed, event -> int\n"
     "Turns a walking character to face `point` at `speed` degrees per second (-1: 90). When the turn\n"
     "ends, `event` goes to the Handler of the script object registered under the character's name\n"
     "(engine.Register). Speed 0 turns at once and sends no event. Returns 1 when an end event will be\n"
     "sent, else 0 (also for an unknown name).",
     CMD {
       std::string event = a.s(5);
       float speed = a.f(4);
       PyObject* result = TurnResult(&event, &speed);
       Objects()->SetActionerPose(a.s(0), event, Point(a, 1), speed);
       return result;
     }},
    {"RotateDir", "s(fff)|fs", "-1,EndCommand",
     "name, direction, speed, event -> int\n"
     "As Rotate, facing the direction `direction` from the character's position instead of a point.",
     CMD {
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
    {"MoveTo", "s(fff)sf|if", "1,0",
     "name, goal, event, speed, check, stopDistance -> int\n"
     "Walks the character `name` (an object of class \"actioner\") along the path grid to `goal` at\n"
     "`speed` world units per second, stopping `stopDistance` short of it. `check` 1 treats cells held\n"
     "by other objects as blocked; 0 walks through them. Before it returns, the character's script\n"
     "object gets \"MoveSuccess\" (a path was found) or \"MoveError\"; on arrival it gets `event` (when\n"
     "not empty). Returns 1 when `event` is not empty, else 0.",
     CMD {
       Objects()->MoveTo(a.s(0), a.s(4), Point(a, 1), a.f(5), a.i(6) != 0, a.f(7));
       return ResultInt(a.s(4).empty() ? 0 : 1);
     }},
    {"StopCommand", "s|si", ",0",
     "name, event, value\n"
     "Stops what the walking character does (walk, turn) and its animation, or the animation of an\n"
     "object of class \"animation\". `value` 1 lets the animation finish its current run first, and then\n"
     "sends `event` (when not empty) to the script object; 0 stops at once. An unknown name does\n"
     "nothing.",
     CMD {
       Objects()->StopCommand(a.s(0), a.s(1), a.i(2) != 0);
       return ResultNone();
     }},
    {"SetMoveSpeed", "sf", "",
     "name, speed\n"
     "The walking speed of a character, world units per second, also for the walk under way.",
     CMD {
       Objects()->SetMoveSpeed(a.s(0), a.f(1));
       return ResultNone();
     }},
    {"SetScale", "sf", "",
     "name, factor\n"
     "Scales the object's frame by `factor` (1: its own size).",
     CMD {
       Objects()->SetScale(a.s(0), a.f(1));
       return ResultNone();
     }},
    {"SetEqual", "ss|s", "",
     "target, source, child\n"
     "Gives the object `target` the world position and rotation of `source` (or of its frame `child`).",
     CMD {
       // Target first, then the source (and the source's child).
       Objects()->SetEqual(a.s(0), a.s(1), a.s(2));
       return ResultNone();
     }},
    {"SetOpacity", "sf", "",
     "name, opacity\n"
     "The object's opacity, 0 (invisible) to 1 (opaque).",
     CMD {
       Objects()->SetOpacity(a.s(0), a.f(1));
       return ResultNone();
     }},
    {"SetVisible", "Oi|s", "",
     "what: str or int, visible, child\n"
     "Shows (`visible` non-zero) or hides an object (its frame `child` when not empty), or, given an\n"
     "integer, the interface control of that id with the controls it holds at the time of the call\n"
     "(controls are created hidden; one created in the control later keeps its own state).",
     CMD {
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
    {"SetActive", "si|si", ",1",
     "name, active, child, recursive\n"
     "Makes an object (or its frame `child`) active or inactive: an inactive object is not drawn,\n"
     "updated or picked; `recursive` 1 includes its children. A screen region of that name (AddActive)\n"
     "is enabled or disabled instead.",
     CMD {
       Objects()->SetActive(a.s(0), a.i(1) != 0, a.s(2), a.i(3) != 0);
       return ResultNone();
     }},
    {"SetDActive", "s|i", "1",
     "name, on\n"
     "Lets the object's physics body move (1) or holds it still (0).",
     CMD {
       Objects()->SetDActive(a.s(0), a.i(1) != 0);
       return ResultNone();
     }},
    {"SetPActive", "s|i", "1",
     "name, on\n"
     "Switches the object's physics on (1) or off (0).",
     CMD {
       Objects()->SetPActive(a.s(0), a.i(1) != 0);
       return ResultNone();
     }},
    {"Pickable", "O|i", "-1",
     "control: int, value -> int or None\n"
     "Sets whether the interface control of that id can be clicked (`value` 0 or 1; returns None), or\n"
     "with `value` -1 asks it: 1 or 0 (0 for an unknown id or a name).",
     CMD {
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
    {"IsObjectVisible", "s(fff)(fff)ff", "",
     "name, eye, view, fieldOfView, maxDistance -> int\n"
     "1 when the object can be seen from `eye` looking along `view`: within `maxDistance`, inside the\n"
     "cone of `fieldOfView` degrees, and no level geometry in between. 0 otherwise or when not found.",
     CMD {
       return ResultInt(Objects()->IsObjectVisible(a.s(0), Point(a, 1), Point(a, 4), a.f(7), a.f(8)) ? 1 : 0);
     }},
    {"SendMessage", "sss", "",
     "name, message, argument\n"
     "Hands the object `name` a message and its argument (for instance to an effect object or a map\n"
     "view). Nothing happens when no object has that name.",
     CMD {
       Objects()->SendMessage(a.s(0), a.s(1), a.s(2));
       return ResultNone();
     }},
    {"SetUserBoundBox", "s(fff)(fff)", "",
     "name, min, max\n"
     "Gives the object its own bound box (corners in its own coordinates), used for picking, the path\n"
     "grid and PlaceObject instead of the model's bounds.",
     CMD {
       Objects()->SetUserBoundBox(a.s(0), Point(a, 1), Point(a, 4));
       return ResultNone();
     }},
    {"GetBoundBox", "s", "",
     "name -> ((float, float, float), (float, float, float)) or None\n"
     "The object's bound box, minimum and maximum corners; \"PathGrid\" gives the path grid's rectangle.\n"
     "None when not found.",
     CMD {
       Vec3 min, max;
       if (!Objects()->GetBoundBox(a.s(0), &min, &max)) return ResultNone();
       return Py_BuildValue("((fff)(fff))", min.x, min.y, min.z, max.x, max.y, max.z);
     }},
    {"Interpolate", "sssf|sss", ",,",
     "name, start, goal, speed, startChild, goalChild, event\n"
     "Moves the object from the position and rotation of the object `start` (or its frame\n"
     "`startChild`) to those of `goal` (or `goalChild`), in a straight line, at `speed`: the move takes\n"
     "length / `speed` seconds, the length being the distance in world units plus the change of\n"
     "rotation (the difference of the two quaternions, at most 2: a quarter turn adds 0.77). So 100\n"
     "units at speed 50 take 2 s; to take `t` seconds, pass the distance / `t`. At the end `event`\n"
     "(when not empty) goes to the script object registered under the object's name. An object that is\n"
     "an obstacle on the path grid takes its cells along. An unknown name does nothing.",
     CMD {
       Objects()->Interpolate(a.s(0), a.s(1), a.s(2), a.f(3), a.s(4), a.s(5), a.s(6));
       return ResultNone();
     }},
    {"InterpolateActioner", "ssf|sis", ",0,",
     "name, target, speed, child, unused, event\n"
     "Moves the object (a walking character or any other) from where it stands onto the position and\n"
     "rotation of the object `target` (or its frame `child`) at `speed`, as Interpolate, then sends\n"
     "`event` (when not empty) to the script object registered under its name. The integer is not\n"
     "used.",
     CMD {
       Objects()->InterpolateActioner(a.s(0), a.s(1), a.f(2), a.s(3), a.i(4), a.s(5));
       return ResultNone();
     }},
    {"GetInterpolate", "s", "",
     "name -> (str, str, float, str) or None\n"
     "The object's interpolation under way: (goal name, start name (\"\" when the same), its mode as a\n"
     "float (0.0 while it runs), event). None when the object has none, and once the interpolation has\n"
     "ended.",
     CMD {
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
    {"Pick", "ii|O", "",
     "x, y, points: list -> object or None\n"
     "What lies under the screen point (x, y) in pixels: \"GUI\" over an interface control, else the\n"
     "nearest screen region (AddActive), background or object. Returns the script object registered\n"
     "under that name, or the name; None when nothing is hit. A list given as `points` gets the hit\n"
     "point's x, y, z and depth appended. Errors: TypeError when `points` is given and is not a list.",
     CMD { return PickResult(a.i(0), a.i(1), a.o(2)); }},
};

}  // namespace

std::span<const CommandRow> ObjectCommandRows() { return kRows; }

}  // namespace vodra
