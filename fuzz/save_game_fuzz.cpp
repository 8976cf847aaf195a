// A whole saved game read the way the script command Load reads it: the
// application's part (game time, time scale, scene, world objects,
// controls) through LoadGame, then the script part (timers and requests).
// A file that is refused must leave the game exactly as it was: the
// target compares the game's own saved state before and after.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzGame.h"
#include "FuzzTarget.h"
#include "app/Application.h"
#include "core/BinaryReader.h"
#include "core/Config.h"
#include "gui/GUIManager.h"
#include "scene/Scene.h"
#include "scene/World.h"
#include "script/host/ScriptManager.h"

namespace {

// Everything a save holds, in memory.
std::vector<uint8_t> GameState(vodra::Application& app, vodra::fuzz::FuzzGame& game) {
  using namespace vodra;
  BinaryWriter out;
  out.WriteF32(app.gameTime);
  out.WriteF32(GetConfig().timeScale);
  game.scene()->Save(out);
  game.world().Save(out);
  GetGUIManager()->SaveAll(out);
  GetScriptManager().WriteState(&out);
  return out.bytes();
}

// The script part from the file's position; the file is closed.
bool ReadScriptPart(FILE* file) {
  using namespace vodra;
  std::vector<uint8_t> rest;
  uint8_t chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) rest.insert(rest.end(), chunk, chunk + n);
  std::fclose(file);
  BinaryReader in(rest);
  return GetScriptManager().ReadState(&in);
}

}  // namespace

VODRA_FUZZ_TARGET(save_game) {
  using namespace vodra;
  static fuzz::FuzzGame& game = fuzz::FuzzGame::Get();
  Application& app = game.app();
  if (!fuzz::WriteFile(game.dataDir() + "fuzz.sav", data, size)) return 0;
  const std::vector<uint8_t> before = GameState(app, game);
  std::string name = "fuzz";
  bool read = false;
  if (FILE* file = app.LoadGame(&name)) {
    read = ReadScriptPart(file);
    if (!read) app.UndoLoadGame();
  }
  fuzz::Accept(read);
  if (!read && GameState(app, game) != before) {
    std::fprintf(stderr, "save_game: a refused file changed the game\n");
    std::abort();
  }
  game.world().Update(0.0f);
  return 0;
}
