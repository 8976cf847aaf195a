// File names given by scripts, written the Windows way: each command family
// finds its file with either separator and in any case (levels, models,
// effect settings, path-grid maps and saved games).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Application.h"
#include "core/BinaryReader.h"
#include "ercwriter/ErcWriter.h"
#include "model/ModelServices.h"
#include "nav/PathGrid.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "scene/World.h"
#include "support/CommandWorld.h"
#include "support/ScriptTestSupport.h"

namespace vodra {
namespace {

namespace fs = std::filesystem;

// How a name is given: the same file named through backslashes and with its
// case changed, as game data written on Windows does.
struct Naming {
  const char* how;
  const char* level;  // the level file (on disk: levels/level.erc)
  const char* model;  // a model file (on disk: models/crate.erc)
  const char* ufx;    // effect settings (on disk below settings/)
  const char* map;    // a path-grid map (on disk: maps/yard.map)
  const char* save;   // a saved game (written below saves/)
};
const Naming kNamings[] = {
    {"backslashes", "levels\\level.erc", "models\\crate.erc", "settings\\crate", "maps\\yard", "saves\\slot"},
    {"another case", "LEVELS/Level.ERC", "Models/CRATE.erc", "Settings/Crate", "MAPS/Yard", "SAVES/Slot"},
    {"both", "Levels\\LEVEL.Erc", "MODELS\\Crate.ERC", "SETTINGS\\CRATE", "Maps\\YARD", "Saves\\SLOT"},
};

class FileNames : public CommandWorldTest {
 protected:
  void SetUp() override {
    CommandWorldTest::SetUp();
    InstallModelServices();
    ercw::ErcWriter level;
    ercw::Material plain;
    plain.name = "plain";
    level.Materials({plain});
    level.Meshes({ercw::MakeGrid("x~ground~yard", 2, 2, 100.0f, 0.0f, 0)});
    ASSERT_TRUE(level.Save((dir_ / "levels" / "level.erc").string()));
    ercw::ErcWriter model;
    model.Materials({plain});
    model.Meshes({ercw::MakeBox("x~crate~a", 50.0f, 0)});
    ASSERT_TRUE(model.Save((dir_ / "models" / "crate.erc").string()));
    fs::create_directories(dir_ / "settings");
    fs::create_directories(dir_ / "saves");
    fs::create_directories(dir_ / "maps");
    PathGrid yard;
    yard.Resize(3, 2, 10.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(WriteFileAtomically((dir_ / "maps" / "yard.map").string(), yard.WriteMap()));
  }
  // The name as a Python string literal.
  static std::string Quoted(const char* name) {
    std::string out = "'";
    for (const char* c = name; *c; ++c) out += *c == '\\' ? std::string("\\\\") : std::string(1, *c);
    return out + "'";
  }
};

TEST_F(FileNames, LevelsAndModels) {
  for (const Naming& n : kNamings) {
    RunScript("engine.LoadLevel(" + Quoted(n.level) + ")");
    EXPECT_EQ(EvalScript("engine.FindFrames('ground')"), "('x~ground~yard',)") << n.how;
    RunScript("engine.LoadModel(" + Quoted(n.model) + ")");
    EXPECT_EQ(EvalScript("engine.FindFrames('crate')"), "('x~crate~a',)") << n.how;
  }
}

TEST_F(FileNames, EffectSettings) {
  RunScript("engine.LoadLevel('levels/level.erc')");
  RunScript("engine.LoadModel('models/crate.erc')");
  for (const Naming& n : kNamings) {
    fs::remove_all(dir_ / "settings");
    fs::create_directories(dir_ / "settings");
    RunScript("engine.FXParameters('x~crate~a', '', 'tint', (1.0, 2.0))");
    RunScript("engine.SaveFX('x~crate~a', '', " + Quoted(n.ufx) + ")");
    // Written into the folder that is there, not into a new one.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "settings"), fs::directory_iterator()), 1) << n.how;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 5) << n.how;
    RunScript("engine.FXParameters('x~crate~a', '', 'tint', (5.0, 6.0))");
    RunScript("engine.LoadFX('x~crate~a', '', 'Settings\\\\crate')");
    EXPECT_EQ(EvalScript("engine.FXParameters('x~crate~a', '', 'tint')"), "(1.0, 2.0)") << n.how;
    RunScript("engine.FXParameters('x~crate~a', '', 'tint', (5.0, 6.0))");
    RunScript("engine.LoadDefaultFX('SETTINGS/CRATE')");
    EXPECT_EQ(EvalScript("engine.FXParameters('x~crate~a', '', 'tint')"), "(1.0, 2.0)") << n.how;
  }
}

TEST_F(FileNames, PathGridMaps) {
  for (const Naming& n : kNamings) {
    grid()->Resize(1, 1, 10.0f, 0.0f, 0.0f, 0.0f);
    RunScript("engine.LoadMap(" + Quoted(n.map) + ")");
    EXPECT_EQ(grid()->Width(), 3) << n.how;
    EXPECT_EQ(grid()->Height(), 2) << n.how;
  }
}

TEST_F(FileNames, SavedGames) {
  RunScript("engine.LoadLevel('levels/level.erc')");
  for (const Naming& n : kNamings) {
    fs::remove_all(dir_ / "saves");
    fs::create_directories(dir_ / "saves");
    std::string name = n.save;
    FILE* out = app_.SaveGame(&name);
    ASSERT_NE(out, nullptr) << n.how;
    ASSERT_TRUE(app_.FinishSaveGame(out, name)) << n.how;
    // One finished file in the folder that is there, and no temporary left.
    std::vector<std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_ / "saves")) files.push_back(e.path().filename());
    EXPECT_EQ(files.size(), 1u) << n.how;
    EXPECT_EQ(fs::path(files.empty() ? "" : files[0]).extension(), ".sav") << n.how;
    name = "SAVES\\Slot";
    FILE* in = app_.LoadGame(&name);
    EXPECT_NE(in, nullptr) << n.how;
    if (in) std::fclose(in);
  }
}

}  // namespace
}  // namespace vodra
