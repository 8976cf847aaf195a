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
};

InputState& GetInputState();

}  // namespace vodra
