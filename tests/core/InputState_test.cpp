// The mouse buttons as the interface's input pass takes them: every press
// and release in order, one per pass, however many arrive between frames.
#include "core/InputState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vodra {
namespace {

// Applies the presses ('d') and releases ('u') as the window procedure does,
// then runs passes until the state settles; returns the state of each pass.
std::string Passes(bool startDown, const std::string& changes) {
  uint8_t button = startDown ? 1 : 0, count = 0;
  for (char c : changes) SetMouseButton(button, count, c == 'd');
  std::string seen;
  bool state = startDown;
  for (int pass = 0; pass < 4; ++pass) {
    state = NextMouseButton(state, button, count);
    seen += state ? 'd' : 'u';
  }
  EXPECT_EQ(count, 0);
  return seen;
}

TEST(MouseButtonPasses, EveryChangeReachesAPassInOrder) {
  struct Case {
    bool startDown;
    const char* changes;
    const char* passes;
  };
  const std::vector<Case> cases = {
      {false, "", "uuuu"},
      {false, "d", "dddd"},
      {false, "du", "duuu"},       // a quick click: pressed for one pass
      {true, "ud", "uddd"},        // released and pressed again while held
      {false, "dd", "dddd"},       // a repeated press is no change
      {false, "dudu", "duuu"},     // older pairs are dropped, the last kept
      {false, "dudud", "dddd"},
  };
  for (const Case& c : cases) EXPECT_EQ(Passes(c.startDown, c.changes), c.passes) << c.changes;
}

TEST(MouseButtonPasses, AByteSetWithoutCountingIsTakenAsItIs) {
  // A count left from changes the byte no longer shows is not followed.
  uint8_t count = 1;
  EXPECT_FALSE(NextMouseButton(false, 0, count));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(NextMouseButton(false, 1, count));
}

}  // namespace
}  // namespace vodra
