// Settings and key bindings.
//
// `Config` is the engine's one settings record: built-in defaults, no settings
// file; script commands change it and the engine reads it. It also holds the
// key bindings (Windows virtual-key code -> action name) that the window
// procedure consults.
//
// Lifetime: created with its defaults by GetConfig() on first use (at the
// latest by the first window message), destroyed at process exit. Main thread
// only. Tests may call ResetConfig() to restore the defaults.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace vodra {

struct Config {
  std::string dataDir;                       // prefix of every data path
  std::string modelDir;                      // searched first for referenced models
  std::string defaultLevel;                  // last level the LoadLevel command loaded
  std::string loadingPicture = "loading_00.bmp";
  bool fog = true;
  bool pixelShaderOption = false;
  float fogColor[3] = {0.5f, 0.5f, 0.5f};
  float fogStart = 500.0f;
  float fogEnd = 5000.0f;
  float cameraStart[3] = {0.0f, 0.0f, 0.0f};
  float lastFogEnd = 30000.0f;
  float rotationSpeed = 45.0f;
  float maxAngleX = 45.0f;
  float minAngleX = 20.0f;
  float mouseSensitivity = 0.2f;
  float mouseZoomStep = 50.0f;
  float scrollSpeed = 1200.0f;
  float cameraRange[6] = {-50000.0f, 50000.0f, -50000.0f, 50000.0f, 40.0f, 2000.0f};
  bool fullScreen = false;
  bool cursorOption = false;
  uint32_t displayMode = 0;                  // 0 800x600x16, 1 1024x768x16, 2 800x600x32, 3 1024x768x32
  bool log = true;
  bool showPathGrid = false;
  bool showBoundingBoxes = false;
  float timeScale = 1.0f;
  bool shadowMap = false;

  // Virtual-key code -> action name. At most one action per key, and Bind()
  // keeps each action on at most one key.
  std::map<int32_t, std::string> keyBindings;

  // Binds `action` to the key called `keyName` (see KeyNameToCode). An unknown
  // key name binds nothing. The action's earlier key, if any, is unbound; a key
  // already bound to another action gets the new one.
  void Bind(const std::string& action, const std::string& keyName);

  // The action bound to `code`, or null.
  const std::string* ActionForKey(int32_t code) const;

  // What the InitConfig command stores: both directories, the mode string
  // ("800x600x16", "1024x768x16", "800x600x32", "1024x768x32", any case; any
  // other string clears the full-screen flag and keeps the mode index), and
  // the three flags, each true exactly when its argument is 1.
  void StoreInitConfig(const std::string& data, const std::string& models, const std::string& mode,
                       int fullScreenArg, int pixelShaderArg, int cursorArg);
};

Config& GetConfig();
void ResetConfig();

// One row of the built-in key-name table.
struct KeyName {
  const char* name;
  uint32_t code;
};
constexpr int kKeyNameCount = 98;
extern const KeyName kKeyNameTable[kKeyNameCount];

// The virtual-key code of a key name (any case), or 0 when it is not in the table.
uint32_t KeyNameToCode(const std::string& name);

// Compares two names without regard to ASCII case.
bool EqualsNoCase(const std::string& a, const std::string& b);

}  // namespace vodra
