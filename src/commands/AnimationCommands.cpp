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

// Every row reaches the object manager through this accessor at the moment it runs, so each call
// sees whatever GetObjectManager answers then; no pointer is kept between calls.
ObjectManager* Objects() { return GetObjectManager(); }

// The optional control map of AssignControls: a dictionary of bone names to
// track names, or a list of (bone, track) pairs; none gives an empty map.
bool ReadControlMap(PyObject* object, const char* function, std::map<std::string, std::string>* out) {
  // A missing argument and Python's None both mean "no controls": the map stays as the caller
  // passed it (empty in both callers) and the result is success, so AssignControls still runs,
  // with no name-to-track entries.
  if (object == nullptr || object == Py_None) return true;
  // A dictionary is turned into a list of its (key, value) tuples; any other object goes through
  // SequenceItems with no limit on the count (SIZE_MAX). Either way the result is a list that this
  // function owns and releases after the loop.
  PyObject* items = PyDict_Check(object) ? PyDict_Items(object) : SequenceItems(object, function, SIZE_MAX);
  // When no list could be made, the function stops before the loop and answers false, so the
  // command returns null without calling AssignControls.
  if (items == nullptr) return false;
  bool ok = true;
  // The loop stops at the first bad item through `ok`. A bone that appears twice keeps the track
  // of its later pair, since the map entry is assigned again. Example: [("Bip01", "Run"),
  // ("Bip01", "Walk")] gives Bip01 -> Walk. Given [("a", "b"), ("c",)], "a" -> "b" is read, then
  // the one-element tuple ends the loop with a TypeError.
  for (Py_ssize_t k = 0; ok && k < PyList_GET_SIZE(items); ++k) {
    PyObject* pair = PyList_GET_ITEM(items, k);
    std::string bone, track;
    // Each item must be a tuple of exactly two. Dictionary items always are, so this only rejects
    // items of the list form, including two-element lists such as ["a", "b"].
    if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2) {
      // The message carries the caller's name, so AssignControls and AssignControlsById each
      // report under their own name.
      PyErr_Format(PyExc_TypeError, "%s() expects (bone, track) name pairs", function);
      ok = false;
    } else if (TextFromPython(PyTuple_GET_ITEM(pair, 0), &bone) && TextFromPython(PyTuple_GET_ITEM(pair, 1), &track)) {
      (*out)[bone] = track;
    } else {
      // One of the two names did not convert to text. Clearing `ok` ends the loop, and the
      // function answers false after releasing the list.
      ok = false;
    }
  }
  // The list is released on every path after the loop. The items and tuple members taken from it
  // were borrowed, and none of them is used after this point.
  Py_DECREF(items);
  // True only when every item was read. On false, the caller returns null and discards the partly
  // filled map.
  return ok;
}

// StartFlatAnim reads its points into a table of this size.
constexpr size_t kMaxFlatAnimPoints = 100;

