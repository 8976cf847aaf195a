/*
 * Keeps the global input record and records each mouse button transition in its bounded change
 * queue.
 */
#include "core/InputState.h"

#include <algorithm>

namespace vodra {

namespace {
InputState g_input;
}

InputState& GetInputState() { return g_input; }

void SetMouseButton(InputState& input, bool right, bool down, int32_t x, int32_t y) {
  uint8_t& button = right ? input.rightButton : input.leftButton;
  // A message that repeats the button's current state adds no entry.
  if ((button != 0) == down) return;
  button = down ? 1 : 0;
  if (input.buttonChangeCount == InputState::kMaxButtonChanges) {
    // When the queue is full, every entry shifts down one place, dropping the oldest, so the new
    // change lands last.
    std::copy(input.buttonChanges + 1, input.buttonChanges + InputState::kMaxButtonChanges, input.buttonChanges);
    --input.buttonChangeCount;
  }
  MouseButtonChange& change = input.buttonChanges[input.buttonChangeCount++];
  change.right = right ? 1 : 0;
  change.down = down ? 1 : 0;
  change.x = x;
  change.y = y;
}

}  // namespace vodra
