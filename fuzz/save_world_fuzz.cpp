// A saved game's world piece (the world objects on their frames), read
// into the small game's world: physics objects (their bodies placed in the
// physics world), fly texts and the map view as themselves, the kinds
// without a class in this build as plain world objects.
#include "FuzzGame.h"
#include "FuzzTarget.h"
#include "core/BinaryReader.h"
#include "scene/World.h"

VODRA_FUZZ_TARGET(save_world) {
  using namespace vodra;
  static fuzz::FuzzGame& game = fuzz::FuzzGame::Get();
  BinaryReader in(data, size);
  const bool read = game.world().Load(in);
  fuzz::Accept(read);
  game.world().Update(0.0f);
  BinaryWriter out;
  game.world().Save(out);
  return 0;
}
