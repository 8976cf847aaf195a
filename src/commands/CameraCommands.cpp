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
  // A value that passes both checks, such as a number-like object that is also a sequence, goes
  // down the list path below and is read item by item. A plain number gives exactly one value, for
  // instance 60 or 60.0 gives 60.0f.
  if (PyNumber_Check(value) && !PySequence_Check(value)) {
    double d = 0;
    // On a failed conversion, false is returned before anything is pushed, and SetCameraParams
    // then returns nullptr at once, so this key and all later keys are left as they were.
    if (!NumberToDouble(value, &d)) return false;
    // The value is narrowed to float because the Config fields and the camera range table hold
    // floats, so a double such as 0.1 is stored as the nearest float.
    out->push_back(static_cast<float>(d));
    return true;
  }
  // A list, tuple or other sequence is cut to at most kMaxCameraParamValues (20) items by
  // SequenceItems, which rejects longer ones. The result is used as a list owned here: it is read
  // with PyList_GET_SIZE and PyList_GET_ITEM and released with Py_DECREF on every exit below.
  PyObject* items = SequenceItems(value, "SetCameraParams", kMaxCameraParamValues);
  // A rejected value leaves out unchanged, and the caller returns nullptr to Python.
  if (items == nullptr) return false;
  // Items are appended in order, so out[0] is the sequence's first number. An empty sequence
  // appends nothing, and the caller then skips the key as if it were missing.
  for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items); ++k) {
    double d = 0;
    // PyList_GET_ITEM returns a borrowed reference, so only the list itself is released on
    // failure. Values already pushed stay in out, but the caller drops the whole vector when false
    // is returned.
    if (!NumberToDouble(PyList_GET_ITEM(items, k), &d)) {
      Py_DECREF(items);
      return false;
    }
    out->push_back(static_cast<float>(d));
  }
  // The list is released once every item has been converted; the floats in out are plain copies
  // and do not depend on it.
  Py_DECREF(items);
  return true;
}

// The names of the scene's lights of one type, as a new list.
PyObject* LightNamesOfType(Scene* scene, uint32_t type) {
  // The list starts empty, and it is returned as is when there is no scene, so a call without a
  // loaded scene gives [] rather than an error. If PyList_New itself fails, nullptr goes back to
  // the caller.
  PyObject* list = PyList_New(0);
  if (list == nullptr || scene == nullptr) return list;
  // Lights are read by index from 0 to LightCount() - 1, so the names come out in the scene's own
  // order.
  for (int32_t i = 0; i < scene->LightCount(); ++i) {
    const LightRec* light = scene->LightAt(i);
    // The type must match exactly, and null slots are skipped. GetLightsNames calls this once with
    // 1 for the local lights and once with 0 for the global ones; a light of any other type
    // appears in neither list.
    if (light == nullptr || light->type != type) continue;
    // ResultText hands back a new reference. PyList_Append adds its own reference and does not
    // take this one, which is why the name is released after appending.
    PyObject* name = ResultText(light->name);
    // On failure the name, which may be null here (hence Py_XDECREF), and the partly built list
    // are both released. The caller gets nullptr and has nothing left to free.
    if (name == nullptr || PyList_Append(list, name) < 0) {
      Py_XDECREF(name);
      Py_DECREF(list);
      return nullptr;
    }
    // The list now holds its own reference to the name, so this local one is dropped.
    Py_DECREF(name);
  }
  // The caller owns the returned list. GetLightsNames passes it to Py_BuildValue with "N", which
  // takes over that reference.
  return list;
}

