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

constexpr CommandRow kRows[] = {
    {"LoadLevel", "s|f", "70",
     "file, value\n"
     "Loads the level file `file` (an .erc written by the level tools, for instance \"demo.erc\", found\n"
     "in the data folder): its frames, meshes, lights, cameras and textures, and its path grid\n"
     "\"<level>.map\" beside it. The old level, its objects, sounds and screen regions go. The models a\n"
     "level refers to are read from \"<modelDir>\\<class>.erc\", else \"Models\\Common\\<class>.erc\". Then\n"
     "call FlushLoadLevel. The level is drawn from the engine's free camera at the origin until the\n"
     "script chooses one of the level's cameras (SetActiveCamera) or places it (SetCamera); it is lit\n"
     "by its own lights and the ambient colour (SetAmbient). `value` is kept for the game and not used\n"
     "by the engine. A missing or damaged file leaves an empty scene and logs an error (shown on\n"
     "stderr too); nothing is raised.",
     CMD {
       GetObjectManager()->ForgetLevel();
       ApiLoadLevel(a.s(0).c_str(), a.f(1));
       return ResultNone();
     }},
    {"FlushLoadLevel", "i", "",
     "collision\n"
     "Creates the objects of the level just loaded from its frames: walking characters, animations,\n"
     "physics bodies, effects. `collision` 1 also builds the collision meshes used by physics, picking\n"
     "and the path grid. A game calls it once after LoadLevel, before the first frame.",
     CMD {
       ApiFlushLoadLevel(a.i(0) != 0);
       return ResultNone();
     }},
    {"LoadModel", "s|if", "0,1",
     "file, collision, value\n"
     "Reads the model file `file` (an .erc in the data folder) into the level; its frames start\n"
     "inactive (SetActive shows them). `collision` 1 builds collision meshes. `value` is not used.",
     CMD {
       ApiLoadModel(a.s(0), a.i(1) != 0, a.f(2));
       return ResultNone();
     }},
    {"ReloadModel", "ss|if", "0,1",
     "name, file, collision, value\n"
     "Replaces the object `name`'s frames by those of the model file `file` (as LoadModel).",
     CMD {
       ApiReloadModel(a.s(0), a.s(1), a.i(2) != 0, a.f(3));
       return ResultNone();
     }},
    {"CloneModel", "ss|s", "Root",
     "parent, source, root\n"
     "Copies the frames of the model `source` below the frame `parent`; copies of class \"actioner\",\n"
     "\"animation\" and \"physics\" become live objects. `root` is not used. A missing source copies\n"
     "nothing.",
     CMD {
       ApiCloneModel(a.s(0), a.s(1), a.s(2));
       return ResultNone();
     }},
    {"CreateFuncObject", "s", "",
     "name\n"
     "Makes the frame `name` (of class \"animation\") an animation object that StartAnim can play.",
     CMD {
       GetObjectManager()->CreateFuncObject(a.s(0));
       return ResultNone();
     }},
    {"DeleteObject", "O", "",
     "what: str or int\n"
     "Deletes the object `name` with its frames, sounds, path-grid marks and map marker; or, given an\n"
     "integer, hides the interface control of that id for good.",
     CMD {
       // Text: a scene object (the object manager deletes it); an integer: a GUI control.
       if (IsText(a.o(0))) {
         std::string name;
         if (!TextFromPython(a.o(0), &name)) return nullptr;
         GetScriptManager().RemoveFromClassIndex(name);
         GetObjectManager()->DeleteObject(name);
         return ResultNone();
       }
       int32_t id = 0;
       if (!NumberToInt(a.o(0), &id)) return nullptr;
       // A control marked deleted stays hidden for good.
       if (GUIManager* gui = GetGUIManager()) {
         if (GUIElement* control = gui->Find(id); control && control != gui->Root()) {
           control->deleted = true;
           control->SetActiveTree(false, true, false);
         }
       }
       return ResultNone();
     }},
    {"AssignTexture", "sss", "",
     "name, child, file\n"
     "Gives the object (or its frame `child`) the picture \"Images\\<file>\" as its texture. A picture\n"
     "that cannot be loaded is logged and changes nothing.",
     CMD {
       GetObjectManager()->AssignTexture(a.s(0), a.s(1), a.s(2));
       return ResultNone();
     }},
    {"SetBackground", "s|ff", "250,10000",
     "file, near, far -> int\n"
     "Shows the picture \"Background\\<file>\" behind the level, with its depth picture (\"<file>.rla\"\n"
     "beside it) so that objects pass behind what it shows; `near` and `far` are the depth range it\n"
     "covers. Returns 1 when shown, else 0.",
     CMD {
       // The picture from "Background\" with its depth; the clip distances follow it.
       Renderer* renderer = GetRenderer();
       return ResultInt(renderer && renderer->SetBackgroundPicture(a.c(0), a.f(1), a.f(2)) ? 1 : 0);
     }},
    {"FindFrames", "s", "",
     "pattern -> tuple of str\n"
     "The full names of the level's frames whose name contains `pattern` (case matters), parents\n"
     "before children.",
     CMD {
       const std::vector<std::string> names = FindFrames(a.s(0));
       PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(names.size()));
       if (tuple == nullptr) return nullptr;
       for (size_t k = 0; k < names.size(); ++k) {
         PyObject* name = ResultText(names[k]);
         if (name == nullptr) {
           Py_DECREF(tuple);
           return nullptr;
         }
         PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(k), name);
       }
       return tuple;
     }},
    {"EnumByClass", "s(fff)(fff)ff|i", "0",
     "className, origin, direction, angle, distance, occlusion -> list\n"
     "The registered script objects (engine.Register) of class `className` (\"\": any) that lie within\n"
     "`distance` of `origin` and within `angle` degrees of `direction`, nearest first. `occlusion` 1\n"
     "leaves out objects hidden behind level geometry.",
     CMD {
       EnumByClassQuery q;
       q.className = a.s(0);
       for (int k = 0; k < 3; ++k) {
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
     "The effect file name of the object's (or its frame `child`'s) mesh, without its folders; \"\" when\n"
     "there is none.",
     CMD { return ResultText(ApiGetFxName(a.s(0), a.s(1))); }},
    {"LoadDefaultFX", "s", "",
     "file\n"
     "Reads the effect-settings file `file` (.ufx) and gives its settings to every top-level frame of\n"
     "the class it names.",
     CMD {
       ApiLoadDefaultFx(a.s(0));
       return ResultNone();
     }},
    {"FXParameters", "sss|O", "",
     "name, child, key, values: tuple of up to 4 floats -> tuple of float or None\n"
     "Without `values`: the effect parameter `key` of the object (or its frame `child`), a tuple of\n"
     "floats, or None when it has none. With `values`: stores them under `key`, read by the mesh's\n"
     "effect; returns None. Errors: ValueError for more than four values; TypeError for values that\n"
     "are not numbers.",
     CMD {
       if (a.o(3) == nullptr) {
         // One float per 4 bytes of the block, in order.
         const NamedData* block = ApiGetFxParameters(a.s(0), a.s(1), a.s(2));
         if (block == nullptr) return ResultNone();
         const size_t count = block->data.size() / sizeof(float);
         PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(count));
         if (tuple == nullptr) return nullptr;
         for (size_t k = 0; k < count; ++k) {
           float v = 0;
           std::memcpy(&v, block->data.data() + k * sizeof(float), sizeof(float));
           PyObject* item = PyFloat_FromDouble(v);
           if (item == nullptr) {
             Py_DECREF(tuple);
             return nullptr;
           }
           PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(k), item);
         }
         return tuple;
       }
       // More than four values would not fit the block: ValueError.
       PyObject* items = SequenceItems(a.o(3), "FXParameters", kMaxFxValues);
       if (items == nullptr) return nullptr;
       float values[kMaxFxValues] = {};
       const size_t count = static_cast<size_t>(PyList_GET_SIZE(items));
       for (size_t k = 0; k < count; ++k) {
         double d = 0;
         if (!NumberToDouble(PyList_GET_ITEM(items, static_cast<Py_ssize_t>(k)), &d)) {
           Py_DECREF(items);
           return nullptr;
         }
         values[k] = static_cast<float>(d);
       }
       Py_DECREF(items);
       ApiSetFxParameters(a.s(0), a.s(1), a.s(2), values, count);
       return ResultNone();
     }},
    {"SaveFX", "sss", "",
     "name, child, file\n"
     "Writes the effect settings of the object (or its frame `child`) to the .ufx file `file`.",
     CMD {
       ApiSaveFx(a.s(0), a.s(1), a.s(2));
       return ResultNone();
     }},
    {"LoadFX", "sss", "",
     "name, child, file\n"
     "Reads the .ufx file `file` into the effect settings of the object (or its frame `child`).",
     CMD {
       ApiLoadFx(a.s(0), a.s(1), a.s(2));
       return ResultNone();
     }},
};

}  // namespace

std::span<const CommandRow> ModelCommandRows() { return kRows; }

}  // namespace vodra
