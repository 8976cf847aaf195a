// The frame's step timers: time goes to the step that was running, a stopped
// stretch goes nowhere, and nothing counts without an accumulator.
#include "core/FrameSteps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vodra {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(const FrameStepTimes& t, FrameStep step) { return t.seconds[static_cast<int>(step)]; }

void Wait() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

TEST(FrameSteps, TimeGoesToTheRunningStepAndNotToAStoppedStretch) {
  ASSERT_EQ(GetFrameStepTimes(), nullptr);
  FrameStepTimes times;
  SetFrameStepTimes(&times);
  const Clock::time_point begin = Clock::now();
  Clock::duration stopped{};
  {
    FrameStepTimer step(FrameStep::Scripts);
    Wait();
    step.Switch(FrameStep::World);
    Wait();
    step.Stop();
    const Clock::time_point stop = Clock::now();
    Wait();
    stopped = Clock::now() - stop;
    step.Switch(FrameStep::Sound);
    Wait();
  }
  const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
  SetFrameStepTimes(nullptr);

  EXPECT_GE(Seconds(times, FrameStep::Scripts), 0.002);
  EXPECT_GE(Seconds(times, FrameStep::World), 0.002);
  EXPECT_GE(Seconds(times, FrameStep::Sound), 0.002);
  for (FrameStep idle : {FrameStep::Input, FrameStep::Scene, FrameStep::Interface, FrameStep::Present}) {
    EXPECT_EQ(Seconds(times, idle), 0.0) << static_cast<int>(idle);
  }
  double counted = 0.0;
  for (double s : times.seconds) counted += s;
  EXPECT_LE(counted + std::chrono::duration<double>(stopped).count(), wall);
  EXPECT_EQ(times.frames, 0);
}

TEST(FrameSteps, NothingCountsWithoutAnAccumulatorNorBeforeItCame) {
  FrameStepTimes times;
  {
    FrameStepTimer step(FrameStep::Scripts);  // no accumulator: no clock read
    Wait();
    SetFrameStepTimes(&times);
    Wait();
    step.Switch(FrameStep::World);  // the step begun before has no start
    Wait();
    SetFrameStepTimes(nullptr);
    step.Switch(FrameStep::Sound);  // removed: the rest goes nowhere
    Wait();
  }
  EXPECT_EQ(Seconds(times, FrameStep::Scripts), 0.0);
  EXPECT_EQ(Seconds(times, FrameStep::World), 0.0);
  EXPECT_EQ(Seconds(times, FrameStep::Sound), 0.0);

  // Installed again: the next step counts from the last reading.
  SetFrameStepTimes(&times);
  {
    FrameStepTimer step(FrameStep::Present);
    Wait();
  }
  SetFrameStepTimes(nullptr);
  EXPECT_GE(Seconds(times, FrameStep::Present), 0.002);
}

}  // namespace
}  // namespace vodra