// Each row gives the command name, its argument format, the defaults for the optional arguments
// after "|" (comma separated, one per flattened value), the help text, and the handler. A handler
// reads arguments by flattened position: for SetLightDirect, "s(fff)|(fff)" makes the name index
// 0, the direction 1 to 3 and the colour 4 to 6, and "-1,0,0" fills the colour when it is left
// out. For SetFog, the ten optional floats of "ff(fff)(fffff)" match the ten defaults given.
constexpr CommandRow kRows[] = {
    // Takes no arguments and changes nothing; kept callable for old scripts.
    {"SetViewPort", "", "",
     "\n"
     "Does nothing and returns None; kept so that older scripts that call it still run. The view\n"
     "always fills the window.",
     CMD { return ResultNone(); }},
    {"SetActiveCamera", "s", "",
     "name\n"
     "Makes the level's camera `name` (a camera of the level file, for instance \"main_camera\"; case\n"
     "ignored) the current camera: the level is drawn from it, looking the way its frame in the level\n"
     "points, and sounds are heard from it. A level camera keeps to its frame, after a Load too:\n"
     "SetCamera does not move it, and \"Camera\" in GetPos, SetWorldPosition, GetOrientation and\n"
     "SetOrientation still names the engine's own camera, which is not drawn meanwhile;\n"
     "SetActiveCamera(\"CAMERA\") makes that one current again. A level camera moves when its frame is\n"
     "animated (StartAnim on the frame), and CameraInterpolate flies it: the flight carries its\n"
     "position and it keeps looking the same way. It stays where the flight ends, unless its frame has\n"
     "been animated: then it goes back to its frame on the next frame. An unknown name keeps the\n"
     "current camera.",
     CMD {
       ApiSetActiveCamera(a.s(0));
       return ResultNone();
     }},
    {"SetCameraParams", "O", "",
     "params: dict\n"
     "\"FOV\" sets the current camera's vertical field of view in degrees (the engine's own camera has\n"
     "40; nothing without a level). The other keys are kept in the settings for a game's own camera\n"
     "controls, each a number: \"rotationspeed\", \"maxanglex\", \"minanglex\" (pitch limits, degrees),\n"
     "\"mousesensitivity\", \"scrollspeed\", \"mousezoomstep\"; \"range\": a box of six numbers (fewer\n"
     "are ignored, more: the first six). The engine itself reads none of them: only \"FOV\" changes the\n"
     "view. A list or tuple given for a one-number key gives its first number. Missing keys keep their\n"
     "values; other keys are ignored. Errors: TypeError when `params` is not a dictionary or a value is\n"
     "neither a number nor a list or tuple of numbers; ValueError for more than 20 numbers. The keys\n"
     "before the bad one, in the order above, are already set.",
     CMD {
       PyObject* dict = a.o(0);
       if (!PyDict_Check(dict)) {
         // The check comes before any Config field is touched, so a non-dictionary changes
         // nothing. %.50s caps the type name printed in the message at 50 characters.
         PyErr_Format(PyExc_TypeError, "SetCameraParams() expects a dictionary, not %.50s", Py_TYPE(dict)->tp_name);
         // Returning nullptr with the TypeError set tells the caller that the call failed.
         return nullptr;
       }
       Config& config = GetConfig();
       struct Key {
         // The name is looked up in the dictionary exactly as written, so the case matters: "FOV"
         // is upper case, and every other key is lower case.
         const char* name;
         // The field a single-number key writes into. Null marks the two keys handled by name
         // below, "range" and "FOV".
         float* field;
       } keys[] = {{"rotationspeed", &config.rotationSpeed}, {"maxanglex", &config.maxAngleX},
                   {"mousesensitivity", &config.mouseSensitivity}, {"scrollspeed", &config.scrollSpeed},
                   {"mousezoomstep", &config.mouseZoomStep}, {"range", nullptr}, {"FOV", nullptr},
                   {"minanglex", &config.minAngleX}};
       for (const Key& key : keys) {
         // Keys are applied in the order of the keys array: rotationspeed, maxanglex,
         // mousesensitivity, scrollspeed, mousezoomstep, range, FOV, then minanglex.
         // PyDict_GetItemString returns a borrowed reference, or null for a missing key, so there
         // is nothing to release, and a missing key keeps its current value.
         PyObject* value = PyDict_GetItemString(dict, key.name);
         if (value == nullptr) continue;
         // Each key gets a fresh vector, so values from an earlier key never carry over.
         std::vector<float> values;
         // A bad value stops the whole call, but earlier keys in the array stay written. For
         // example, a list of 21 numbers under "range" leaves rotationspeed through mousezoomstep
         // already set, while FOV and minanglex are not touched.
         if (!ReadCameraParam(value, &values)) return nullptr;
         // An empty list or tuple is treated like a missing key, so the setting keeps its value.
         if (values.empty()) continue;
         // A one-number key takes only the first value, so {"scrollspeed": [3, 9]} sets
         // scrollSpeed to 3 and ignores the 9.
         if (key.field != nullptr) {
           *key.field = values[0];
         } else if (std::string(key.name) == "range") {
           // A short range box would leave stale values in it: the key is ignored.
           if (values.size() < 6) continue;
           // Exactly six values are copied into cameraRange. With eight numbers given, the seventh
           // and eighth are dropped; with fewer than six, the key was skipped above, so the old
           // box stays whole.
           for (size_t k = 0; k < 6; ++k) config.cameraRange[k] = values[k];
         } else {
           // This key goes through ApiSetCameraFov instead of a Config field, and it is the only
           // key whose value leaves Config. Only the first number is used.
           ApiSetCameraFov(values[0]);
         }
       }
       return ResultNone();
     }},
    {"SetCamera", "(fff)|ff", "0,0",
     "pos, unused1, unused2\n"
     "Puts the current camera at `pos`, when it is the engine's free camera: the one current after\n"
     "LoadLevel, at the origin until moved; it keeps the way it looks. A level camera chosen by\n"
     "SetActiveCamera keeps to its frame and is not moved (animate its frame, or fly it with\n"
     "CameraInterpolate); a camera in flight (CameraInterpolate) is not moved either: the call is\n"
     "ignored and the flight goes on. The two floats are not used.",
     CMD {
       // The two trailing floats are accepted and not used.
       ApiSetCamera(Vec3{a.f(0), a.f(1), a.f(2)});
       return ResultNone();
     }},
    {"CameraInterpolate", "(fff)f|i", "0",
     "point, speed, lookDown\n"
     "Flies the current camera to `point` at `speed` world units per second, easing in and out: the\n"
     "flight takes the horizontal distance divided by `speed` seconds of real time (SetGameSpeed does\n"
     "not slow it), and a flight straight up or down arrives on the next frame. `lookDown` 1 stops\n"
     "2000 units short of the point along the camera's heading, at the point's height, pitching down\n"
     "to 45 degrees over the last 30% of the way. At the end the Handler of init.py gets\n"
     "\"CameraFinishInterpolate\" (once; a new CameraInterpolate replaces a flight under way). A speed\n"
     "of 0 or less arrives on the next frame. A level camera (SetActiveCamera) flies too: its position\n"
     "moves, the direction it looks in stays its frame's, and `lookDown` does not turn it (its stop\n"
     "lies 2000 units towards -y of the point).",
     CMD {
       ApiCameraInterpolate(Vec3{a.f(0), a.f(1), a.f(2)}, a.f(3), a.i(4) != 0);
       return ResultNone();
     }},
    {"SetTarget", "s|ii", "0,1",
     "name, kind, on\n"
     "Puts a target marker on the object `name` and keeps it there as the object moves (`on` not 0),\n"
     "or frees the object's marker (`on` 0). The marker is a frame of class \"target\": the first\n"
     "inactive one of the level (a model there, such as \"f~target~cyl\", is drawn in the highlight\n"
     "colours of SetTargetColor), else a new empty frame \"f~target~<n>\", which shows nothing. A freed\n"
     "marker becomes inactive and serves the next SetTarget; deleting the object frees it too. `kind`\n"
     "is kept with the marker (and saved) but not used. An unknown name does nothing.",
     CMD {
       if (a.i(2) != 0) {
         // The third argument defaults to 1, so SetTarget("name") attaches a marker. The kind, 0
         // by default, is passed on with it.
         GetObjectManager()->SetTarget(a.s(0), a.i(1));
       } else {
         // With on equal to 0 the marker is freed, and the kind argument is not used on this path.
         GetObjectManager()->RemoveTarget(a.s(0));
       }
       return ResultNone();
     }},
    {"SetTargetColor", "i(ffff)", "",
     "index, colour\n"
     "The colour (r, g, b, a; 0 to 1) of the highlight pass `index` over the frames of class \"target\"\n"
     "that have a model: passes 0, 1 and 2 draw, each over the frames of its target group (the level's\n"
     "\"f~target~cyl\" is in group 1, every other frame in 0); 3 is kept but not drawn. Defaults: red,\n"
     "green, blue and cyan, each with alpha 0.3. Another index changes nothing.",
     CMD {
       const float rgba[4] = {a.f(1), a.f(2), a.f(3), a.f(4)};
       ApiSetTargetColor(a.i(0), rgba);
       return ResultNone();
     }},
    {"SetTargetWindow", "(ff)(ff)", "",
     "corner1, corner2\n"
     "Keeps the two corners (pixels) of the target window. Nothing in this engine draws a target\n"
     "window: the call is kept so that older scripts still run.",
     CMD {
       const float rect[4] = {a.f(0), a.f(1), a.f(2), a.f(3)};
       ApiSetTargetWindow(rect);
       return ResultNone();
     }},
    {"SetTargetWindowObject", "s", "",
     "name\n"
     "Keeps the object `name` as the target window's object (saved with the game; forgotten when the\n"
     "object is deleted). Nothing in this engine draws a target window (see SetTargetWindow). An\n"
     "unknown name keeps the object before.",
     CMD {
       GetObjectManager()->SetTargetWindowObject(a.s(0));
       return ResultNone();
     }},
    {"GetLightDirect", "s", "",
     "name -> (float, float, float) or None\n"
     "The direction of the light `name` (a light of the level file; case ignored), of length 1 once\n"
     "SetLightDirect has set it. None when there is no such light.",
     CMD {
       Vec3 d;
       if (!ApiGetLightDirect(a.s(0), &d)) return ResultNone();
       return ResultVec3(d.x, d.y, d.z);
     }},
    {"GetLightColor", "s", "",
     "name -> (float, float, float) or None\n"
     "The colour (r, g, b) of the light `name`. None when there is no such light.",
     CMD {
       float c[3];
       if (!ApiGetLightColor(a.s(0), c)) return ResultNone();
       return ResultVec3(c[0], c[1], c[2]);
     }},
    {"GetLightRange", "s", "",
     "name -> (float, float) or None\n"
     "The range of the light `name`: (distance where it starts to fade, distance where it ends), in\n"
     "world units from the light; a global (directional) light does not fade. None when there is no\n"
     "such light.",
     CMD {
       float range[2];
       if (!ApiGetLightRange(a.s(0), range)) return ResultNone();
       return ResultPair(range[0], range[1]);
     }},
    {"SetLightRange", "s(ff)", "",
     "name, range\n"
     "Sets the range (start of the fade, end) of the light `name`, and relights the scene.",
     CMD {
       ApiSetLightRange(a.s(0), a.f(1), a.f(2));
       return ResultNone();
     }},
    {"SetLightDirect", "s(fff)|(fff)", "-1,0,0",
     "name, direction, colour\n"
     "Sets the direction of the light `name` (made of length 1) and, when `colour` is given, its colour\n"
     "(r, g, b) as SetLightColor does; the scene is lit again. A zero or invalid direction is refused\n"
     "(the direction stays; a colour given is still set). A colour whose red is -1 is not set.",
     CMD {
       ApiSetLightDirect(a.s(0), Vec3{a.f(1), a.f(2), a.f(3)});
       // A colour whose red is -1 (the default) leaves the colour alone.
       if (a.f(4) != -1.0f) ApiSetLightParams(a.s(0), a.f(4), a.f(5), a.f(6), 1.0f);
       return ResultNone();
     }},
    {"SetLightColor", "s(fff)", "",
     "name, colour\n"
     "Sets the colour (r, g, b) of the light `name`; the scene is lit again.",
     CMD {
       ApiSetLightParams(a.s(0), a.f(1), a.f(2), a.f(3), 1.0f);
       return ResultNone();
     }},
    {"SetLightPos", "s(fff)", "",
     "name, pos\n"
     "Moves the light `name` to `pos`, and with it the level's frame of the same name when there is\n"
     "one (the light's own frame); the scene is lit again. Only a local light's position counts: a\n"
     "global one lights from its direction wherever it stands.",
     CMD {
       GetObjectManager()->SetLightPos(a.s(0), Vec3{a.f(1), a.f(2), a.f(3)});
       return ResultNone();
     }},
    {"SetShadowDir", "(fff)", "",
     "direction\n"
     "The direction of the light that casts the shadow map (RenderShadowmap), when the level's first\n"
     "light is not a global (directional) light: that light's direction is used otherwise. Straight\n"
     "down (0, 0, -1) until set; any length but 0.",
     CMD {
       ApiSetShadowDir(Vec3{a.f(0), a.f(1), a.f(2)});
       return ResultNone();
     }},
    {"SetAmbient", "(fff)", "",
     "colour\n"
     "The ambient light (r, g, b), from 0 to 1, added to every lit surface (the effects read it as\n"
     "\"Ambient\"). A level without lights is black until its ambient (or a light) is set.",
     CMD {
       if (Renderer* renderer = GetRenderer()) {
         // The three channels are written straight into the renderer with no clamping. When there
         // is no renderer yet, that is before InitConfig, the colour is not stored anywhere else
         // and is lost.
         renderer->ambient[0] = a.f(0);
         renderer->ambient[1] = a.f(1);
         renderer->ambient[2] = a.f(2);
       }
       return ResultNone();
     }},
    {"GetLightsNames", "", "",
     " -> [list of str, list of str]\n"
     "The names of the scene's lights: a list of the local (point) lights, then a list of the global\n"
     "(directional) lights.",
     CMD {
       // Two lists: the local lights (type 1), then the global ones (type 0).
       Scene* scene = GetScene();
       PyObject* local = LightNamesOfType(scene, 1);
       if (local == nullptr) return nullptr;
       PyObject* global = LightNamesOfType(scene, 0);
       if (global == nullptr) {
         // Building the global list failed, so the local list built before it is released here to
         // avoid a leak; the error set while building it goes back to Python.
         Py_DECREF(local);
         return nullptr;
       }
       return Py_BuildValue("[NN]", local, global);
     }},
    {"SetFog", "i|ff(fff)(fffff)", "0,0,0,0,0,-1,-1,-1,-1,-1",
     "on, start, end, colour, params\n"
     "Switches the fog on (`on` not 0) from `start` to `end` world units from the camera, in `colour`\n"
     "(r, g, b from 0 to 1; black when not given); or off (`on` 0, the rest ignored). Without `start`,\n"
     "or `end`, the fog keeps that distance. `params`: five values for the effects, the first four as\n"
     "their \"MapRange\" and the fifth as the third value of their \"FogRange\"; used only when their\n"
     "first three are not all -1 (as by default). The fog is on from InitConfig: grey (0.5, 0.5, 0.5)\n"
     "from 500 to 5000 units, until SetFog changes it.",
     CMD {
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
    {"HelpersVisualize", "i", "",
     "on\n"
     "Shows (1) or hides (0) a box on every empty frame of the level (markers, cameras, lights): what\n"
     "the keys F5 and F6 do in the demo.",
     CMD {
       // The helper-visualisation keys' switch: the default box on every empty frame.
       if (Scene* scene = GetScene()) scene->ShowHelpers(a.i(0) != 0);
       return ResultNone();
     }},
    {"AddMirror", "sfO", "",
     "name, height, objects: list of str\n"
     "Makes the top of the box of the object `name`'s model, raised by `height` world units, a mirror\n"
     "facing along the object's z axis: the objects named in the list are drawn mirrored in it (names\n"
     "not found are left out). An unknown name, or an object without a model, adds no mirror. Mirrors\n"
     "last until ClearMirrors, the next LoadLevel or a switch of SwitchFullScreen. Errors: TypeError\n"
     "when `objects` is not a list or tuple of texts.",
     CMD {
       std::vector<std::string> names;
       if (!ReadTextList(a.o(2), "AddMirror", SIZE_MAX, &names)) return nullptr;
       GetObjectManager()->AddMirror(a.s(0), a.f(1), names);
       return ResultNone();
     }},
    {"ClearMirrors", "", "",
     "\n"
     "Removes every mirror.",
     CMD {
       GetObjectManager()->ClearMirrors();
       return ResultNone();
     }},
    {"GetVideoInfo", "", "",
     " -> (str, int, int)\n"
     "The graphics adapter: (description, video memory in megabytes, 1 when it has pixel shaders, else\n"
     "0); ('', 0, 0) before InitConfig.",
     CMD {
       const char* adapter = "";
       uint32_t memoryMb = 0;
       bool shaders = false;
       if (Renderer* renderer = GetRenderer()) renderer->GetVideoInfo(&adapter, &memoryMb, &shaders);
       PyObject* name = ResultText(adapter != nullptr ? adapter : "");
       if (name == nullptr) return nullptr;
       return Py_BuildValue("(Nii)", name, static_cast<int>(memoryMb), shaders ? 1 : 0);
     }},
    {"GetScreenSize", "", "",
     " -> (float, float)\n"
     "The size of the drawing area in pixels, (width, height): 1024 x 768 in a window; (0, 0) before\n"
     "InitConfig.",
     CMD {
       Renderer* renderer = GetRenderer();
       if (renderer == nullptr) return ResultPair(0.0f, 0.0f);
       return ResultPair(static_cast<float>(renderer->screenWidth), static_cast<float>(renderer->screenHeight));
     }},
    {"SwitchFullScreen", "i", "",
     "on\n"
     "Switches between full screen (`on` not 0) and the window (0). A switch that happens removes every\n"
     "mirror (AddMirror them again); one the display refuses leaves the game as it was (logged).",
     CMD {
       if (Renderer* renderer = GetRenderer()) renderer->ToggleFullScreen(a.i(0) != 0);
       return ResultNone();
     }},
    {"InitConfig", "ss|siii", "800x600x32,0,0,1",
     "dataDir, modelDir, mode, fullScreen, antialias, cursor\n"
     "Starts the renderer; the first thing Init() calls. `dataDir` is where the game's data is found\n"
     "(\"\": the game's folder; else a folder ending with \"\\\" or \"/\"), `modelDir` the folder of the\n"
     "level's models and .ufx files inside it, ending the same way (\"\": the data folder itself; see\n"
     "LoadLevel). `mode`, one of \"800x600x16\", \"1024x768x16\", \"800x600x32\",\n"
     "\"1024x768x32\" (any case), is the screen mode used with `fullScreen` 1 only: in a window the\n"
     "window keeps its size (1024 x 768) whatever the mode; another text keeps the window. `antialias`\n"
     "1 asks for multisampling where the adapter can; `cursor` 1 shows the mouse pointer, 0 hides it.\n"
     "Each flag counts only when it is exactly 1. A second call keeps the folders and flags it gives,\n"
     "but the first renderer, its window and screen mode stay for the whole run.",
     CMD {
       GetConfig().StoreInitConfig(a.s(0), a.s(1), a.s(2), a.i(3), a.i(4), a.i(5));
       if (Application* app = App()) app->CreateRenderer(2);
       return ResultNone();
     }},
    {"SetPath", "s", "",
     "modelDir\n"
     "Sets the folder of the models (as InitConfig's second argument): the next LoadLevel reads its\n"
     "models from there, and SaveFX, LoadFX and LoadDefaultFX their .ufx files.",
     CMD {
       GetConfig().modelDir = a.s(0);
       return ResultNone();
     }},
    {"SetGameSpeed", "f", "",
     "scale\n"
     "The speed of game time: 1 normal, 0.5 half, 0 stopped (timers, animations, walking, gamma fades).\n"
     "Camera flights (CameraInterpolate) keep real time. The speed is saved with the game. A negative\n"
     "or invalid value keeps the speed.",
     CMD {
       // A scale a saved game could not hold (negative, not a number,
       // infinite) leaves the speed as it was.
       const float scale = a.f(0);
       if (std::isfinite(scale) && scale >= 0.0f) GetConfig().timeScale = scale;
       return ResultNone();
     }},
    {"SetGammaRamp", "f|i", "0",
     "gamma, duration\n"
     "Sets the screen's brightness curve to `gamma` (1: unchanged), at once (`duration` 0) or fading\n"
     "from the present curve over `duration` hundredths of a second of game time (SetGameSpeed).",
     CMD {
       // Duration in hundredths of a second; 0 sets the ramp at once.
       if (Renderer* renderer = GetRenderer()) renderer->FadeGamma(a.f(0), a.i(1));
       return ResultNone();
     }},
    {"SetRenderParam", "i(ffff)", "",
     "index, values\n"
     "Sets the renderer's parameter `index` (0 to 4) to four floats, which the effects read as\n"
     "\"RenderParam0\" to \"RenderParam4\". Another index changes nothing.",
     CMD {
       const float values[4] = {a.f(1), a.f(2), a.f(3), a.f(4)};
       if (Renderer* renderer = GetRenderer()) renderer->SetRenderParam(a.i(0), values);
       return ResultNone();
     }},
    {"RenderShadowmap", "i", "",
     "on\n"
     "Switches the shadow-map pass on (`on` not 0) or off (0); the setting follows only when the\n"
     "renderer accepts it. The shadows are cast along SetShadowDir, or the level's first light when it\n"
     "is a global one.",
     CMD {
       // The settings follow only a change the renderer accepted.
       const bool on = a.i(0) != 0;
       Config& config = GetConfig();
       Renderer* renderer = GetRenderer();
       if (config.shadowMap != on && renderer != nullptr && renderer->RenderShadowmap(on)) config.shadowMap = on;
       return ResultNone();
     }},
};

}  // namespace

// The span covers the whole static table, which lives for the entire program, so a caller may keep
// it for as long as it likes. The row count comes from the table itself.
std::span<const CommandRow> CameraCommandRows() { return kRows; }

}  // namespace vodra
