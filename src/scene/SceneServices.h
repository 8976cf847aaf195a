// What the scene graph takes from the application: its renderer and its
// frame time. Kept in one place so that scene code and its tests do not
// depend on the application object; both answer null / 0 without one.
#pragma once

namespace vodra {

class Renderer;

// The application's renderer, or null.
Renderer* ApplicationRenderer();
// The application's frame time in seconds (camera flights), or 0.
float ApplicationFrameTime();

}  // namespace vodra
