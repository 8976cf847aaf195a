#include "sound/SoundManager.h"

namespace vodra {

// No sound system is built into the engine yet.
std::unique_ptr<SoundManager> CreateSoundManager() { return nullptr; }

}  // namespace vodra
