// A saved game's frame record, read into a new frame of the small game's
// scene (its parent and model found among the level's frames).
#include "FuzzGame.h"
#include "FuzzTarget.h"
#include "core/BinaryReader.h"
#include "scene/Frame.h"
#include "scene/Scene.h"

VODRA_FUZZ_TARGET(save_frame) {
  using namespace vodra;
  static fuzz::FuzzGame& game = fuzz::FuzzGame::Get();
  Scene* scene = game.scene();
  BinaryReader in(data, size);
  Frame* frame = new Frame(nullptr, scene);
  const bool read = frame->Load(in, scene->SaveOrder());
  fuzz::Accept(read);
  if (read) {
    BinaryWriter out;
    frame->Save(out);
  }
  delete frame;
  return 0;
}