// Each row gives a name, an argument format, the defaults of the arguments after "|", the help
// text and the body. The body reads arguments by position, with each member of a parenthesised
// group counted separately. For "s(ii)i|siO" the positions are 0 name, 1 and 2 the two frames, 3
// loop, 4 event, 5 fps and 6 points. The defaults ",30," give an empty event, an fps of 30 and no
// points, and the body checks a.o(6) against null.
constexpr CommandRow kRows[] = {
    {"AddFlatAnim", "s(ffff)fsii", "",
     "name, rect, size, picture, columns, rows\n"
     "Creates a sprite-sheet animation `name` (smoke, shots, explosions): the picture\n"
     "\"Images\\<picture>\" cut into `columns` x `rows` cells, numbered row by row from 0 and shown one\n"
     "after another on a flat quad, a frame named `name` under the level's root; `rect` is (x, y,\n"
     "width, height) of the sprite; `size` > 0 draws it in the scene with depth, 0 or less on top of\n"
     "everything. StartFlatAnim plays it. Its quad is drawn from its creation on, also before\n"
     "StartFlatAnim and after a run (the last cell shown stays): SetVisible(name, 0) hides it.\n"
     "`columns` or `rows` below 1 creates nothing (logged).",
     CMD {
       const float rect[4] = {a.f(1), a.f(2), a.f(3), a.f(4)};
       Objects()->AddFlatAnim(a.s(0), rect, a.f(5), a.s(6), a.i(7), a.i(8));
       return ResultNone();
     }},
    {"StartFlatAnim", "s(ii)i|siO", ",30,",
     "name, frames, loop, event, fps, points: list\n"
     "Plays the sprite sheet `name` (AddFlatAnim): cells `frames` = (first, last), or all of them when\n"
     "first is negative; a range reaching past cell `columns` x `rows` plays nothing, though its\n"
     "`event`, `fps` and `points` are kept for the next run. `loop` > 0 repeats. `fps` cells per second.\n"
     "`points`, a list or tuple of up to 100 (x, y, z) tuples, gives cell n the n-th point in place of\n"
     "the sprite's x and y of `rect` and its `size` (points not given count as (0, 0, 0); cells past the\n"
     "100th keep the 100th); without `points` the sprite goes back to `rect` and `size`. At the end of\n"
     "each run (each pass when it loops) `event` goes to the script object registered under `name`; an\n"
     "empty `event` keeps the one of the last StartFlatAnim. Nothing happens when no sprite sheet has\n"
     "that name. Errors: TypeError or ValueError for `points` that is not a list of point tuples or\n"
     "holds more than 100.",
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
     "Plays frames `frames` = (first, last) of the object's animation, numbered from 0: a walking\n"
     "character's current animation, an object of class \"animation\", or the track of a level's camera\n"
     "frame (class \"camera\"; the camera that follows the frame goes with it). A range beyond the\n"
     "animation's frames plays nothing, though the animation takes its `event` and `fps`. `loop` > 0\n"
     "repeats (-1 and 0 play once); `fps` frames per second, which stays the animation's rate (SetFPS);\n"
     "`blend` in hundredths of a second of game time blends from the pose before into `first`, after\n"
     "which the frames play. At the end of each run (each pass when it loops) `event`, when not empty,\n"
     "goes to the script object registered under the full name of the walking character, or of the\n"
     "object. Returns 1 when `event` is not empty, else 0, whether or not the object exists.",
     CMD {
       Objects()->StartAnim(a.s(0), a.s(4), a.i(1), a.i(2), a.i(3) > 0, static_cast<float>(a.i(5)),
                            static_cast<float>(a.i(6)) * 0.01f);
       return ResultInt(a.s(4).empty() ? 0 : 1);
     }},
    {"PlayAction", "si(ii)i|si", ",30",
     "name, action, frames, loop, event, fps -> int\n"
     "Plays frames (first, last) of action `action` (AddAction) of a walking character, over its other\n"
     "animation: the action moves only its own parts. `loop` > 0 repeats; `fps` frames per second, which\n"
     "stays the action's rate; at the end of each run `event` (when not empty) goes to the script object\n"
     "registered under the character's full name. An action index the character does not have plays\n"
     "nothing; a range beyond the action's frames neither, though the action takes its `event` and\n"
     "`fps`. Returns 1 when `event` is not empty, else 0, whether or not anything plays.",
     CMD {
       Objects()->PlayAction(a.s(0), a.s(5), a.i(1), a.i(2), a.i(3), a.i(4) > 0, static_cast<float>(a.i(6)));
       return ResultInt(a.s(5).empty() ? 0 : 1);
     }},
    {"StopAction", "si", "",
     "name, action\n"
     "Stops action `action` of a walking character at once, without its end event, and forgets that\n"
     "event; a negative `action` stops the character's current animation (the one StartAnim plays)\n"
     "instead, also at once and without an event.",
     CMD {
       Objects()->StopAction(a.s(0), a.i(1), false);
       return ResultNone();
     }},
    {"AddAction", "sO", "",
     "name, parts: list of (str, int) -> int\n"
     "Adds an action to a walking character: an animation of some parts of its model, played by\n"
     "PlayAction over the walk. `parts`, a list or tuple, holds (part name, with children) pairs: the\n"
     "part of that name (case ignored) and, when the flag is non-zero, the parts below it; parts that\n"
     "are missing or have no animation track are left out. Returns the action's index (0, 1, ... in the\n"
     "order added), or -1 when the object is not a walking character with a model or already has 50\n"
     "actions. Errors: TypeError for items that are not (name, flag) pairs.",
     CMD {
       PyObject* items = SequenceItems(a.o(1), "AddAction", SIZE_MAX);
       if (items == nullptr) return nullptr;
       std::vector<std::string> parts;
       std::vector<bool> flags;
       for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items); ++k) {
         // The item is borrowed from `items`, which stays alive until the Py_DECREF after the loop
         // or on the error path.
         PyObject* pair = PyList_GET_ITEM(items, k);
         // Both names are fresh on each pass, so a failed conversion cannot leave an earlier
         // item's values behind.
         std::string anim;
         int32_t flag = 0;
         // A non-pair item sets a TypeError but does not return here. The PyErr_Occurred check
         // after the branches ends the command in this case and for failed conversions alike.
         if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2) {
           PyErr_SetString(PyExc_TypeError, "AddAction() expects (animation name, flag) pairs");
         } else if (TextFromPython(PyTuple_GET_ITEM(pair, 0), &anim) && NumberToInt(PyTuple_GET_ITEM(pair, 1), &flag)) {
           // `parts` and `flags` grow together, so index k of both describes the same pair.
           // AddAction receives them as parallel vectors in list order, which is also the order of
           // the parts.
           parts.push_back(anim);
           // Any non-zero flag, such as 2 or -1, counts as "with children".
           flags.push_back(flag != 0);
         }
         // A single check after the branches catches every pending error, whether it was set just
         // above or left by the conversions. The first bad item stops the command before AddAction
         // is called, so no action is added and earlier pairs are dropped.
         if (PyErr_Occurred()) {
           // The list is released before returning null, so the error path keeps no reference to
           // it.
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
     "with it. For an object being interpolated, the frame of the animation it gets back at the end.\n"
     "-1 when the object, its animation or the action is missing, and before the animation's first\n"
     "run.",
     CMD { return ResultInt(Objects()->GetFrameCount(a.s(0), a.i(1))); }},
    {"SetFPS", "sf|f", "-1",
     "name, fps, action\n"
     "The rate in frames per second of the object's animation or a walking character's current\n"
     "animation (`action` -1), or of its action `action` (truncated to an integer), also for the run\n"
     "under way: StartAnim and PlayAction set their own. Objects of other classes are left as they\n"
     "are.",
     CMD {
       // The action index comes as a float and is truncated.
       int32_t action = -1;
       if (!DoubleToInt(a.d(2), &action)) return nullptr;
       Objects()->SetFPS(a.s(0), a.f(1), action);
       return ResultNone();
     }},
    {"AddAnimationMarker", "sis", "",
     "name, frame, event\n"
     "Puts a marker on frame `frame` of the walking character's current animation (the one StartAnim\n"
     "plays): from the next StartAnim whose frames hold it, it sends `event` with [frame] once in each\n"
     "run (each pass when it loops), to the script object registered under `name` as written here (so\n"
     "write the character's full name). A marker added during a run waits for the next StartAnim. A\n"
     "frame that already has a marker gets the new event. Objects of other classes take no marker.",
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
     "animation (AssignControls: the same other object's bones follow it too), replacing its own, and\n"
     "the source's frames and loop: it plays them afresh from their first frame. Nothing happens when\n"
     "either has no animation or both are the same animation.",
     CMD {
       Objects()->CopyControls(a.s(0), a.s(1));
       return ResultNone();
     }},
    {"GetAssignControls", "s", "",
     "name -> (str, str, int) or (str, str) or None\n"
     "The bone controls of the object's current animation (AssignControls): (the object whose bones\n"
     "follow it, the animation's frame that `child` found, that frame's index among the animation's\n"
     "animated frames), full names; (the two names) when the index is not known. ('', '') when the\n"
     "animation has no controls, or the object no animation; None when no object has that name.",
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
     "name, child, other, controls: dict or list\n"
     "Makes the bones of the object `other` follow the current animation of the object `name` (a\n"
     "walking character's, or an object of class \"animation\"), for instance clothes or a second model\n"
     "that move with a character: whenever the animation shows a frame, each bone takes the pose of the\n"
     "animation's track of its own full name (case ignored; a bone without such a track stays as it\n"
     "is). The bones are `other`'s frames (itself included) whose full names hold \"Bip\" or \"Bone\",\n"
     "and those `controls` names; `controls`, a dictionary or list of pairs, maps such a frame's name\n"
     "(full name or name part, case ignored) to the track it follows (\"\": its own). `child` must be\n"
     "part of the full name of one of the animation's animated frames (case counts; GetAssignControls\n"
     "reports that frame), else nothing is assigned. A new assignment replaces the animation's\n"
     "earlier one. Errors: TypeError for `controls` that is not a dictionary or a list of name pairs.",
     CMD {
       std::map<std::string, std::string> controls;
       if (!ReadControlMap(a.o(3), "AssignControls", &controls)) return nullptr;
       Objects()->AssignControls(a.s(0), a.s(1), a.s(2), -1, controls);
       return ResultNone();
     }},
    {"AssignControlsById", "sssi|O", "",
     "name, child, other, action, controls: dict or list\n"
     "As AssignControls, for the walking character's action `action` instead of its current animation.",
     CMD {
       std::map<std::string, std::string> controls;
       if (!ReadControlMap(a.o(4), "AssignControlsById", &controls)) return nullptr;
       Objects()->AssignControls(a.s(0), a.s(1), a.s(2), a.i(3), controls);
       return ResultNone();
     }},
    {"UnAssignControls", "s", "",
     "name\n"
     "Removes the bone controls of the object's current animation: the other object's bones stay in\n"
     "their last pose. Objects of other classes are left as they are.",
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
     "Binds the key called `key` (any case) to one of the engine's own actions `control` (any case):\n"
     "\"Quit\" ends the game at the next frame; \"Render_Grid_Toggle\" shows or hides the path grid,\n"
     "\"Render_Box_Toggle\" the bound boxes, \"Helpers_Visualize_Set\" and \"Helpers_Visualize_Reset\" the\n"
     "boxes of frames without a model; \"Console_Toggle\" opens or closes the console window;\n"
     "\"Save_Game\" and \"Load_Game\" save and load the engine's part of the game \"000\" (not the scripts'\n"
     "data: engine.Save does both); \"Toggle_Info\" shows or hides the status lines. \"Move_Forward\",\n"
     "\"Move_Back\", \"Look_Left\", \"Look_Right\", \"Look_Up\", \"Look_Down\" and \"Shoot\" are only held\n"
     "while the key is down: nothing in the engine moves by them. Key names: \"a\" to \"z\", \"0\" to \"9\",\n"
     "\"f1\" to \"f12\", \"num_0\" to \"num_9\", \"up_arrow\", \"down_arrow\", \"left_arrow\", \"right_arrow\",\n"
     "\"space\", \"enter\", \"escape\", \"tab\", \"backspace\", \"shift\", \"control\", \"insert\", \"delete\",\n"
     "\"home\", \"end\", \"page_up\", \"page_down\", \"pause\", \"caps_lock\", \"numlock\", \"scroll_lock\",\n"
     "\"print_screen\", \"num_plus\", \"num_minus\", \"multiply\", \"num_divide\", \"num_decimal\",\n"
     "\"separator\", \"select\", \"print\", \"execute\", \"help\" (not the names of the Key codes table);\n"
     "\"left_shift\", \"right_shift\", \"left_control\", \"right_control\", \"alt\", \"menu\", \"left_alt\",\n"
     "\"right_alt\" and \"f10\" are names too, but no key press ever carries their codes. A key has one\n"
     "action and an action one key: the action's earlier key is freed, and the key's earlier action\n"
     "loses it. An unknown key name binds nothing and changes nothing. Every key still reaches the\n"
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
         // %.50s cuts the type's name to 50 characters in the message. Nothing has been bound yet
         // when this is raised.
         PyErr_Format(PyExc_TypeError, "SetupControls() expects a dictionary, not %.50s", Py_TYPE(a.o(0))->tp_name);
         // A non-dictionary, such as a list of pairs, ends the call with no binding made.
         return nullptr;
       }
       PyObject* items = PyDict_Items(a.o(0));
       if (items == nullptr) return nullptr;
       for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items); ++k) {
         // Items from PyDict_Items are always (key, value) tuples of two, so the members are taken
         // without the size check that AddAction needs.
         PyObject* pair = PyList_GET_ITEM(items, k);
         std::string control, key;
         // IsText checks both members before any conversion, so a key or value that is not text
         // skips the item instead of raising. Because of the && order, the second conversion runs
         // only after the first one succeeded.
         if (IsText(PyTuple_GET_ITEM(pair, 0)) && IsText(PyTuple_GET_ITEM(pair, 1)) &&
             TextFromPython(PyTuple_GET_ITEM(pair, 0), &control) && TextFromPython(PyTuple_GET_ITEM(pair, 1), &key)) {
           // Items are bound in the dictionary's order, and a key holds one action, so a later
           // item that reuses a key takes it away. Example: {"Quit": "q", "Save_Game": "q"} leaves
           // "q" on Save_Game, and Quit has no key.
           GetConfig().Bind(control, key);
         }
         // Runs after every item, whether it was bound or not, so an error left by a skipped
         // item's conversion cannot surface with the None result or break the next item.
         PyErr_Clear();
       }
       Py_DECREF(items);
       return ResultNone();
     }},
    {"AddActive", "sOf", "",
     "name, points: list of (int, int), depth\n"
     "Adds a screen region `name`: the polygon of (x, y) pixel corners, at `depth` from the eye. Pick\n"
     "answers `name` for a point inside it unless the background or an object lies nearer than `depth`\n"
     "there; of two regions holding the point the one of smaller `depth` wins (the name first in\n"
     "sorting order on a tie). A region without corners holds no point. A region of the same name is\n"
     "replaced. SetActive(name, 0) disables it, SetActive(name, 1) enables it again; LoadLevel removes\n"
     "every region. Errors: TypeError when `points` is not a list of (x, y) tuples.",
     CMD {
       if (!PyList_Check(a.o(1))) {
         // Only a real list passes; a tuple of corners gets this TypeError, while StartFlatAnim's
         // points may be a tuple.
         PyErr_Format(PyExc_TypeError, "AddActive() expects a list, not %.50s", Py_TYPE(a.o(1))->tp_name);
         // The error is raised before any corner is read, so no region is added or replaced.
         return nullptr;
       }
       std::vector<std::pair<int32_t, int32_t>> points;
       for (Py_ssize_t k = 0; k < PyList_GET_SIZE(a.o(1)); ++k) {
         // Items are read straight from the argument list, which the call's arguments keep alive.
         PyObject* item = PyList_GET_ITEM(a.o(1), k);
         // Both coordinates start at 0, so the array is never read uninitialised, even when a
         // conversion fails partway.
         int32_t xy[2] = {0, 0};
         // The first item that is not a 2-tuple ends the command. Corners gathered so far are
         // dropped, and any earlier region of that name stays as it was.
         if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2) {
           PyErr_SetString(PyExc_TypeError, "AddActive() expects (x, y) tuples");
           return nullptr;
         }
         // A corner whose coordinate does not convert to an integer ends the command with null
         // before AddActive, as above.
         if (!NumberToInt(PyTuple_GET_ITEM(item, 0), &xy[0]) || !NumberToInt(PyTuple_GET_ITEM(item, 1), &xy[1]))
           return nullptr;
         // Corners keep their list order, which is the order of the polygon's edges. An empty list
         // gives an empty vector, which AddActive still receives, so the region is added but holds
         // no point.
         points.emplace_back(xy[0], xy[1]);
       }
       Objects()->AddActive(a.s(0), points, a.f(2));
       return ResultNone();
     }},
};

}  // namespace

// The span covers the file's constant table, which lives for the whole program, so a caller may
// keep it.
std::span<const CommandRow> AnimationCommandRows() { return kRows; }

}  // namespace vodra
