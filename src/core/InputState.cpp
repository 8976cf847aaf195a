#include "core/InputState.h"

namespace vodra {

namespace {
InputState g_input;
}

InputState& GetInputState() { return g_input; }

void SetMouseButton(uint8_t& button, uint8_t& changes, bool down) {
  if ((button != 0) == down) return;
  button = down ? 1 : 0;
  if (changes < 255) ++changes;
}

bool NextMouseButton(bool seen, uint8_t button, uint8_t& changes) {
  const bool now = button != 0;
  // Changes alternate, so dropping whole pairs keeps the order.
  while (changes > 2) changes = static_cast<uint8_t>(changes - 2);
  // A count that does not lead from the state seen to the button's (the byte
  // was set without counting) is stale: the pass takes the button as it is.
  if (changes == 0 || (seen != ((changes & 1) != 0)) != now) {
    changes = 0;
    return now;
  }
  --changes;
  return !seen;
}

}  // namespace vodra
