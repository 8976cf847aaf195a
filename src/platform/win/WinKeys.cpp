// SDL keys to Windows virtual-key codes. The scancode table names key
// positions (a US layout) and keeps the left/right codes of the modifiers;
// key messages carry what the window system sends: letters and digits by
// the keyboard layout, one code for either Shift, Control or Alt.
#include <SDL.h>

#include <array>
#include <string>
#include <vector>

#include "platform/win/KeyNames.h"
#include "platform/win/Win.h"

namespace vodra::win {

namespace {

// Pairs an SDL scancode with the virtual-key code of that key position on a US layout. kRows both
// fills the lookup table and sets the order of KeyNames.
struct Row {
  SDL_Scancode scancode;
  uint8_t vk;
};

// Scancodes not listed here map to 0. Keypad Enter shares 0x0D with Return, so the code alone
// cannot tell them apart. The modifiers keep their left/right codes 0xA0..0xA5, which
// MessageVirtualKey folds into one code each.
constexpr Row kRows[] = {
    {SDL_SCANCODE_A, 0x41}, {SDL_SCANCODE_B, 0x42}, {SDL_SCANCODE_C, 0x43}, {SDL_SCANCODE_D, 0x44},
    {SDL_SCANCODE_E, 0x45}, {SDL_SCANCODE_F, 0x46}, {SDL_SCANCODE_G, 0x47}, {SDL_SCANCODE_H, 0x48},
    {SDL_SCANCODE_I, 0x49}, {SDL_SCANCODE_J, 0x4A}, {SDL_SCANCODE_K, 0x4B}, {SDL_SCANCODE_L, 0x4C},
    {SDL_SCANCODE_M, 0x4D}, {SDL_SCANCODE_N, 0x4E}, {SDL_SCANCODE_O, 0x4F}, {SDL_SCANCODE_P, 0x50},
    {SDL_SCANCODE_Q, 0x51}, {SDL_SCANCODE_R, 0x52}, {SDL_SCANCODE_S, 0x53}, {SDL_SCANCODE_T, 0x54},
    {SDL_SCANCODE_U, 0x55}, {SDL_SCANCODE_V, 0x56}, {SDL_SCANCODE_W, 0x57}, {SDL_SCANCODE_X, 0x58},
    {SDL_SCANCODE_Y, 0x59}, {SDL_SCANCODE_Z, 0x5A},
    {SDL_SCANCODE_0, 0x30}, {SDL_SCANCODE_1, 0x31}, {SDL_SCANCODE_2, 0x32}, {SDL_SCANCODE_3, 0x33},
    {SDL_SCANCODE_4, 0x34}, {SDL_SCANCODE_5, 0x35}, {SDL_SCANCODE_6, 0x36}, {SDL_SCANCODE_7, 0x37},
    {SDL_SCANCODE_8, 0x38}, {SDL_SCANCODE_9, 0x39},
    {SDL_SCANCODE_F1, 0x70}, {SDL_SCANCODE_F2, 0x71}, {SDL_SCANCODE_F3, 0x72}, {SDL_SCANCODE_F4, 0x73},
    {SDL_SCANCODE_F5, 0x74}, {SDL_SCANCODE_F6, 0x75}, {SDL_SCANCODE_F7, 0x76}, {SDL_SCANCODE_F8, 0x77},
    {SDL_SCANCODE_F9, 0x78}, {SDL_SCANCODE_F10, 0x79}, {SDL_SCANCODE_F11, 0x7A}, {SDL_SCANCODE_F12, 0x7B},
    {SDL_SCANCODE_F13, 0x7C}, {SDL_SCANCODE_F14, 0x7D}, {SDL_SCANCODE_F15, 0x7E}, {SDL_SCANCODE_F16, 0x7F},
    {SDL_SCANCODE_F17, 0x80}, {SDL_SCANCODE_F18, 0x81}, {SDL_SCANCODE_F19, 0x82}, {SDL_SCANCODE_F20, 0x83},
    {SDL_SCANCODE_F21, 0x84}, {SDL_SCANCODE_F22, 0x85}, {SDL_SCANCODE_F23, 0x86}, {SDL_SCANCODE_F24, 0x87},
    {SDL_SCANCODE_LEFT, 0x25}, {SDL_SCANCODE_UP, 0x26}, {SDL_SCANCODE_RIGHT, 0x27}, {SDL_SCANCODE_DOWN, 0x28},
    {SDL_SCANCODE_LSHIFT, 0xA0}, {SDL_SCANCODE_RSHIFT, 0xA1}, {SDL_SCANCODE_LCTRL, 0xA2},
    {SDL_SCANCODE_RCTRL, 0xA3}, {SDL_SCANCODE_LALT, 0xA4}, {SDL_SCANCODE_RALT, 0xA5},
    {SDL_SCANCODE_LGUI, 0x5B}, {SDL_SCANCODE_RGUI, 0x5C}, {SDL_SCANCODE_APPLICATION, 0x5D},
    {SDL_SCANCODE_SPACE, 0x20}, {SDL_SCANCODE_RETURN, 0x0D}, {SDL_SCANCODE_ESCAPE, 0x1B},
    {SDL_SCANCODE_TAB, 0x09}, {SDL_SCANCODE_BACKSPACE, 0x08},
    {SDL_SCANCODE_INSERT, 0x2D}, {SDL_SCANCODE_DELETE, 0x2E}, {SDL_SCANCODE_HOME, 0x24},
    {SDL_SCANCODE_END, 0x23}, {SDL_SCANCODE_PAGEUP, 0x21}, {SDL_SCANCODE_PAGEDOWN, 0x22},
    {SDL_SCANCODE_PAUSE, 0x13}, {SDL_SCANCODE_CAPSLOCK, 0x14}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x90},
    {SDL_SCANCODE_SCROLLLOCK, 0x91}, {SDL_SCANCODE_PRINTSCREEN, 0x2C}, {SDL_SCANCODE_SELECT, 0x29},
    {SDL_SCANCODE_EXECUTE, 0x2B}, {SDL_SCANCODE_HELP, 0x2F},
    {SDL_SCANCODE_KP_0, 0x60}, {SDL_SCANCODE_KP_1, 0x61}, {SDL_SCANCODE_KP_2, 0x62}, {SDL_SCANCODE_KP_3, 0x63},
    {SDL_SCANCODE_KP_4, 0x64}, {SDL_SCANCODE_KP_5, 0x65}, {SDL_SCANCODE_KP_6, 0x66}, {SDL_SCANCODE_KP_7, 0x67},
    {SDL_SCANCODE_KP_8, 0x68}, {SDL_SCANCODE_KP_9, 0x69}, {SDL_SCANCODE_KP_MULTIPLY, 0x6A},
    {SDL_SCANCODE_KP_PLUS, 0x6B}, {SDL_SCANCODE_SEPARATOR, 0x6C}, {SDL_SCANCODE_KP_MINUS, 0x6D},
    {SDL_SCANCODE_KP_PERIOD, 0x6E}, {SDL_SCANCODE_KP_DIVIDE, 0x6F}, {SDL_SCANCODE_KP_ENTER, 0x0D},
    {SDL_SCANCODE_SEMICOLON, 0xBA}, {SDL_SCANCODE_EQUALS, 0xBB}, {SDL_SCANCODE_COMMA, 0xBC},
    {SDL_SCANCODE_MINUS, 0xBD}, {SDL_SCANCODE_PERIOD, 0xBE}, {SDL_SCANCODE_SLASH, 0xBF},
    {SDL_SCANCODE_GRAVE, 0xC0}, {SDL_SCANCODE_LEFTBRACKET, 0xDB}, {SDL_SCANCODE_BACKSLASH, 0xDC},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD}, {SDL_SCANCODE_APOSTROPHE, 0xDE}, {SDL_SCANCODE_NONUSBACKSLASH, 0xE2},
};

