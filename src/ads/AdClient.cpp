#include "ads/AdClient.h"

namespace vodra {

// No advertising client is built into the engine yet.
AdClient* GetAdClient() { return nullptr; }

}  // namespace vodra
