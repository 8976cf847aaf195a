// The application object: owner of the running game's world, sound manager
// and renderer, and the per-frame driver of every subsystem.
//
// One GameApplication is created by InitInstance and reached through
// GetApplication(); the renderer is created later by the InitConfig command
// (CreateRenderer) and the world by the first LoadLevel. Destruction deletes
// the sound manager, then the renderer, then the world. Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vodra {

class World;
class Scene;
class Renderer;
class SoundManager;
class SceneObject;

class Application {
 public:
  Application();
  virtual ~Application();

  // One frame. False ends the program.
  virtual bool Frame();
  virtual bool LoadLevel(const char* name) = 0;

  // Mode 1: the null renderer; mode 2: the Direct3D renderer; any other mode
  // returns false and changes nothing. A second call replaces the renderer
  // cleanly and keeps the world.
  bool CreateRenderer(int mode);
  // Deletes the current world (if any) and keeps `world`.
  void SetWorld(World* world);

  World* GetWorld() const { return world_; }
  Scene* GetScene() const;
  Renderer* GetRenderer() const { return renderer_; }
  SoundManager* GetSoundManager() const { return sound_; }

  // Saved games: the file stays open for the caller, who owns it. `name`
  // becomes the full path used. Null on failure (or when no world exists).
  FILE* SaveGame(std::string* name);
  FILE* LoadGame(std::string* name);

  void StartRaiseTerrain(float radius, float strength);
  void StartLowerTerrain(float radius, float strength);
  void StopEditTerrain();
  void StartAvi(const char* fileName);
  void UpdateMouseLook();
  void SaveGeometry();

  // Sound forwarders: without a sound manager, the ones with a result give -1.
  int LoadSound(const char* name);
  int GetSoundLength(int id);
  void StopSound(int id);
  void StopAllSounds();
  void PauseAllSounds();
  void ResumeAllSounds();
  int AddSoundMarker(int id, float time, const char* name, const char* handler);
  void RemoveSoundMarker(int id, const char* name);
  void FadeSound(int id, float gain, float time);
  void SetSoundVolume(int id, float v);
  void SetSoundRolloff(int id, float v);
  void SetSoundRefDistance(int id, float v);
  void SetMusicVolume(float v);
  void SetMusicRolloff(float v);
  void SetMusicRefDistance(float v);
  void SetFXVolume(float v);
  void SetFXRolloff(float v);
  void SetFXRefDistance(float v);
  void SetMasterVolume(float v);
  void SetLipsyncParams(float a, float b, float c, float d);
  void ReleaseAllSounds();
  void ReleaseSoundsForObject(SceneObject* object);

  // State read by other subsystems.
  float gameTime = 0.0f;
  float frameTime = 0.0f;
  bool mouseLook = true;
  void* window = nullptr;  // platform window handle
  bool showFps = true;
  int32_t frameCounter = 0;
  bool info = false;
  float fpsAccumulator = 0.0f;
  int32_t fps = 0;
  char fpsText[260] = {};
  float brushRadius = 0.0f;
  bool raise = false;
  bool lower = false;
  float brushStrength = 0.0f;

 protected:
  World* world_ = nullptr;
  SoundManager* sound_ = nullptr;
  Renderer* renderer_ = nullptr;
};

class GameApplication : public Application {
 public:
  bool LoadLevel(const char* name) override;
};

// The one application object, or null before InitInstance and after exit.
Application* GetApplication();
void SetApplication(Application* app);
World* GetWorld();
Scene* GetScene();
Renderer* GetRenderer();

}  // namespace vodra
