// A whole game saved, changed and loaded back by its scripts (the test game
// tests/games/save_load).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "e2e/GameFiles.h"
#include "ercwriter/DemoLevel.h"
#include "ercwriter/ErcWriter.h"
#include "nav/PathGrid.h"
#include "support/GameRunner.h"

namespace vodra {
namespace {

// The "name=value" lines of a test game's results.txt.
std::map<std::string, std::string> ResultLines(const std::string& text) {
  std::map<std::string, std::string> results;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) results[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return results;
}

TEST(SaveLoadGame, AGameComesBackWholeAndDamagedFilesChangeNothing) {
  GameRunner game("save_load");
  ASSERT_TRUE(WriteLevel(game));
  // The walker's grid: flat ground of 100-unit cells over -1000 .. 1000.
  ASSERT_TRUE(WriteFlatGrid(game.Dir() / "level.map", 0.0f));

  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(game.ReadFile("events.txt"),
            "save True load True save True\n"
            "same after the load: True\n"
            "changed: walker moved True, clock [], data changed\n"
            "load True\n"
            "walker back: True\n"
            "clock back: True\n"
            "data back: mine\n"
            "damaged files refused: True, game unchanged: True\n");
  const std::string first = game.ReadFile("first.sav");
  ASSERT_GT(first.size(), 100u);
  EXPECT_EQ(first.substr(first.size() - 4), "mine");
  EXPECT_TRUE(game.ReadFile("second.sav") == first) << "a loaded game saves differently";
  EXPECT_FALSE(game.Exists("first.sav.tmp"));
}

// A save of the demo level loaded after a level load that failed (the level
// is empty): refused whole, and the game, its timers and the scripts' data
// go on as before.
TEST(SaveLoadGame, ASaveOfAnotherLevelIsRefusedWhole) {
  GameRunner game("save_other_level");
  ASSERT_TRUE(WriteLevel(game));
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(game.ReadFile("events.txt"),
            "save True\n"
            "other level None\n"
            "load None\n"
            "unchanged True, data after\n"
            "next step\n");
}

// The level of tests/games/save_load_level: the windmill (an animation
// frame whose sails turn), the walker and the gate; two particle frames
// whose "fx_name" properties choose effects of their own; a 10 x 10 ground
// of 100-unit cells at z 0 named and marked to take the brush; a camera far
// above the origin looking straight down; and the ground's path grid.
bool WriteLevelOfThingsNotSaved(const std::string& dir) {
  if (!ercw::WriteDemoLevel(dir)) return false;  // textures and effects
  ercw::ErcWriter level;
  level.Textures({{"ground.dds", 0}, {"crate.bmp", 1}, {"sail.dds", 2}, {"character.dds", 3}});
  std::vector<ercw::Material> materials(4);
  const char* names[] = {"ground", "wood", "sail", "character"};
  for (uint32_t i = 0; i < 4; ++i) {
    materials[i].name = names[i];
    materials[i].id = i;
    materials[i].textures[0] = static_cast<int32_t>(i);
  }
  // A second texture makes the ground bump-mapped: the vertex layout of
  // terrain whose vertices the brush may move.
  materials[0].textures[1] = 0;
  level.Materials(materials);
  ercw::MeshNode land = ercw::MakeGrid("x~ground~land", 10, 10, 100.0f, 0.0f, 0);
  land.id = 1;
  land.transform.position = {-500.0f, -500.0f, 0.0f};
  land.properties = "terrain";
  ercw::MeshNode fire = ercw::MakeBox("x~particle~fire", 10.0f, 0);
  fire.id = 2;
  fire.transform.position = {-800.0f, 800.0f, 100.0f};
  fire.properties = "fx_name=particles\r\n";
  ercw::MeshNode smoke = ercw::MakeBox("x~particle~smoke", 10.0f, 0);
  smoke.id = 3;
  smoke.transform.position = {-700.0f, 800.0f, 100.0f};
  smoke.properties = "fx_name=flatanim\r\n";
  const ercw::ActorSet actors = ercw::MakeActors("", {0.0f, -300.0f, 0.0f}, {0.0f, 300.0f, 30.0f});
  std::vector<ercw::MeshNode> nodes = {land, fire, smoke};
  nodes.insert(nodes.end(), actors.nodes.begin(), actors.nodes.end());
  level.Meshes(nodes);
  ercw::Camera camera;
  camera.name = "main_camera";
  camera.transform.position = {0.0f, 0.0f, 10000.0f};
  level.Cameras({camera});
  ercw::WriteActorTracks(&level, actors);
  if (!level.Save(dir + "/level.erc")) return false;
  PathGrid grid;
  grid.Resize(20, 20, 100.0f, -1000.0f, -1000.0f, 170.0f);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) grid.Cell(x, y).layers = 1;
  grid.ComputeBlocked();
  return grid.SaveTo(dir + "/level.map");
}

// After a save, a load and a load refused (a file cut short), the level's
// animation turns on and answers, the particle frames keep their own
// effects, and the brush raises the loaded ground.
TEST(SaveLoadGame, WhatALevelShowsWithoutSavingItComesBackWithALoad) {
  GameRunner game("save_load_level");
  ASSERT_TRUE(WriteLevelOfThingsNotSaved(game.Dir().string()));
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string text = game.ReadFile("results.txt");
  std::map<std::string, std::string> results = ResultLines(text);
  EXPECT_EQ(results.count("gave up"), 0u) << text;
  EXPECT_EQ(results["effects differ"], "True") << text;
  EXPECT_EQ(results["save"], "True") << text;
  EXPECT_EQ(results["load"], "True") << text;
  EXPECT_EQ(results["refused"], "None") << text;
  for (const char* step : {"saved", "loaded", "refused", "again"}) {
    SCOPED_TRACE(step);
    EXPECT_EQ(results[std::string(step) + " turns"], "True") << text;
    EXPECT_EQ(results[std::string(step) + " frame count"], "True") << text;
    EXPECT_EQ(results[std::string(step) + " effects"], "True") << text;
  }
  ASSERT_NE(results["flat"], "None") << text;
  ASSERT_NE(results["raised"], "None") << text;
  EXPECT_GT(std::stof(results["raised"]), std::stof(results["flat"])) << text;
}

// The game tests/games/save_load_places on the demo level: the windmill
// cloned below the gate, the level camera, a map view and the path grid of
// "small.map" (LoadMap). What its scripts see of them (the sails of both
// windmills turning, the view from the level camera and that SetCamera
// leaves it, the path grid point by point) is the same after a load, after
// a refused load, and after a load in the game started again before it
// made any map or grid; and the view follows the camera's moving frame
// after each.
TEST(SaveLoadGame, WhatRefersToAFrameIsTheSameAfterEveryLoad) {
  GameRunner game("save_load_places");
  ASSERT_TRUE(ercw::WriteDemoLevel(game.Dir().string()));
  ASSERT_TRUE(WriteFlatGrid(game.Dir() / "demo.map", 0.0f));
  // LoadMap("small"): 10 x 10 cells of 50 units over -250 .. 250 at the
  // ground's height, its diagonal blocked.
  PathGrid small;
  small.Resize(10, 10, 50.0f, -250.0f, -250.0f, 0.0f);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      small.Cell(x, y).layers = 1;
      small.SetBlocked(x, y, x == y ? 1 : 0);
    }
  ASSERT_TRUE(small.SaveTo((game.Dir() / "small.map").string()));
  // What TestPoint gives over the script's points: the small grid, nothing
  // outside it.
  std::string expectedGrid;
  for (int y = -975; y < 1000; y += 50)
    for (int x = -975; x < 1000; x += 50) {
      int32_t cx, cy, layer;
      const bool on = small.LocatePoint(Vec3{static_cast<float>(x), static_cast<float>(y), 0.0f}, &cx, &cy, &layer, true);
      expectedGrid += on ? '1' : '0';
    }

