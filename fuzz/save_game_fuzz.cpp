// A whole saved game read the way the script command Load reads it: the
// application's part (game time, time scale, scene, world objects,
// controls) through LoadGame, then the script part (timers and requests).
//
// Each input starts from the same game (a save of the small game, loaded
// first). A file that is refused must leave that game exactly as it was
// (the target compares the game's saved state before and after); a file
// that is taken must give a game that saves and loads again. (A taken file
// may hold caches that disagree with what they cache, such as a frame's
// world matrix and its local one, which the next save does not keep: it
// need not load back to the same bytes.)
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
#include "scripthost/ScriptManager.h"

namespace {

using vodra::Application;
using vodra::fuzz::FuzzGame;

// Everything a save holds, in memory.
std::vector<uint8_t> GameState(Application& app, FuzzGame& game) {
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

// Loads the saved game `name` as the script command Load does: true when
// the whole file was taken.
bool LoadWhole(Application& app, const std::string& name) {
  using namespace vodra;
  std::string path = name;
  FILE* file = app.LoadGame(&path);
  if (!file) return false;
  std::vector<uint8_t> rest;
  uint8_t chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) rest.insert(rest.end(), chunk, chunk + n);
  std::fclose(file);
  BinaryReader in(rest);
  if (GetScriptManager().ReadState(&in)) return true;
  app.UndoLoadGame();
  return false;
}

// Saves the game as the script command Save does (the script part without
// the scripts' own data).
bool SaveWhole(Application& app, const std::string& name) {
  using namespace vodra;
  std::string path = name;
  FILE* file = app.SaveGame(&path);
  if (!file) return false;
  BinaryWriter script;
  GetScriptManager().WriteState(&script);
  const bool written = std::fwrite(script.bytes().data(), 1, script.size(), file) == script.size();
  return app.FinishSaveGame(file, path) && written;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "save_game: %s\n", what);
  std::abort();
}

}  // namespace

VODRA_FUZZ_TARGET(save_game) {
  using namespace vodra;
  static FuzzGame& game = FuzzGame::Get();
  static Application& app = game.app();
  static const bool baseline = SaveWhole(app, "baseline");
  if (!baseline || !LoadWhole(app, "baseline")) Fail("the small game cannot be saved and loaded");
  if (!fuzz::WriteFile(game.dataDir() + "fuzz.sav", data, size)) return 0;
  const std::vector<uint8_t> before = GameState(app, game);
  const bool read = LoadWhole(app, "fuzz");
  fuzz::Accept(read);
  if (!read) {
    if (GameState(app, game) != before) Fail("a refused file changed the game");
    return 0;
  }
  if (!SaveWhole(app, "again") || !LoadWhole(app, "again")) Fail("a loaded game cannot be saved and loaded again");
  game.world().Update(0.0f);
  return 0;
}
