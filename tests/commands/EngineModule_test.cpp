/*
 * Checks the engine script module from the Python side: its exact set of command names, each table
 * row's format and defaults, how arguments are parsed and converted, cp1251 text in and out, the
 * timers, the settings commands, console output and EnumByClass over a scene of named points. Each
 * test starts from a reset script manager and config, with engine already imported. Commands run
 * through RunScript or EvalScript. EvalScript returns the result's repr as a string, or text
 * starting with "<error: " when the call raises, and that string is what the tests compare.
 */
#include "commands/EngineModule.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "commands/CommandArgs.h"
#include "commands/EnumByClass.h"
#include "core/Config.h"
#include "core/InputState.h"
#include "platform/win/Win.h"
#include "scripthost/ScriptManager.h"
#include "support/ScriptTestSupport.h"

namespace vodra {
namespace {

// Fixture for every test here. The script state and the config are reset before engine is
// imported, so no timers, registrations or settings from an earlier test carry over.
class EngineModule : public testing::Test {
 protected:
  void SetUp() override {
    GetScriptManager().ResetState();
    ResetConfig();
    RunScript("import engine");
  }
  // The resets are repeated on the way out so the next test or test file starts clean, whatever
  // this one left behind.
  void TearDown() override {
    GetScriptManager().ResetState();
    ResetConfig();
  }
};

TEST_F(EngineModule, HasExactlyTheCommandNames) {
  // The expected command names, grouped by area. The static_assert below pins the count at 182, so
  // a name added to or dropped from this list without updating that count fails to compile.
  const char* const kNames[] = {
      // objects and movement
      "GetPos", "SetPos", "SetWorldPosition", "GetDistance", "GetOrientation", "SetOrientation", "GetBasis",
      "PlaceObject", "RotateAngle", "Rotate", "RotateDir", "MoveTo", "StopCommand", "SetMoveSpeed", "SetScale",
      "SetEqual", "SetOpacity", "SetVisible", "SetActive", "SetDActive", "SetPActive", "Pickable",
      "IsObjectVisible", "SendMessage", "SetUserBoundBox", "GetBoundBox", "Interpolate", "InterpolateActioner",
      "GetInterpolate", "Pick",
      // animation, actions and bone controls
      "AddFlatAnim", "StartFlatAnim", "StartAnim", "PlayAction", "StopAction", "AddAction", "GetFrameCount",
      "SetFPS", "AddAnimationMarker", "RemoveAnimationMarker", "CopyControls", "GetAssignControls",
      "AssignControls", "AssignControlsById", "UnAssignControls", "UnAssignControlsById", "SetControlKey",
      "SetupControls", "AddActive",
      // camera, lights and display
      "SetViewPort", "SetActiveCamera", "SetCameraParams", "SetCamera", "CameraInterpolate", "SetTarget",
      "SetTargetColor", "SetTargetWindow", "SetTargetWindowObject", "GetLightDirect", "GetLightColor",
      "GetLightRange", "SetLightRange", "SetLightDirect", "SetLightColor", "SetLightPos", "SetShadowDir",
      "SetAmbient", "GetLightsNames", "SetFog", "SetGammaRamp", "SetRenderParam", "RenderShadowmap",
      "HelpersVisualize", "AddMirror", "ClearMirrors", "GetVideoInfo", "GetScreenSize", "SwitchFullScreen",
      "InitConfig", "SetPath", "SetGameSpeed",
      // models, levels and effects
      "LoadLevel", "FlushLoadLevel", "LoadModel", "ReloadModel", "CloneModel", "CreateFuncObject", "DeleteObject",
      "AssignTexture", "SetBackground", "FindFrames", "EnumByClass", "GetFXName", "LoadDefaultFX", "FXParameters",
      "SaveFX", "LoadFX",
      // terrain and path grid
      "LoadMap", "SavePathGrid", "SaveGeometry", "ChangePathGridHeight", "TogglePathGridVisibility",
      "StartRaiseTerrain", "StartLowerTerrain", "StartFillPathGrid", "StartClearPathGrid", "StopEditTerrain",
      "SmoothBackground", "AddDynamicObject", "DeleteDynamicObject", "AddStone", "TestStone", "TestPoint",
      "FindNearest", "GetPathLength",
      // physics and sound
      "Explosion", "Shot", "ThrowObject", "ApplyImpulse", "LoadSoundAL", "PlaySoundAL", "StopSoundAL",
      "StopAllSounds", "FadeSoundAL", "GetSoundLength", "AddSoundMarker", "RemoveSoundMarker", "SetLipsyncParams",
      "SetSoundVolume", "SetSoundRolloff", "SetSoundRefDistance", "SetMusicVolume", "SetMusicRolloff",
      "SetMusicRefDistance", "SetFXVolume", "SetFXRolloff", "SetFXRefDistance", "SetMasterVolume",
      // GUI and map view
      "GUICreatePanel", "GUICreateScroller", "GUICreateButton", "GUICreatePushButton", "GUIPressPushButton",
      "GUIAddText", "GUIUpdateText", "GUIClearText", "GUIGetTextSize", "GUISetPos", "GUISetSize", "GUISetRect",
      "GUISetScrollPos", "GUISetScissor", "GUISetBright", "GUISetDynamic", "GUIReloadTexture", "CreateFlyTexts",
      "StartFlyText", "CreateMap", "AddObjectToMap", "DeleteObjectFromMap", "GetWorldPositionFromMap",
      // application and script host
      "StartAvi", "StopAvi", "ExitApplication", "SetFocus", "SendEMessage", "MassiveLoadZone", "SaveScreenShot",
      "DoScreenShot", "ConsoleMsg", "Save", "Load", "CallFunc", "Register", "UnRegister", "RootDict", "SetTimer",
      "KillTimer", "GetTimers", "GetTimerTime", "SetProfObject", "StartPacket"};
  static_assert(sizeof kNames / sizeof kNames[0] == 182);
  std::string expected = "[";
  std::map<std::string, int> sorted;
  // Counting into a std::map both sorts the names and finds duplicates. The expected text is built
  // as Python's repr of a sorted list: the first name gets just "'" because expected is still "[",
  // and every later one gets ", '".
  for (const char* n : kNames) sorted[n]++;
  for (const auto& [n, count] : sorted) {
    EXPECT_EQ(count, 1) << n;
    expected += (expected.size() > 1 ? ", '" : "'") + n + "'";
  }
  expected += "]";
  // The module's non-dunder names must equal the list exactly, so an extra command fails here as
  // surely as a missing one.
  EXPECT_EQ(EvalScript("sorted(n for n in dir(engine) if not n.startswith('__'))"), expected);
  EXPECT_EQ(EvalScript("all(type(getattr(engine, n)).__name__ == 'builtin_function_or_method' "
                       "for n in dir(engine) if not n.startswith('__'))"),
            "True");
  // gtest evaluates the streamed message only on failure, and the list is non-empty then, so
  // front() is only called when there is an element to read.
  EXPECT_TRUE(CommandTableErrors().empty()) << CommandTableErrors().front();

  // 182 names, 181 functions: the two path-grid brushes are one.
  ScriptLock lock;
  // These C API calls run under the ScriptLock taken just above. The module is already imported,
  // so this import returns it and adds a reference, which the Py_DECREF at the end releases.
  PyObject* module = PyImport_ImportModule("engine");
  ASSERT_NE(module, nullptr);
  // Functions are collected by their C function pointer, so names bound to the same implementation
  // collapse into one entry.
  std::set<PyCFunction> functions;
  for (const char* n : kNames) {
    PyObject* f = PyObject_GetAttrString(module, n);
    ASSERT_NE(f, nullptr) << n;
    // PyObject_GetAttrString returns a new reference, so each one is released once its pointer has
    // been read.
    functions.insert(PyCFunction_GetFunction(f));
    Py_DECREF(f);
  }
  // Each of the 182 names is looked up, and 181 distinct pointers means exactly one pair of names
  // shares an implementation; the next lines check that pair is the fill and clear brushes.
  EXPECT_EQ(functions.size(), 181u);
  PyObject* fill = PyObject_GetAttrString(module, "StartFillPathGrid");
  PyObject* clear = PyObject_GetAttrString(module, "StartClearPathGrid");
  EXPECT_EQ(PyCFunction_GetFunction(fill), PyCFunction_GetFunction(clear));
  Py_DECREF(fill);
  Py_DECREF(clear);
  Py_DECREF(module);
}

// Every row against the function index: its format and the defaults of its
// optional values; and each name reaches its own row (the count in the
// parser's message comes from that row's format).
TEST_F(EngineModule, EveryRowKeepsItsFormatAndDefaults) {
  // One expected row. In a format, each of s, f, i and O is one value, parentheses group a tuple
  // and '|' starts the optional values. The defaults string holds one comma-separated entry per
  // scalar after '|': "s|(ffff)" has "0,0,0,0", and an empty entry (as in "," for "OO") gives no
  // default text.
  struct Row {
    const char* name;
    const char* format;
    const char* defaults;
  } rows[] = {
      {"GetPos", "s|s", ""},
      {"SetPos", "s(fff)|OO", ","},
      {"SetWorldPosition", "s(fff)", ""},
      {"GetDistance", "OO|ss", ","},
      {"GetOrientation", "s", ""},
      {"SetOrientation", "s|(ffff)", "0,0,0,0"},
      {"GetBasis", "si|s", ""},
      {"PlaceObject", "s(fff)(fff)ff|i", "1"},
      {"RotateAngle", "sf", ""},
      {"Rotate", "s(fff)|fs", "-1,EndCommand"},
      {"RotateDir", "s(fff)|fs", "-1,EndCommand"},
      {"MoveTo", "s(fff)sf|if", "1,0"},
      {"StopCommand", "s|si", ",0"},
      {"SetMoveSpeed", "sf", ""},
      {"SetScale", "sf", ""},
      {"SetEqual", "ss|s", ""},
      {"SetOpacity", "sf", ""},
      {"SetVisible", "Oi|s", ""},
      {"SetActive", "si|si", ",1"},
      {"SetDActive", "s|i", "1"},
      {"SetPActive", "s|i", "1"},
      {"Pickable", "O|i", "-1"},
      {"IsObjectVisible", "s(fff)(fff)ff", ""},
      {"SendMessage", "sss", ""},
      {"SetUserBoundBox", "s(fff)(fff)", ""},
      {"GetBoundBox", "s", ""},
      {"Interpolate", "sssf|sss", ",,"},
      {"InterpolateActioner", "ssf|sis", ",0,"},
      {"GetInterpolate", "s", ""},
      {"Pick", "ii|O", ""},
      {"AddFlatAnim", "s(ffff)fsii", ""},
      {"StartFlatAnim", "s(ii)i|siO", ",30,"},
      {"StartAnim", "s(ii)i|sii", ",30,0"},
      {"PlayAction", "si(ii)i|si", ",30"},
      {"StopAction", "si", ""},
      {"AddAction", "sO", ""},
      {"GetFrameCount", "s|i", "-1"},
      {"SetFPS", "sf|f", "-1"},
      {"AddAnimationMarker", "sis", ""},
      {"RemoveAnimationMarker", "sf", ""},
      {"CopyControls", "ss", ""},
      {"GetAssignControls", "s", ""},
      {"AssignControls", "sss|O", ""},
      {"AssignControlsById", "sssi|O", ""},
      {"UnAssignControls", "s", ""},
      {"UnAssignControlsById", "si", ""},
      {"SetControlKey", "ss", ""},
      {"SetupControls", "O", ""},
      {"AddActive", "sOf", ""},
      {"SetViewPort", "", ""},
      {"SetActiveCamera", "s", ""},
      {"SetCameraParams", "O", ""},
      {"SetCamera", "(fff)|ff", "0,0"},
      {"CameraInterpolate", "(fff)f|i", "0"},
      {"SetTarget", "s|ii", "0,1"},
      {"SetTargetColor", "i(ffff)", ""},
      {"SetTargetWindow", "(ff)(ff)", ""},
      {"SetTargetWindowObject", "s", ""},
      {"GetLightDirect", "s", ""},
      {"GetLightColor", "s", ""},
      {"GetLightRange", "s", ""},
      {"SetLightRange", "s(ff)", ""},
      {"SetLightDirect", "s(fff)|(fff)", "-1,0,0"},
      {"SetLightColor", "s(fff)", ""},
      {"SetLightPos", "s(fff)", ""},
      {"SetShadowDir", "(fff)", ""},
      {"SetAmbient", "(fff)", ""},
      {"GetLightsNames", "", ""},
      {"SetFog", "i|ff(fff)(fffff)", "0,0,0,0,0,-1,-1,-1,-1,-1"},
      {"HelpersVisualize", "i", ""},
      {"AddMirror", "sfO", ""},
      {"ClearMirrors", "", ""},
      {"GetVideoInfo", "", ""},
      {"GetScreenSize", "", ""},
      {"SwitchFullScreen", "i", ""},
      {"InitConfig", "ss|siii", "800x600x32,0,0,1"},
      {"SetPath", "s", ""},
      {"SetGameSpeed", "f", ""},
      {"SetGammaRamp", "f|i", "0"},
      {"SetRenderParam", "i(ffff)", ""},
      {"RenderShadowmap", "i", ""},
      {"LoadLevel", "s|f", "70"},
      {"FlushLoadLevel", "i", ""},
      {"LoadModel", "s|if", "0,1"},
      {"ReloadModel", "ss|if", "0,1"},
      {"CloneModel", "ss|s", "Root"},
      {"CreateFuncObject", "s", ""},
      {"DeleteObject", "O", ""},
      {"AssignTexture", "sss", ""},
      {"SetBackground", "s|ff", "250,10000"},
      {"FindFrames", "s", ""},
      {"EnumByClass", "s(fff)(fff)ff|i", "0"},
      {"GetFXName", "ss", ""},
      {"LoadDefaultFX", "s", ""},
      {"FXParameters", "sss|O", ""},
      {"SaveFX", "sss", ""},
      {"LoadFX", "sss", ""},
      {"LoadMap", "s|i", "20"},
      {"SavePathGrid", "", ""},
      {"SaveGeometry", "", ""},
      {"ChangePathGridHeight", "f", ""},
      {"TogglePathGridVisibility", "", ""},
      {"StartRaiseTerrain", "iiif", ""},
      {"StartLowerTerrain", "iiif", ""},
      {"StartFillPathGrid", "iii", ""},
      {"StartClearPathGrid", "iii", ""},
      {"StopEditTerrain", "", ""},
      {"SmoothBackground", "s", ""},
      {"AddDynamicObject", "s|isi", "1,,0"},
      {"DeleteDynamicObject", "s|i", "0"},
      {"AddStone", "s(fff)f|f", "-1"},
      {"TestStone", "(fff)", ""},
      {"TestPoint", "(fff)", ""},
      {"FindNearest", "O(fff)ff|i", "0"},
      {"GetPathLength", "s", ""},
      {"Explosion", "(fff)ff", ""},
      {"Shot", "(fff)(fff)fi", ""},
      {"ThrowObject", "s(fff)|f", "1000"},
      {"ApplyImpulse", "s(fff)(fff)", ""},
      {"LoadSoundAL", "s", ""},
      {"PlaySoundAL", "O|sffsiiiii", ",0,0,,0,0,0,0,0"},
      {"StopSoundAL", "i", ""},
      {"StopAllSounds", "", ""},
      {"FadeSoundAL", "if", ""},
      {"GetSoundLength", "i", ""},
      {"AddSoundMarker", "ifss", ""},
      {"RemoveSoundMarker", "ii", ""},
      {"SetLipsyncParams", "iiii", ""},
      {"SetSoundVolume", "if", ""},
      {"SetSoundRolloff", "if", ""},
      {"SetSoundRefDistance", "if", ""},
      {"SetMusicVolume", "f", ""},
      {"SetMusicRolloff", "f", ""},
      {"SetMusicRefDistance", "f", ""},
      {"SetFXVolume", "f", ""},
      {"SetFXRolloff", "f", ""},
      {"SetFXRefDistance", "f", ""},
      {"SetMasterVolume", "f", ""},
      {"GUICreatePanel", "i(ff)(ff)s(ffff)", ""},
      {"GUICreateScroller", "i(ff)(ff)s(ffff)", ""},
      {"GUICreateButton", "i(ff)(ff)s(ffff)(ffff)(ffff)", ""},
      {"GUICreatePushButton", "i(ff)(ff)s(ffff)(ffff)(ffff)", ""},
      {"GUIPressPushButton", "ii", ""},
      {"GUIAddText", "i(ff)s|i(fff)i", "8,1,1,1,0"},
      {"GUIUpdateText", "iis|(fff)", "1,1,1"},
      {"GUIClearText", "i", ""},
      {"GUIGetTextSize", "sii", ""},
      {"GUISetPos", "iff", ""},
      {"GUISetSize", "iff", ""},
      {"GUISetRect", "iffff", ""},
      {"GUISetScrollPos", "if", ""},
      {"GUISetScissor", "i|(ff)(ff)", "-1,-1,0,0"},
      {"GUISetBright", "if", ""},
      {"GUISetDynamic", "i|i", "1"},
      {"GUIReloadTexture", "i", ""},
      {"CreateFlyTexts", "si", ""},
      {"StartFlyText", "s(fff)f(ffff)(ffff)(fff)(ff)", ""},
      {"CreateMap", "s(ff)(ffff)(ffff)", ""},
      {"AddObjectToMap", "s", ""},
      {"DeleteObjectFromMap", "s", ""},
      {"GetWorldPositionFromMap", "", ""},
      {"StartAvi", "s", ""},
      {"StopAvi", "", ""},
      {"ExitApplication", "", ""},
      {"SetFocus", "", ""},
      {"SendEMessage", "s", ""},
      {"MassiveLoadZone", "sO", ""},
      {"SaveScreenShot", "s", ""},
      {"DoScreenShot", "", ""},
      {"ConsoleMsg", "s", ""},
      {"Save", "s", ""},
      {"Load", "s", ""},
      {"CallFunc", "O|O", ""},
      {"Register", "O", ""},
      {"UnRegister", "O", ""},
      {"RootDict", "|O", ""},
      {"SetTimer", "ssi|i", "0"},
      {"KillTimer", "ss", ""},
      {"GetTimers", "s", ""},
      {"GetTimerTime", "ss", ""},
      {"SetProfObject", "O", ""},
      {"StartPacket", "sO", ""},
  };
  // Tied to kCommandCount, so a command added to the table without a row here fails to compile.
  static_assert(sizeof rows / sizeof rows[0] == kCommandCount);
  std::map<std::string, const CommandRow*> table;
  // Rows are indexed by name; the count check below then proves every expected name reaches a row
  // of its own.
  for (const CommandRow& row : kCommands) table[row.name] = &row;
  for (const Row& r : rows) {
    ASSERT_EQ(table.count(r.name), 1u) << r.name;
    const CommandRow& row = *table[r.name];
    EXPECT_STREQ(row.format, r.format) << r.name;
    EXPECT_STREQ(row.defaults, r.defaults) << r.name;

    // Top-level items before and after '|'.
    size_t required = 0, total = 0, depth = 0;
    bool optional = false;
    // Counts top-level items. A letter or '(' at depth 0 counts once, and a tuple's inner letters
    // do not. "s(fff)|fs" gives required 2 and total 4; "i|ff(fff)(fffff)" gives 1 and 5.
    for (const char* p = r.format; *p; ++p) {
      if (*p == '|') {
        optional = true;
        continue;
      }
      if (depth == 0 && *p != ')') {
        ++total;
        if (!optional) ++required;
      }
      if (*p == '(') ++depth;
      if (*p == ')') --depth;
    }
    // A format with no required value is skipped, because calling it with no arguments succeeds
    // and would run the command instead of raising.
    if (required == 0) continue;  // nothing to miss (and no-argument commands would run)
    const std::string count = std::to_string(required) + (required == 1 ? " argument" : " arguments");
    // Names that share a function speak with the first one's name.
    const char* speaker = r.name;
    // The speaker is the first row in table order with the same function pointer. Every row
    // matches at least itself, so speaker is always set.
    for (const CommandRow& other : kCommands) {
      if (other.fn == row.fn) {
        speaker = other.name;
        break;
      }
    }
    // "exactly" when the format has no optional values, "at least" otherwise. SetMoveSpeed "sf"
    // expects "takes exactly 2 arguments (0 given)", and GetPos "s|s" expects "takes at least 1
    // argument (0 given)".
    const std::string expected = std::string("<error: TypeError: ") + speaker + "() takes " +
                                 (required == total ? "exactly " : "at least ") + count + " (0 given)>";
    EXPECT_EQ(EvalScript(std::string("engine.") + r.name + "()"), expected);
  }
}

TEST_F(EngineModule, ParsingAndConversions) {
  // Each case pairs an expression with its result or error text. In the Pickable cases, -1.9
  // truncates to -1, which is that row's default, and -0.5 truncates to 0, so the two calls take
  // different paths and answer 0 and None.
  struct Case {
    const char* expression;
    const char* result;
  } cases[] = {
      // "i" takes any number, truncated toward zero; bool is an integer.
      {"engine.Pickable(0, -1.9)", "0"},
      {"engine.Pickable(0, -0.5)", "None"},
      {"engine.Pickable(0, True)", "None"},
      {"engine.Pickable(0, 2**40)", "<error: OverflowError: Pickable() argument 2: signed integer is greater than maximum>"},
      {"engine.Pickable(0, '1')", "<error: TypeError: Pickable() argument 2: an integer is required (got type str)>"},
      {"engine.Pickable(0, float('nan'))", "<error: ValueError: Pickable() argument 2: cannot convert float NaN to integer>"},
      {"engine.GetPos(name='a')", "<error: TypeError: GetPos() takes no keyword arguments>"},
      {"engine.SetMoveSpeed('a', '1')", "<error: TypeError: SetMoveSpeed() argument 2: must be real number, not str>"},
      {"engine.SetMoveSpeed(1, 2.0)", "<error: TypeError: SetMoveSpeed() argument 1: str expected, not int>"},
      {"engine.SetMoveSpeed('a\\0b', 2.0)", "<error: ValueError: SetMoveSpeed() argument 1: embedded null character>"},
      // Counts, optional values and nested sequences.
      {"engine.SetMoveSpeed('a')", "<error: TypeError: SetMoveSpeed() takes exactly 2 arguments (1 given)>"},
      {"engine.GetPos()", "<error: TypeError: GetPos() takes at least 1 argument (0 given)>"},
      {"engine.GetPos('a', 'b', 'c')", "<error: TypeError: GetPos() takes at most 2 arguments (3 given)>"},
      {"engine.SetWorldPosition('a', (1, 2))",
       "<error: TypeError: SetWorldPosition() argument 2 must be a sequence of length 3, not 2>"},
      {"engine.SetWorldPosition('a', 'xyz')",
       "<error: TypeError: SetWorldPosition() argument 2 must be a 3-item sequence, not str>"},
      {"engine.SetWorldPosition('a', [1, 2, 3])", "None"},
      {"engine.SetPos('a', (1, 2, 3), 'x')",
       "<error: TypeError: SetPos() argument 3 must be a point tuple or an integer>"},
      {"engine.SetPos('a', (1, 2, 3), None)", "<error: TypeError: SetPos() argument 3 must be a point tuple or an integer>"},
      {"engine.SetPos('a', (1, 2, 3), [1, 2, 3])",
       "<error: TypeError: SetPos() argument 3 must be a point tuple or an integer>"},
      {"engine.SetPos('a', (1, 2, 3), (0, 0, 0), 'ignored')", "0"},
      // Defaults and results of commands whose back ends are not connected.
      {"engine.Rotate('a', (0, 0, 0))", "1"},
      {"engine.Rotate('a', (0, 0, 0), 0)", "0"},
      {"engine.RotateDir('nobody', (1, 0, 0))", "1"},
      {"engine.MoveTo('a', (0, 0, 0), '', 100.0)", "0"},
      {"engine.StartAnim('a', (0, 10), -1)", "0"},
      {"engine.PlayAction('a', 0, (0, 10), 1, 'Done')", "1"},
      {"engine.GetDistance((0, 0, 0), (3, 4, 0))", "5.0"},
      {"engine.GetDistance('nobody', (3, 4, 0))", "None"},
      {"engine.GetOrientation('nobody')", "(0.0, 0.0, 0.0, 0.0)"},
      {"engine.FindNearest('bare name', (1, 0, 0), 90, 100)", "None"},
      {"engine.GetTimerTime('nobody', 'none')", "-100"},
      {"engine.GetTimers('nobody')", "{}"},
      {"engine.LoadSoundAL('a.ogg')", "-1"},
      {"engine.PlaySoundAL(7)", "7"},
      {"engine.GetSoundLength(1)", "-1.0"},
      {"engine.ApplyImpulse('a', (1, 2, 3), (4, 5, 6))", "None"},
      {"engine.ApplyImpulse('a')", "<error: TypeError: ApplyImpulse() takes exactly 3 arguments (1 given)>"},
      {"engine.SendEMessage('anything')", "0"},
      {"engine.GetLightsNames()", "[[], []]"},
      {"engine.GUICreatePanel(999, (0, 0), (10, 10), 'p.dds', (0, 0, 1, 1))", "-1"},  // no control 999
      {"engine.GetFXName('a', '')", "''"},
      // The view-port command returns None; no-argument commands ignore arguments.
      {"engine.SetViewPort()", "None"},
      {"engine.SetViewPort(1, 2, 3, 4)", "None"},
      {"engine.StopAllSounds('extra', 1)", "None"},
  };
  // The expression is streamed with each failure so the failing case can be found in the table.
  for (const Case& c : cases) EXPECT_EQ(EvalScript(c.expression), c.result) << c.expression;
}

TEST_F(EngineModule, TextRoundTripsThroughArgumentsAndResults) {
  // Cyrillic plus a lone escape for the byte cp1251 leaves undefined.
  RunScript(R"(
name = "\u0413\u0435\u0440\u043e\u0439\udc98"
engine.SetTimer(name, "\u0448\u0430\u0433", 150.9)
)");
  // A timer set by SetTimer shows only after the next update, so this update installs it.
  GetScriptManager().Update(1.0f);
  // The period 150.9 was read with "i" and so truncated to 150.
  EXPECT_EQ(EvalScript("list(engine.GetTimers(name).items()) == [('\\u0448\\u0430\\u0433', (150, 0))]"), "True");
  // The script manager keys timers by the name's cp1251 bytes, so the lookup from C++ uses those
  // bytes. The lone escape comes back as the raw byte that ends the name.
  EXPECT_NE(GetScriptManager().FindTimers("\xC3\xE5\xF0\xEE\xE9\x98"), nullptr);
  // Read right after the update that installed the timer, no time has passed, so the answer is 0.
  EXPECT_EQ(EvalScript("engine.GetTimerTime(name, '\\u0448\\u0430\\u0433')"), "0");
  GetScriptManager().Update(2.0f);  // 1.0 s into the 1.5 s period
  // Update takes the script time, so going from 1.0 to 2.0 is one second. GetTimerTime answers in
  // the hundredths used for the period (150 is 1.5 s), so one second reads 100.
  EXPECT_EQ(EvalScript("engine.GetTimerTime(name, '\\u0448\\u0430\\u0433')"), "100");
  // A character cp1251 has no byte for is refused with the codec error, and the message names the
  // function and the argument.
  EXPECT_EQ(EvalScript("engine.SetTimer('\\u4e2d', 't', 1)"),
            "<error: UnicodeEncodeError: SetTimer() argument 1: 'charmap' codec can't encode character '\\u4e2d' in "
            "position 0: character maps to <undefined>>");
}

// SetTimer and KillTimer take effect at the next frame's timer update: until
// then GetTimers and GetTimerTime answer as before the call.
TEST_F(EngineModule, TimerChangesShowFromTheNextUpdate) {
  GetScriptManager().Update(1.0f);
  // The update at 1.0 above sets the script time before any timer exists; SetTimer itself only
  // queues the change.
  RunScript("engine.SetTimer('clock', 'tick', 50)");
  EXPECT_EQ(EvalScript("engine.GetTimers('clock')"), "{}");
  // -100 is the answer for a timer that is not known yet, the same answer as for an owner that was
  // never set.
  EXPECT_EQ(EvalScript("engine.GetTimerTime('clock', 'tick')"), "-100");
  // This update applies the queued SetTimer.
  GetScriptManager().Update(1.1f);
  EXPECT_EQ(EvalScript("engine.GetTimers('clock')"), "{'tick': (50, 0)}");
  RunScript("engine.KillTimer('clock', 'tick')");
  // KillTimer is queued as well, so the timer is still listed until the next update.
  EXPECT_EQ(EvalScript("engine.GetTimers('clock')"), "{'tick': (50, 0)}");
  GetScriptManager().Update(1.2f);
  EXPECT_EQ(EvalScript("engine.GetTimers('clock')"), "{}");
}

TEST_F(EngineModule, SettingsCommands) {
  // InitConfig takes the data folder, the model folder, the mode text, the full-screen flag and
  // the pixel-shader option. The cursor option is left at its default of 1. SetPath then replaces
  // only the model folder.
  RunScript(R"(
engine.InitConfig("Data\\", "Models\\", "1024X768x32", 1, 2)
engine.SetPath("Other\\")
engine.SetGameSpeed(0.5)
engine.SetControlKey("Quit", "escape")
engine.SetupControls({"Forward": "w", "Back": "nonsense", 3: "x"})
engine.SetCameraParams({"rotationspeed": 30.0, "range": (0, 1, 2, 3, 4, 5), "unknown": 1.0})
engine.TogglePathGridVisibility()
engine.SetFog(1, 10, 123.0)
)");
  const Config& c = GetConfig();
  EXPECT_EQ(c.dataDir, "Data\\");
  EXPECT_EQ(c.modelDir, "Other\\");
  // The mode text is accepted even with an upper-case X and sets mode 3. The later "huge" is
  // refused and keeps this value.
  EXPECT_EQ(c.displayMode, 3u);
  EXPECT_TRUE(c.fullScreen);
  EXPECT_FALSE(c.pixelShaderOption);  // 2 is not 1
  EXPECT_TRUE(c.cursorOption);        // default 1
  EXPECT_FLOAT_EQ(c.timeScale, 0.5f);
  // Keys are stored by the code of their key message: "escape" becomes 0x1B and "w" becomes 0x57.
  ASSERT_NE(c.ActionForKey(0x1B), nullptr);
  EXPECT_EQ(*c.ActionForKey(0x1B), "Quit");
  ASSERT_NE(c.ActionForKey(0x57), nullptr);
  EXPECT_EQ(*c.ActionForKey(0x57), "Forward");
  // Of the SetupControls dict, the entry with the unknown key name and the one with a non-text
  // action are dropped, leaving Quit and Forward.
  EXPECT_EQ(c.keyBindings.size(), 2u);
  // Unknown camera parameters are ignored. The six-item range is stored in order, so its last slot
  // is 5.
  EXPECT_FLOAT_EQ(c.rotationSpeed, 30.0f);
  EXPECT_FLOAT_EQ(c.cameraRange[5], 5.0f);
  // One toggle leaves the grid shown, so the reset config starts with it hidden.
  EXPECT_TRUE(c.showPathGrid);
  // The third argument of SetFog, 123.0, is recorded as the last fog end.
  EXPECT_FLOAT_EQ(c.lastFogEnd, 123.0f);

  // A time scale that a saved game would refuse is not taken.
  for (const char* scale : {"-1.0", "float('nan')", "float('inf')", "1e300"}) {
    RunScript(std::string("engine.SetGameSpeed(") + scale + ")");
    EXPECT_FLOAT_EQ(GetConfig().timeScale, 0.5f) << scale;
  }
  // Zero is a valid scale and is stored.
  RunScript("engine.SetGameSpeed(0)");
  EXPECT_EQ(GetConfig().timeScale, 0.0f);

  // An unknown mode text keeps the display mode, but the full-screen flag is still taken from the
  // call.
  RunScript("engine.InitConfig('a', 'b', 'huge', 1)");
  EXPECT_EQ(GetConfig().displayMode, 3u);  // kept
  EXPECT_FALSE(GetConfig().fullScreen);

  // The input actions are cleared first so the quit bit can only come from ExitApplication. They
  // are cleared again afterwards because the fixture does not reset input state.
  GetInputState().actions = 0;
  RunScript("engine.ExitApplication()");
  EXPECT_EQ(GetInputState().actions & kActionQuit, kActionQuit);
  GetInputState().actions = 0;
}

TEST_F(EngineModule, ConsoleMessagesAppearOnceAConsoleExistsWithTheScriptTime) {
  // The script time of 125.5 s is the time the messages are stamped with: "002m 05.500s".
  GetScriptManager().Update(125.5f);
  // No console at the start, so the first message must produce no output.
  ASSERT_FALSE(win::IsConsoleShown());
  testing::internal::CaptureStdout();
  // Without a console the message is dropped, and it is not printed later either.
  RunScript("engine.ConsoleMsg('no console yet')");
  win::AllocConsole();
  RunScript("engine.ConsoleMsg('door opened')");
  RunScript("engine.ConsoleMsg('\\u0441\\u0442\\u0430\\u0440\\u0442')");  // "start" in Cyrillic: cp1251 bytes
  win::FreeConsole();
  // Once the console is freed, output stops again; only the two messages sent while it existed are
  // captured.
  RunScript("engine.ConsoleMsg('console closed')");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "002m 05.500s: door opened\n002m 05.500s: \xF1\xF2\xE0\xF0\xF2\n");
}

// A character outside the code page raises a real UnicodeEncodeError: the
// codec's fields, the function and argument in its text, caught by the
// built-in name.
TEST_F(EngineModule, TextOutsideTheCodePageRaisesAUnicodeEncodeError) {
  // The helper catches the error by its built-in name and returns the codec's fields and the
  // message, so both the exception type and its contents are checked.
  RunScript(R"(
def failure(call):
    try:
        call()
    except UnicodeEncodeError as e:
        return (type(e).__name__, e.encoding, e.object, e.start, e.end, e.reason, str(e))
)");
  // The error's object is the argument text itself, and start and end mark the one character that
  // does not map.
  EXPECT_EQ(EvalScript("failure(lambda: engine.GetTimerTime('\\u4e2d', 'x'))"),
            "('UnicodeEncodeError', 'charmap', '\xE4\xB8\xAD', 0, 1, 'character maps to <undefined>', "
            "\"GetTimerTime() argument 1: 'charmap' codec can't encode character '\\\\u4e2d' in position 0: "
            "character maps to <undefined>\")");
  // Two adjacent characters that do not map are reported as one span, 2 to 4, and the message says
  // "characters in position 2-3". The Cyrillic letter after them maps and is not part of the span.
  EXPECT_EQ(EvalScript("failure(lambda: engine.SetTimer('hero', 'ab\\u4e2d\\u4e2e\\u0416', 1))"),
            "('UnicodeEncodeError', 'charmap', 'ab\xE4\xB8\xAD\xE4\xB8\xAE\xD0\x96', 2, 4, 'character maps to <undefined>', "
            "\"SetTimer() argument 2: 'charmap' codec can't encode characters in position 2-3: "
            "character maps to <undefined>\")");
  // Texts read from a list raise the codec's own error.
  EXPECT_EQ(EvalScript("failure(lambda: engine.AddMirror('m', 1.0, ['ok', '\\u20ac', '\\u00ff']))"),
            "('UnicodeEncodeError', 'charmap', '\xC3\xBF', 0, 1, 'character maps to <undefined>', "
            "\"'charmap' codec can't encode character '\\\\xff' in position 0: character maps to <undefined>\")");
  // Escapes and Cyrillic pass.
  EXPECT_EQ(EvalScript("engine.GetTimerTime('\\udc98', '\\u0416')"), "-100");
}

// Values are parsed into one set per nesting level: a command run while
// another one's arguments are being read (here from __index__) leaves them
// alone, and defaults come back after a call that gave them.
TEST_F(EngineModule, NestedCommandsAndDefaultsKeepTheirOwnValues) {
  // The outer SetTimer's period is read through __index__, which runs two other commands with
  // longer texts while the outer arguments are still being read.
  RunScript(R"(
class Period:
    def __index__(self):
        engine.GetTimerTime('a much longer name than the others', 'another long timer name')
        engine.SetTimer('inner', 'tick', 1)
        return 150
engine.SetTimer('hero', 'walk', Period())
)");
  // One update installs both the inner timer and the outer one.
  GetScriptManager().Update(1.0f);
  EXPECT_EQ(EvalScript("sorted(engine.GetTimers('hero'))"), "['walk']");
  EXPECT_EQ(EvalScript("sorted(engine.GetTimers('inner'))"), "['tick']");
  // The outer timer keeps its own name and its period of 150, whatever the inner calls parsed in
  // the meantime.
  EXPECT_EQ(EvalScript("engine.GetTimers('hero')['walk'][0]"), "150");
  // Rotate is given 0 for its optional speed, so the default of -1 is not used on this call.
  EXPECT_EQ(EvalScript("engine.Rotate('a', (0, 0, 0), 0)"), "0");
  // With the speed left out, the default comes back and the result is 1 again.
  EXPECT_EQ(EvalScript("engine.Rotate('a', (0, 0, 0))"), "1");
  // Any sequence of three numbers serves as a point, a range included.
  EXPECT_EQ(EvalScript("engine.SetWorldPosition('a', range(3))"), "None");
  // Two calls in one expression each build their own result.
  EXPECT_EQ(EvalScript("engine.GetScreenSize() == engine.GetScreenSize() == (0.0, 0.0)"), "True");
}

// A scene of named points for EnumByClass.
class PointScene : public EnumByClassScene {
 public:
  // Names mapped to positions. Position fails for a name not in the map, and such an object is
  // then left out, like "ghost" below.
  std::map<std::string, std::array<float, 3>> points;
  bool Position(const std::string& name, float out[3]) override {
    auto it = points.find(name);
    if (it == points.end()) return false;
    for (int k = 0; k < 3; ++k) out[k] = it->second[k];
    return true;
  }
  // Anything above z = 50 counts as hidden, so the occlusion test removes only "high" (z 60).
  bool Occluded(const std::string&, const float*, const float* to) override { return to[2] > 50.0f; }
};

TEST_F(EngineModule, EnumByClassKeepsObjectsAtEqualDistances) {
  PointScene scene;
  // The twins sit at the same distance and are registered twinB first. "behind" lies straight
  // opposite the direction, and "lamp" has a different class.
  scene.points = {{"near", {10, 0, 0}}, {"twinA", {20, 0, 0}}, {"twinB", {20, 0, 0}}, {"far", {500, 0, 0}},
                  {"behind", {-10, 0, 0}}, {"high", {30, 0, 60}}, {"lamp", {5, 0, 0}}};
  SetEnumByClassScene(&scene);
  RunScript(R"(
class Obj:
    def __init__(self, name, cls):
        self._OName, self._class = name, cls
for n in ["twinB", "near", "twinA", "far", "behind", "high"]:
    engine.Register(Obj(n, "crate"))
engine.Register(Obj("lamp", "lamp"))
engine.Register(Obj("ghost", "crate"))   # no scene object
)");
  // With a 90 degree half-angle and a range of 100: near at 10, the twins at 20, then high at
  // about 67.1 and about 63 degrees off the axis. Results are ordered by distance, equal distances
  // keep registration order, and the direction (2, 0, 0) need not be a unit vector.
  EXPECT_EQ(EvalScript("[o._OName for o in engine.EnumByClass('crate', (0, 0, 0), (2, 0, 0), 180, 100)]"),
            "['near', 'twinB', 'twinA', 'high']");
  // With the occlusion flag set, "high" is hidden by the scene.
  EXPECT_EQ(EvalScript("[o._OName for o in engine.EnumByClass('crate', (0, 0, 0), (1, 0, 0), 180, 100, 1)]"),
            "['near', 'twinB', 'twinA']");
  // An empty class takes every class: within 15 only lamp (5) and near (10) are found.
  EXPECT_EQ(EvalScript("[o._OName for o in engine.EnumByClass('', (0, 0, 0), (1, 0, 0), 180, 15)]"),
            "['lamp', 'near']");
  // After DeleteObject, twinA is no longer returned. Within 25 that leaves near and twinB.
  RunScript("engine.DeleteObject('twinA')");
  EXPECT_EQ(EvalScript("[o._OName for o in engine.EnumByClass('crate', (0, 0, 0), (1, 0, 0), 180, 25)]"),
            "['near', 'twinB']");
  // Without a scene, nothing can be placed, so the answer is an empty list.
  SetEnumByClassScene(nullptr);
  EXPECT_EQ(EvalScript("engine.EnumByClass('crate', (0, 0, 0), (1, 0, 0), 180, 100)"), "[]");
}

// The angle is the cone's whole opening: an object counts when it lies at
// most half of it off the direction.
TEST_F(EngineModule, EnumByClassTakesTheAngleAsTheConesWholeOpening) {
  PointScene scene;
  const double pi = std::acos(-1.0);
  // Each point lies 20 from the origin and its number of degrees off the x axis, in the xy plane.
  for (int degrees : {10, 40, 50, 80, 100}) {
    const std::string name = "off" + std::to_string(degrees);
    scene.points[name] = {static_cast<float>(20 * std::cos(degrees * pi / 180)),
                          static_cast<float>(20 * std::sin(degrees * pi / 180)), 0.0f};
  }
  SetEnumByClassScene(&scene);
  RunScript(R"(
class Obj:
    def __init__(self, name):
        self._OName, self._class = name, "crate"
for n in ["off10", "off40", "off50", "off80", "off100"]:
    engine.Register(Obj(n))
)");
  // Each angle is the whole opening: 30 admits off10 (up to 15 degrees off), 90 adds off40, 170
  // reaches off80, and 360 takes every point, off100 included.
  const struct {
    int angle;
    const char* found;
  } cases[] = {
      {0, "[]"},
      {30, "['off10']"},
      {90, "['off10', 'off40']"},
      {170, "['off10', 'off40', 'off50', 'off80']"},
      {360, "['off10', 'off100', 'off40', 'off50', 'off80']"},
  };
  // The names are sorted so the check depends only on which points fall inside the cone, not on
  // their order.
  for (const auto& c : cases) {
    EXPECT_EQ(EvalScript("sorted(o._OName for o in engine.EnumByClass('crate', (0, 0, 0), (1, 0, 0), " +
                         std::to_string(c.angle) + ", 100))"),
              c.found)
        << c.angle;
  }
  // The scene is a local, so it is unset before it goes out of scope and no later command can
  // reach it.
  SetEnumByClassScene(nullptr);
}

}  // namespace
}  // namespace vodra
