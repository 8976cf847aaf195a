// The game's sound environment hands the sound manager's events to the
// scripts: each one to its target (empty: the start-up module's Handler)
// under its own name, with one integer, the sound's id for its finish event
// or the marker's id for a marker.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <variant>

#include "sound/SoundEnvironment.h"
#include "support/RecordingScriptSink.h"

namespace vodra {
namespace {

TEST(GameSoundEnvironmentEvents, EachEventReachesItsTargetWithItsValue) {
  RecordingScriptSink sink;
  struct Case {
    const char* what;
    std::string target, event;
    int32_t value;
  };
  const Case cases[] = {
      {"a sound's finish event to a named object", "door", "DoorShut", 12},
      {"a marker to the start-up module's Handler", "", "Beat", 3},
      {"a value of 0", "x~actioner~hero", "Step", 0},
      {"the largest id", "x~actioner~hero", "Step", std::numeric_limits<int32_t>::max()},
      {"a target in the game's code page", "\xC4\xE2\xE5\xF0\xFC", "\xD1\xEA\xF0\xE8\xEF", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sink.Clear();
    GameSoundEnvironment().SendEvent(c.target, c.event, c.value);
    ASSERT_EQ(sink.events.size(), 1u);
    const RecordedEvent& got = sink.events[0];
    EXPECT_EQ(got.target, c.target);
    EXPECT_EQ(got.event, c.event);
    ASSERT_EQ(got.args.size(), 1u);
    const int32_t* value = std::get_if<int32_t>(&got.args[0]);
    ASSERT_NE(value, nullptr) << "the value is not an integer";
    EXPECT_EQ(*value, c.value);
  }
}

}  // namespace
}  // namespace vodra
