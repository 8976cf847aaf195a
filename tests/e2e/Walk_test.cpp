// The road of one request, end to end in the real executable: a script
// moves the level's walking character across a trigger with MoveTo and
// records every event it hears until the arrival; then it sends the
// character back into the trigger in one step.
#include <gtest/gtest.h>

#include "e2e/GameFiles.h"
#include "support/GameRunner.h"

namespace vodra {
namespace {

TEST(WalkGame, MoveToAnswersWalksThroughTheTriggerAndArrives) {
  GameRunner game("walk");
  ASSERT_TRUE(WriteLevel(game));
  // The level's grid: flat ground of 100-unit cells over -1000 .. 1000, at
  // height 10 (inside the gate's box, which stands from 0 to 60).
  ASSERT_TRUE(WriteFlatGrid(game.Dir() / "level.map", 10.0f));

  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The walk's first segment and the answer come inside the call; the
  // trigger and the arrival in later frames; the character stands at the goal.
  // The walk back ends inside the gate's box in one step: "TriggerIn" comes
  // before its arrival.
  EXPECT_EQ(game.ReadFile("events.txt"),
            "StartSegment 0 450\n"
            "MoveSuccess\n"
            "MoveTo returned 1\n"
            "TriggerIn gate\n"
            "TriggerOut gate\n"
            "Arrived\n"
            "at 0 450\n"
            "StartSegment 0 300\n"
            "MoveSuccess\n"
            "MoveTo returned 1\n"
            "TriggerIn gate\n"
            "Inside\n"
            "at 0 300\n");
  const std::string log = game.ReadFile("game.log");
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

}  // namespace
}  // namespace vodra
