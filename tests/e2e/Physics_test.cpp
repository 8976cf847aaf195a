// Physics in the real executable: a level's "PHYSICS" frame becomes a body
// that falls onto the path grid's floor and comes to rest on it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "e2e/GameFiles.h"
#include "ercwriter/DemoLevel.h"
#include "ercwriter/ErcWriter.h"
#include "support/GameRunner.h"

namespace vodra {
namespace {

constexpr float kFloor = 10.0f;       // the grid's floor height
constexpr float kCrateSize = 40.0f;   // the crate's edge
constexpr float kDropHeight = 300.0f;

// The level: a ground mesh, a camera, and a 40-unit crate of class
// "PHYSICS" 300 units up; its grid: 100-unit cells over -1000 .. 1000 at
// the floor height.
bool WritePhysicsLevel(const std::string& dir) {
  // The demo level's files supply the default texture.
  if (!ercw::WriteDemoLevel(dir)) return false;
  ercw::ErcWriter level;
  ercw::Material plain;
  plain.name = "plain";
  level.Materials({plain});
  ercw::MeshNode ground = ercw::MakeGrid("x~ground~floor", 10, 10, 200.0f, kFloor, 0);
  ground.transform.position = {-1000.0f, -1000.0f, 0.0f};
  ercw::MeshNode crate = ercw::MakeBox("x~PHYSICS~crate", kCrateSize, 0);
  crate.transform.position = {30.0f, -20.0f, kDropHeight};
  level.Meshes({ground, crate});
  ercw::Camera camera;
  camera.name = "main_camera";
  camera.transform.position = {0.0f, -1200.0f, 400.0f};
  level.Cameras({camera});
  if (!level.Save(dir + "/level.erc")) return false;

  return WriteFlatGrid(dir + "/level.map", kFloor);
}

TEST(PhysicsGames, ALevelCrateFallsAndRestsOnTheFloor) {
  GameRunner game("physics");
  ASSERT_TRUE(WritePhysicsLevel(game.Dir().string()));
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string results = game.ReadFile("results.txt");
  float start = 0, rest = 0, x = 0, y = 0;
  ASSERT_EQ(std::sscanf(results.c_str(), "start %f rest %f at %f %f", &start, &rest, &x, &y), 4) << results;
  // It started where the level put it: the object was built from the frame.
  EXPECT_FLOAT_EQ(start, kDropHeight);
  // The crate's centre rests half its edge above the floor. A body goes to
  // rest only after a second below speed 10, and a hop below that speed
  // rises at most 10^2 / (2 x 981) = 0.05 units; ODE's soft contacts
  // (error reduction 0.2, constraint mixing 1e-5) let it sink well under
  // 0.01 into the pool box under it (4e-5 here). A tenth of a unit covers
  // both and still tells the floor from the mesh's surface or no floor.
  EXPECT_NEAR(rest, kFloor + 0.5f * kCrateSize, 0.1f) << results;
  // It fell straight down.
  EXPECT_NEAR(x, 30.0f, 0.5f);
  EXPECT_NEAR(y, -20.0f, 0.5f);
  const std::string log = game.ReadFile("game.log");
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

}  // namespace
}  // namespace vodra
