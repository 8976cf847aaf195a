/*
 * Checks three parts of Config: how key names become key codes, the rule that each action holds
 * one key and each key one action, and how StoreInitConfig reads a display mode string and its
 * flags.
 */
#include "core/Config.h"

#include <gtest/gtest.h>

namespace vodra {
namespace {

// Lookup ignores case, and an unknown or empty name gives 0. Two names may share a code, as "menu"
// and "alt" share 0x12, but no two table names may match when case is ignored.
TEST(KeyNames, TableHasEveryNameOnceAndTellingCodes) {
  struct Case {
    const char* name;
    uint32_t code;
  } cases[] = {{"0", 0x30}, {"a", 0x41}, {"A", 0x41}, {"F1", 0x70}, {"f1", 0x70}, {"f12", 0x7B},
               {"enter", 0x0D}, {"escape", 0x1B}, {"space", 0x20}, {"menu", 0x12}, {"alt", 0x12},
               {"shift", 0x10}, {"control", 0x11}, {"left_shift", 0xA0}, {"right_shift", 0xA1},
               {"left_control", 0xA2}, {"right_control", 0xA3}, {"left_alt", 0xA4}, {"right_alt", 0xA5},
               {"multiply", 0x6A}, {"num_plus", 0x6B}, {"separator", 0x6C}, {"num_minus", 0x6D},
               {"numlock", 0x90}, {"scroll_lock", 0x91}, {"left_arrow", 0x25}, {"nonsense", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(KeyNameToCode(c.name), c.code) << c.name;
  for (int i = 0; i < kKeyNameCount; ++i) {
    for (int j = i + 1; j < kKeyNameCount; ++j)
      EXPECT_FALSE(EqualsNoCase(kKeyNameTable[i].name, kKeyNameTable[j].name)) << kKeyNameTable[i].name;
  }
}

TEST(KeyBindings, ActionKeepsOneKeyAndKeyKeepsOneAction) {
  Config c;
  c.Bind("Quit", "q");
  c.Bind("quit", "escape");  // the action moves; "q" is unbound
  EXPECT_EQ(c.ActionForKey(0x51), nullptr);
  ASSERT_NE(c.ActionForKey(0x1B), nullptr);
  EXPECT_EQ(*c.ActionForKey(0x1B), "quit");
  c.Bind("Shoot", "escape");  // the key gets the new action
  EXPECT_EQ(*c.ActionForKey(0x1B), "Shoot");
  EXPECT_EQ(c.keyBindings.size(), 1u);
  // An unknown key name has no code, so nothing is bound and the count stays at one.
  c.Bind("Move_Forward", "no_such_key");
  EXPECT_EQ(c.keyBindings.size(), 1u);
  // A control held by two keys (as a settings file may bind it) lets go of both.
  c.keyBindings[0x57] = "Move_Forward";
  c.keyBindings[0x26] = "move_forward";
  // Binding clears every key that holds the action, whatever its case, so both 0x57 and 0x26 drop
  // and only 0x1B and 0x46 remain.
  c.Bind("Move_Forward", "f");
  EXPECT_EQ(c.ActionForKey(0x57), nullptr);
  EXPECT_EQ(c.ActionForKey(0x26), nullptr);
  ASSERT_NE(c.ActionForKey(0x46), nullptr);
  EXPECT_EQ(c.keyBindings.size(), 2u);
}

TEST(InitConfig, ModeStringsAndFlags) {
  struct Case {
    const char* mode;
    int full;
    uint32_t wantMode;
    bool wantFull;
  } cases[] = {{"800x600x16", 1, 0, true},  {"1024x768x16", 1, 1, true}, {"800X600x32", 1, 2, true},
               {"1024x768x32", 1, 3, true}, {"640x480x8", 1, 2, false}, {"1024x768x32", 2, 3, false}};
  for (const Case& c : cases) {
    Config cfg;
    // The mode is preset to 2, so an unlisted string such as "640x480x8" visibly keeps it. That
    // string also ends windowed even with flag 1, as flag 2 does.
    cfg.displayMode = 2;
    cfg.StoreInitConfig("data\\", "models\\", c.mode, c.full, 1, 0);
    EXPECT_EQ(cfg.displayMode, c.wantMode) << c.mode;
    EXPECT_EQ(cfg.fullScreen, c.wantFull) << c.mode;
    EXPECT_TRUE(cfg.pixelShaderOption);
    EXPECT_FALSE(cfg.cursorOption);
    EXPECT_EQ(cfg.dataDir, "data\\");
    EXPECT_EQ(cfg.modelDir, "models\\");
  }
}

}  // namespace
}  // namespace vodra
