// The module `engine`'s functions for camera, lights and display: camera
// parameters, fog, gamma, render settings and mirrors.
// One row per function, in the module's order (see CommandArgs.h).
#include <Python.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/Application.h"
#include "commands/CommandHelpers.h"
#include "commands/SceneBackEnds.h"
#include "core/Config.h"
#include "objects/ObjectManager.h"
#include "render/Renderer.h"
#include "scene/Frame.h"
#include "scene/Light.h"
#include "scene/Scene.h"

namespace vodra {

namespace {

// SetCameraParams reads a list value into a table of this size.
constexpr size_t kMaxCameraParamValues = 20;

// A value of SetCameraParams: a number (a float, or any other real number,
// converted), or a sequence of up to 20 numbers.
bool ReadCameraParam(PyObject* value, std::vector<float>* out) {
  if (PyNumber_Check(value) && !PySequence_Check(value)) {
    double d = 0;
    if (!NumberToDouble(value, &d)) return false;
    out->push_back(static_cast<float>(d));
    return true;
  }
  PyObject* items = SequenceItems(value, "SetCameraParams", kMaxCameraParamValues);
  if (items == nullptr) return false;
  for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items); ++k) {
    double d = 0;
    if (!NumberToDouble(PyList_GET_ITEM(items, k), &d)) {
      Py_DECREF(items);
      return false;
    }
    out->push_back(static_cast<float>(d));
  }
  Py_DECREF(items);
  return true;
}

// The names of the scene's lights of one type, as a new list.
PyObject* LightNamesOfType(Scene* scene, uint32_t type) {
  PyObject* list = PyList_New(0);
  if (list == nullptr || scene == nullptr) return list;
  for (int32_t i = 0; i < scene->LightCount(); ++i) {
    const LightRec* light = scene->LightAt(i);
    if (light == nullptr || light->type != type) continue;
    PyObject* name = ResultText(light->name);
    if (name == nullptr || PyList_Append(list, name) < 0) {
      Py_XDECREF(name);
      Py_DECREF(list);
      return nullptr;
    }
    Py_DECREF(name);
  }
  return list;
}

