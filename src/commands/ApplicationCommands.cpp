// The module `engine`'s functions for the application, video, advertising and
// the script host: saving and loading, timers, the registry, calls and packets.
// One row per function, in the module's order (see CommandArgs.h).
#include <Python.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ads/AdClient.h"
#include "app/Application.h"
#include "commands/CommandHelpers.h"
#include "core/InputState.h"
#include "core/Paths.h"
#include "objects/ObjectManager.h"
#include "platform/win/Win.h"
#include "render/Renderer.h"
#include "scripthost/PyText.h"
#include "scripthost/ScriptManager.h"
#include "video/VideoPlayer.h"

namespace vodra {

namespace {

// MassiveLoadZone reads its (element, texture) pairs into a table of this size.
constexpr size_t kMaxZonePairs = 256;

// Floor of seconds in hundredths, absorbing the float error of values that
// were set in hundredths.
long Hundredths(float seconds) { return static_cast<long>(std::floor(static_cast<double>(seconds) * 100.0 + 1e-4)); }

// Same row scheme as the other command tables. For SetTimer, "ssi|i" with the default "0" reads
// object, timer and period, plus an offset of 0 when it is left out. The body scales hundredths to
// seconds, so a period of 50 becomes 0.5 s.
constexpr CommandRow kRows[] = {
    {"StartAvi", "s", "",
     "file\n"
     "Plays the video `file` (any format FFmpeg reads) over the whole window; the game stands still\n"
     "meanwhile. `file` is a path from the game's folder: InitConfig's data folder is not put before\n"
     "it. After its last picture, or at once for a video that cannot be played (logged), init.py's\n"
     "Handler gets \"AviFinished\". A video started while another plays ends that one without its\n"
     "event.",
     CMD {
       if (App()) App()->StartAvi(a.c(0));
       return ResultNone();
     }},
    {"StopAvi", "", "",
     "\n"
     "Stops the video; no \"AviFinished\" follows.",
     CMD {
       if (VideoPlayer* player = GetVideoPlayer()) player->Stop();
       return ResultNone();
     }},
    {"ExitApplication", "", "",
     "\n"
     "Ends the game at the start of the next frame (exit status 0).",
     CMD {
       GetInputState().actions |= kActionQuit;
       return ResultNone();
     }},
    {"SetFocus", "", "",
     "\n"
     "Brings the game's window to the front with the keyboard focus.",
     CMD {
       // The target-window messenger: the main window to the front, with the focus.
       if (win::Window* window = ApplicationWindow()) win::SetForegroundWindow(window);
       return ResultNone();
     }},
    {"SendEMessage", "s", "",
     "text -> int\n"
     "Does nothing and returns 0 (kept for older scripts).",
     CMD { return ResultInt(0); }},
    {"MassiveLoadZone", "sO", "",
     "zone, pairs: list of (str, str)\n"
     "Asks the advertising client (started with \"-mass\") for the zone `zone` and names, for each\n"
     "(element, texture) pair, the texture that shows the element's picture (pictures of the data\n"
     "folder's \"Ads\"). Pairs past 256 are ignored; a later call replaces the pairs. Without \"-mass\"\n"
     "nothing is shown. Errors: TypeError when `pairs` is not a list or tuple, ValueError for items\n"
     "that are not pairs of texts.",
     CMD {
       // Pairs past the client's 256 are ignored; a pair must be two texts.
       PyObject* items = SequenceItems(a.o(1), "MassiveLoadZone", SIZE_MAX);
       if (items == nullptr) return nullptr;
       std::vector<std::string> elements, textures;
       const Py_ssize_t count = std::min<Py_ssize_t>(PyList_GET_SIZE(items), kMaxZonePairs);
       for (Py_ssize_t k = 0; k < count; ++k) {
         // At most 256 items are read, through `count`. Items past that are never examined, so a
         // malformed item at position 300 raises nothing. Each item is read as a list of at most
         // two texts.
         std::vector<std::string> pair;
         // The size test also rejects an item holding a single text, such as ("logo",), which
         // ReadTextList accepts under its limit of two.
         if (!ReadTextList(PyList_GET_ITEM(items, k), "MassiveLoadZone", 2, &pair) || pair.size() != 2) {
           // Whatever ReadTextList raised is cleared, so every bad item reports this one
           // ValueError.
           PyErr_Clear();
           PyErr_SetString(PyExc_ValueError, "MassiveLoadZone() expects (element, texture) pairs of strings");
           // The list is released before the error return, and LoadZone is not called: the zone
           // keeps its earlier pairs.
           Py_DECREF(items);
           return nullptr;
         }
         // The texts are moved out of `pair`, which is discarded at the end of the pass.
         // `elements` and `textures` stay parallel, so index k of both is item k.
         elements.push_back(std::move(pair[0]));
         // LoadZone receives the pairs as these two vectors in list order.
         textures.push_back(std::move(pair[1]));
       }
       Py_DECREF(items);
       GetAdClient()->LoadZone(a.c(0), elements, textures);
       return ResultNone();
     }},
    {"SaveScreenShot", "s", "",
     "name -> int\n"
     "Appends the picture taken by the last DoScreenShot to the saved game `name` (\".sav\" added as\n"
     "Save adds it) as its thumbnail: 256 x 256 pixels, the top 192 rows showing the screen's top-left\n"
     "1024 x 768. Call it after Save, which writes the file anew. A panel whose picture is the saved\n"
     "game shows it (GUICreatePanel); the tool thumbpng turns it into a PNG. Returns 1 on success, 0\n"
     "without a DoScreenShot before (no file is made) or when the file cannot be written.",
     CMD {
       // The thumbnail of the last DoScreenShot goes after the saved game of that name.
       Renderer* renderer = GetRenderer();
       const std::string path = Application::SaveGamePath(a.s(0));
       return ResultInt(renderer && renderer->WriteSaveThumbnail(path.c_str()) ? 1 : 0);
     }},
    {"DoScreenShot", "", "",
     " -> int\n"
     "Takes a picture of the screen as last shown (the previous frame) for SaveScreenShot. Returns 1\n"
     "on success, else 0 (before InitConfig).",
     CMD {
       Renderer* renderer = GetRenderer();
       return ResultInt(renderer && renderer->CaptureScreen() ? 1 : 0);
     }},
    {"ConsoleMsg", "s", "",
     "text\n"
     "Prints `text` with the game time to the console window, when the player opened it (the key bound\n"
     "to \"Console_Toggle\"); else nothing.",
     CMD {
       // Only a console that the game opened (the "Console_Toggle" action) shows it.
       if (!win::IsConsoleShown()) return ResultNone();
       const float t = GetScriptManager().scriptTime();
       const int minutes = static_cast<int>(std::floor(t / 60.0f));
       const float seconds = t - 60.0f * static_cast<float>(minutes);
       std::printf("%03dm %06.3fs: ", minutes, seconds);
       std::fwrite(a.s(0).data(), 1, a.s(0).size(), stdout);
       std::fputc('\n', stdout);
       std::fflush(stdout);
       return ResultNone();
     }},
    {"Save", "s", "",
     "name -> True or None\n"
     "Saves the whole game to `name` in the data folder (\".sav\" added to a name without an extension):\n"
     "the level's state, timers, the interface, and the scripts' own data through\n"
     "engine_util.Save(path), which appends them to the file at `path` (\"<name>.sav.tmp\"). The file\n"
     "is replaced only when everything was written. Returns True, or None when it failed (logged; the\n"
     "previous save of that name is kept) or before the first LoadLevel. Errors: a game without\n"
     "engine_util.py or its Save, or an exception in it, ends the game (a script error, not caught by\n"
     "a try); the previous save stays as it was and the .tmp file is removed.",
     CMD {
       // True once the whole game is saved; None (logged) when the save
       // failed, which keeps the previous save of that name.
       Application* app = App();
       std::string name = a.s(0);
       FILE* file = app ? app->SaveGame(&name) : nullptr;
       if (file == nullptr) return ResultNone();
       // The scripts append to the temporary file before it is renamed into
       // place, so a save whose scripts fail keeps the previous one whole.
       const bool saved = GetScriptManager().SaveState(file, ResolvePath(name) + ".tmp",
                                                       [&](FILE* f) { return app->FinishSaveGame(f, name); });
       if (!saved) return ResultNone();
       Py_RETURN_TRUE;
     }},
    {"Load", "s", "",
     "name -> True or None\n"
     "Loads the game saved as `name` (see Save), calling engine_util.Load(path, offset) for the\n"
     "scripts' own data, which start at `offset` in the file at `path`. Returns True, or None when the\n"
     "file is missing, damaged or holds no scripts' part (logged; the game is then as it was) or before\n"
     "the first LoadLevel. Errors: a game without engine_util.py or its Load, or an exception in it,\n"
     "ends the game (a script error, not caught by a try).",
     CMD {
       // True once the whole game is loaded; None (logged) when the file is
       // missing, damaged or lacks the scripts' part, and the game is then as
       // it was before the call.
       Application* app = App();
       std::string name = a.s(0);
       FILE* file = app ? app->LoadGame(&name) : nullptr;
       bool loaded = false;
       if (file != nullptr) {
         // Runs only when LoadGame produced an open file. The scripts' part is read from it with
         // the resolved path of the possibly extended name and the application's game time.
         loaded = GetScriptManager().LoadState(file, ResolvePath(name), app->gameTime);
         // UndoLoadGame runs only when the engine's part was read and the scripts' part was not,
         // so that, as the help says, the game is left as it was before the call.
         if (!loaded) app->UndoLoadGame();
       }
       // The game has new frames (loaded or put back): no cached name may survive.
       GetObjectManager()->ClearCache();
       if (!loaded) return ResultNone();
       Py_RETURN_TRUE;
     }},
    {"CallFunc", "O|O", "",
     "callable, args: tuple\n"
     "Calls `callable(*args)` after the next frame's timers (not now). Errors: TypeError when\n"
     "`callable` cannot be called or `args` is not a tuple.",
     CMD {
       PyObject* callable = a.o(0);
       PyObject* args = a.o(1);
       if (!PyCallable_Check(callable)) {
         // The callable is checked first, so a call that is wrong in both arguments reports
         // argument 1.
         PyErr_Format(PyExc_TypeError, "CallFunc() argument 1 must be callable, not %.50s", Py_TYPE(callable)->tp_name);
         // Nothing is queued on either error.
         return nullptr;
       }
       if (args != nullptr && !PyTuple_Check(args)) {
         // A missing second argument (null) passes, and the call is then made with no arguments. A
         // list of arguments is rejected, since it must be a tuple.
         PyErr_Format(PyExc_TypeError, "CallFunc() argument 2 must be a tuple, not %.50s", Py_TYPE(args)->tp_name);
         return nullptr;
       }
       GetScriptManager().CallFunc(callable, args);
       return ResultNone();
     }},
    {"Register", "O", "",
     "object\n"
     "Registers a script object under the name in its attribute `_OName` (nothing without one): events\n"
     "for that name (an object's arrival, its timers, sounds it owns, \"GUI\" for the interface) then go\n"
     "to its method Handler(event, args); events for a name that nothing is registered under are lost.\n"
     "EnumByClass finds it when it also has a text attribute `_class` and an object of the level has\n"
     "its name. A second object of the same name replaces the first.",
     CMD {
       GetScriptManager().Register(a.o(0));
       return ResultNone();
     }},
    {"UnRegister", "O", "",
     "object\n"
     "Removes the object registered under the script object's `_OName` from the registry (and from\n"
     "RootDict and EnumByClass); its events are lost from then on.",
     CMD {
       GetScriptManager().UnRegister(a.o(0));
       return ResultNone();
     }},
    {"RootDict", "|O", "",
     "dict -> dict\n"
     "Without an argument: the dictionary of registered objects (name: object). Saved games do not\n"
     "hold it: engine_util.Save may store it and engine_util.Load put it back with RootDict(d). With a\n"
     "dictionary: makes it the registry (rebuilt from its items: each object under its key) and returns\n"
     "it; with anything else returns None.",
     CMD {
       ScriptManager& sm = GetScriptManager();
       if (a.o(0) == nullptr) {
         // Without an argument, the registry's own dictionary is returned, not a new one.
         PyObject* dict = sm.RootDict();
         // A command's result is a reference owned by the caller, so the dictionary gains one
         // before it is handed out.
         Py_INCREF(dict);
         // Nothing in the manager changes on this path.
         return dict;
       }
       if (!PyDict_Check(a.o(0))) return ResultNone();
       sm.SetRootDict(a.o(0));
       Py_INCREF(a.o(0));
       return a.o(0);
     }},
    {"SetTimer", "ssi|i", "0",
     "object, timer, period, offset -> int\n"
     "Starts (or restarts) a repeating timer: every `period` hundredths of a second of game time, the\n"
     "Handler of the script object registered as `object` (\"\": init.py's Handler) gets the event\n"
     "`timer` with empty args; an object name that nothing is registered under loses them. The first\n"
     "call comes `period` after the next frame's timer update; `offset` hundredths make it come sooner.\n"
     "A timer fires at most once a frame, and one more than 10 seconds late starts its period again\n"
     "instead of firing. Timers follow the game speed and are kept in saved games; a period of 0 stops\n"
     "the timer. The timer starts at the next frame's timer update: GetTimers and GetTimerTime show it\n"
     "from then on. Returns 0.",
     CMD {
       GetScriptManager().SetTimer(a.s(0), a.s(1), static_cast<float>(a.i(2)) * 0.01f,
                                   static_cast<float>(a.i(3)) * 0.01f);
       return ResultInt(0);
     }},
    {"KillTimer", "ss", "",
     "object, timer -> int\n"
     "Stops the object's timer `timer` (\"\": all its timers): it fires no more. GetTimers and\n"
     "GetTimerTime still show it until the next frame's timer update. Returns 0.",
     CMD {
       GetScriptManager().KillTimer(a.s(0), a.s(1));
       return ResultInt(0);
     }},
    {"GetTimers", "s", "",
     "object -> dict\n"
     "The object's timers: {timer name: (period, elapsed)} in hundredths of a second. A timer set or\n"
     "killed since the last frame's timer update shows as it was before the call.",
     CMD {
       ScriptManager& sm = GetScriptManager();
       PyObject* dict = PyDict_New();
       if (dict == nullptr) return nullptr;
       if (auto* timers = sm.FindTimers(a.s(0))) {
         // Each timer of the object becomes one entry. An object with no timers returns the empty
         // dictionary made above, not None.
         for (auto& [name, timer] : *timers) {
           // The elapsed time is computed against the scripts' current time, in seconds, like
           // `timer.period`.
           const float elapsed = TimerDelta(&timer, sm.scriptTime());
           // The name is converted to text once per timer. A failure is caught by the shared check
           // below.
           PyObject* key = NewText(name);
           // Example: a period stored as 0.4999999 s gives floor(49.99999 + 0.0001) = 50, where a
           // plain floor would give 49. Both values are longs, matching "(ll)".
           PyObject* value = Py_BuildValue("(ll)", Hundredths(timer.period), Hundredths(elapsed));
           // PyDict_SetItem does not take over the key and value. On any failure, both are
           // released along with the partly filled dictionary, and null is returned.
           if (key == nullptr || value == nullptr || PyDict_SetItem(dict, key, value) != 0) {
             Py_XDECREF(key);
             Py_XDECREF(value);
             Py_DECREF(dict);
             return nullptr;
           }
           // After a successful insert the dictionary holds its own references, so this function's
           // references are dropped.
           Py_DECREF(key);
           Py_DECREF(value);
         }
       }
       return dict;
     }},
    {"GetTimerTime", "ss", "",
     "object, timer -> int\n"
     "The hundredths of a second elapsed in the timer's current period, -100 when there is no such\n"
     "timer.",
     CMD {
       ScriptManager& sm = GetScriptManager();
       auto* timers = sm.FindTimers(a.s(0));
       if (timers == nullptr) return ResultInt(-100);
       auto it = timers->find(a.s(1));
       if (it == timers->end()) return ResultInt(-100);
       return ResultInt(Hundredths(TimerDelta(&it->second, sm.scriptTime())));
     }},
    {"SetProfObject", "O", "",
     "object\n"
     "An object whose methods start() and stop() are called around each event that a Handler receives\n"
     "(timers included; an event sent while a handler runs is inside its pair), and close() when the\n"
     "game ends (a profiler). None removes it.",
     CMD {
       GetScriptManager().SetProfObject(a.o(0));
       return ResultNone();
     }},
    {"StartPacket", "sO", "",
     "name, entries: list of (callable, tuple)\n"
     "Runs a packet of calls now, in order: each entry is (callable, argument tuple or None). An entry\n"
     "that returns a true integer (True, 1, ...) ends the packet there: the rest are kept under `name`\n"
     "but never run, and the next packet of that name replaces them. Errors: TypeError for entries that\n"
     "are not such pairs.",
     CMD {
       PyObject* items = SequenceItems(a.o(1), "StartPacket", SIZE_MAX);
       if (items == nullptr) return nullptr;
       std::vector<std::pair<PyObject*, PyObject*>> entries;
       for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items); ++k) {
         // The item is borrowed from `items`, which is released on both exits below.
         PyObject* pair = PyList_GET_ITEM(items, k);
         PyObject* callable = nullptr;
         PyObject* args = nullptr;
         // A text is a sequence too, so IsText keeps a two-letter string such as "ab" from passing
         // as a pair.
         if (PySequence_Check(pair) && !IsText(pair) && PySequence_Size(pair) == 2) {
           // PySequence_GetItem returns new references. They are either handed to a.Hold below or
           // released on the error path.
           callable = PySequence_GetItem(pair, 0);
           args = PySequence_GetItem(pair, 1);
         }
         // Clears any error left by the size or item lookups, so every bad entry ends with the
         // single TypeError below.
         PyErr_Clear();
         // An entry is valid only when its first member can be called and its second is a tuple or
         // None.
         const bool ok = callable != nullptr && args != nullptr && PyCallable_Check(callable) &&
                         (PyTuple_Check(args) || args == Py_None);
         if (ok) {
           // The two new references go to a.Hold instead of being released here, while `entries`
           // keeps the raw pointers.
           a.Hold(callable);
           a.Hold(args);
           // None is passed on as null, which StartPacket receives for an entry without arguments.
           entries.emplace_back(callable, args == Py_None ? nullptr : args);
         } else {
           // Xdecref is used because either member may be null when the pair test above failed.
           Py_XDECREF(callable);
           Py_XDECREF(args);
           // StartPacket is never reached, so no entry of the packet runs, including those before
           // the bad one: every entry is checked before the first call.
           Py_DECREF(items);
           PyErr_SetString(PyExc_TypeError, "StartPacket() expects a list of (callable, argument tuple) pairs");
           return nullptr;
         }
       }
       Py_DECREF(items);
       GetScriptManager().StartPacket(a.s(0), entries);
       return ResultNone();
     }},
};

}  // namespace

// The span covers the file's constant table, which lives for the whole program.
std::span<const CommandRow> ApplicationCommandRows() { return kRows; }

}  // namespace vodra