// Punctuation keys of the US layout, by the character they type unshifted.
struct Punctuation {
  // Compared with the SDL key code; for printable keys, SDL's key code is the character the key
  // types, so ';' matches SDLK_SEMICOLON.
  int32_t character;
  uint8_t vk;
};
// The codes equal those of the punctuation rows in kRows. This table is consulted only when a key
// at a US letter or digit position types one of these characters. Example: if the US M position
// types ',', the key code is ',' and the result is 0xBC, not 0x4D.
constexpr Punctuation kPunctuation[] = {
    {';', 0xBA}, {'=', 0xBB}, {',', 0xBC}, {'-', 0xBD}, {'.', 0xBE}, {'/', 0xBF},
    {'`', 0xC0}, {'[', 0xDB}, {'\\', 0xDC}, {']', 0xDD}, {'\'', 0xDE},
};

// Evaluated at compile time. The array is zero-initialised, so every scancode without a row reads
// 0; a later row for the same scancode would overwrite an earlier one.
constexpr std::array<uint8_t, SDL_NUM_SCANCODES> BuildTable() {
  std::array<uint8_t, SDL_NUM_SCANCODES> table{};
  for (const Row& row : kRows) table[row.scancode] = row.vk;
  return table;
}

// Indexed directly by SDL_Scancode value; SDL_NUM_SCANCODES bounds every scancode SDL reports.
constexpr std::array<uint8_t, SDL_NUM_SCANCODES> kTable = BuildTable();

}  // namespace

