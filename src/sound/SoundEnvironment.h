// What the sound manager needs from the game above it: whether a scene and a
// world exist, the camera the level is drawn from, where a sound's owner
// stands, the scripts (finish and marker events), the renderer's status line
// and the mouth of a speaking character.
//
// The sound subsystem sits below the scene and the script host, so it reaches
// them only through this interface. The application installs the game's own
// environment (app/SoundEnvironment.cpp); tests install a fake. Every call
// comes from the main thread: the streaming thread never uses it.
#pragma once

#include <cstdint>
#include <string>

#include "core/Maths.h"

namespace vodra {

class SceneObject;

class SoundEnvironment {
 public:
  virtual ~SoundEnvironment() = default;

  // A scene exists: sounds play and update only then.
  virtual bool HasScene() = 0;
  // A world exists: the streaming thread refills streams only then.
  virtual bool HasWorld() = 0;
  // The camera the level is drawn from (the scene's current camera: a
  // level camera while one is current, else "CAMERA"): position in engine
  // units, unit view direction and up vector. The listener stands there and
  // sounds without an owner (music) sound ahead of it. False when there is
  // none.
  virtual bool GetCamera(Vec3* position, Vec3* at, Vec3* up) = 0;
  // The owner's world position, in engine units. False when it has none.
  virtual bool GetOwnerPosition(SceneObject* owner, Vec3* position) = 0;
  // Sends `event` with one integer to the script object `target` (empty:
  // the start-up module's Handler). Handlers may call back into the manager.
  virtual void SendEvent(const std::string& target, const std::string& event, int32_t value) = 0;
  // The renderer's status line.
  virtual void SetStatusText(const std::string& text) = 0;

  // Lip-sync: whether the owner is a walking character that can show a mouth
  // action; show frame `frame` of action `action`; show the closed mouth
  // (`base`) and stop the action when the speech ends.
  virtual bool CanSpeak(SceneObject* owner) = 0;
  virtual void ShowMouth(SceneObject* owner, int32_t action, int32_t frame) = 0;
  virtual void EndMouth(SceneObject* owner, int32_t action, int32_t base) = 0;
};

// The environment the application installs for the game (defined in app/).
SoundEnvironment& GameSoundEnvironment();

// The walking character's side of lip-sync: moves the mouth action of a
// walking character (the actioner that controls a sound's owner). The
// animation code installs it; until it does, sounds play without lip-sync.
class MouthDriver {
 public:
  virtual ~MouthDriver() = default;
  // Shows frame `frame` of action `action` on the walking character.
  virtual void ShowFrame(SceneObject* actioner, int32_t action, int32_t frame) = 0;
  // Shows frame `base` of the action, then stops the action.
  virtual void Stop(SceneObject* actioner, int32_t action, int32_t base) = 0;
};
// Installs (null removes) the driver; main thread. Not owned. Defined with
// the game's environment.
void SetMouthDriver(MouthDriver* driver);
MouthDriver* GetMouthDriver();

}  // namespace vodra
