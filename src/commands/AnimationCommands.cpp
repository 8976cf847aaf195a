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
    {"AddFlatAnim", "s(ffff)fsii", "",
     "name, rect, size, picture, columns, rows\n"
     "Creates a sprite-sheet animation `name` (smoke, shots, explosions): the picture\n"
     "\"Images\\<picture>\" cut into `columns` x `rows` cells shown one after another on a flat quad;\n"
     "`rect` is (x, y, width, height) of the sprite; `size` > 0 draws it in the scene with depth, 0 or\n"
     "less on top of everything. It starts hidden: StartFlatAnim plays it.",
     CMD {
       const float rect[4] = {a.f(1), a.f(2), a.f(3), a.f(4)};
       Objects()->AddFlatAnim(a.s(0), rect, a.f(5), a.s(6), a.i(7), a.i(8));
       return ResultNone();
     }},
    {"StartFlatAnim", "s(ii)i|siO", ",30,",
     "name, frames, loop, event, fps, points: list\n"
     "Plays the sprite sheet `name` (AddFlatAnim): cells `frames` = (first, last), or all of them when\n"
     "first is negative; `loop` > 0 repeats. `fps` cells per second. `points`, a list of up to 100 (x,\n"
     "y, z) tuples, places the sprite at the n-th point for cell n. At the end `event` (when not\n"
     "empty) goes to the script object registered under `name`. Errors: TypeError or ValueError for\n"
     "`points` that is not a list of point tuples or holds more than 100.",
     CMD {
       std::vector<float> points;
       const bool table = a.o(6) != nullptr && a.o(6) != Py_None;
       if (table && !ReadPointList(a.o(6), "StartFlatAnim", kMaxFlatAnimPoints, &points)) return nullptr;
       // The animation's table always has room for 100 points.
       points.resize(kMaxFlatAnimPoints * 3, 0.0f);
       Objects()->StartFlatAnim(a.s(0), a.s(4), a.i(1), a.i(2), a.i(3) > 0, table ? points.data() : nullptr, a.i(5));
       return ResultNone();
     }},
    {"StartAnim", "s(ii)i|sii", ",30,0",
     "name, frames, loop, event, fps, blend -> int\n"
     "Plays frames `frames` = (first, last) of the object's animation: a walking character's current\n"
     "animation, an object of class \"animation\", or a camera's flight. `loop` > 0 repeats (-1 and 0\n"
     "play once); `fps` frames per second; `blend` in hundredths of a second blends from the pose\n"
     "before. At the end `event` (when not empty) goes to the object's script object. Returns 1 when\n"
     "`event` is not empty, else 0 (also for an unknown name).",
     CMD {
       Objects()->StartAnim(a.s(0), a.s(4), a.i(1), a.i(2), a.i(3) > 0, static_cast<float>(a.i(5)),
                            static_cast<float>(a.i(6)) * 0.01f);
       return ResultInt(a.s(4).empty() ? 0 : 1);
     }},
    {"PlayAction", "si(ii)i|si", ",30",
     "name, action, frames, loop, event, fps -> int\n"
     "Plays frames (first, last) of action `action` (AddAction) of a walking character, over its other\n"
     "animation: the action moves only its own parts. `loop` > 0 repeats; at the end `event` (when not\n"
     "empty) goes to the character's script object. Returns 1 when `event` is not empty, else 0.",
     CMD {
       Objects()->PlayAction(a.s(0), a.s(5), a.i(1), a.i(2), a.i(3), a.i(4) > 0, static_cast<float>(a.i(6)));
       return ResultInt(a.s(5).empty() ? 0 : 1);
     }},
    {"StopAction", "si", "",
     "name, action\n"
     "Stops action `action` of a walking character (negative: its current action).",
     CMD {
       Objects()->StopAction(a.s(0), a.i(1), false);
       return ResultNone();
     }},
    {"AddAction", "sO", "",
     "name, parts: list of (str, int) -> int\n"
     "Adds an action to a walking character: an animation of some parts of its model, played by\n"
     "PlayAction over the walk. `parts` lists (part name, with children) pairs: the part of that name\n"
     "and, when the flag is non-zero, the parts below it. Returns the action's index, or -1 when the\n"
     "object is not a walking character or has no room for another. Errors: TypeError for items that\n"
     "are not (name, flag) pairs.",
     CMD {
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
    {"GetFrameCount", "s|i", "-1",
     "name, action -> int\n"
     "The frame the object's animation (`action` -1) or a walking character's action `action` is on now\n"
     "(counted from 0; the last frame once a run has ended): a script follows an animation's progress\n"
     "with it. -1 when the object, its animation or the action is missing.",
     CMD { return ResultInt(Objects()->GetFrameCount(a.s(0), a.i(1))); }},
    {"SetFPS", "sf|f", "-1",
     "name, fps, action\n"
     "The rate in frames per second of the object's animation or a walking character's current action\n"
     "(`action` -1), or of its action `action` (truncated to an integer).",
     CMD {
       // The action index comes as a float and is truncated.
       int32_t action = -1;
       if (!DoubleToInt(a.d(2), &action)) return nullptr;
       Objects()->SetFPS(a.s(0), a.f(1), action);
       return ResultNone();
     }},
    {"AddAnimationMarker", "sis", "",
     "name, frame, event\n"
     "Makes the walking character's current animation send `event` to its script object each time it\n"
     "reaches frame `frame` (a frame that already has a marker gets the new event).",
     CMD {
       Objects()->AddAnimationMarker(a.s(0), a.i(1), a.s(2));
       return ResultNone();
     }},
    {"RemoveAnimationMarker", "sf", "",
     "name, frame\n"
     "Removes the markers of frame `frame` (truncated to an integer) from the walking character's\n"
     "current animation.",
     CMD {
       Objects()->RemoveAnimationMarker(a.s(0), a.f(1));
       return ResultNone();
     }},
    {"CopyControls", "ss", "",
     "name, source\n"
     "Gives the current animation of object `name` the bone controls of the object `source`'s\n"
     "animation (AssignControls).",
     CMD {
       Objects()->CopyControls(a.s(0), a.s(1));
       return ResultNone();
     }},
    {"GetAssignControls", "s", "",
     "name -> (str, str, int) or (str, str) or None\n"
     "The bone controls of the object's current animation (AssignControls): (the controlling object,\n"
     "the driven frame, the driven frame's index among the animation's frames), full names. ('', '')\n"
     "when the animation has no controls, or the object no animation; None when no object has that\n"
     "name.",
     CMD {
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
    {"AssignControls", "sss|O", "",
     "name, child, controller, controls: dict or list\n"
     "Drives the bones of the object's frame `child` by the animation of the object `controller` (for\n"
     "instance a head that follows a second model). `controls`, a dictionary or list of pairs, maps\n"
     "bone names of the controller's model to track names; none: bones of the same names. Errors:\n"
     "TypeError for `controls` that is not a dictionary or a list of name pairs.",
     CMD {
       std::map<std::string, std::string> controls;
       if (!ReadControlMap(a.o(3), "AssignControls", &controls)) return nullptr;
       Objects()->AssignControls(a.s(0), a.s(1), a.s(2), -1, controls);
       return ResultNone();
     }},
    {"AssignControlsById", "sssi|O", "",
     "name, child, controller, action, controls: dict or list\n"
     "As AssignControls, for the walking character's action `action` instead of its current animation.",
     CMD {
       std::map<std::string, std::string> controls;
       if (!ReadControlMap(a.o(4), "AssignControlsById", &controls)) return nullptr;
       Objects()->AssignControls(a.s(0), a.s(1), a.s(2), a.i(3), controls);
       return ResultNone();
     }},
    {"UnAssignControls", "s", "",
     "name\n"
     "Removes the bone controls of the object's current animation.",
     CMD {
       Objects()->UnAssignControls(a.s(0));
       return ResultNone();
     }},
    {"UnAssignControlsById", "si", "",
     "name, action\n"
     "Removes the bone controls of the walking character's action `action`.",
     CMD {
       Objects()->UnAssignControlsById(a.s(0), a.i(1));
       return ResultNone();
     }},
    {"SetControlKey", "ss", "",
     "control, key\n"
     "Binds the key called `key` (for instance \"F1\", \"Space\", \"A\"; any case) to one of the engine's\n"
     "own actions `control`: \"Quit\", \"Move_Forward\", \"Move_Back\", \"Look_Left\", \"Look_Right\",\n"
     "\"Look_Up\", \"Look_Down\", \"Shoot\" (held while the key is down), \"Render_Grid_Toggle\",\n"
     "\"Render_Box_Toggle\", \"Helpers_Visualize_Set\", \"Helpers_Visualize_Reset\", \"Console_Toggle\",\n"
     "\"Save_Game\", \"Load_Game\", \"Toggle_Info\". A key has one action and an action one key: the\n"
     "action's earlier key is freed. An unknown key name binds nothing. Every key still reaches the\n"
     "scripts as \"KeyPress\" and \"KeyUp\" first.",
     CMD {
       GetConfig().Bind(a.s(0), a.s(1));
       return ResultNone();
     }},
    {"SetupControls", "O", "",
     "bindings: dict\n"
     "SetControlKey for every (control, key) item of the dictionary; items that are not two texts are\n"
     "skipped. Errors: TypeError when `bindings` is not a dictionary.",
     CMD {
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
    {"AddActive", "sOf", "",
     "name, points: list of (int, int), depth\n"
     "Adds a screen region `name`: the polygon of (x, y) pixel corners at `depth`, which Pick finds\n"
     "before the scene (the nearest region first). A region of the same name is replaced.\n"
     "SetActive(name, 0) disables it. Errors: TypeError when `points` is not a list of (x, y) tuples.",
     CMD {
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
