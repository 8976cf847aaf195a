// The real executable, headless: start-up, the single-instance lock, and the
// end of the program when no level is loaded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "support/GameRunner.h"

namespace vodra {
namespace {

TEST(Shell, WithoutLevelTheFirstFrameEndsTheProgramWithCodeZero) {
  GameRunner game("empty");
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"-mass"}}) {
    const GameRun run = game.Run(args);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.err;
  }
}

TEST(Shell, SecondInstanceExitsZeroBeforeAnythingExists) {
  GameRunner game("empty");
  // A first instance holds the lock for as long as this descriptor is open.
  const std::string lock = (game.RuntimeDir() / "vodra6processexists.lock").string();
  const int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  const GameRun second = game.Run();
  EXPECT_FALSE(second.timedOut);
  EXPECT_EQ(second.exitCode, 0) << second.err;
  // It left before the log or the scripts existed.
  EXPECT_FALSE(game.Exists("game.log"));
  EXPECT_FALSE(game.Exists("started.txt"));
  EXPECT_EQ(second.err, "");
  close(fd);

  // Once the first instance is gone the game starts normally again.
  const GameRun third = game.Run();
  EXPECT_EQ(third.exitCode, 0) << third.err;
}

}  // namespace
}  // namespace vodra
