// The application object: owner of the running game's world, sound manager
// and renderer, and the per-frame driver of every subsystem.
//
// One GameApplication is created by InitInstance and reached through
// GetApplication(); the renderer is created later by the InitConfig command
// (CreateRenderer) and the world by the first LoadLevel. Destruction deletes
// the sound manager, then the renderer, then the world. Main thread only.
//
// Subsystems the engine does not have yet (video, GUI, physics, the object
// manager) are reached through their getters and skipped while those
// give null.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/Globals.h"
#include "core/Maths.h"

namespace vodra {

namespace win {
struct Window;
}

class World;
class Scene;
class Renderer;
class SoundManager;
class SceneObject;
class Frame;

class Application {
 public:
  // Creates the sound manager and starts its streaming thread; no world, no
  // renderer.
  Application();
  virtual ~Application();

  // One frame. False ends the program.
  virtual bool Frame();
  // Loads a level (the settings' default level when `name` is null).
  virtual bool LoadLevel(const char* name) = 0;

  // Mode 1: the null renderer; mode 2: the Direct3D renderer; any other mode
  // returns false and creates nothing. The first renderer stays for the
  // whole run: a second call is refused (false, logged) and changes nothing.
  bool CreateRenderer(int mode);
  // Deletes the current world (if any) and keeps `world` (owned from now on).
  void SetWorld(World* world);

  World* GetWorld() const { return world_; }
  Scene* GetScene() const;
  Renderer* GetRenderer() const { return renderer_.get(); }
  SoundManager* GetSoundManager() const { return sound_.get(); }

  // Saved games. `name` is a name in the data directory; ".sav" is appended
  // when it has no extension, and on return `name` holds the full path.
  // SaveGame writes the engine's part and returns the file still open; the
  // caller appends its part and must end with FinishSaveGame, which puts the
  // file in place (it is written beside the target and renamed over it, so a
  // failed save never destroys the previous one). LoadGame reads the
  // engine's part and returns the file still open, just after that part
  // (the caller closes it). Both return null (logged) when no world exists,
  // the file cannot be opened or written, or the file's engine part is short
  // or does not fit this level; a load that fails puts back the game as it
  // was before the load.
  FILE* SaveGame(std::string* name);
  bool FinishSaveGame(FILE* file, const std::string& name);
  FILE* LoadGame(std::string* name);
  // After a LoadGame that succeeded, when the caller's own part proves
  // damaged: puts back the game as it was before that LoadGame (game time,
  // time scale, frames, world objects and controls). False when there is
  // nothing to put back.
  bool UndoLoadGame();
  // Tests: asked before each engine piece of a save is written (1 game time,
  // 2 time scale, 3 scene, 4 world objects, 5 controls). Fail makes the
  // write fail (a full disk); Stop abandons the save right there, leaving
  // the temporary file as a killed process would.
  enum class SaveStep { Write, Fail, Stop };
  static std::function<SaveStep(int piece)> saveStepHook;
  // The data path of a saved game called `name` (data directory + name, with
  // ".sav" appended when the last "." is missing or starts a directory).
  static std::string SaveGamePath(const std::string& name);

  // The terrain brush under the mouse, applied every frame until
  // StopEditTerrain; starting one direction ends the other.
  void StartRaiseTerrain(float radius, float strength);
  void StartLowerTerrain(float radius, float strength);
  // Ends every terrain and grid brush (StartFillPathGrid too).
  void StopEditTerrain();
  // The path-grid editing brush: keeps the value it paints; the camera and
  // the world enter their editing state.
  void StartFillPathGrid(int32_t value);
  void StartAvi(const char* fileName);
  // Mouse look: deltas since the last sample, or the cursor back to the
  // viewport centre when it is within 3 pixels of an edge.
  void UpdateMouseLook();
  void SaveGeometry();
  // Replaces the image of the scene's texture `name` by an image file held
  // in memory (the advertising client). The texture record, or -1 without a
  // scene.
  int32_t UpdateTextureFromMemory(const char* name, const void* data, int32_t size);

  // Sound forwarders: without a sound manager the ones with a result give -1
  // and the others do nothing.
  int32_t LoadSound(const char* name);
  void PlaySound(int32_t id, SceneObject* owner, float volume, float fadeTime, const char* target,
                 const char* event, bool loop);
  // The stream's length in whole seconds (truncated).
  int32_t GetSoundLength(int32_t id);
  void StopSound(int32_t id);
  void StopAllSounds();
  void PauseAllSounds();
  void ResumeAllSounds();
  int32_t AddSoundMarker(int32_t id, float time, const char* target, const char* event);
  void RemoveSoundMarker(int32_t id, int32_t marker);
  void FadeSound(int32_t id, float time);
  void SetSoundVolume(int32_t id, float v);
  void SetSoundRolloff(int32_t id, float v);
  void SetSoundRefDistance(int32_t id, float v);
  void SetMusicVolume(float v);
  void SetMusicRolloff(float v);
  void SetMusicRefDistance(float v);
  void SetFXVolume(float v);
  void SetFXRolloff(float v);
  void SetFXRefDistance(float v);
  void SetMasterVolume(float v);
  void SetLipsyncParams(int32_t id, int32_t base, int32_t value, int32_t action);
  void ReleaseAllSounds();
  void ReleaseSoundsForObject(SceneObject* object);

  // ---- pieces of the frame, in the frame's order ----

  // The timing step: measures the frame, advances the game time, restarts
  // the global timer. False when the frame must end here (the first frame,
  // or a frame longer than 0.5 s).
  bool AdvanceTime();
  // Counts the frame for the fps value and formats the fps text.
  void CountFrame();
  // Polls the video player (1 without one). A video that broke off on a
  // lost device (2) leaves its "AviFinished" pending until the device is
  // back, and the renderer tests its device.
  int32_t PollVideo();

  // State read by other subsystems.
  float gameTime = 0.0f;   // seconds
  float frameTime = 0.0f;  // seconds, the last frame's duration
  bool mouseLook = true;
  win::Window* window = nullptr;
  bool showFps = true;
  int32_t frameCounter = 0;
  bool info = false;
  float fpsAccumulator = 0.0f;  // seconds
  int32_t fps = 0;
  char fpsText[260] = {};
  float brushRadius = 0.0f;  // world units
  bool raise = false;
  bool lower = false;
  float brushStrength = 0.0f;
  int32_t gridFillValue = 0;  // the value the path-grid brush paints
  float levelValue = 70.0f;  // the LoadLevel command's second argument, kept for the game

  // The frame's two process-wide flags.
  static bool soundsPausedForDevice;
  static bool videoEndPending;

 protected:
  std::unique_ptr<SoundManager> sound_;
  std::unique_ptr<Renderer> renderer_;
  bool rendererRequested_ = false;  // InitConfig (CreateRenderer) has run
  World* world_ = nullptr;

 private:
  // The game as it was before the last LoadGame (a saved game in memory),
  // for UndoLoadGame.
  std::vector<uint8_t> beforeLoad_;

 public:
  // What the running game shows that a saved game does not hold and a load
  // drops, with frames given by their place in the save order the game's
  // pieces were last built with: the map's markers (and their shown bits).
  // A game put back after a refused load gets them back.
  struct UnsavedState {
    std::vector<std::pair<int32_t, bool>> markers;
  };

 private:
  UnsavedState unsavedBeforeLoad_;
};

class GameApplication : public Application {
 public:
  bool LoadLevel(const char* name) override;
};

}  // namespace vodra
