// The events the engine sends to the scripts, and the key codes of
// "KeyPress" and "KeyUp": the reference's last two sections (CommandDocs.h).
#include <span>
#include <string>
#include <vector>

#include "commands/CommandDocs.h"
#include "platform/win/KeyNames.h"
#include "platform/win/Win.h"

namespace vodra {

namespace {

// Receivers, as the table names them.
#define HANDLER "`Handler` of init.py"
// The receiver texts are plain string literals, written into the receiver column of the rows below
// and undefined right after the table so that the short names stay inside this file.
#define GUI_OBJECT "the object registered as \"GUI\""
// Text for events that go to the sending object's own script object. Rows with another receiver,
// such as MoveTo's, the timers' and the sounds', spell theirs out in full.
#define OWN_OBJECT "the object registered under the object's full name"

// Each row holds the event name, its argument list as the script receives it, the receiver and a
// description. A name in angle brackets stands for an event name chosen in the command call. Names
// are not unique: MouseLUp has one row for the start-up module's Handler and one for GUI controls,
// because the receivers differ. So the table can't be read as a map keyed by name, and anything
// that indexes it by name must allow for two rows.
constexpr EventDoc kEvents[] = {
    // Input: the start-up module.
    {"KeyPress", "[code]", HANDLER,
     "A key went down (again while it is held, at the keyboard's repeat rate). `code` is the key's code (Key "
     "codes, below). Every key comes, bound to an action or not, before its action runs."},
    {"KeyUp", "[code]", HANDLER, "A key went up."},
    {"MouseMove", "[x, y]", HANDLER,
     "The mouse moved: its position in pixels from the window's top left (negative or beyond 1024 x 768 while a "
     "button held down drags it outside)."},
    {"MouseLDown", "[x, y]", HANDLER,
     "The left button went down, at the position of the last mouse move. Sent for every press, also over an "
     "interface control (which gets its own \"MouseLDowd\")."},
    {"MouseLUp", "[x, y]", HANDLER, "The left button went up."},
    {"MouseRDown", "[x, y]", HANDLER, "The right button went down."},
    {"MouseRUp", "[x, y]", HANDLER, "The right button went up."},
    {"AviFinished", "[]", HANDLER,
     "The film of StartAvi ended, or could not be played (then on the next frame). StopAvi sends none."},
    {"CameraFinishInterpolate", "[]", HANDLER, "The camera's flight of CameraInterpolate arrived."},
    // Interface controls.
    {"MouseOver", "[id]", GUI_OBJECT, "The mouse came over a shown control."},
    {"MouseOut", "[id]", GUI_OBJECT, "The mouse left the control."},
    {"MouseLDowd", "[id]", GUI_OBJECT, "The left button went down over the control (spelt so)."},
    {"MouseLUp", "[id]", GUI_OBJECT, "The left button went up over the control."},
    {"MouseRDowd", "[id]", GUI_OBJECT, "The right button went down over the control (spelt so)."},
    {"MouseRUp", "[id]", GUI_OBJECT, "The right button went up over the control."},
    {"PreActivate", "[id]", GUI_OBJECT, "The left button went down on a button (GUICreateButton)."},
    {"Activate", "[id] or [id, pressed]", GUI_OBJECT,
     "A button was clicked: [id]; the left button went down on a push button (GUICreatePushButton): [id, 1] now "
     "pressed, [id, 0] released. GUIPressPushButton sends none."},
    {"Changed", "[id, position]", GUI_OBJECT,
     "A scroller was dragged a step (`position` where it was before the step), or set by GUISetScrollPos: "
     "`position` from 0.0 to 1.0 along its track."},
    // Walking characters.
    {"MoveSuccess", "[]", "the object registered under the name given to MoveTo",
     "MoveTo found a path; sent before MoveTo returns."},
    {"MoveError", "[]", "the object registered under the name given to MoveTo",
     "MoveTo found no path; sent before MoveTo returns (an object that is no walking character gets none)."},
    {"StartSegment", "[x, y, z]", OWN_OBJECT,
     "A walking character starts a straight stretch of its path toward the point (x, y, z): at the start of a "
     "walk and at each corner."},
    {"TriggerIn", "[trigger]", OWN_OBJECT,
     "A walking character entered a trigger box of the level (SetPos, or a walk, also one that ends inside it); "
     "`trigger` is the trigger's own name, the last part of its frame's name (\"gate\" for the frame "
     "\"x~trigger~gate\")."},
    {"TriggerOut", "[trigger]", OWN_OBJECT,
     "A walking character left the trigger box (crossing a box within one step sends \"TriggerIn\" and "
     "\"TriggerOut\" together)."},
    {"<MoveTo's event>", "[]", OWN_OBJECT, "A walking character arrived at the goal of MoveTo."},
    {"<Rotate's event>", "[]", OWN_OBJECT,
     "A turn of Rotate or RotateDir ended (\"EndCommand\" unless the call named another; none for speed 0)."},
    {"FinishRotate", "[]", OWN_OBJECT,
     "A turn ended for which no event name was given since the character's last StopCommand."},
    // Animations and interpolations.
    {"<animation's event>", "[]", OWN_OBJECT,
     "An animation started by StartAnim, PlayAction, StartFlatAnim or StopCommand with an event reached its end "
     "(each pass of a looping one). An action's event goes to its walking character."},
    {"<marker's event>", "[frame]", "the object registered under the name given to AddAnimationMarker",
     "A walking character's current animation reached the marker's frame (once a run, from the next StartAnim "
     "after AddAnimationMarker)."},
    {"<Interpolate's event>", "[]", OWN_OBJECT, "An interpolation (Interpolate, InterpolateActioner) ended."},
    // Timers and sounds.
    {"<timer>", "[]", "the object named in SetTimer (\"\": `Handler` of init.py)",
     "The timer's period came round (SetTimer)."},
    {"FinishSound", "[sound]", "the object named as PlaySoundAL's `handler` (\"\": `Handler` of init.py, for a "
                               ".wav only)",
     "The sound ended, faded out (FadeSoundAL) or was stopped by StopAllSounds (at the next frame); `sound` is "
     "its id."},
    {"<sound marker's event>", "[marker]", "the object named in AddSoundMarker (\"\": `Handler` of init.py)",
     "The sound's play time reached the marker; `marker` is the marker's id."},
    // Physics.
    {"Collision", "[other] or [other, distance]", OWN_OBJECT,
     "A physics object that reports collisions touched another body (`other` its full name) or the level "
     "(\"StaticEnvironment\"), or, while it flies, overlaps an obstacle of the path grid ([other]) or stands over "
     "another object's cell ([other, distance])."},
    {"Hit", "[amount]", OWN_OBJECT, "An object was dealt a hit; no command deals hits, so scripts do not get it."},
};

#undef HANDLER
#undef GUI_OBJECT
#undef OWN_OBJECT

}  // namespace

// A view of the static table. It stays valid for the whole run, and its length follows the array,
// so a new row needs no other change.
std::span<const EventDoc> ScriptEvents() { return kEvents; }

// Builds a fresh list from win::KeyNames on every call and returns it by value, so callers own
// their copy.
std::vector<KeyCodeDoc> KeyCodes() {
  std::vector<KeyCodeDoc> keys;
  // Walks KeyNames in its own order, so the result keeps that order minus the skipped and repeated
  // entries.
  for (const win::KeyName& key : win::KeyNames()) {
    // Alt and F10 are the system's keys: they send no key event.
    if (key.code == win::VK_MENU || key.code == win::VK_F10) continue;
    // A name can occur more than once in KeyNames; only its first code is kept. If a name came
    // first with code 1 and later with code 2, the list would hold it once, with code 1.
    bool seen = false;
    // A linear scan over the names already kept, so the work grows with the square of the key
    // count. Once seen is true, the || skips the remaining name comparisons.
    for (const KeyCodeDoc& k : keys) seen = seen || k.name == key.name;
    if (!seen) keys.push_back({key.name, key.code});
  }
  // Alt and F10 never reach the list, matching the rule that they send no key event.
  return keys;
}

}  // namespace vodra
