// A small game for the saved-piece targets and the seed writer.
//
// The demo level (written into ScratchDir()/game/ by the demo writer) loaded
// by a GameWorld with the null renderer, its path grid ("demo.map", 20 x 20
// cells; "small.map" beside it holds another grid that saved pieces may
// name), its collision meshes, and a world object of each saved kind on its
// frames (real physics object, fly texts and map view among them); the
// current camera follows
// a crate, the target-window frame is the other. The level's models are held
// by the game as well, so a saved piece that refers to them by name still
// finds them after a load has deleted every frame.
//
// Built on first use by Get(); lives until the process ends. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "render/NullRenderer.h"
#include "scene/SceneObject.h"
#include "scene/World.h"

namespace vodra {
class Application;
}

namespace vodra::fuzz {

// A world object of any saved kind: what the saved world piece restores
// for the object classes this build does not have yet.
class PieceObject : public AttachableObject {
 public:
  explicit PieceObject(uint32_t kind) { kind_ = kind; }
  bool Update(float) override { return true; }
};

class FuzzGame {
 public:
  static FuzzGame& Get();

  GameWorld& world() { return *world_; }
  Scene* scene() { return world_->GetScene(); }
  // An application whose world is the game's (it never owns it): its
  // SaveGame and LoadGame work on the game. Made on first use.
  Application& app();
  // Stops the application's sounds and closes its sound device, for a
  // program that ends while the game still lives: openal-soft's own clean-up
  // at exit must not find the device open.
  void CloseSound();
  // The data directory of the game, with a trailing '/'.
  const std::string& dataDir() const { return dataDir_; }

  // The interface's controls for the GUI piece: a panel holding a scroller,
  // a button, a push button and a dynamic (script-made) panel. Made once.
  static void BuildInterface();

  // Places the world objects and the grid occupants again (after a world or
  // scene load replaced them), and gives every frame its save-order id.
  void Populate();

 private:
  FuzzGame();

  NullRenderer renderer_;
  std::unique_ptr<GameWorld> world_;
  std::string dataDir_;
};

}  // namespace vodra::fuzz
