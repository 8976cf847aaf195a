// The application's global getters: the only part of the top layer that the
// subsystems below it use. Everything here answers null (or 0) before the
// application object exists and after it is gone, so subsystems and their
// tests run without one.
//
// The application object is created by InitInstance (the program entry) and
// set here; it owns the world, the sound manager and the renderer. Main
// thread only.
#pragma once

namespace vodra {

namespace win {
struct Window;
}

class Application;
class World;
class Scene;
class Renderer;
class SceneObject;

// The one application object, or null before InitInstance and after exit.
Application* GetApplication();
void SetApplication(Application* app);
World* GetWorld();
Scene* GetScene();
Renderer* GetRenderer();

// The application's game time and last frame time, in seconds.
float ApplicationGameTime();
float ApplicationFrameTime();
// Appends to the application's status line (the fps text, formatted anew
// each frame), cut to its size.
void AppendApplicationStatus(const char* text);
// The application's status line as it stands ("" without an application).
const char* ApplicationStatusText();
// Whether the on-screen information texts are shown ("Toggle_Info").
bool ApplicationInfoShown();
// The application's main window, or null.
win::Window* ApplicationWindow();
// An object (a frame) is being deleted: the sounds it owns are stopped and
// released, so that no sound keeps a pointer to it.
void ReleaseApplicationSoundsFor(SceneObject* object);

}  // namespace vodra
