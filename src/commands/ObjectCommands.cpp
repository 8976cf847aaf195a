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

// Shorthand for the object manager. Every row here calls through its result without testing it, so
// the manager must exist whenever one of these commands runs.
ObjectManager* Objects() { return GetObjectManager(); }

// The interface control of that id below the root, or null.
GUIElement* Control(int32_t id) {
  // No GUI manager means no control: the lookup is skipped and null comes back.
  GUIManager* gui = GetGUIManager();
  // Find's null for an unknown id passes straight through, so callers only have to test the
  // returned pointer.
  GUIElement* control = gui ? gui->Find(id) : nullptr;
  // The short-circuit matters: `gui->Root()` is reached only when a control was found, which
  // implies `gui` is not null. Excluding the root keeps any id, the root's own included, from
  // acting on the whole interface through this helper.
  return control && control != gui->Root() ? control : nullptr;
}

// Three floats of the parsed values from index k.
Vec3 Point(const CommandArgs& a, size_t k) { return Vec3{a.f(k), a.f(k + 1), a.f(k + 2)}; }

// Pick: None without a hit; else the picked object's script object (its
// name when it has none), the point and depth appended to `list` when given.
PyObject* PickResult(int32_t x, int32_t y, PyObject* list) {
  // Filled by the object manager's Pick with the hit's name, which is then looked up among the
  // registered script objects.
  std::string name;
  // Four slots, zeroed before the query; whatever they hold when Pick returns is what the list
  // receives, so any slot the hit does not set comes out as 0.0.
  float point[4] = {0, 0, 0, 0};
  // A miss returns None before `list` is even examined. So a wrong `points` argument raises
  // TypeError only on a hit, and a list passed on a miss stays unchanged.
  if (!Objects()->Pick(x, y, &name, point)) return ResultNone();
  // Leaving `points` out and passing None both mean no list.
  if (list != nullptr && list != Py_None) {
    // Any other type is refused, a tuple included, because the floats are appended in place to the
    // caller's own list.
    if (!PyList_Check(list)) {
      // %.50s cuts the type's name to 50 characters. The pick has already been made, but the
      // script gets the error instead of the hit.
      PyErr_Format(PyExc_TypeError, "Pick() argument 3 must be a list, not %.50s", Py_TYPE(list)->tp_name);
      return nullptr;
    }
    // PyList_Append adds its own reference, so each float is released after being appended. If an
    // append fails midway, the floats already appended stay in the caller's list: a failure on the
    // third leaves two new items there. Py_XDECREF also covers the case where the float could not
    // be made at all.
    for (float v : point) {
      PyObject* f = PyFloat_FromDouble(v);
      if (f == nullptr || PyList_Append(list, f) < 0) {
        Py_XDECREF(f);
        return nullptr;
      }
      Py_DECREF(f);
    }
  }
  // The extra reference treats the registry's result as borrowed and gives the caller its own. A
  // registered script object wins over the bare name; only when nothing is registered under the
  // hit's name is the text itself returned.
  if (PyObject* object = GetScriptManager().FindRegistered(name)) {
    Py_INCREF(object);
    return object;
  }
  return NewText(name);
}

// Rotate and RotateDir: speed 0 turns at once without an end event; -1 is 90.
PyObject* TurnResult(std::string* event, float* speed) {
  // The speed is tested for 0 before -1 is mapped, so only a literal 0 drops the event. Worked:
  // speed -1 with "EndCommand" becomes speed 90 and returns 1; speed 0 with "Done" clears the
  // event, keeps speed 0 and returns 0. Both callers build this result before touching the object,
  // so it does not depend on the object existing.
  if (*speed == 0.0f) event->clear();
  // -1 stands for the default of 90 degrees per second; other negative speeds pass through this
  // function unchanged to the pose call.
  if (*speed == -1.0f) *speed = 90.0f;
  // The answer depends only on whether an event survived: an empty event given by the script also
  // returns 0.
  return ResultInt(event->empty() ? 0 : 1);
}

