/*
 * Each hook takes a test override first and otherwise falls back to the running game: frame time
 * from the application, the grid from the world, and the scene from the world and then the current
 * scene. Frame identifiers are mapped to and from the current scene's save order. User strings are
 * stored as length-prefixed records, and reading them stops at the first bad one.
 */
#include "anim/AnimContext.h"

#include "app/Globals.h"
#include "core/BinaryReader.h"
#include "core/Config.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "scene/World.h"

namespace vodra::anim {

namespace {
// Both overrides are null unless a test sets them. The frame time is held through a pointer, so a
// test can change the value between reads without calling the setter again.
const float* g_testFrameTime = nullptr;
PathGrid* g_testGrid = nullptr;
}  // namespace

float FrameTime() { return g_testFrameTime ? *g_testFrameTime : ApplicationFrameTime(); }

float ScaledFrameTime() { return FrameTime() * GetConfig().timeScale; }

PathGrid* Grid() {
  // A test grid is returned even when no world exists.
  if (g_testGrid) return g_testGrid;
  World* world = GetWorld();
  return world ? world->GetPathGrid() : nullptr;
}

Scene* ActiveScene() {
  if (Scene* scene = GetScene()) return scene;
  return Scene::Current();
}

void SetFrameTimeForTest(const float* seconds) { g_testFrameTime = seconds; }
void SetGridForTest(PathGrid* grid) { g_testGrid = grid; }

// Both a null frame and a negative identifier give -1, and FrameAt turns -1 back into null, so
// such a link survives a save as "no frame".
int32_t FrameIndex(const Frame* frame) { return frame && frame->identifier >= 0 ? frame->identifier : -1; }

Frame* FrameAt(int32_t index) {
  Scene* scene = Scene::Current();
  // Saved links resolve against Scene::Current, not ActiveScene, even when the world has a scene
  // of its own.
  return scene && index >= 0 ? scene->FrameById(index) : nullptr;
}

void SendEvent(const std::string& target, const std::string& event, const std::vector<ScriptArg>& args) {
  GetScriptManager().CallHandlerArgs(target, event, args);
}

void WriteUserStrings(BinaryWriter& out, const SceneObject& object) {
  for (int i = 0; i < SceneObject::kUserStringCount; ++i) out.WriteString32(object.GetUserString(i));
}

bool ReadUserStrings(BinaryReader& in, SceneObject* object) {
  for (int i = 0; i < SceneObject::kUserStringCount; ++i) {
    uint32_t length = 0;
    // A length above kUserStringMax is handled like a failed read. The reader is marked failed and
    // none of the later strings are read.
    if (!in.ReadU32(&length) || length > SceneObject::kUserStringMax) {
      in.Fail();
      return false;
    }
    std::string text;
    // If this read comes up short, the strings set before it stay on the object.
    if (!in.ReadFixedString(&text, length)) return false;
    object->SetUserString(i, text.c_str());
  }
  return true;
}

}  // namespace vodra::anim
