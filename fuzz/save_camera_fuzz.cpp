// A saved game's camera record, read into the current camera, which then
// follows its target for a frame.
#include "FuzzGame.h"
#include "FuzzTarget.h"
#include "core/BinaryReader.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

VODRA_FUZZ_TARGET(save_camera) {
  using namespace vodra;
  static fuzz::FuzzGame& game = fuzz::FuzzGame::Get();
  Camera* camera = game.scene()->GetCurrentCamera();
  if (!camera) return 0;
  BinaryReader in(data, size);
  const bool read = camera->Load(in);
  fuzz::Accept(read);
  if (read) {
    game.scene()->BuildFrustum();
    BinaryWriter out;
    camera->Save(out, 0);
  }
  return 0;
}
