// A saved game's scene piece (camera, frames, lights, path-grid state,
// target-window frame, camera target), read into the small game's scene
// in place of its frames, then saved again.
#include "FuzzGame.h"
#include "FuzzTarget.h"
#include "core/BinaryReader.h"
#include "scene/Frame.h"
#include "scene/Scene.h"

VODRA_FUZZ_TARGET(save_scene) {
  using namespace vodra;
  static fuzz::FuzzGame& game = fuzz::FuzzGame::Get();
  Scene* scene = game.scene();
  BinaryReader in(data, size);
  const bool read = scene->LoadFrames(in);
  fuzz::Accept(read);
  if (Frame* root = scene->GetRoot()) root->UpdateWorldMatrix(nullptr, false);
  BinaryWriter out;
  scene->Save(out);
  return 0;
}
