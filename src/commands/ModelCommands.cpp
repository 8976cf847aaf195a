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
    {"LoadLevel", "s|f", "70", CMD {
       GetObjectManager()->ForgetLevel();
       ApiLoadLevel(a.s(0).c_str(), a.f(1));
       return ResultNone();
     }},
    {"FlushLoadLevel", "i", "", CMD {
       ApiFlushLoadLevel(a.i(0) != 0);
       return ResultNone();
     }},
    {"LoadModel", "s|if", "0,1", CMD {
       ApiLoadModel(a.s(0), a.i(1) != 0, a.f(2));
       return ResultNone();
     }},
    {"ReloadModel", "ss|if", "0,1", CMD {
       ApiReloadModel(a.s(0), a.s(1), a.i(2) != 0, a.f(3));
       return ResultNone();
     }},
    {"CloneModel", "ss|s", "Root", CMD {
       ApiCloneModel(a.s(0), a.s(1), a.s(2));
       return ResultNone();
     }},
    {"CreateFuncObject", "s", "", CMD {
       GetObjectManager()->CreateFuncObject(a.s(0));
       return ResultNone();
     }},
    {"DeleteObject", "O", "", CMD {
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
    {"AssignTexture", "sss", "", CMD {
       GetObjectManager()->AssignTexture(a.s(0), a.s(1), a.s(2));
       return ResultNone();
     }},
    {"SetBackground", "s|ff", "250,10000", CMD {
       // The picture from "Background\" with its depth; the clip distances follow it.
       Renderer* renderer = GetRenderer();
       return ResultInt(renderer && renderer->SetBackgroundPicture(a.c(0), a.f(1), a.f(2)) ? 1 : 0);
     }},
    {"FindFrames", "s", "", CMD {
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
    {"EnumByClass", "s(fff)(fff)ff|i", "0", CMD {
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
    {"GetFXName", "ss", "", CMD { return ResultText(ApiGetFxName(a.s(0), a.s(1))); }},
    {"LoadDefaultFX", "s", "", CMD {
       ApiLoadDefaultFx(a.s(0));
       return ResultNone();
     }},
    {"FXParameters", "sss|O", "", CMD {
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
    {"SaveFX", "sss", "", CMD {
       ApiSaveFx(a.s(0), a.s(1), a.s(2));
       return ResultNone();
     }},
    {"LoadFX", "sss", "", CMD {
       ApiLoadFx(a.s(0), a.s(1), a.s(2));
       return ResultNone();
     }},
};

}  // namespace

std::span<const CommandRow> ModelCommandRows() { return kRows; }

}  // namespace vodra
