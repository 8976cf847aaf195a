// The real executable, headless: start-up, the single-instance lock, and the
// end of the program when no level is loaded.
#include <gtest/gtest.h>

#include <fstream>

#include "support/GameRunner.h"

namespace vodra {
namespace {

TEST(Shell, WithoutLevelTheFirstFrameEndsTheProgramWithCodeZero) {
  GameRunner game("empty");
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"-mass"}}) {
    const GameRun run = game.Run(args);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(game.Exists("started.txt"));  // the scripts' Init ran first
  }
}

TEST(Shell, SecondInstanceIsRefusedWithItsReasonBeforeAnythingExists) {
  GameRunner game("hold");
  ASSERT_TRUE(game.Start());
  ASSERT_TRUE(game.WaitForFile("started.txt"));
  std::filesystem::remove(game.Dir() / "started.txt");

  const GameRun second = game.Run();
  EXPECT_FALSE(second.timedOut);
  EXPECT_EQ(second.exitCode, 1) << second.err;
  // It names the running game, the rule and the lock.
  const std::string folder = std::filesystem::canonical(game.Dir()).string();
  EXPECT_EQ(second.err.rfind("Vodra is running already (process ", 0), 0u) << second.err;
  EXPECT_NE(second.err.find(" in " + folder + "): one game runs at a time"), std::string::npos) << second.err;
  EXPECT_NE(second.err.find("(the lock is " + (game.RuntimeDir() / "vodra6processexists.lock").string() + ")"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(second.out, "");
  // It left before its scripts ran.
  EXPECT_FALSE(game.Exists("started.txt"));

  std::ofstream(game.Dir() / "release.txt") << "go\n";
  const GameRun first = game.Wait();
  EXPECT_FALSE(first.timedOut);
  EXPECT_EQ(first.exitCode, 0) << first.err;
}

TEST(Shell, NoWindowSystemIsFatalAndNeverExitsZero) {
  GameRunner game("empty");
  game.SetEnv("SDL_VIDEODRIVER=no_such_driver");
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Cannot start the window system"), std::string::npos) << run.err;
  EXPECT_NE(game.ReadFile("game.log").find("Cannot start the window system"), std::string::npos);
  EXPECT_FALSE(game.Exists("started.txt"));
}

}  // namespace
}  // namespace vodra