// Same layout as the model rows: name, argument format, defaults of the optional arguments, help
// text, handler. For Rotate, "s(fff)|fs" with "-1,EndCommand" means a call with only the name and
// the point turns at speed -1, mapped to 90 by TurnResult, and ends with "EndCommand". SetPos's
// "," gives its two optional objects empty defaults, and its handler sees an absent `face` as
// null.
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
     "(`pos`'s z is used only by a walking character, to choose between the two grounds of a cell that\n"
     "has two). Refused, the object staying where it was, when a cell under it holds another object,\n"
     "when the cell under `pos` has no ground or is off the grid, or when the level has no path grid;\n"
     "to move an object freely, use SetWorldPosition. A walking character places itself on the ground\n"
     "the same way, and gets \"TriggerIn\" or \"TriggerOut\" when that puts it into or out of a trigger\n"
     "box. `face`, a point, then turns a walking character to face it at once, also when the place was\n"
     "refused ((0, 0, 0): no turn). `face`, an integer other than 0, places the object as an obstacle\n"
     "instead: on the ground under `pos`, its cells marked as held. Then only an object with its own\n"
     "bound box (SetUserBoundBox) is checked, refused when a cell under that box holds another object;\n"
     "without one nothing is checked. A refused place leaves the object and its cells where they were.\n"
     "Returns 0 either way. Errors: TypeError when `face` is given and is neither a tuple nor an\n"
     "integer (None and a list are refused too). An unknown name does nothing.",
     CMD {
       PyObject* face = a.o(4);
       if (face != nullptr && !PyTuple_Check(face) && !PyLong_Check(face)) {
         // With "s(fff)|OO" the name is index 0, the position 1 to 3 and `face` 4. Only a tuple or
         // an int gets past this check; None, a list or a float raise here. Python's bool is a
         // subclass of int, so True is taken as the integer 1 and places the object as an
         // obstacle. After the check a tuple is read as the point to face and an int as the
         // placement mode; the other keeps its zero default, so (0, 0, 0) turns nothing.
         PyErr_SetString(PyExc_TypeError, "SetPos() argument 3 must be a point tuple or an integer");
         // Returning null after PyErr_SetString raises the TypeError; nothing has moved yet, since
         // the check comes before any call on the object manager.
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
     "SetActiveCamera). An object that is an obstacle on the path grid takes its cells along. An\n"
     "unknown name does nothing.",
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
     "The object's rotation relative to its parent frame, as a quaternion (x, y, z, w) in the\n"
     "engine's sense (see SetOrientation); a unit quaternion only for an object of scale 1 (not for a\n"
     "scaled one). For \"Camera\", the engine's own camera (the one LoadLevel makes): (pitch, 0,\n"
     "yaw, 0) in degrees. (0, 0, 0, 0) when not found.",
     CMD {
       float q[4] = {0, 0, 0, 0};
       Objects()->GetOrientation(a.s(0), q);
       return Py_BuildValue("(ffff)", q[0], q[1], q[2], q[3]);
     }},
    {"SetOrientation", "s|(ffff)", "0,0,0,0",
     "name, quat\n"
     "Sets the object's rotation relative to its parent frame from a quaternion (x, y, z, w), keeping\n"
     "its position; its scale goes back to 1. The engine turns the other way round from the usual\n"
     "sense: (0, 0, sin(a/2), cos(a/2)) turns it by `a` clockwise seen from above (RotateAngle(name, a)\n"
     "turns it counterclockwise). The quaternion is used as given: pass a unit one; (0, 0, 0, 0), the\n"
     "default, is no turn. For \"Camera\", the engine's own camera (the one LoadLevel makes), the four\n"
     "values are (pitch, 0, yaw, 0) in degrees. An unknown name does nothing.",
     CMD {
       const float q[4] = {a.f(1), a.f(2), a.f(3), a.f(4)};
       Objects()->SetOrientation(a.s(0), q);
       return ResultNone();
     }},
    {"GetBasis", "si|s", "",
     "name, axis, child -> (float, float, float) or None\n"
     "One axis of the object's (or its child's) world matrix: 0 its x axis, 1 y, 2 z; 3, 4, 5 the same\n"
     "axes negated. The axes carry the object's scale (length 2 for an object scaled by 2). None when\n"
     "not found or for another index.",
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
     "Looks for free ground on the path grid around `point`, on n = `maxDistance` / 40 rings (whole\n"
     "part, at least 1), each tried in m = `angleRange` / 45 directions (whole part, 1 to 8):\n"
     "`direction` turned about Z by -`angleRange` / 2 degrees (clockwise seen from above), then 45\n"
     "degrees further counterclockwise each (for 90: -45 and 0). `fromFar` 1 (the default) puts ring i\n"
     "at `maxDistance` - 40 i, the outermost first; any other value at 40 i, the point itself first. So\n"
     "neither order tries both the point and `maxDistance` (100 from far: 100 and 60 only). A place is\n"
     "free when every cell under the object's bounds, and one cell around, has ground and is not\n"
     "blocked, and the cells under it hold no other object. The first free place gets the ground height\n"
     "(the top ground of a cell with two); the object moves there, is made active and marks its cells.\n"
     "Returns the place, or None (the object stays where it was) when none is free, the level has no\n"
     "path grid or the object is not found.",
     CMD {
       Vec3 found;
       if (!Objects()->PlaceObject(a.s(0), Point(a, 1), Point(a, 4), a.f(7), a.f(8), &found, a.i(9) == 1))
         return ResultNone();
       return ResultVec3(found.x, found.y, found.z);
     }},
    {"RotateAngle", "sf", "",
     "name, degrees\n"
     "Replaces the object's rotation relative to its parent frame by a turn of `degrees` about the\n"
     "vertical (Z) axis, counterclockwise seen from above, keeping its position: any tilt is lost and\n"
     "its scale goes back to 1. The engine counts a degree as 0.99949 of one (90 turns 89.95 degrees).\n"
     "An unknown name does nothing.",
     CMD {
       Objects()->RotateAngle(a.s(0), a.f(1));
       return ResultNone();
     }},
    {"Rotate", "s(fff)|fs", "-1,EndCommand",
     "name, point, speed, event -> int\n"
     "Turns a walking character to face `point` (its x and y) at `speed` degrees per second (-1: 90).\n"
     "When the turn ends, `event` goes to the Handler of the script object registered under the\n"
     "character's full name (engine.Register). An empty `event` keeps the last one given to the\n"
     "character (a call of speed 0 gives none), or \"FinishRotate\" when none was given since its last\n"
     "StopCommand. Speed 0, or any speed below 0 other than -1, turns at once and sends no event.\n"
     "Returns 1 when `event` is not empty and `speed` is not 0, else 0, whether or not the object exists\n"
     "or an event follows. Other objects do not turn.",
     CMD {
       std::string event = a.s(5);
       float speed = a.f(4);
       PyObject* result = TurnResult(&event, &speed);
       Objects()->SetActionerPose(a.s(0), event, Point(a, 1), speed);
       return result;
     }},
    {"RotateDir", "s(fff)|fs", "-1,EndCommand",
     "name, direction, speed, event -> int\n"
     "As Rotate, facing the direction `direction` (its x and y) from the character's position instead\n"
     "of a point.",
     CMD {
       std::string event = a.s(5);
       float speed = a.f(4);
       PyObject* result = TurnResult(&event, &speed);
       Vec3 p;
       if (Objects()->GetPos(a.s(0), "", &p)) {
         // The direction becomes a point 100 units ahead of the character: at (10, 20, 0) with
         // direction (1, 0, 0) the point is (110, 20, 0). A shorter direction on the same heading,
         // such as (0.5, 0, 0), gives (60, 20, 0), which lies on the same ray from the character.
         // An unknown name skips the turn but still returns the result computed above.
         const Vec3 d = Point(a, 1);
         // The event and speed passed on are the ones TurnResult left, so speed 0 sends an empty
         // event here too.
         Objects()->SetActionerPose(a.s(0), event, Vec3{p.x + 100.0f * d.x, p.y + 100.0f * d.y, p.z + 100.0f * d.z}, speed);
       }
       return result;
     }},
    {"MoveTo", "s(fff)sf|if", "1,0",
     "name, goal, event, speed, check, stopDistance -> int\n"
     "Walks the character `name` (an object of class \"actioner\") along the path grid to `goal` at\n"
     "`speed` world units per second, stopping `stopDistance` short of it. `check` 1 treats cells held\n"
     "by other objects as blocked; 0 walks through them. Before it returns, the script object registered\n"
     "under `name` as written here gets \"MoveSuccess\" (a path was found) or \"MoveError\" (nothing when the\n"
     "object is no walking character). The character's full name gets \"StartSegment\" at the start of\n"
     "each straight stretch, and `event` on arrival; an empty `event` keeps the arrival event of its\n"
     "last MoveTo (none after StopCommand). `speed` stays its walking speed (SetMoveSpeed). Returns 1\n"
     "when `event` is not empty, else 0, whether or not a path was found.",
     CMD {
       Objects()->MoveTo(a.s(0), a.s(4), Point(a, 1), a.f(5), a.i(6) != 0, a.f(7));
       return ResultInt(a.s(4).empty() ? 0 : 1);
     }},
    {"StopCommand", "s|si", ",0",
     "name, event, value\n"
     "Stops the walking character's walk and turn where it stands (neither sends its event) and forgets\n"
     "their events, and stops its current animation (the one StartAnim plays); or stops the animation of\n"
     "an object of class \"animation\", or a sprite sheet (AddFlatAnim). `value` 1 lets the animation\n"
     "finish its current run first (without looping) and then sends its end event: for a walking\n"
     "character `event` when not empty, else the event StartAnim gave; for the others always the event\n"
     "StartAnim or StartFlatAnim gave (`event` is not used). 0 stops at once without an event. An\n"
     "unknown name does nothing.",
     CMD {
       Objects()->StopCommand(a.s(0), a.s(1), a.i(2) != 0);
       return ResultNone();
     }},
    {"SetMoveSpeed", "sf", "",
     "name, speed\n"
     "The walking speed of a character, world units per second, also for the walk under way (the next\n"
     "MoveTo sets its own). Other objects do nothing.",
     CMD {
       Objects()->SetMoveSpeed(a.s(0), a.f(1));
       return ResultNone();
     }},
    {"SetScale", "sf", "",
     "name, factor\n"
     "Multiplies the size of the object's frame (and so of the frames below it) by `factor`, on top of\n"
     "any earlier scale: SetScale twice by 2 makes it 4 times as large, 0.5 after 2 gives back the size\n"
     "before, 1 changes nothing. RotateAngle and SetOrientation set the scale back to 1.",
     CMD {
       Objects()->SetScale(a.s(0), a.f(1));
       return ResultNone();
     }},
    {"SetEqual", "ss|s", "",
     "target, source, child\n"
     "Gives the object `target` the world position and rotation of `source` (or of its frame `child`),\n"
     "and its scale: the whole world matrix.",
     CMD {
       // Target first, then the source (and the source's child).
       Objects()->SetEqual(a.s(0), a.s(1), a.s(2));
       return ResultNone();
     }},
    {"SetOpacity", "sf", "",
     "name, opacity\n"
     "Draws the object's own mesh (not the frames below it) with `opacity` above 0 as its material's\n"
     "opacity, blended with what lies behind: 1 opaque, 0.5 half see-through, near 0 nearly invisible.\n"
     "0 or less, the start value, goes back to the material's own look; to hide an object use\n"
     "SetVisible.",
     CMD {
       Objects()->SetOpacity(a.s(0), a.f(1));
       return ResultNone();
     }},
    {"SetVisible", "Oi|s", "",
     "what: str or int, visible, child\n"
     "Shows (`visible` non-zero) or hides an object (its frame `child` when not empty) with the frames\n"
     "below it. A hidden object is not drawn, but Pick still finds it and it goes on moving; SetActive\n"
     "takes it out of picking too. Given an integer: the interface control of that id with the controls\n"
     "it holds at the time of the call (controls are created hidden; one created in the control later\n"
     "keeps its own state).",
     CMD {
       // An integer: a GUI control; text: an object (or its child).
       if (IsText(a.o(0))) {
         // Text names an object and is handed to the object manager, which shows or hides it or
         // its child frame. A text that cannot be converted returns null, which fails the call. An
         // int instead goes through Control, which refuses the root, and that control's tree is
         // set with both trailing flags true.
         std::string name;
         if (!TextFromPython(a.o(0), &name)) return nullptr;
         // Any non-zero integer counts as visible; the child, when left out, is the format's empty
         // default, meaning the object itself.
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
     "Makes an object (or its frame `child`) active or inactive: an inactive object and the frames below\n"
     "it are neither drawn nor found by Pick, and a walking character's own animation pauses; but its\n"
     "walk and an animation object's frames go on. `recursive` 1 sets the frames below it as well (0:\n"
     "they keep their own flag for when it is active again). A screen region of that name (AddActive) is\n"
     "enabled or disabled instead, and no object is touched.",
     CMD {
       Objects()->SetActive(a.s(0), a.i(1) != 0, a.s(2), a.i(3) != 0);
       return ResultNone();
     }},
    {"SetDActive", "s|i", "1",
     "name, on\n"
     "Wakes the object's physics body (1): it moves under gravity and collisions again; or puts it to\n"
     "rest (0): it stays where it is until an awake body touches it, ThrowObject or SetDActive(name, 1).\n"
     "A body also comes to rest by itself after a second of moving slowly. An object without a body\n"
     "does nothing.",
     CMD {
       Objects()->SetDActive(a.s(0), a.i(1) != 0);
       return ResultNone();
     }},
    {"SetPActive", "s|i", "1",
     "name, on\n"
     "Switches the object's physics on (1) or off (0): off takes its body out of the simulation, so\n"
     "that it neither moves nor collides; switched on again it is at rest until something wakes it\n"
     "(see SetDActive). An object without a body does nothing.",
     CMD {
       Objects()->SetPActive(a.s(0), a.i(1) != 0);
       return ResultNone();
     }},
    {"Pickable", "O|i", "-1",
     "control: int, value -> int or None\n"
     "Sets whether Pick answers \"GUI\" while the mouse is over the interface control of that id\n"
     "(`value` 0 no, any other value not below 0 yes; returns None), or with `value` -1 asks it: 1 or 0\n"
     "(0 for an unknown id or a name). Controls start pickable. A control that is not pickable still\n"
     "gets its mouse events (a button still works); Pick then answers for what lies behind it.",
     CMD {
       // A value of 0 or more sets the control's pickable flag; -1 asks for it
       // (false without such a control, or for a name).
       // Only an integer names a control: None, a float or a string name none.
       GUIElement* control = nullptr;
       if (PyLong_Check(a.o(0))) {
         // Only an int, bool included, is looked up; anything else leaves `control` null, so a
         // query answers 0 and a set does nothing. A failed conversion is cleared rather than
         // raised, so such an id acts like an unknown one.
         int32_t id = 0;
         if (NumberToInt(a.o(0), &id)) {
           // How the value is handled below: 0 or more sets the flag (any non-zero value makes the
           // control pickable), -1 only asks, and anything below -1 does neither and returns None.
           // Worked: Pickable(7, 3) makes control 7 pickable and returns None; Pickable(7) answers
           // 1 or 0; Pickable(7, -5) changes nothing and returns None.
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
     "1 when the object's position can be seen from `eye` looking along `view`: within `maxDistance`,\n"
     "inside the cone of `fieldOfView` degrees (half of it each side of `view`), and no level geometry\n"
     "in between (other objects do not hide it). An object whose name's flags part holds \"s\" is seen\n"
     "at 160 units above its position. 0 otherwise or when not found.",
     CMD {
       return ResultInt(Objects()->IsObjectVisible(a.s(0), Point(a, 1), Point(a, 4), a.f(7), a.f(8)) ? 1 : 0);
     }},
    {"SendMessage", "sss", "",
     "name, message, argument\n"
     "Hands the world object `name` a message and its argument. Only the player object \"Player\",\n"
     "which every level has, reads messages: one holding \"CaptureObject\" makes the object named by\n"
     "`argument` (it must have a model) the player's, and readies the target markers (frames of class\n"
     "\"target\") on the cells around it. Other messages, and messages to other objects, change nothing\n"
     "that can be seen. Nothing happens when no object has that name.",
     CMD {
       Objects()->SendMessage(a.s(0), a.s(1), a.s(2));
       return ResultNone();
     }},
    {"SetUserBoundBox", "s(fff)(fff)", "",
     "name, min, max\n"
     "Gives the object its own bound box (corners in its own coordinates). The path grid uses it for\n"
     "an obstacle (AddDynamicObject, SetPos with an integer `face`): the obstacle holds the cells whose\n"
     "centre lies in the box. Pick, GetBoundBox and PlaceObject go on using the model; Render_Box_Toggle\n"
     "draws the box.",
     CMD {
       Objects()->SetUserBoundBox(a.s(0), Point(a, 1), Point(a, 4));
       return ResultNone();
     }},
    {"GetBoundBox", "s", "",
     "name -> ((float, float, float), (float, float, float)) or None\n"
     "The box of the object's own model in world coordinates, minimum and maximum corners (the frames\n"
     "below it and a bound box of SetUserBoundBox do not count); \"PathGrid\", so written, gives the\n"
     "path grid's rectangle at z 0. None when not found or when the object has no model.",
     CMD {
       Vec3 min, max;
       if (!Objects()->GetBoundBox(a.s(0), &min, &max)) return ResultNone();
       return Py_BuildValue("((fff)(fff))", min.x, min.y, min.z, max.x, max.y, max.z);
     }},
    {"Interpolate", "sssf|sss", ",,",
     "name, start, goal, speed, startChild, goalChild, event\n"
     "Moves the object from the position and rotation of the object `start` (or its frame `startChild`)\n"
     "to those of `goal` (or `goalChild`), in a straight line, at `speed`: the move takes length /\n"
     "`speed` seconds, the length being the distance in world units plus the change of rotation (the\n"
     "difference of the two quaternions, at most 2: a quarter turn adds 0.77). So 100 units at speed 50\n"
     "take 2 s; to take `t` seconds, pass the distance / `t`. The shortest move, also for `speed` 0 or\n"
     "less, takes 1/30 s. The frames below the object go onto the frames below the goal, one for one in\n"
     "the scene's order (depth first, a frame's last-added child first), as many as both have; the\n"
     "others keep their place on the object. Every moved frame ends at scale 1. At the end `event` (when\n"
     "not empty) goes to the script object registered under the object's full name. An object that is an\n"
     "obstacle on the path grid takes its cells along. An unknown name does nothing.",
     CMD {
       Objects()->Interpolate(a.s(0), a.s(1), a.s(2), a.f(3), a.s(4), a.s(5), a.s(6));
       return ResultNone();
     }},
    {"InterpolateActioner", "ssf|sis", ",0,",
     "name, target, speed, child, unused, event\n"
     "Moves the object (a walking character or any other) from where it stands onto the position and\n"
     "rotation of the object `target` (or its frame `child`) at `speed`, as Interpolate, then sends\n"
     "`event` (when not empty) to the script object registered under its full name. The integer is not\n"
     "used.",
     CMD {
       Objects()->InterpolateActioner(a.s(0), a.s(1), a.f(2), a.s(3), a.i(4), a.s(5));
       return ResultNone();
     }},
    {"GetInterpolate", "s", "",
     "name -> (str, str, float, str) or None\n"
     "The object's interpolation under way: (goal, start (\"\" when the same frame as the goal), its\n"
     "mode as a float (0.0 while it runs), event), the goal and start as full frame names (the child\n"
     "frame's when one was given). None when the object has none, and once the interpolation has\n"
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
     "What lies under the screen point (x, y) in pixels: \"GUI\" while the mouse pointer (wherever\n"
     "(x, y) is) is over a shown, pickable interface control; else the nearest of a screen region\n"
     "(AddActive; its name), the background picture (\"Background\") and an active object (hidden ones\n"
     "too): the hit frame's full name, or \"<frame>.<top frame>\" for a frame below another frame of\n"
     "the level's root. Returns the script object registered under that name (over a control, the\n"
     "object registered as \"GUI\", when the game has one), or the name; None when nothing is hit\n"
     "(before the first frame is drawn only regions and the GUI are found). A list given as `points`\n"
     "gets four floats appended on a hit: the hit point's x, y, z and its depth from the eye (for a\n"
     "region x, y, depth, depth; for \"GUI\" zeros). Errors: TypeError on a hit when `points` is given\n"
     "and is neither a list nor None.",
     CMD { return PickResult(a.i(0), a.i(1), a.o(2)); }},
};

}  // namespace

// Hands out the static table as a span, valid for the whole run of the program, in the rows'
// order.
std::span<const CommandRow> ObjectCommandRows() { return kRows; }

}  // namespace vodra