// Returns one entry per kRows row, in row order.
std::vector<KeyName> KeyNames() {
  std::vector<KeyName> keys;
  for (const Row& row : kRows) {
    // SDL names every key of the table but the extra one of ISO keyboards.
    std::string name = SDL_GetScancodeName(row.scancode);
    // A fixed name is used only when SDL returns an empty name for the ISO key, so every entry has
    // a name.
    if (name.empty() && row.scancode == SDL_SCANCODE_NONUSBACKSLASH) name = "ISO key left of Z";
    // Key code 0 skips the layout branches and matches no punctuation character, so the code is
    // the US position's, with modifiers folded: Left Shift gives 16 and Keypad Enter gives 13.
    keys.push_back({name, MessageVirtualKey(row.scancode, 0)});
  }
  return keys;
}

// Rejects negative or oversized ints before indexing, so any int is accepted and unknown values
// give 0.
uint32_t VirtualKeyFromScancode(int scancode) {
  if (scancode < 0 || scancode >= static_cast<int>(kTable.size())) return 0;
  return kTable[static_cast<size_t>(scancode)];
}

// The key code is checked before the scancode, so the layout decides letters and digits. Example:
// scancode A with key code 'q' returns 'Q' (0x51). Digit key codes '0'..'9' are returned unchanged
// (0x30..0x39).
uint32_t MessageVirtualKey(int scancode, int32_t keycode) {
  if (keycode >= 'a' && keycode <= 'z') return static_cast<uint32_t>(keycode - 'a' + 'A');
  if (keycode >= '0' && keycode <= '9') return static_cast<uint32_t>(keycode);
  const uint32_t vk = VirtualKeyFromScancode(scancode);
  // Key messages use one code per modifier; VirtualKeyFromScancode keeps the sides for callers
  // that need them.
  switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU: return VK_MENU;
    default: break;
  }
  // A letter or digit position that the layout gives a punctuation mark:
  // the mark's own key code (the US position would duplicate a letter).
  const bool letterOrDigit = (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9');
  // Only US letter and digit positions are remapped; punctuation positions already carry their own
  // codes from kRows.
  if (letterOrDigit) {
    for (const Punctuation& p : kPunctuation) {
      if (p.character == keycode) return p.vk;
    }
  }
  // The US-position code from the table, or 0 when the scancode has none; TranslateKey drops 0.
  return vk;
}

}  // namespace vodra::win
