// The real executable loading a level: the game's scripts load and flush a
// level, the frame loop runs, a timer reaches Handler and the game ends.
#include <gtest/gtest.h>

#include <fstream>

#include "ercwriter/DemoLevel.h"
#include "support/GameRunner.h"

namespace vodra {
namespace {

TEST(LevelGames, LoadsALevelRunsFramesAndEndsThroughATimer) {
  GameRunner game("level");
  ASSERT_TRUE(ercw::WriteDemoLevel(game.Dir().string()));
  std::filesystem::rename(game.Dir() / ercw::kDemoLevelFile, game.Dir() / "level.erc");
  const GameRun run = game.Run({}, 60);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(game.ReadFile("events.txt"), "config\nlevel\nflushed\ntimer\n");
}

TEST(LevelGames, TheDemoRunsHeadlessAndEndsByItself) {
  GameRunner game("");
  const std::filesystem::path demo = std::filesystem::path(VODRA_SOURCE_DIR) / "data" / "demo";
  std::filesystem::copy(demo, game.Dir(), std::filesystem::copy_options::overwrite_existing |
                                              std::filesystem::copy_options::recursive);
  ASSERT_TRUE(ercw::WriteDemoLevel(game.Dir().string()));
  const GameRun run = game.Run({}, 60);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Every file the demo names is there: its textures are loaded, nothing fails.
  const std::string log = game.ReadFile("game.log");
  EXPECT_NE(log.find("Images\\ground.dds"), std::string::npos) << log;
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

// The demo's own start-up module under a wrapper that switches its headless
// end off and, once the level runs, hands its Handler an Escape key press:
// only Escape can end this run.
TEST(LevelGames, TheDemoQuitsOnEscape) {
  GameRunner game("");
  const std::filesystem::path demo = std::filesystem::path(VODRA_SOURCE_DIR) / "data" / "demo";
  std::filesystem::copy_file(demo / "init.py", game.Dir() / "demo.py");
  ASSERT_TRUE(ercw::WriteDemoLevel(game.Dir().string()));
  std::ofstream(game.Dir() / "init.py") << R"(import engine
import demo

demo.HEADLESS = False


def Init():
    demo.Init()
    engine.SetTimer("", "PressEscape", 10)


def Handler(event, args):
    if event == "PressEscape":
        open("escape.txt", "w").close()
        return demo.Handler("KeyPress", [27])
    return demo.Handler(event, args)
)";
  const GameRun run = game.Run({}, 30);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(game.Exists("escape.txt"));
}

}  // namespace
}  // namespace vodra
