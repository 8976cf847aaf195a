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

// One press or release of a mouse button, where it happened (client
// coordinates of its message).
struct MouseButtonChange {
  uint8_t right = 0;  // 0 the left button, 1 the right one
  uint8_t down = 0;
  int32_t x = 0, y = 0;
};

struct InputState {
  // Button changes kept for the interface's mouse pass, at most; when more
  // arrive between two passes the oldest are dropped.
  static constexpr uint8_t kMaxButtonChanges = 16;

  uint32_t actions = 0;
  uint8_t leftButton = 0;
  uint8_t rightButton = 0;
  int32_t mouseX = 100, mouseY = 100;
  int32_t prevX = 100, prevY = 100;
  int32_t deltaX = 0, deltaY = 0;
  // Presses and releases the interface's mouse pass has not seen yet, oldest
  // first: every click reaches the controls at the place it was made, however
  // the mouse moved before the frame ran.
  MouseButtonChange buttonChanges[kMaxButtonChanges];
  uint8_t buttonChangeCount = 0;
};

// Sets a mouse button's byte; a change of state is kept, with the position
// of the message that brought it, for the interface's mouse pass.
void SetMouseButton(InputState& input, bool right, bool down, int32_t x, int32_t y);

InputState& GetInputState();

}  // namespace vodra
