// The mouse buttons as the window procedure records them for the
// interface's input pass: every change of state, in order, with the place
// it happened; repeated states are no change, and a full record drops the
// oldest changes first.
#include "core/InputState.h"

#include <gtest/gtest.h>

#include <string>

namespace vodra {
namespace {

// The kept changes as "L+x,y" (left pressed at x, y), "R-x,y" and so on.
std::string Kept(const InputState& input) {
  std::string out;
  for (uint8_t i = 0; i < input.buttonChangeCount; ++i) {
    const MouseButtonChange& c = input.buttonChanges[i];
    out += std::string(c.right ? "R" : "L") + (c.down ? "+" : "-") + std::to_string(c.x) + "," +
           std::to_string(c.y) + " ";
  }
  return out;
}

TEST(MouseButtonChanges, EveryChangeIsKeptInOrderWithItsPlace) {
  InputState input;
  SetMouseButton(input, false, true, 10, 20);
  SetMouseButton(input, false, true, 11, 21);  // already down: no change
  SetMouseButton(input, true, true, 30, 40);
  SetMouseButton(input, false, false, 12, 22);
  SetMouseButton(input, true, false, -5, 700);
  EXPECT_EQ(Kept(input), "L+10,20 R+30,40 L-12,22 R--5,700 ");
  EXPECT_EQ(input.leftButton, 0);
  EXPECT_EQ(input.rightButton, 0);
}

TEST(MouseButtonChanges, AFullRecordDropsTheOldest) {
  InputState input;
  const int changes = InputState::kMaxButtonChanges + 3;
  for (int i = 0; i < changes; ++i) SetMouseButton(input, false, i % 2 == 0, i, 0);
  ASSERT_EQ(input.buttonChangeCount, InputState::kMaxButtonChanges);
  EXPECT_EQ(input.buttonChanges[0].x, 3);
  EXPECT_EQ(input.buttonChanges[InputState::kMaxButtonChanges - 1].x, changes - 1);
  // The byte always holds the last state.
  EXPECT_EQ(input.leftButton, (changes - 1) % 2 == 0 ? 1 : 0);
}

}  // namespace
}  // namespace vodra
