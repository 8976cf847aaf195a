// The real executable running test games: start-up of the scripts and the
// fatal script error, and the script part of saved games.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "ercwriter/DemoLevel.h"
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
  ASSERT_TRUE(ercw::WriteDemoLevel(game.Dir().string()));
  std::filesystem::rename(game.Dir() / ercw::kDemoLevelFile, game.Dir() / "level.erc");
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
  ASSERT_TRUE(ercw::WriteDemoLevel(game.Dir().string()));
  std::filesystem::rename(game.Dir() / ercw::kDemoLevelFile, game.Dir() / "level.erc");
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("<class 'RuntimeError'>\nthe scripts cannot save"), std::string::npos) << run.err;
  const std::string first = game.ReadFile("first.copy");
  ASSERT_GT(first.size(), 5u);
  EXPECT_EQ(first.substr(first.size() - 5), "first");
  EXPECT_TRUE(game.ReadFile("slot.sav") == first) << "the failed save replaced the previous one";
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

}  // namespace
}  // namespace vodra
