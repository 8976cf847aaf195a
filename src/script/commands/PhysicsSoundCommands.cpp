// The module `engine`'s functions for physics and sound: impulses, shots and
// explosions, and the sound manager's forwarders on the application.
// One row per function, in the module's order (see CommandArgs.h).
#include <Python.h>

#include <string>

#include "app/Application.h"
#include "script/commands/CommandHelpers.h"
#include "script/host/PyText.h"

namespace vodra {

namespace {

// Every row that calls the application tests App() first and gives -1, -1.0 or None without one.
// Defaults count values: PlaySoundAL's "O|sffsiiiii" has nine optional values, matched by the nine
// tokens of ",0,0,,0,0,0,0,0", so its strings default to empty and its numbers to 0; ThrowObject's
// optional float defaults to 1000.
constexpr CommandRow kRows[] = {
    {"Explosion", "(fff)ff", "", CMD { return ResultNone(); }},
    {"Shot", "(fff)(fff)fi", "", CMD { return ResultNone(); }},
    {"ThrowObject", "s(fff)|f", "1000", CMD { return ResultNone(); }},
    {"ApplyImpulse", "s(fff)(fff)", "", CMD { return ResultNone(); }},
    {"LoadSoundAL", "s", "", CMD { return ResultInt(App() ? App()->LoadSound(a.c(0)) : -1); }},
    {"PlaySoundAL", "O|sffsiiiii", ",0,0,,0,0,0,0,0", CMD {
       PyObject* sound = a.o(0);
       int32_t id = -1;
       if (IsText(sound)) {
         // A text first argument is a file name, loaded on the spot.
         std::string file;
         if (!TextFromPython(sound, &file)) return nullptr;
         // Without an application the id is -1; the lipsync call below runs only when one of
         // values 6 to 8, the seventh to ninth arguments, is nonzero.
         id = App() ? App()->LoadSound(file.c_str()) : -1;
       } else if (!NumberToInt(sound, &id)) {
         // NumberToInt has already set the Python error, so null ends the call with it.
         return nullptr;
       }
       if ((a.i(6) != 0 || a.i(7) != 0 || a.i(8) != 0) && App()) App()->SetLipsyncParams(id, a.i(6), a.i(7), a.i(8));
       // Playing it for its owner object is the object manager's (PlaySound).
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

// The rows in declaration order; kRows has static storage, so the span stays valid.
std::span<const CommandRow> PhysicsSoundCommandRows() { return kRows; }

}  // namespace vodra
