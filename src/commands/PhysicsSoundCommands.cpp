// The module `engine`'s functions for physics and sound: impulses, shots and
// explosions, and the sound manager's forwarders on the application.
// One row per function, in the module's order (see CommandArgs.h).
#include <Python.h>

#include <string>

#include "app/Application.h"
#include "app/Globals.h"
#include "commands/CommandHelpers.h"
#include "objects/ObjectManager.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "scripthost/PyText.h"
#include "scripthost/ScriptManager.h"

namespace vodra {

namespace {

// The finish event of sounds played from the scripts.
constexpr char kFinishSound[] = "FinishSound";

// The owner of a sound played for `name`: the frame of that name when the
// scripts have registered it. `known` tells whether the scene holds such a
// frame at all (registered or not). No name, or no such frame: no owner.
SceneObject* FindSoundOwner(const std::string& name, bool* known) {
  *known = false;
  Scene* scene = GetScene();
  if (name.empty() || !scene) return nullptr;
  Frame* frame = scene->FindFrameByName(name.c_str());
  if (!frame) return nullptr;
  *known = true;
  return GetScriptManager().FindRegistered(name) ? frame : nullptr;
}

constexpr CommandRow kRows[] = {
    {"Explosion", "(fff)ff", "", CMD {
       GetObjectManager()->Explosion(Vec3{a.f(0), a.f(1), a.f(2)});
       return ResultNone();
     }},
    {"Shot", "(fff)(fff)fi", "", CMD {
       GetObjectManager()->Shot(Vec3{a.f(0), a.f(1), a.f(2)}, Vec3{a.f(3), a.f(4), a.f(5)}, a.f(6));
       return ResultNone();
     }},
    {"ThrowObject", "s(fff)|f", "1000", CMD {
       GetObjectManager()->ThrowObject(a.s(0), Vec3{a.f(1), a.f(2), a.f(3)}, a.f(4));
       return ResultNone();
     }},
    {"ApplyImpulse", "s(fff)(fff)", "", CMD { return ResultNone(); }},
    {"LoadSoundAL", "s", "", CMD { return ResultInt(App() ? App()->LoadSound(a.c(0)) : -1); }},
    // PlaySoundAL(sound, owner, volume, fadeTime, handler, loop, base, value, action, unused)
    {"PlaySoundAL", "O|sffsiiiii", ",0,0,,0,0,0,0,0", CMD {
       PyObject* sound = a.o(0);
       bool known = false;
       SceneObject* owner = FindSoundOwner(a.s(1), &known);
       if (known && !owner) return ResultNone();  // an object the scripts have not registered
       int32_t id = -1;
       if (IsText(sound)) {
         std::string file;
         if (!TextFromPython(sound, &file)) return nullptr;
         id = App() ? App()->LoadSound(file.c_str()) : -1;
       } else if (!NumberToInt(sound, &id)) {
         return nullptr;
       }
       if ((a.i(6) != 0 || a.i(7) != 0 || a.i(8) != 0) && App()) App()->SetLipsyncParams(id, a.i(6), a.i(7), a.i(8));
       if (App()) App()->PlaySound(id, owner, a.f(2), a.f(3), a.c(4), kFinishSound, a.i(5) != 0);
       return ResultInt(id);
     }},
    {"StopSoundAL", "i", "", CMD {
       if (App()) App()->StopSound(a.i(0));
       return ResultNone();
     }},
    {"StopAllSounds", "", "", CMD {
       if (App()) App()->StopAllSounds();
       return ResultNone();
     }},
    {"FadeSoundAL", "if", "", CMD {
       if (App()) App()->FadeSound(a.i(0), a.f(1));
       return ResultNone();
     }},
    {"GetSoundLength", "i", "", CMD { return ResultFloat(App() ? App()->GetSoundLength(a.i(0)) : -1.0); }},
    {"AddSoundMarker", "ifss", "", CMD {
       return ResultInt(App() ? App()->AddSoundMarker(a.i(0), a.f(1), a.c(2), a.c(3)) : -1);
     }},
    {"RemoveSoundMarker", "ii", "", CMD {
       if (App()) App()->RemoveSoundMarker(a.i(0), a.i(1));
       return ResultNone();
     }},
    {"SetLipsyncParams", "iiii", "", CMD {
       if (App()) App()->SetLipsyncParams(a.i(0), a.i(1), a.i(2), a.i(3));
       return ResultNone();
     }},
    {"SetSoundVolume", "if", "", CMD {
       if (App()) App()->SetSoundVolume(a.i(0), a.f(1));
       return ResultNone();
     }},
    {"SetSoundRolloff", "if", "", CMD {
       if (App()) App()->SetSoundRolloff(a.i(0), a.f(1));
       return ResultNone();
     }},
    {"SetSoundRefDistance", "if", "", CMD {
       if (App()) App()->SetSoundRefDistance(a.i(0), a.f(1));
       return ResultNone();
     }},
    {"SetMusicVolume", "f", "", CMD {
       if (App()) App()->SetMusicVolume(a.f(0));
       return ResultNone();
     }},
    {"SetMusicRolloff", "f", "", CMD {
       if (App()) App()->SetMusicRolloff(a.f(0));
       return ResultNone();
     }},
    {"SetMusicRefDistance", "f", "", CMD {
       if (App()) App()->SetMusicRefDistance(a.f(0));
       return ResultNone();
     }},
    {"SetFXVolume", "f", "", CMD {
       if (App()) App()->SetFXVolume(a.f(0));
       return ResultNone();
     }},
    {"SetFXRolloff", "f", "", CMD {
       if (App()) App()->SetFXRolloff(a.f(0));
       return ResultNone();
     }},
    {"SetFXRefDistance", "f", "", CMD {
       if (App()) App()->SetFXRefDistance(a.f(0));
       return ResultNone();
     }},
    {"SetMasterVolume", "f", "", CMD {
       if (App()) App()->SetMasterVolume(a.f(0));
       return ResultNone();
     }},
};

}  // namespace

std::span<const CommandRow> PhysicsSoundCommandRows() { return kRows; }

}  // namespace vodra
