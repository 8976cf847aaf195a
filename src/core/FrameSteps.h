// Where the game's frame spends its time: wall time per step of the frame
// loop, added up over frames, for benchmarks.
//
// Off by default (no accumulator): a step timer then reads no clock and
// costs one test of a pointer. A benchmark installs an accumulator with
// SetFrameStepTimes before its frames and removes it (null) after. Main
// thread only.
#pragma once

#include <chrono>
#include <cstdint>

namespace vodra {

enum class FrameStep : int {
  Scripts,    // timers and deferred script calls
  World,      // mouse look, camera, world (physics and objects), object pools
  Input,      // interface controls' mouse handling, terrain brush
  Scene,      // the renderer's frame up to the scene's last draw
  Interface,  // map view, interface controls, info texts, end of the frame
  Present,    // showing the frame
  Sound,      // path-grid areas and the sound manager's update
  Count
};

struct FrameStepTimes {
  double seconds[static_cast<int>(FrameStep::Count)] = {};
  int64_t frames = 0;  // frames that reached the drawing
};

namespace frame_steps_detail {
inline FrameStepTimes* g_times = nullptr;
}  // namespace frame_steps_detail

inline void SetFrameStepTimes(FrameStepTimes* times) { frame_steps_detail::g_times = times; }
inline FrameStepTimes* GetFrameStepTimes() { return frame_steps_detail::g_times; }

// Adds the wall time from its construction (or the last Switch) to the end
// of its life to the current step.
class FrameStepTimer {
 public:
  explicit FrameStepTimer(FrameStep step) : step_(step) {
    if (frame_steps_detail::g_times) start_ = std::chrono::steady_clock::now();
  }
  ~FrameStepTimer() { Add(); }
  FrameStepTimer(const FrameStepTimer&) = delete;
  FrameStepTimer& operator=(const FrameStepTimer&) = delete;

  // Ends the current step and starts `step`.
  void Switch(FrameStep step) {
    Add();
    step_ = step;
  }
  // Ends the current step; nothing counts until the next Switch (while a
  // callee times its own steps).
  void Stop() {
    Add();
    step_ = FrameStep::Count;
  }

 private:
  void Add() {
    if (FrameStepTimes* times = frame_steps_detail::g_times) {
      const auto now = std::chrono::steady_clock::now();
      if (step_ != FrameStep::Count && start_.time_since_epoch().count() != 0) {
        times->seconds[static_cast<int>(step_)] += std::chrono::duration<double>(now - start_).count();
      }
      start_ = now;
    }
  }

  FrameStep step_;
  std::chrono::steady_clock::time_point start_{};
};

}  // namespace vodra
