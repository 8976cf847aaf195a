#include "gui/GUIManager.h"

namespace vodra {

// No interface controls are built into the engine yet.
GUIManager* GetGUIManager() { return nullptr; }

}  // namespace vodra
