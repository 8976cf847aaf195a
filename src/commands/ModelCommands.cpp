// The module `engine`'s functions for models, levels and effects: loading
// levels and models, deleting and enumerating objects, effect parameters.
// One row per function, in the module's order (see CommandArgs.h).
#include <Python.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/Globals.h"
#include "commands/CommandHelpers.h"
#include "commands/EnumByClass.h"
#include "commands/LevelCommands.h"
#include "commands/SceneBackEnds.h"
#include "gui/GUIElement.h"
#include "gui/GUIManager.h"
#include "objects/ObjectManager.h"
#include "render/Renderer.h"
#include "scene/Frame.h"
#include "scripthost/PyText.h"
#include "scripthost/ScriptManager.h"

namespace vodra {

namespace {

// FXParameters reads its values into a table of this size.
constexpr size_t kMaxFxValues = 4;

// Each row holds a function's name, its argument format (s text, f float, i integer, O any object,
// a parenthesised group for a tuple, `|` before the optional arguments), the defaults of the
// optional arguments as comma-separated text, the help text and the handler. Handlers return a new
// Python object, or null after an exception has been set. For LoadLevel, "s|f" with "70" makes
// `value` 70 when only the file is passed; for LoadModel, "s|if" with "0,1" gives collision 0 and
// value 1 when both are left out.
constexpr CommandRow kRows[] = {
    {"LoadLevel", "s|f", "70",
     "file, value\n"
     "Loads the level file `file` (an .erc written by the level tools, for instance \"demo.erc\", found\n"
     "in the data folder): its frames, meshes, lights, cameras and textures, and its path grid\n"
     "\"<level>.map\" beside it (the level's name with the extension \".map\"). The old level, its\n"
     "objects, sounds, mirrors and screen regions go. The models a level refers to are read from\n"
     "\"<modelDir><class>.erc\" in the data folder (modelDir as InitConfig or SetPath give it, with its\n"
     "separator), else \"Models\\Common\\<class>.erc\" there. Then call FlushLoadLevel. The level is\n"
     "drawn from the engine's free camera at the origin until the script chooses one of the level's\n"
     "cameras (SetActiveCamera) or places it (SetCamera); it is lit by its own lights and the ambient\n"
     "colour (SetAmbient). `value` is kept for the game and not used by the engine. A missing or\n"
     "damaged file leaves an empty scene and logs an error (shown on stderr too); nothing is raised.",
     CMD {
       GetObjectManager()->ForgetLevel();
       ApiLoadLevel(a.s(0).c_str(), a.f(1));
       return ResultNone();
     }},
    {"FlushLoadLevel", "i", "",
     "collision\n"
     "Creates the objects of the level just loaded from its frames: walking characters (\"actioner\"),\n"
     "animations, particle systems and physics bodies. `collision` not 0 also builds at once the\n"
     "collision meshes of the frames that got an object; without it each is built when first needed.\n"
     "A game calls it once after LoadLevel, before the first frame; it also puts the mouse pointer in\n"
     "the middle of the window.",
     CMD {
       ApiFlushLoadLevel(a.i(0) != 0);
       return ResultNone();
     }},
    {"LoadModel", "s|if", "0,1",
     "file, collision, value\n"
     "Reads the model file `file` (an .erc in the data folder, the name as given: no model folder) into\n"
     "the level; its frames start inactive (SetActive shows them). They stay frames: no walking\n"
     "character or animation object is made of them (CreateFuncObject makes an animation). `collision`\n"
     "not 0 builds their collision meshes at once. `value` is not used. A missing or damaged file is\n"
     "logged and adds nothing.",
     CMD {
       ApiLoadModel(a.s(0), a.i(1) != 0, a.f(2));
       return ResultNone();
     }},
    {"ReloadModel", "ss|if", "0,1",
     "name, file, collision, value\n"
     "Takes the object `name` out of the level (its frame leaves the level, its child frames are\n"
     "deleted, and the name no longer finds it), then reads the model file `file` as LoadModel does:\n"
     "the new frames are the file's, with the file's names and places, inactive until SetActive. The\n"
     "object goes even when the file cannot be read; an unknown name still reads the file.",
     CMD {
       ApiReloadModel(a.s(0), a.s(1), a.i(2) != 0, a.f(3));
       return ResultNone();
     }},
    {"CloneModel", "ss|s", "Root",
     "parent, source, root\n"
     "Copies the frame `source` (at any depth of the level) with everything below it, as the first\n"
     "child of the frame `parent` (the level's root when no frame has that name); copies of class\n"
     "\"actioner\", \"animation\" and \"physics\" become live objects. The copies keep the source's\n"
     "names: name the copy through its parent (GetPos(parent, child) and the other child arguments).\n"
     "`root` is not used. A missing source copies nothing.",
     CMD {
       ApiCloneModel(a.s(0), a.s(1), a.s(2));
       return ResultNone();
     }},
    {"CreateFuncObject", "s", "",
     "name\n"
     "Makes the frame `name` (of class \"animation\") an animation object that StartAnim can play. A\n"
     "frame of another class, or an unknown name, does nothing.",
     CMD {
       GetObjectManager()->CreateFuncObject(a.s(0));
       return ResultNone();
     }},
    {"DeleteObject", "O", "",
     "what: str or int\n"
     "Deletes the object `name` with its frames, sounds, path-grid marks, map marker and target marker,\n"
     "and puts back the ground SmoothBackground flattened under it; the name also leaves EnumByClass's\n"
     "answers. Or, given a number, hides the interface control of that id for good. An unknown name\n"
     "or id does nothing. Errors: TypeError for anything but a text or a number.",
     CMD {
       // Text: a scene object (the object manager deletes it); an integer: a GUI control.
       if (IsText(a.o(0))) {
         // A text argument names a scene object. A conversion failure returns null, which tells
         // the Python caller that the call failed.
         std::string name;
         if (!TextFromPython(a.o(0), &name)) return nullptr;
         // The name leaves the script manager's class index before the object manager deletes the
         // object; both steps run for any text, whether a known name or not.
         GetScriptManager().RemoveFromClassIndex(name);
         GetObjectManager()->DeleteObject(name);
         // None comes back whether or not the name was known.
         return ResultNone();
       }
       int32_t id = 0;
       if (!NumberToInt(a.o(0), &id)) return nullptr;
       // A control marked deleted stays hidden for good.
       if (GUIManager* gui = GetGUIManager()) {
         // Find gives null for an unknown id, which then does nothing; the GUI root is excluded,
         // so no id can hide the whole interface this way.
         if (GUIElement* control = gui->Find(id); control && control != gui->Root()) {
           // The flag is set before the tree is made inactive; unlike SetVisible's call on a
           // control, the last flag passed here is false.
           control->deleted = true;
           control->SetActiveTree(false, true, false);
         }
       }
       return ResultNone();
     }},
    {"AssignTexture", "sss", "",
     "name, child, file\n"
     "Gives the object (or its frame `child`) and every frame below it the picture \"Images\\<file>\" of\n"
     "the data folder as their texture; a walking character's picture goes to its first child. The\n"
     "frame named must have a model itself: a frame without one (a group) changes nothing. A picture\n"
     "that cannot be loaded is logged and changes nothing.",
     CMD {
       GetObjectManager()->AssignTexture(a.s(0), a.s(1), a.s(2));
       return ResultNone();
     }},
    {"SetBackground", "s|ff", "250,10000",
     "file, near, far -> int\n"
     "Shows the picture \"Background\\<file>\" of the data folder behind the level, stretched to the\n"
     "screen, with its depth picture (the same name with the extension \".rla\") so that objects pass\n"
     "behind what it shows; without a depth picture nothing is hidden. `near` and `far` become the\n"
     "camera's near and far clip distances (world units) for the whole scene. \"\" removes the picture\n"
     "and keeps the clip distances. Returns 1 when shown (or removed), else 0: a picture that cannot\n"
     "be loaded is logged and the one before stays.",
     CMD {
       // The picture from "Background\" with its depth; the clip distances follow it.
       Renderer* renderer = GetRenderer();
       return ResultInt(renderer && renderer->SetBackgroundPicture(a.c(0), a.f(1), a.f(2)) ? 1 : 0);
     }},
    {"FindFrames", "s", "",
     "pattern -> tuple of str\n"
     "The full names of the level's frames whose name contains `pattern` (case matters), inactive\n"
     "ones included, parents before children.",
     CMD {
       const std::vector<std::string> names = FindFrames(a.s(0));
       PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(names.size()));
       if (tuple == nullptr) return nullptr;
       for (size_t k = 0; k < names.size(); ++k) {
         // Each name becomes a new text object; on failure the partly filled tuple is released,
         // which also frees the names already stored in it.
         PyObject* name = ResultText(names[k]);
         if (name == nullptr) {
           Py_DECREF(tuple);
           return nullptr;
         }
         // PyTuple_SET_ITEM takes over the reference, so `name` is not released here. For the
         // pattern "Lamp" with three matching frames the result is a 3-tuple in the order
         // FindFrames gave.
         PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(k), name);
       }
       return tuple;
     }},
    {"EnumByClass", "s(fff)(fff)ff|i", "0",
     "className, origin, direction, angle, distance, occlusion -> list\n"
     "The registered script objects (engine.Register) of class `className` (\"\": any) whose frame (a\n"
     "frame of the level named as the object) lies within `distance` of `origin`, inside a cone of\n"
     "`angle` degrees round `direction` (at most half of `angle` off it), nearest first; objects at\n"
     "equal distances are all listed. A frame whose name flags hold \"s\" counts 160 units higher.\n"
     "`occlusion` not 0 leaves out objects hidden behind the level's static geometry (frames without\n"
     "an object of their own). Objects without a frame are never listed.",
     CMD {
       EnumByClassQuery q;
       q.className = a.s(0);
       for (int k = 0; k < 3; ++k) {
         // The format "s(fff)(fff)ff|i" puts the origin at indexes 1 to 3 and the direction at 4
         // to 6; for k = 2 the z parts come from indexes 3 and 6.
         q.origin[k] = a.f(1 + k);
         q.direction[k] = a.f(4 + k);
       }
       q.angleDegrees = a.f(7);
       q.distance = a.f(8);
       q.occlusion = a.i(9) != 0;
       return EnumByClass(q);
     }},
    {"GetFXName", "ss", "",
     "name, child -> str\n"
     "The effect file name of the mesh of the frame `name` (a top-level frame of the level: a child of\n"
     "its root; case ignored) or of its frame `child` at any depth below it (\"\": the frame itself),\n"
     "without its folders (the text after the last backslash); \"\" when there is none.",
     CMD { return ResultText(ApiGetFxName(a.s(0), a.s(1))); }},
    {"LoadDefaultFX", "s", "",
     "file\n"
     "Reads the effect settings \"<modelDir><file>.ufx\" of the data folder (as SaveFX writes them) and\n"
     "gives them to every top-level frame of the class they were saved from (\"class\" of\n"
     "\"flags~class~name\"); settings saved from a child frame go to the child of that name below each\n"
     "such frame. A missing or damaged file changes nothing.",
     CMD {
       ApiLoadDefaultFx(a.s(0));
       return ResultNone();
     }},
    {"FXParameters", "sss|O", "",
     "name, child, key, values: tuple of up to 4 floats -> tuple of float or None\n"
     "The frame is found as for GetFXName. Without `values`: the values stored under `key` (case\n"
     "ignored) on the frame, else the value the mesh's effect holds for its parameter `key`, a tuple\n"
     "of floats; None when neither is there. With `values`: stores them under `key` on the frame (up\n"
     "to 50 keys a frame; saved with the game and by SaveFX); the mesh's effect reads them as its\n"
     "parameter `key` each time the frame is drawn; returns None. Errors: ValueError for more than\n"
     "four values; TypeError for values that are not numbers.",
     CMD {
       if (a.o(3) == nullptr) {
         // One float per 4 bytes of the block, in order.
         const NamedData* block = ApiGetFxParameters(a.s(0), a.s(1), a.s(2));
         // Null means neither a stored value nor an effect parameter exists under `key`, and the
         // script gets None.
         if (block == nullptr) return ResultNone();
         // Whole floats only: a 12-byte block gives 3 values, a 14-byte block also gives 3 with
         // its last two bytes dropped by the integer division.
         const size_t count = block->data.size() / sizeof(float);
         // A block shorter than 4 bytes gives count 0 and so an empty tuple, not None.
         PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(count));
         // Null from PyTuple_New means the memory error is already set, so null is passed straight
         // on.
         if (tuple == nullptr) return nullptr;
         for (size_t k = 0; k < count; ++k) {
           float v = 0;
           // Copying the bytes into a float, rather than casting the pointer, keeps the read valid
           // whatever the block's alignment.
           std::memcpy(&v, block->data.data() + k * sizeof(float), sizeof(float));
           // The float is widened to a Python float (a double); on failure the tuple built so far
           // is released together with the items already in it.
           PyObject* item = PyFloat_FromDouble(v);
           if (item == nullptr) {
             Py_DECREF(tuple);
             return nullptr;
           }
           // The tuple takes over the item's reference.
           PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(k), item);
         }
         // A 16-byte block gives a tuple of four floats in the order they lie in the block.
         return tuple;
       }
       // More than four values would not fit the block: ValueError.
       PyObject* items = SequenceItems(a.o(3), "FXParameters", kMaxFxValues);
       if (items == nullptr) return nullptr;
       float values[kMaxFxValues] = {};
       const size_t count = static_cast<size_t>(PyList_GET_SIZE(items));
       for (size_t k = 0; k < count; ++k) {
         // The values array holds kMaxFxValues entries, so this loop relies on SequenceItems
         // giving no more items than that; entries past `count` stay 0.
         double d = 0;
         // A non-number fails the conversion; the list is released before returning null so it
         // does not leak.
         if (!NumberToDouble(PyList_GET_ITEM(items, static_cast<Py_ssize_t>(k)), &d)) {
           Py_DECREF(items);
           return nullptr;
         }
         // Narrowed to float: for (1, 2.5) the array holds 1.0 and 2.5, the two unused slots stay
         // 0, and count 2 is passed with them.
         values[k] = static_cast<float>(d);
       }
       Py_DECREF(items);
       ApiSetFxParameters(a.s(0), a.s(1), a.s(2), values, count);
       return ResultNone();
     }},
    {"SaveFX", "sss", "",
     "name, child, file\n"
     "Writes the values FXParameters stored on the frame (found as for GetFXName) to the file\n"
     "\"<modelDir><file>.ufx\" of the data folder, for LoadFX and LoadDefaultFX.",
     CMD {
       ApiSaveFx(a.s(0), a.s(1), a.s(2));
       return ResultNone();
     }},
    {"LoadFX", "sss", "",
     "name, child, file\n"
     "Reads the file \"<modelDir><file>.ufx\" of the data folder (SaveFX) into the frame found as for\n"
     "GetFXName, as FXParameters would store them. A missing or damaged file changes nothing.",
     CMD {
       ApiLoadFx(a.s(0), a.s(1), a.s(2));
       return ResultNone();
     }},
};

}  // namespace

// A span over the static table: it stays valid for the whole program and keeps the rows' order.
std::span<const CommandRow> ModelCommandRows() { return kRows; }

}  // namespace vodra
