/*
 * Hands scene code the application's renderer and frame time, answering 0 frame time when there is
 * no application.
 */
#include "scene/SceneServices.h"

#include "app/Application.h"

namespace vodra {

Renderer* ApplicationRenderer() { return GetRenderer(); }

float ApplicationFrameTime() {
  const Application* app = GetApplication();
  return app ? app->frameTime : 0.0f;
}

}  // namespace vodra
