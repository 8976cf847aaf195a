// The module `engine`'s functions for models, levels and effects: loading
// levels and models, deleting and enumerating objects, effect parameters.
// One row per function, in the module's order (see CommandArgs.h).
#include <Python.h>

#include <string>
#include <vector>

#include "app/Globals.h"
#include "gui/GUIElement.h"
#include "gui/GUIManager.h"
#include "render/Renderer.h"
#include "script/commands/CommandHelpers.h"
#include "script/commands/EnumByClass.h"
#include "script/commands/LevelCommands.h"
#include "script/commands/ObjectManager.h"
#include "script/host/PyText.h"
#include "script/host/ScriptManager.h"

namespace vodra {

namespace {

// FXParameters reads its values into a table of this size.
constexpr size_t kMaxFxValues = 4;

constexpr CommandRow kRows[] = {
    {"LoadLevel", "s|f", "70", CMD {
       GetObjectManager()->LoadLevel(a.s(0), a.f(1));
       return ResultNone();
     }},
    {"FlushLoadLevel", "i", "", CMD {
       ApiFlushLoadLevel(a.i(0) != 0);
       return ResultNone();
     }},
    {"LoadModel", "s|if", "0,1", CMD { return ResultNone(); }},
    {"ReloadModel", "ss|if", "0,1", CMD { return ResultNone(); }},
    {"CloneModel", "ss|s", "Root", CMD { return ResultNone(); }},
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
    {"FindFrames", "s", "", CMD { return PyTuple_New(0); }},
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
    {"GetFXName", "ss", "", CMD { return ResultText(""); }},
    {"LoadDefaultFX", "s", "", CMD { return ResultNone(); }},
    {"FXParameters", "sss|O", "", CMD {
       if (a.o(3) != nullptr) {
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
};

}  // namespace

std::span<const CommandRow> ModelCommandRows() { return kRows; }

}  // namespace vodra
