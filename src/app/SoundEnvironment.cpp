// The game's side of the sound manager: the scene, the world, the current
// camera, owner positions, the scripts, the renderer's status line and the
// walking characters' mouths; and the game's sound manager built on it.
#include "sound/SoundEnvironment.h"

#include "sound/OpenAlSoundManager.h"

#include "app/Globals.h"
#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "scene/SceneObject.h"
#include "scripthost/ScriptManager.h"

namespace vodra {

namespace {

MouthDriver* g_mouthDriver = nullptr;

// The frame a sound's owner stands on: the owner itself, or the frame a
// world object is attached to.
Frame* OwnerFrame(SceneObject* owner) {
  if (auto* frame = dynamic_cast<Frame*>(owner)) return frame;
  if (auto* object = dynamic_cast<AttachableObject*>(owner)) return object->GetFrame();
  return nullptr;
}

// The walking character that controls the owner's frame, or null.
AttachableObject* Speaker(SceneObject* owner) {
  if (auto* object = dynamic_cast<AttachableObject*>(owner); object && object->GetKind() == kKindActioner) {
    return object;
  }
  Frame* frame = OwnerFrame(owner);
  AttachableObject* controller = frame ? frame->GetController() : nullptr;
  return controller && controller->GetKind() == kKindActioner ? controller : nullptr;
}

class GameEnvironment : public SoundEnvironment {
 public:
  bool HasScene() override { return GetScene() != nullptr; }
  bool HasWorld() override { return GetWorld() != nullptr; }

  bool GetCamera(Vec3* position, Vec3* at, Vec3* up) override {
    // The camera the level is drawn from: the level's camera while one is
    // current (SetActiveCamera), not the engine's own, which is not drawn
    // meanwhile.
    Scene* scene = GetScene();
    Camera* camera = scene ? scene->GetCurrentCamera() : nullptr;
    if (!camera) return false;
    *position = camera->GetPosition();
    *at = camera->GetForward();
    *up = camera->GetUp();
    return true;
  }

  bool GetOwnerPosition(SceneObject* owner, Vec3* position) override {
    Frame* frame = OwnerFrame(owner);
    if (!frame) return false;
    *position = frame->GetWorldPosition();
    return true;
  }

  void SendEvent(const std::string& target, const std::string& event, int32_t value) override {
    GetScriptManager().CallHandler(target.c_str(), event.c_str(), "i", value);
  }

  void SetStatusText(const std::string& text) override {
    if (Renderer* renderer = GetRenderer()) renderer->SetStatusText(text.c_str());
  }

  bool CanSpeak(SceneObject* owner) override { return g_mouthDriver && Speaker(owner); }
  void ShowMouth(SceneObject* owner, int32_t action, int32_t frame) override {
    if (AttachableObject* speaker = Speaker(owner); speaker && g_mouthDriver) {
      g_mouthDriver->ShowFrame(speaker, action, frame);
    }
  }
  void EndMouth(SceneObject* owner, int32_t action, int32_t base) override {
    if (AttachableObject* speaker = Speaker(owner); speaker && g_mouthDriver) g_mouthDriver->Stop(speaker, action, base);
  }
};

}  // namespace

SoundEnvironment& GameSoundEnvironment() {
  static GameEnvironment environment;
  return environment;
}

std::unique_ptr<SoundManager> CreateSoundManager() { return CreateOpenAlSoundManager(&GameSoundEnvironment()); }

void SetMouthDriver(MouthDriver* driver) { g_mouthDriver = driver; }
MouthDriver* GetMouthDriver() { return g_mouthDriver; }

}  // namespace vodra
