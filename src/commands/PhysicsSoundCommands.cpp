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
  // The flag is cleared before any lookup, so each early return below reports the name as unknown.
  // The scene pointer can be null, which is tested on the next line.
  Scene* scene = GetScene();
  // An empty name is PlaySoundAL's default owner "". Both that and a missing scene give a null
  // owner with known left false, so the sound plays without an owner, ahead of the camera. No
  // frame lookup is made.
  if (name.empty() || !scene) return nullptr;
  // The lookup takes a C string, so the std::string is passed through c_str. The result is kept as
  // a Frame and returned as the SceneObject owner when registration allows it.
  Frame* frame = scene->FindFrameByName(name.c_str());
  // A name that no frame in the scene has also leaves known false. PlaySoundAL treats this exactly
  // like the empty name and still plays the sound. For example, "ghost" with no such frame gives a
  // null owner and the sound plays ahead of the camera.
  if (!frame) return nullptr;
  *known = true;
  // Here the frame exists, so known is true whatever happens next. The frame becomes the owner
  // only if the script manager holds a registration under the same name. Otherwise the result is
  // null with known true, and PlaySoundAL takes that pair as its cue to return None without
  // loading or playing. For example, a frame "door" that was never registered makes PlaySoundAL
  // return None.
  return GetScriptManager().FindRegistered(name) ? frame : nullptr;
}

