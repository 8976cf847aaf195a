// The real executable loading a level: the game's scripts load and flush a
// level, the frame loop runs, a timer reaches Handler and the game ends.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/GameFiles.h"
#include "ercwriter/DemoLevel.h"
#include "support/GameRunner.h"

namespace vodra {
namespace {

// The demo game with its start-up module renamed "demo", for a test's own
// init.py to wrap: its scripts and its level.
bool WriteWrappedDemo(GameRunner& game) {
  const std::filesystem::path demo = std::filesystem::path(VODRA_SOURCE_DIR) / "data" / "demo";
  std::filesystem::copy_file(demo / "init.py", game.Dir() / "demo.py");
  std::filesystem::copy_file(demo / "menu.py", game.Dir() / "menu.py");
  std::filesystem::copy_file(demo / "engine_util.py", game.Dir() / "engine_util.py");
  return ercw::WriteDemoLevel(game.Dir().string());
}

TEST(LevelGames, LoadsALevelRunsFramesAndEndsThroughATimer) {
  GameRunner game("level");
  ASSERT_TRUE(WriteLevel(game));
  const GameRun run = game.Run();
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
  const GameRun run = game.Run();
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
  ASSERT_TRUE(WriteWrappedDemo(game));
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
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(game.Exists("escape.txt"));
}

// The demo's menu, worked through its own handler once the level runs: the
// save button writes the saved game with the music playing, the push button
// stops the music, and the load button reads the game back with its music.
TEST(LevelGames, TheDemoMenuSavesLoadsAndTogglesTheMusic) {
  GameRunner game("");
  ASSERT_TRUE(WriteWrappedDemo(game));
  std::ofstream(game.Dir() / "init.py") << R"(import os

import engine
import demo

demo.HEADLESS = False
STEPS = ["save", "music off", "load", "end"]
log = []


def note(text):
    log.append(text)
    with open("menu.txt", "w") as f:
        f.write("\n".join(log) + "\n")


def Init():
    demo.Init()
    note("music %s" % (demo.MENU.music >= 0))
    engine.SetTimer("", "MenuStep", 30)


def Handler(event, args):
    if event != "MenuStep":
        return demo.Handler(event, args)
    if not STEPS:
        return 0
    step = STEPS.pop(0)
    ids = demo.MENU.ids
    if step == "save":
        demo.MENU.Handler("Activate", [ids["save"]])
    elif step == "music off":
        note("saved %s" % os.path.exists("demo.sav"))
        demo.MENU.Handler("Activate", [ids["music"], 0])
    elif step == "load":
        note("music %s" % (demo.MENU.music >= 0))
        demo.MENU.Handler("Activate", [ids["load"]])
    else:
        note("music after the load %s" % (demo.MENU.music >= 0))
        engine.ExitApplication()
    return 0
)";
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(game.ReadFile("menu.txt"),
            "music True\nsaved True\nmusic False\nmusic after the load True\n");
  EXPECT_TRUE(game.Exists("Images/menu.dds"));
  EXPECT_TRUE(game.Exists("Sounds/music.ogg"));
  const std::string log = game.ReadFile("game.log");
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

// The demo's click on the ground, under a wrapper that stands in for the
// picking (the frame's matrices belong to the renderer) and records the
// walks the demo orders: a click on the ground walks the character to the
// point picked, a click on anything else does nothing.
TEST(LevelGames, TheDemoWalksToTheGroundClicked) {
  GameRunner game("");
  ASSERT_TRUE(WriteWrappedDemo(game));
  std::ofstream(game.Dir() / "init.py") << R"(import engine
import demo

demo.HEADLESS = False
walks = []
real_pick = engine.Pick
real_move_to = engine.MoveTo


def recording_pick(x, y, point=None):
    hit = real_pick(x, y, point) if point is not None else real_pick(x, y)
    walks.append("pick %d %d %s" % (x, y, hit.split(".")[0] if isinstance(hit, str) else hit))
    return hit


def recording_move_to(name, goal, *rest):
    walks.append("%s %s" % (name, tuple(goal)))
    return real_move_to(name, goal, *rest)


def Init():
    demo.Init()
    engine.Pick = recording_pick
    engine.MoveTo = recording_move_to
    engine.KillTimer("", "Walk")
    engine.SetTimer("", "Click", 10)


def Handler(event, args):
    if event == "Click":
        engine.KillTimer("", "Click")
        demo.Handler("MouseLDown", [400, 500])  # on the ground below the view's centre
        demo.Handler("KeyPress", [0x70])  # F1: the key list
        walks.append("info %s %s" % (demo.engine_util.info["shown"], demo.engine_util.info["panel"] >= 0))
        with open("walks.txt", "w") as f:
            f.write("\n".join(walks) + "\n")
        engine.ExitApplication()
        return 0
    return demo.Handler(event, args)
)";
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The click picks the ground through the level's camera and sends the
  // walker to the point picked on it.
  const std::string walks = game.ReadFile("walks.txt");
  EXPECT_EQ(walks.rfind("pick 400 500 terrain\nx~actioner~walker (", 0), 0u) << walks;
  EXPECT_NE(walks.find(")\ninfo True True\n"), std::string::npos) << walks;
}

}  // namespace
}  // namespace vodra
