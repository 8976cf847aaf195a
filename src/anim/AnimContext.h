// What the animation objects and actors take from the running game: the
// frame time, the time scale, the level's scene and path grid, and the way
// they send events to the scripts.
//
// In the game these come from the application (frame time), the settings
// (time scale) and the world (scene, grid). Tests set their own frame time
// and grid here; a test's value stays until it is set back to null. Main
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scripthost/ScriptManager.h"

namespace vodra {

class BinaryReader;
class BinaryWriter;
class Frame;
class PathGrid;
class Scene;
class SceneObject;

namespace anim {

// The last frame's duration in seconds (the test value when one is set).
float FrameTime();
// The frame time multiplied by the settings' time scale.
float ScaledFrameTime();
// The world's path grid (the test grid when one is set), or null.
PathGrid* Grid();
// The world's scene, else the current scene, or null.
Scene* ActiveScene();

// Tests: the frame time read through `seconds` (null: the application's)
// and the grid to use (null: the world's).
void SetFrameTimeForTest(const float* seconds);
void SetGridForTest(PathGrid* grid);

// The frame's identifier in the scene's save order, or -1 (saved links).
int32_t FrameIndex(const Frame* frame);
// The frame at a saved identifier in the current scene's save order, or null.
Frame* FrameAt(int32_t index);

// Sends `event` with `args` to the script object `target` ("" is the
// start-up module). Events may delete the sender: see Liveness.
void SendEvent(const std::string& target, const std::string& event, const std::vector<ScriptArg>& args = {});

// A sender's check that it survived an event: objects hold a Liveness and
// take a Watch before sending; after the event, `Watch::alive()` is false
// when the object was deleted meanwhile.
class Liveness {
 public:
  Liveness() : token_(std::make_shared<bool>(true)) {}
  ~Liveness() { *token_ = false; }
  Liveness(const Liveness&) = delete;
  Liveness& operator=(const Liveness&) = delete;
  class Watch {
   public:
    explicit Watch(const Liveness& l) : token_(l.token_) {}
    bool alive() const { return *token_; }

   private:
    std::shared_ptr<bool> token_;
  };
  Watch watch() const { return Watch(*this); }

 private:
  std::shared_ptr<bool> token_;
};

// Saved user strings: 20 times an i32 length and that many bytes. Read
// fails (false) on a short record or a string longer than 255 bytes.
void WriteUserStrings(BinaryWriter& out, const SceneObject& object);
bool ReadUserStrings(BinaryReader& in, SceneObject* object);

}  // namespace anim
}  // namespace vodra
