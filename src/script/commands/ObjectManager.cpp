#include "script/commands/ObjectManager.h"

namespace vodra {

// No object manager is built into the engine yet.
ObjectManager* GetObjectManager() { return nullptr; }

}  // namespace vodra
