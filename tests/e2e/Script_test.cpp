// The real executable running test games: start-up of the scripts and the
// fatal script error, and the script part of saved games.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/GameFiles.h"
#include "support/GameRunner.h"

namespace vodra {
namespace {

TEST(ScriptGames, InitRunsAfterTheImportOnTheSystemInterpreter) {
  GameRunner game("script_startup");
  // Another Python's settings in the environment must not reach the engine.
  game.SetEnv("PYTHONHOME=/nonexistent");
  game.SetEnv("PYTHONPATH=/nonexistent");
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(game.ReadFile("order.txt"),
            "imported\nInit\nengine_util\nstdlib /usr/lib/python3.11\ncwd on path\nprofiler closed\n");
  // No console was opened: console messages stay off the output.
  EXPECT_EQ(run.out.find("000m 00.000s:"), std::string::npos) << run.out;
}

TEST(ScriptGames, ScriptErrorsEndTheGameWithCode1) {
  struct Case {
    const char* game;
    const char* type;
    const char* value;
  } cases[] = {
      {"script_init_raises", "<class 'RuntimeError'>", "the level is missing"},
      {"script_bad_argument", "<class 'TypeError'>", "SetTimer() argument 1: str expected, not int"},
  };
  for (const Case& c : cases) {
    GameRunner game(c.game);
    const GameRun run = game.Run();
    EXPECT_FALSE(run.timedOut) << c.game;
    EXPECT_EQ(run.exitCode, 1) << c.game << run.err;
    EXPECT_NE(run.err.find("Python error:\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(std::string("\n") + c.type + "\n" + c.value), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("in Init"), std::string::npos) << run.err;
    // The traceback as Python prints it: a heading, then each frame's line
    // and its source line on lines of their own.
    EXPECT_NE(run.err.find("Python error:\nTraceback (most recent call last):\n  File \"" +
                           std::filesystem::canonical(game.Dir()).string() + "/init.py\", line "),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("['"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("\\n"), std::string::npos) << run.err;
    EXPECT_NE(game.ReadFile("game.log").find("Python error:"), std::string::npos) << c.game;
  }
}

TEST(ScriptGames, ALongScriptErrorReachesTheLogWhole) {
  GameRunner game("script_long_error");
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const std::string log = game.ReadFile("game.log");
  EXPECT_NE(log.find("long " + std::string(5000, 'x') + " end of the message"), std::string::npos) << log.size();
}

// A text the code page cannot hold: the error box names the encode error,
// the function and the character (not a constructor's complaint).
TEST(ScriptGames, TextOutsideTheCodePageEndsTheGameWithAUnicodeEncodeError) {
  GameRunner game("script_bad_text");
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("\n<class 'UnicodeEncodeError'>\nSetTimer() argument 1: 'charmap' codec can't encode "
                         "character '\\u4e2d' in position 0: character maps to <undefined>"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("TypeError"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("in Init"), std::string::npos) << run.err;
}

TEST(ScriptGames, SaveAndLoadBringBackTimersAndTheScriptsData) {
  GameRunner game("script_save");
  ASSERT_TRUE(WriteLevel(game));
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(game.ReadFile("events.txt"), "loaded saved data\ntimers Later Step\n");
  const std::string saved = game.ReadFile("slot.sav");
  EXPECT_GT(saved.size(), 10u);
  EXPECT_EQ(saved.substr(saved.size() - 10), "saved data");
}

// The scripts append their data to the file the engine names, which is put
// in place of the save only once their data is in: scripts that fail while
// saving end the game and leave the previous save whole.
TEST(ScriptGames, ScriptsThatFailWhileSavingKeepThePreviousSave) {
  GameRunner game("script_save_fails");
  ASSERT_TRUE(WriteLevel(game));
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("<class 'RuntimeError'>\nthe scripts cannot save"), std::string::npos) << run.err;
  const std::string first = game.ReadFile("first.copy");
  ASSERT_GT(first.size(), 5u);
  EXPECT_EQ(first.substr(first.size() - 5), "first");
  EXPECT_TRUE(game.ReadFile("slot.sav") == first) << "the failed save replaced the previous one";
  EXPECT_FALSE(game.Exists("slot.sav.tmp")) << "the failed save left its temporary file";
  // The traceback goes from the script line that called engine.Save down to
  // the line of engine_util.Save that raised.
  const size_t caller = run.err.find("in Handler\n    engine.Save(\"slot\")\n");
  const size_t raised = run.err.find("in Save\n    raise RuntimeError(\"the scripts cannot save\")\n");
  EXPECT_NE(caller, std::string::npos) << run.err;
  EXPECT_NE(raised, std::string::npos) << run.err;
  EXPECT_LT(caller, raised) << run.err;
  // Both saves handed the scripts the file beside the save that becomes it.
  std::istringstream paths(game.ReadFile("paths.txt"));
  int saves = 0;
  for (std::string line; std::getline(paths, line); ++saves) {
    const std::filesystem::path given =
        std::filesystem::path(line).is_absolute() ? std::filesystem::path(line) : game.Dir() / line;
    EXPECT_TRUE(std::filesystem::equivalent(given.parent_path(), game.Dir())) << line;
    EXPECT_EQ(given.filename(), "slot.sav.tmp") << line;
  }
  EXPECT_EQ(saves, 2);
}

// engine.Save and engine.Load need engine_util's Save and Load: without them,
// or when they raise, the game ends with an error that names the file and
// what it must define, shows the script line that called the command, and
// leaves the saved files as they were with no temporary file.
TEST(ScriptGames, EngineUtilFaultsEndTheGameNamingTheFileAndLeaveTheSaves) {
  const char* kInit = R"(import engine

def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)
    engine.LoadLevel("level.erc")
    engine.FlushLoadLevel(1)
    engine.SetTimer("", "Step", 10)

def Handler(event, args):
    if event == "Step":
        engine.KillTimer("", "Step")
        with open("slot.sav", "w") as f:
            f.write("the previous save")
        %s
        engine.ExitApplication()
    return 0
)";
  const std::string kSaveOnly = "def Save(path):\n    pass\n";
  struct Case {
    const char* calls;   // Handler's lines
    std::string util;    // engine_util.py ("": none)
    const char* caller;  // the line of the traceback that called the command
    const char* expected;
    bool previousKept;   // slot.sav is still the previous save
  } cases[] = {
      {"engine.Save(\"slot\")", "", "engine.Save(\"slot\")",
       "<class 'RuntimeError'>\nengine.Save needs the module engine_util (engine_util.py in the game's folder) "
       "defining Save(path), which appends the scripts' own data to the saved game at path, and Load(path, offset), "
       "which reads it back from that offset; this game has no engine_util.py",
       true},
      {"engine.Save(\"slot\")", "def Load(path, offset):\n    pass\n", "engine.Save(\"slot\")",
       "; its engine_util.py defines no Save(path)", true},
      {"engine.Save(\"slot\")", "def Save(path):\n    raise ValueError('no room')\n", "engine.Save(\"slot\")",
       "<class 'ValueError'>\nno room", true},
      {"engine.Save(\"slot\"); engine.Load(\"slot\")", kSaveOnly, "engine.Save(\"slot\"); engine.Load(\"slot\")",
       "<class 'RuntimeError'>\nengine.Load needs the module engine_util (engine_util.py in the game's folder) "
       "defining Save(path)",
       false},
      {"engine.Save(\"slot\"); engine.Load(\"slot\")", kSaveOnly + "def Load(path, offset):\n    1 / 0\n",
       "engine.Save(\"slot\"); engine.Load(\"slot\")", "in Load\n    1 / 0\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.calls) + " with " + (c.util.empty() ? "no engine_util.py" : c.util));
    GameRunner game("");
    ASSERT_TRUE(WriteLevel(game));
    char init[1024];
    std::snprintf(init, sizeof init, kInit, c.calls);
    std::ofstream(game.Dir() / "init.py") << init;
    if (!c.util.empty()) std::ofstream(game.Dir() / "engine_util.py") << c.util;
    const GameRun run = game.Run();
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(std::string("in Handler\n    ") + c.caller + "\n"), std::string::npos) << run.err;
    EXPECT_EQ(game.ReadFile("slot.sav") == "the previous save", c.previousKept);
    EXPECT_FALSE(game.Exists("slot.sav.tmp"));
  }
}

}  // namespace
}  // namespace vodra
