// The real executable with a level of actors: the level's animated object
// plays, its marker reaches the game's Handler, and the level's walking
// character is made and updated without a fault.
#include <gtest/gtest.h>

#include "e2e/GameFiles.h"
#include "support/GameRunner.h"

namespace vodra {
namespace {

TEST(ActorGames, TheLevelsAnimationSendsItsMarkerToHandler) {
  GameRunner game("actors");
  ASSERT_TRUE(WriteLevel(game));
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(game.ReadFile("events.txt"), "flushed\nmarker 15\n");
  const std::string log = game.ReadFile("game.log");
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

}  // namespace
}  // namespace vodra