constexpr CommandRow kRows[] = {
    // Takes no arguments and changes nothing; kept callable for old scripts.
    {"SetViewPort", "", "", CMD { return ResultNone(); }},
    {"SetActiveCamera", "s", "", CMD {
       ApiSetActiveCamera(a.s(0));
       return ResultNone();
     }},
    {"SetCameraParams", "O", "", CMD {
       PyObject* dict = a.o(0);
       if (!PyDict_Check(dict)) {
         PyErr_Format(PyExc_TypeError, "SetCameraParams() expects a dictionary, not %.50s", Py_TYPE(dict)->tp_name);
         return nullptr;
       }
       Config& config = GetConfig();
       struct Key {
         const char* name;
         float* field;
       } keys[] = {{"rotationspeed", &config.rotationSpeed}, {"maxanglex", &config.maxAngleX},
                   {"mousesensitivity", &config.mouseSensitivity}, {"scrollspeed", &config.scrollSpeed},
                   {"mousezoomstep", &config.mouseZoomStep}, {"range", nullptr}, {"FOV", nullptr},
                   {"minanglex", &config.minAngleX}};
       for (const Key& key : keys) {
         PyObject* value = PyDict_GetItemString(dict, key.name);
         if (value == nullptr) continue;
         std::vector<float> values;
         if (!ReadCameraParam(value, &values)) return nullptr;
         if (values.empty()) continue;
         if (key.field != nullptr) {
           *key.field = values[0];
         } else if (std::string(key.name) == "range") {
           // A short range box would leave stale values in it: the key is ignored.
           if (values.size() < 6) continue;
           for (size_t k = 0; k < 6; ++k) config.cameraRange[k] = values[k];
         } else {
           ApiSetCameraFov(values[0]);
         }
       }
       return ResultNone();
     }},
    {"SetCamera", "(fff)|ff", "0,0", CMD {
       // The two trailing floats are accepted and not used.
       ApiSetCamera(Vec3{a.f(0), a.f(1), a.f(2)});
       return ResultNone();
     }},
    {"CameraInterpolate", "(fff)f|i", "0", CMD {
       ApiCameraInterpolate(Vec3{a.f(0), a.f(1), a.f(2)}, a.f(3), a.i(4) != 0);
       return ResultNone();
     }},
    {"SetTarget", "s|ii", "0,1", CMD {
       if (a.i(2) != 0) {
         GetObjectManager()->SetTarget(a.s(0), a.i(1));
       } else {
         GetObjectManager()->RemoveTarget(a.s(0));
       }
       return ResultNone();
     }},
    {"SetTargetColor", "i(ffff)", "", CMD {
       const float rgba[4] = {a.f(1), a.f(2), a.f(3), a.f(4)};
       ApiSetTargetColor(a.i(0), rgba);
       return ResultNone();
     }},
    {"SetTargetWindow", "(ff)(ff)", "", CMD {
       const float rect[4] = {a.f(0), a.f(1), a.f(2), a.f(3)};
       ApiSetTargetWindow(rect);
       return ResultNone();
     }},
    {"SetTargetWindowObject", "s", "", CMD {
       GetObjectManager()->SetTargetWindowObject(a.s(0));
       return ResultNone();
     }},
    {"GetLightDirect", "s", "", CMD {
       Vec3 d;
       if (!ApiGetLightDirect(a.s(0), &d)) return ResultNone();
       return ResultVec3(d.x, d.y, d.z);
     }},
    {"GetLightColor", "s", "", CMD {
       float c[3];
       if (!ApiGetLightColor(a.s(0), c)) return ResultNone();
       return ResultVec3(c[0], c[1], c[2]);
     }},
    {"GetLightRange", "s", "", CMD {
       float range[2];
       if (!ApiGetLightRange(a.s(0), range)) return ResultNone();
       return ResultPair(range[0], range[1]);
     }},
    {"SetLightRange", "s(ff)", "", CMD {
       ApiSetLightRange(a.s(0), a.f(1), a.f(2));
       return ResultNone();
     }},
    {"SetLightDirect", "s(fff)|(fff)", "-1,0,0", CMD {
       ApiSetLightDirect(a.s(0), Vec3{a.f(1), a.f(2), a.f(3)});
       // A colour whose red is -1 (the default) leaves the colour alone.
       if (a.f(4) != -1.0f) ApiSetLightParams(a.s(0), a.f(4), a.f(5), a.f(6), 1.0f);
       return ResultNone();
     }},
    {"SetLightColor", "s(fff)", "", CMD {
       ApiSetLightParams(a.s(0), a.f(1), a.f(2), a.f(3), 1.0f);
       return ResultNone();
     }},
    {"SetLightPos", "s(fff)", "", CMD {
       GetObjectManager()->SetLightPos(a.s(0), Vec3{a.f(1), a.f(2), a.f(3)});
       return ResultNone();
     }},
    {"SetShadowDir", "(fff)", "", CMD {
       ApiSetShadowDir(Vec3{a.f(0), a.f(1), a.f(2)});
       return ResultNone();
     }},
    {"SetAmbient", "(fff)", "", CMD {
       if (Renderer* renderer = GetRenderer()) {
         renderer->ambient[0] = a.f(0);
         renderer->ambient[1] = a.f(1);
         renderer->ambient[2] = a.f(2);
       }
       return ResultNone();
     }},
    {"GetLightsNames", "", "", CMD {
       // Two lists: the local lights (type 1), then the global ones (type 0).
       Scene* scene = GetScene();
       PyObject* local = LightNamesOfType(scene, 1);
       if (local == nullptr) return nullptr;
       PyObject* global = LightNamesOfType(scene, 0);
       if (global == nullptr) {
         Py_DECREF(local);
         return nullptr;
       }
       return Py_BuildValue("[NN]", local, global);
     }},
    {"SetFog", "i|ff(fff)(fffff)", "0,0,0,0,0,-1,-1,-1,-1,-1", CMD {
       // Fog switched on without start or end keeps the renderer's distances.
       Renderer* renderer = GetRenderer();
       const float start = a.given(1) || !renderer ? a.f(1) : renderer->fogStart;
       const float end = a.given(2) || !renderer ? a.f(2) : renderer->fogEnd;
       const float colour[3] = {a.f(3), a.f(4), a.f(5)};
       const float five[5] = {a.f(6), a.f(7), a.f(8), a.f(9), a.f(10)};
       // The five parameters count when their first three are not all -1.
       const bool passFive = !(five[0] == -1.0f && five[1] == -1.0f && five[2] == -1.0f);
       ApiSetFog(a.i(0) != 0, start, end, colour, passFive ? five : nullptr);
       return ResultNone();
     }},
    {"HelpersVisualize", "i", "", CMD {
       // The helper-visualisation keys' switch: the default box on every empty frame.
       Scene* scene = GetScene();
       if (Frame* root = scene ? scene->GetRoot() : nullptr) root->ShowHelpers(a.i(0) != 0);
       return ResultNone();
     }},
    {"AddMirror", "sfO", "", CMD {
       std::vector<std::string> names;
       if (!ReadTextList(a.o(2), "AddMirror", SIZE_MAX, &names)) return nullptr;
       GetObjectManager()->AddMirror(a.s(0), a.f(1), names);
       return ResultNone();
     }},
    {"ClearMirrors", "", "", CMD {
       GetObjectManager()->ClearMirrors();
       return ResultNone();
     }},
    {"GetVideoInfo", "", "", CMD {
       const char* adapter = "";
       uint32_t memoryMb = 0;
       bool shaders = false;
       if (Renderer* renderer = GetRenderer()) renderer->GetVideoInfo(&adapter, &memoryMb, &shaders);
       PyObject* name = ResultText(adapter != nullptr ? adapter : "");
       if (name == nullptr) return nullptr;
       return Py_BuildValue("(Nii)", name, static_cast<int>(memoryMb), shaders ? 1 : 0);
     }},
    {"GetScreenSize", "", "", CMD {
       Renderer* renderer = GetRenderer();
       if (renderer == nullptr) return ResultPair(0.0f, 0.0f);
       return ResultPair(static_cast<float>(renderer->screenWidth), static_cast<float>(renderer->screenHeight));
     }},
    {"SwitchFullScreen", "i", "", CMD {
       if (Renderer* renderer = GetRenderer()) renderer->ToggleFullScreen(a.i(0) != 0);
       return ResultNone();
     }},
    {"InitConfig", "ss|siii", "800x600x32,0,0,1", CMD {
       GetConfig().StoreInitConfig(a.s(0), a.s(1), a.s(2), a.i(3), a.i(4), a.i(5));
       if (Application* app = App()) app->CreateRenderer(2);
       return ResultNone();
     }},
    {"SetPath", "s", "", CMD {
       GetConfig().modelDir = a.s(0);
       return ResultNone();
     }},
    {"SetGameSpeed", "f", "", CMD {
       // A scale a saved game could not hold (negative, not a number,
       // infinite) leaves the speed as it was.
       const float scale = a.f(0);
       if (std::isfinite(scale) && scale >= 0.0f) GetConfig().timeScale = scale;
       return ResultNone();
     }},
    {"SetGammaRamp", "f|i", "0", CMD {
       // Duration in hundredths of a second; 0 sets the ramp at once.
       if (Renderer* renderer = GetRenderer()) renderer->FadeGamma(a.f(0), a.i(1));
       return ResultNone();
     }},
    {"SetRenderParam", "i(ffff)", "", CMD {
       const float values[4] = {a.f(1), a.f(2), a.f(3), a.f(4)};
       if (Renderer* renderer = GetRenderer()) renderer->SetRenderParam(a.i(0), values);
       return ResultNone();
     }},
    {"RenderShadowmap", "i", "", CMD {
       // The settings follow only a change the renderer accepted.
       const bool on = a.i(0) != 0;
       Config& config = GetConfig();
       Renderer* renderer = GetRenderer();
       if (config.shadowMap != on && renderer != nullptr && renderer->RenderShadowmap(on)) config.shadowMap = on;
       return ResultNone();
     }},
};

}  // namespace

std::span<const CommandRow> CameraCommandRows() { return kRows; }

}  // namespace vodra
