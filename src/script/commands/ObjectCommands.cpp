// The module `engine`'s functions for objects and movement: positions,
// orientations, walking, visibility, names and the objects' own properties.
// One row per function, in the module's order (see CommandArgs.h).
#include <Python.h>

#include <cmath>
#include <string>

#include "script/commands/CommandHelpers.h"
#include "script/host/PyText.h"

namespace vodra {

namespace {

// Rotate and RotateDir: speed 0 turns at once without an end event; -1 is 90.
PyObject* TurnResult(std::string* event, float* speed) {
  // Only an exact 0 clears the event; the string and speed are the caller's copies of the parsed
  // values.
  if (*speed == 0.0f) event->clear();
  // -1 is the default from the rows' "-1,EndCommand", so an omitted speed becomes 90.
  if (*speed == -1.0f) *speed = 90.0f;
  // Example: Rotate("x", (0, 0, 0)) returns 1 with the default event; Rotate("x", (0, 0, 0), 0)
  // returns 0, as does an explicit empty event name.
  return ResultInt(event->empty() ? 0 : 1);
}

// Accessors take value indices, not argument indices, so a group shifts what follows: in
// "s(fff)|fs" the speed is value 4 and the event value 5, and MoveTo's "s(fff)sf|if" puts its
// third argument at a.s(4). An 'O' default token left empty, as in SetPos's ",", yields null,
// which the handlers test to see whether the argument was passed. Pickable's -1 default likewise
// marks an omitted second argument.
constexpr CommandRow kRows[] = {
    {"GetPos", "s|s", "", CMD { return ResultNone(); }},
    {"SetPos", "s(fff)|OO", ",", CMD {
       PyObject* face = a.o(4);
       if (face != nullptr && !PyTuple_Check(face) && !PyLong_Check(face)) {
         // The third argument is value 4, after the name and the three point values; this error is
         // raised by the handler, not by the parser.
         PyErr_SetString(PyExc_TypeError, "SetPos() argument 3 must be a point tuple or an integer");
         return nullptr;
       }
       if (face != nullptr && PyTuple_Check(face)) {
         float p[3];
         // A tuple must hold exactly three numbers; ReadFloats sets the Python error otherwise.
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
         std::string name;
         // Text that cannot be read ends the call with null; any other object goes straight to the
         // None result.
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
};

}  // namespace

// The rows in declaration order; kRows has static storage, so the span stays valid.
std::span<const CommandRow> ObjectCommandRows() { return kRows; }

}  // namespace vodra
