#include "scene/SceneServices.h"

namespace vodra {

Renderer* ApplicationRenderer() { return nullptr; }

float ApplicationFrameTime() { return 0.0f; }

}  // namespace vodra