  const GameRun first = game.Run();
  EXPECT_FALSE(first.timedOut);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  std::map<std::string, std::string> results = ResultLines(game.ReadFile("results.txt"));
  EXPECT_EQ(results.count("gave up"), 0u);
  EXPECT_EQ(results["map made"], "1");
  EXPECT_EQ(results["save"], "True");
  EXPECT_EQ(results["load"], "True");
  EXPECT_EQ(results["refused"], "None");
  const std::string saved = results["dump saved"];
  EXPECT_EQ(saved.substr(0, 22), "sails turn True True |") << saved;
  EXPECT_NE(saved.find("SetCamera leaves it True | grid " + expectedGrid), std::string::npos) << saved;
  EXPECT_EQ(results["dump loaded"], saved);
  EXPECT_EQ(results["dump refused"], saved);
  EXPECT_EQ(results["view follows its frame"], "True");

  std::ofstream(game.Dir() / "restart") << "\n";
  const GameRun second = game.Run();
  EXPECT_FALSE(second.timedOut);
  ASSERT_EQ(second.exitCode, 0) << second.err;
  results = ResultLines(game.ReadFile("results.txt"));
  EXPECT_EQ(results.count("gave up"), 0u);
  EXPECT_EQ(results["load"], "True") << game.ReadFile("game.log");
  EXPECT_EQ(results["map made"], "1");
  EXPECT_EQ(results["dump started again"], saved);
  EXPECT_EQ(results["view follows its frame"], "True");
}

}  // namespace
}  // namespace vodra
