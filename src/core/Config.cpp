/*
 * Holds the lazily created settings record, the key-name lookup, and the key-binding and
 * InitConfig rules that change that record. Every name comparison goes through EqualsNoCase, so
 * key names, action names and mode strings all match in any ASCII case.
 */
#include "core/Config.h"

#include <cctype>
#include <iterator>
#include <memory>

namespace vodra {

namespace {
std::unique_ptr<Config> g_config;
}

Config& GetConfig() {
  if (!g_config) g_config = std::make_unique<Config>();
  return *g_config;
}

// Replaces the whole record, so every field and binding goes back to its default value.
void ResetConfig() { g_config = std::make_unique<Config>(); }

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Each char is cast to unsigned char first, because std::tolower takes values in the unsigned
    // char range, and a byte above 127 would otherwise arrive negative.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

const KeyName kKeyNameTable[] = {
    {"0", 0x30}, {"1", 0x31}, {"2", 0x32}, {"3", 0x33}, {"4", 0x34},
    {"5", 0x35}, {"6", 0x36}, {"7", 0x37}, {"8", 0x38}, {"9", 0x39},
    {"a", 0x41}, {"b", 0x42}, {"c", 0x43}, {"d", 0x44}, {"e", 0x45}, {"f", 0x46}, {"g", 0x47},
    {"h", 0x48}, {"i", 0x49}, {"j", 0x4A}, {"k", 0x4B}, {"l", 0x4C}, {"m", 0x4D}, {"n", 0x4E},
    {"o", 0x4F}, {"p", 0x50}, {"q", 0x51}, {"r", 0x52}, {"s", 0x53}, {"t", 0x54}, {"u", 0x55},
    {"v", 0x56}, {"w", 0x57}, {"x", 0x58}, {"y", 0x59}, {"z", 0x5A},
    {"up_arrow", 0x26}, {"down_arrow", 0x28}, {"right_arrow", 0x27}, {"left_arrow", 0x25},
    {"space", 0x20}, {"enter", 0x0D}, {"escape", 0x1B},
    {"left_control", 0xA2}, {"right_control", 0xA3},
    {"backspace", 0x08}, {"tab", 0x09}, {"shift", 0x10}, {"control", 0x11}, {"menu", 0x12},
    {"pause", 0x13}, {"caps_lock", 0x14}, {"page_up", 0x21}, {"page_down", 0x22},
    {"end", 0x23}, {"home", 0x24}, {"select", 0x29}, {"print", 0x2A}, {"execute", 0x2B},
    {"print_screen", 0x2C}, {"insert", 0x2D}, {"delete", 0x2E}, {"help", 0x2F},
    {"num_0", 0x60}, {"num_1", 0x61}, {"num_2", 0x62}, {"num_3", 0x63}, {"num_4", 0x64},
    {"num_5", 0x65}, {"num_6", 0x66}, {"num_7", 0x67}, {"num_8", 0x68}, {"num_9", 0x69},
    {"num_plus", 0x6B}, {"multiply", 0x6A}, {"separator", 0x6C}, {"num_minus", 0x6D},
    {"num_decimal", 0x6E}, {"num_divide", 0x6F}, {"numlock", 0x90}, {"scroll_lock", 0x91},
    {"left_shift", 0xA0}, {"right_shift", 0xA1}, {"left_alt", 0xA4}, {"right_alt", 0xA5},
    {"alt", 0x12},
    {"f1", 0x70}, {"f2", 0x71}, {"f3", 0x72}, {"f4", 0x73}, {"f5", 0x74}, {"f6", 0x75},
    {"f7", 0x76}, {"f8", 0x77}, {"f9", 0x78}, {"f10", 0x79}, {"f11", 0x7A}, {"f12", 0x7B},
};

static_assert(std::size(kKeyNameTable) == kKeyNameCount, "the key-name table has 98 rows");

uint32_t KeyNameToCode(const std::string& name) {
  // Scans the table in order; the first row whose name matches wins. A name not in the table gives
  // 0, which Bind treats as unknown.
  for (const KeyName& row : kKeyNameTable) {
    if (EqualsNoCase(name, row.name)) return row.code;
  }
  return 0;
}

void Config::Bind(const std::string& action, const std::string& keyName) {
  const uint32_t code = KeyNameToCode(keyName);
  if (code == 0) return;
  // Every key of the control lets go of it (a settings file may bind several).
  std::erase_if(keyBindings, [&](const auto& binding) { return EqualsNoCase(binding.second, action); });
  keyBindings[static_cast<int32_t>(code)] = action;
}

const std::string* Config::ActionForKey(int32_t code) const {
  auto it = keyBindings.find(code);
  // The pointer refers to the map's node, so it stays valid until that entry is erased, for
  // example by a Bind that moves its action.
  return it == keyBindings.end() ? nullptr : &it->second;
}

void Config::StoreInitConfig(const std::string& data, const std::string& models, const std::string& mode,
                             int fullScreenArg, int pixelShaderArg, int cursorArg) {
  dataDir = data;
  modelDir = models;
  // Only the exact value 1 sets a flag; 0, 2 or -1 all clear it.
  fullScreen = fullScreenArg == 1;
  pixelShaderOption = pixelShaderArg == 1;
  cursorOption = cursorArg == 1;
  static const char* const kModes[4] = {"800X600X16", "1024X768X16", "800X600X32", "1024X768X32"};
  bool matched = false;
  // Example: "1024x768x32" matches the fourth string and stores index 3. An unmatched string
  // leaves displayMode at its previous value.
  for (uint32_t i = 0; i < 4; ++i) {
    if (EqualsNoCase(mode, kModes[i])) {
      displayMode = i;
      matched = true;
      break;
    }
  }
  if (!matched) fullScreen = false;
}

}  // namespace vodra
