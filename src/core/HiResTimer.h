// High-resolution timer in whole milliseconds.
//
// The process timer (GetGlobalTimer) is created on first use and is started
// when it is created, so game time never begins at the machine's uptime.
// Other parts (path finder, sound sources) keep timers of their own.
//
// The clock behind every timer can be replaced in tests (SetTestClock).
#pragma once

#include <cstdint>
#include <functional>

namespace vodra {

class HiResTimer {
 public:
  HiResTimer();  // reads the frequency and starts
  virtual ~HiResTimer() = default;

  void Start();
  // Moves the start on by `ms` whole milliseconds, so that what a reading of
  // ElapsedMs left over (less than a millisecond) counts towards the next.
  void Consume(int64_t ms);
  // (counter now - start) * 1000 / frequency, truncated.
  int64_t ElapsedMs() const;

 private:
  int64_t frequency_;
  int64_t start_ = 0;
};

HiResTimer& GetGlobalTimer();
bool HasGlobalTimer();
void ResetGlobalTimer();

// Tests: a counter source in counts and its frequency; pass an empty function
// to go back to the platform's performance counter.
void SetTestClock(std::function<int64_t()> counter, int64_t frequency);

}  // namespace vodra
