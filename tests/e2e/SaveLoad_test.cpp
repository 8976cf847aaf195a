// A whole game saved, changed and loaded back by its scripts (the test game
// tests/games/save_load).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/GameFiles.h"
#include "ercwriter/DemoLevel.h"
#include "support/GameRunner.h"

namespace vodra {
namespace {

TEST(SaveLoadGame, AGameComesBackWholeAndDamagedFilesChangeNothing) {
  GameRunner game("save_load");
  ASSERT_TRUE(ercw::WriteDemoLevel(game.Dir().string()));
  std::filesystem::rename(game.Dir() / ercw::kDemoLevelFile, game.Dir() / "level.erc");
  // The walker's grid: flat ground of 100-unit cells over -1000 .. 1000.
  ASSERT_TRUE(WriteFlatGrid(game.Dir() / "level.map", 0.0f));

  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(game.ReadFile("events.txt"),
            "save True load True save True\n"
            "same after the load: True\n"
            "changed: walker moved True, clock [], data changed\n"
            "load True\n"
            "walker back: True\n"
            "clock back: True\n"
            "data back: mine\n"
            "damaged files refused: True, game unchanged: True\n");
  const std::string first = game.ReadFile("first.sav");
  ASSERT_GT(first.size(), 100u);
  EXPECT_EQ(first.substr(first.size() - 4), "mine");
  EXPECT_TRUE(game.ReadFile("second.sav") == first) << "a loaded game saves differently";
  EXPECT_FALSE(game.Exists("first.sav.tmp"));
}

// A save of the demo level loaded after a level load that failed (the level
// is empty): refused whole, and the game, its timers and the scripts' data
// go on as before.
TEST(SaveLoadGame, ASaveOfAnotherLevelIsRefusedWhole) {
  GameRunner game("save_other_level");
  ASSERT_TRUE(ercw::WriteDemoLevel(game.Dir().string()));
  std::filesystem::rename(game.Dir() / ercw::kDemoLevelFile, game.Dir() / "level.erc");
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(game.ReadFile("events.txt"),
            "save True\n"
            "other level None\n"
            "load None\n"
            "unchanged True, data after\n"
            "next step\n");
}

}  // namespace
}  // namespace vodra