// Each row gives the script name, an argument format, the defaults, the help text and the handler.
// The handler reads its arguments by flat index, with tuple members counted one by one. In
// "s(fff)|f", the name is a.s(0), the point is a.f(1) to a.f(3) and the speed is a.f(4). Arguments
// after "|" are optional, and the defaults string holds one comma-separated value for each of
// them. PlaySoundAL's ",0,0,,0,0,0,0,0" has nine fields for its nine optionals, with the string
// ones left empty. Several rows read fewer arguments than they accept, and ApplyImpulse reads none
// at all. Every row that touches the application checks App() first, so without one it returns -1,
// -1.0 or None.
constexpr CommandRow kRows[] = {
    {"Explosion", "(fff)ff", "",
     "centre, unused1, unused2\n"
     "Shows nothing: the explosion objects it would start at `centre` are never provided (no level or\n"
     "command adds any). Kept for older scripts; the two floats are not used.",
     CMD {
       GetObjectManager()->Explosion(Vec3{a.f(0), a.f(1), a.f(2)});
       return ResultNone();
     }},
    {"Shot", "(fff)(fff)fi", "",
     "origin, direction, length, unused\n"
     "Shows nothing: the impact and hit-marker objects it would start where the ray from `origin` to\n"
     "`origin` + `direction` x `length` first meets the level are never provided (no level or command\n"
     "adds any). Kept for older scripts; the flag is not used.",
     CMD {
       GetObjectManager()->Shot(Vec3{a.f(0), a.f(1), a.f(2)}, Vec3{a.f(3), a.f(4), a.f(5)}, a.f(6));
       return ResultNone();
     }},
    {"ThrowObject", "s(fff)|f", "1000",
     "name, target, speed\n"
     "Throws the object's physics body from where the object stands at the point `target` (world\n"
     "units, not a direction): it starts toward the point at `speed` world units per second, aimed\n"
     "above it by what gravity takes back over the flight of distance / `speed` seconds, so that it\n"
     "reaches the point unless something is in the way. Nothing happens for an object without a physics\n"
     "body, for a speed of 0 or less, or a target at the object's own place.",
     CMD {
       GetObjectManager()->ThrowObject(a.s(0), Vec3{a.f(1), a.f(2), a.f(3)}, a.f(4));
       return ResultNone();
     }},
    {"ApplyImpulse", "s(fff)(fff)", "",
     "name, point, impulse\n"
     "Checks its arguments and does nothing else (kept for older scripts).",
     CMD { return ResultNone(); }},
    {"LoadSoundAL", "s", "",
     "file -> int\n"
     "Loads \"Sounds\\<file>\": a .wav (PCM, 8 or 16 bits; an effect sound) or an .ogg (Ogg Vorbis,\n"
     "streamed; a music sound), told by \".wav\" or \".ogg\" in lower case anywhere in the name. Returns\n"
     "the sound's id for the other sound functions, or -1 without sound output, for a name with neither,\n"
     "or when every sound source is taken (sounds loaded and never played keep theirs). A missing or\n"
     "unreadable file loads as a silent sound. The sound is released, and its id names nothing, once it\n"
     "has played to its end, faded out (FadeSoundAL) or been stopped (StopSoundAL; StopAllSounds when\n"
     "it plays), and a sound with an owner also when its owner goes (DeleteObject, and the next\n"
     "LoadLevel or Load, which make the level's objects anew): load it again to play it again.",
     CMD { return ResultInt(App() ? App()->LoadSound(a.c(0)) : -1); }},
    // PlaySoundAL(sound, owner, volume, fadeTime, handler, loop, base, value, action, unused)
    {"PlaySoundAL", "O|sffsiiiii", ",0,0,,0,0,0,0,0",
     "sound: int or str, owner, volume, fadeIn, handler, loop, lipBase, lipValue, lipAction, unused -> int\n"
     "Plays a sound: `sound` is an id from LoadSoundAL or a file name (loaded first). `owner` \"\" plays\n"
     "it 100,000 units ahead of the camera; an object name plays a .wav at that object, moving with it\n"
     "(an .ogg is always ahead of the camera; the object must be registered with engine.Register, else\n"
     "nothing plays and None is returned). `volume` (0.0, the default, is silent: give one) is\n"
     "multiplied by the music or effect volume (SetMusicVolume, SetFXVolume), the distance attenuation\n"
     "and the master volume (SetMasterVolume, 4.0): at 1.0 a .wav without owner is heard 31.6 dB below\n"
     "its file, an .ogg 11.6 dB below, and a .wav at an owner within 10,000 units of the camera 27.5 dB\n"
     "above it, clipped (about 0.04 plays it at the file's level). docs/game-authors.md gives the rule.\n"
     "`fadeIn` > 0 fades in over that many seconds; `loop` 1 repeats. An object name that no object\n"
     "has plays as without owner. Nothing plays before the first LoadLevel, and a sound that is playing\n"
     "is not started again (nor its volume changed). When it ends, fades out (FadeSoundAL) or is\n"
     "stopped by StopAllSounds, \"FinishSound\" with the sound's id goes to the Handler of the script\n"
     "object registered as `handler` (\"\": init.py's Handler, for a .wav only: an .ogg tells only a\n"
     "named handler). A missing or unreadable file plays as silence and ends at once. The lip values\n"
     "set SetLipsyncParams first when any is not 0. Returns the sound's id (-1 without sound output or\n"
     "for a name with neither \".wav\" nor \".ogg\").",
     CMD {
       PyObject* sound = a.o(0);
       bool known = false;
       SceneObject* owner = FindSoundOwner(a.s(1), &known);
       if (known && !owner) return ResultNone();  // an object the scripts have not registered
       int32_t id = -1;
       if (IsText(sound)) {
         // A text argument is taken as a file name. It is loaded here, before playing, so the id
         // that LoadSound hands back is the one passed to both the lip-sync and play calls and
         // returned to the script.
         std::string file;
         // When the text cannot be converted, the command returns nullptr, which is the C API's
         // failure return. Nothing is loaded or played, and the owner lookup above has had no
         // effect beyond reading the scene.
         if (!TextFromPython(sound, &file)) return nullptr;
         // Without an application the id stays -1, and the later App() guards skip both the
         // lip-sync and play calls, so the script gets -1 back. With an application, whatever id
         // LoadSound gives is passed on unchanged.
         id = App() ? App()->LoadSound(file.c_str()) : -1;
       } else if (!NumberToInt(sound, &id)) {
         // An argument that is neither text nor convertible to an int also returns the failure
         // value, for example None or a list. The owner check above runs first, so with an
         // unregistered owner a bad sound argument still returns None rather than failing.
         return nullptr;
       }
       if ((a.i(6) != 0 || a.i(7) != 0 || a.i(8) != 0) && App()) App()->SetLipsyncParams(id, a.i(6), a.i(7), a.i(8));
       if (App()) App()->PlaySound(id, owner, a.f(2), a.f(3), a.c(4), kFinishSound, a.i(5) != 0);
       return ResultInt(id);
     }},
    {"StopSoundAL", "i", "",
     "sound\n"
     "Stops the sound and releases it without its finish event: its id names nothing any more.",
     CMD {
       if (App()) App()->StopSound(a.i(0));
       return ResultNone();
     }},
    {"StopAllSounds", "", "",
     "\n"
     "Stops every playing sound. At the next frame each sends its finish event as if it had ended and\n"
     "is released; one played again before then starts from its beginning.",
     CMD {
       if (App()) App()->StopAllSounds();
       return ResultNone();
     }},
    {"FadeSoundAL", "if", "",
     "sound, seconds\n"
     "Fades the playing sound out over `seconds`, from its current volume; then it stops, sends its\n"
     "finish event (see PlaySoundAL) and is released. A sound that is not playing is left as it is.",
     CMD {
       if (App()) App()->FadeSound(a.i(0), a.f(1));
       return ResultNone();
     }},
    {"GetSoundLength", "i", "",
     "sound -> float\n"
     "The length of what an .ogg sound plays, in whole seconds (rounded down); 0 for a .wav sound or\n"
     "an unknown id; -1 without sound output.",
     CMD { return ResultFloat(App() ? App()->GetSoundLength(a.i(0)) : -1.0); }},
    {"AddSoundMarker", "ifss", "",
     "sound, time, handler, event -> int\n"
     "Makes the sound send `event`, with the marker's id, to the Handler of the script object\n"
     "registered as `handler` (\"\": init.py's Handler) when its play time reaches `time` seconds. A\n"
     "looping .ogg sends its markers again in each pass; a looping .wav counts the time from when it\n"
     "started, across its passes, and sends each marker once. A marker whose time slow frames missed is\n"
     "sent when the sound ends, before its finish event; one past the sound's end is never sent.\n"
     "Returns the marker's id (1, 2, ... for each sound), -1 for an unknown sound.",
     CMD {
       return ResultInt(App() ? App()->AddSoundMarker(a.i(0), a.f(1), a.c(2), a.c(3)) : -1);
     }},
    {"RemoveSoundMarker", "ii", "",
     "sound, marker\n"
     "Removes a marker (AddSoundMarker) from the sound.",
     CMD {
       if (App()) App()->RemoveSoundMarker(a.i(0), a.i(1));
       return ResultNone();
     }},
    {"SetLipsyncParams", "iiii", "",
     "sound, base, value, action\n"
     "Lip-sync of an .ogg sound that carries mouth shapes (a comment \"PHONEMES=\" of the digits 0, 1\n"
     "and 2, one per 3,072 samples): while it plays for an owner that is a walking character (an\n"
     "actioner), the character's action `action` shows frame `base` plus 0, 3 or 1 for the shape under\n"
     "way, and frame `base` once the sound ends. `value` is kept with them.",
     CMD {
       if (App()) App()->SetLipsyncParams(a.i(0), a.i(1), a.i(2), a.i(3));
       return ResultNone();
     }},
    {"SetSoundVolume", "if", "",
     "sound, volume\n"
     "The sound's own volume, as PlaySoundAL's `volume`: a gain (0.0 silent) multiplied by its group's\n"
     "volume, the distance attenuation and the master volume, so 1.0 is not the file's level (see\n"
     "PlaySoundAL). Values above 1.0 count, up to a product of 1 with the group and distance.",
     CMD {
       if (App()) App()->SetSoundVolume(a.i(0), a.f(1));
       return ResultNone();
     }},
    {"SetSoundRolloff", "if", "",
     "sound, factor\n"
     "How fast the sound fades beyond its reference distance (SetSoundRefDistance): its distance\n"
     "factor is ref / (ref + factor x (d - ref)), d being its distance from the camera in hundreds of\n"
     "world units (docs/game-authors.md). 0: no fading; 100 by default for a .wav, 10 for an .ogg\n"
     "(SetFXRolloff, SetMusicRolloff).",
     CMD {
       if (App()) App()->SetSoundRolloff(a.i(0), a.f(1));
       return ResultNone();
     }},
    {"SetSoundRefDistance", "if", "",
     "sound, distance\n"
     "The distance within which the sound is not weakened by distance, in hundreds of world units (1 is\n"
     "100 units): 100 (10,000 units) by default (SetFXRefDistance, SetMusicRefDistance).",
     CMD {
       if (App()) App()->SetSoundRefDistance(a.i(0), a.f(1));
       return ResultNone();
     }},
    {"SetMusicVolume", "f", "",
     "volume\n"
     "The volume of every music sound (.ogg), a factor (default 1.0) on each one's own volume. A sound\n"
     "that plays takes it at its next change of volume: a new play, a fade or SetSoundVolume.",
     CMD {
       if (App()) App()->SetMusicVolume(a.f(0));
       return ResultNone();
     }},
    {"SetMusicRolloff", "f", "",
     "factor\n"
     "The rolloff (SetSoundRolloff) of every music sound, loaded or still to load (10 by default).",
     CMD {
       if (App()) App()->SetMusicRolloff(a.f(0));
       return ResultNone();
     }},
    {"SetMusicRefDistance", "f", "",
     "distance\n"
     "The reference distance (SetSoundRefDistance) of every music sound, loaded or still to load (100\n"
     "by default).",
     CMD {
       if (App()) App()->SetMusicRefDistance(a.f(0));
       return ResultNone();
     }},
    {"SetFXVolume", "f", "",
     "volume\n"
     "The volume of every effect sound (.wav), a factor (default 1.0) on each one's own volume. A sound\n"
     "that plays takes it at its next change of volume: a new play, a fade or SetSoundVolume.",
     CMD {
       if (App()) App()->SetFXVolume(a.f(0));
       return ResultNone();
     }},
    {"SetFXRolloff", "f", "",
     "factor\n"
     "The rolloff (SetSoundRolloff) of every effect sound, loaded or still to load (100 by default).",
     CMD {
       if (App()) App()->SetFXRolloff(a.f(0));
       return ResultNone();
     }},
    {"SetFXRefDistance", "f", "",
     "distance\n"
     "The reference distance (SetSoundRefDistance) of every effect sound, loaded or still to load (100\n"
     "by default).",
     CMD {
       if (App()) App()->SetFXRefDistance(a.f(0));
       return ResultNone();
     }},
    {"SetMasterVolume", "f", "",
     "volume\n"
     "The volume of all sound output, a gain on everything heard: 4.0 by default (0.0 silent), so 1.0\n"
     "is 12 dB below the default and 8.0 is 6 dB above it. Films (StartAvi) too: at 4.0 a film is heard\n"
     "at its recorded level.",
     CMD {
       if (App()) App()->SetMasterVolume(a.f(0));
       return ResultNone();
     }},
};

}  // namespace

// The table is a constexpr array in an unnamed namespace with static storage. The returned span
// therefore stays valid for the whole program and covers every row in table order. Callers receive
// the rows read-only and cannot change them.
std::span<const CommandRow> PhysicsSoundCommandRows() { return kRows; }

}  // namespace vodra
