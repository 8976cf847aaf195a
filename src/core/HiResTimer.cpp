/*
 * Measures elapsed whole milliseconds as a counter difference divided by a frequency. The counter
 * is CLOCK_MONOTONIC in nanoseconds at 1e9 counts per second, or a test function with its own
 * frequency when one is set.
 */
#include "core/HiResTimer.h"

#include <time.h>

#include <memory>

namespace vodra {

namespace {
std::unique_ptr<HiResTimer> g_timer;
std::function<int64_t()> g_testCounter;
int64_t g_testFrequency = 1000;

// The monotonic clock in nanoseconds: the performance counter of this platform.
int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t Counter() { return g_testCounter ? g_testCounter() : MonotonicNs(); }
int64_t Frequency() { return g_testCounter ? g_testFrequency : 1000000000; }
}  // namespace

HiResTimer::HiResTimer() : frequency_(Frequency()) {
  // Guards the divisions in ElapsedMs. The frequency is read only once, here, so a later
  // SetTestClock does not change it for this timer.
  if (frequency_ <= 0) frequency_ = 1;
  Start();
}

void HiResTimer::Start() { start_ = Counter(); }

// Example at 1e9 counts: 16.7 ms elapsed reads as 16. Consume(16) then moves start on by
// 16,000,000 counts, leaving 0.7 ms towards the next reading.
void HiResTimer::Consume(int64_t ms) { start_ += ms * frequency_ / 1000; }

int64_t HiResTimer::ElapsedMs() const { return (Counter() - start_) * 1000 / frequency_; }

HiResTimer& GetGlobalTimer() {
  if (!g_timer) g_timer = std::make_unique<HiResTimer>();
  return *g_timer;
}

bool HasGlobalTimer() { return g_timer != nullptr; }
void ResetGlobalTimer() { g_timer.reset(); }

void SetTestClock(std::function<int64_t()> counter, int64_t frequency) {
  g_testCounter = std::move(counter);
  g_testFrequency = frequency > 0 ? frequency : 1;
}

}  // namespace vodra
