// The process-wide input record.
//
// Exists for the whole process (static storage); the window procedure writes
// it, the frame loop and the command layer read it. Main thread only.
#pragma once

#include <cstdint>

namespace vodra {

enum InputAction : uint32_t {
  kActionMoveForward = 0x01,
  kActionMoveBack = 0x02,
  kActionLookUp = 0x04,
  kActionLookDown = 0x08,
  kActionLookLeft = 0x10,
  kActionLookRight = 0x20,
  kActionShoot = 0x40,
  kActionQuit = 0x80,
};

struct InputState {
  uint32_t actions = 0;
  uint8_t leftButton = 0;
  uint8_t rightButton = 0;
  int32_t mouseX = 100, mouseY = 100;
  int32_t prevX = 100, prevY = 100;
  int32_t deltaX = 0, deltaY = 0;
  // Changes of each button that the interface's mouse pass has not seen yet:
  // a press and its release that arrive between two frames reach the pass
  // one frame each, in order.
  uint8_t leftChanges = 0;
  uint8_t rightChanges = 0;
};

// Sets a mouse button's byte, counting a change for the interface's mouse pass.
void SetMouseButton(uint8_t& button, uint8_t& changes, bool down);
// The button state the interface's mouse pass works with this frame: the
// state after the oldest change it has not seen (`seen` is the state of its
// last pass), or the button itself when no change is waiting. At most a
// press and a release are kept waiting; older pairs are dropped.
bool NextMouseButton(bool seen, uint8_t button, uint8_t& changes);

InputState& GetInputState();

}  // namespace vodra
