// The real executable running test games: start-up of the scripts and the
// fatal script error, and the script part of saved games.
#include <gtest/gtest.h>

#include <filesystem>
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
  const GameRun run = game.Run({}, 60);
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
    const GameRun run = game.Run({}, 60);
    EXPECT_FALSE(run.timedOut) << c.game;
    EXPECT_EQ(run.exitCode, 1) << c.game << run.err;
    EXPECT_NE(run.err.find("Python error:\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(std::string("\n") + c.type + "\n" + c.value), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("in Init"), std::string::npos) << run.err;
    EXPECT_NE(game.ReadFile("game.log").find("Python error:"), std::string::npos) << c.game;
  }
}

TEST(ScriptGames, ALongScriptErrorReachesTheLogWhole) {
  GameRunner game("script_long_error");
  const GameRun run = game.Run({}, 60);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const std::string log = game.ReadFile("game.log");
  EXPECT_NE(log.find("long " + std::string(5000, 'x') + " end of the message"), std::string::npos) << log.size();
}

// A text the code page cannot hold: the error box names the encode error,
// the function and the character (not a constructor's complaint).
TEST(ScriptGames, TextOutsideTheCodePageEndsTheGameWithAUnicodeEncodeError) {
  GameRunner game("script_bad_text");
  const GameRun run = game.Run({}, 60);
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
  const GameRun run = game.Run({}, 60);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(game.ReadFile("events.txt"), "loaded saved data\ntimers Later Step\n");
  const std::string saved = game.ReadFile("slot.sav");
  EXPECT_GT(saved.size(), 10u);
  EXPECT_EQ(saved.substr(saved.size() - 10), "saved data");
}

}  // namespace
}  // namespace vodra
