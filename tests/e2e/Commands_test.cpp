// The real executable answering commands from their back ends: the display,
// the scene's lights and frames, the path grid and the terrain brushes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "ercwriter/DemoLevel.h"
#include "ercwriter/ErcWriter.h"
#include "support/GameRunner.h"

namespace vodra {
namespace {

// The game's level: ground, three crates, a wall between the origin and one
// of them, an empty frame between the origin and another, a global and a
// local light and a camera. The demo level supplies the textures.
bool WriteCommandsLevel(const std::string& dir) {
  if (!ercw::WriteDemoLevel(dir)) return false;
  ercw::ErcWriter level;
  ercw::Material plain;
  plain.name = "plain";
  level.Materials({plain});
  ercw::MeshNode ground = ercw::MakeGrid("terrain", 10, 10, 100.0f, 0.0f, 0);
  ground.transform.position = {-500.0f, -500.0f, 0.0f};
  auto box = [](const char* name, float size, ercw::Float3 at) {
    ercw::MeshNode node = ercw::MakeBox(name, size, 0);
    node.transform.position = at;
    return node;
  };
  ercw::MeshNode block;  // no faces: an empty frame
  block.name = "x~marker~block";
  block.transform.position = {-300.0f, 0.0f, 100.0f};
  level.Meshes({ground, box("x~crate~near", 60.0f, {300.0f, 0.0f, 100.0f}),
                box("x~wall~w", 200.0f, {0.0f, 300.0f, 100.0f}), box("x~crate~hidden", 60.0f, {0.0f, 700.0f, 100.0f}),
                box("x~crate~left", 60.0f, {-600.0f, 0.0f, 100.0f}), block});
  ercw::Light sun, lamp;
  sun.name = "sun";
  sun.transform.position = {0.0f, 0.0f, 2000.0f};
  lamp.name = "lamp";
  lamp.type = ercw::kLightSecondType;
  lamp.transform.position = {0.0f, 0.0f, 300.0f};
  level.Lights({sun, lamp});
  ercw::Camera camera;
  camera.name = "main_camera";
  camera.transform.position = {0.0f, -800.0f, 400.0f};
  const float half = std::atan2(800.0f, 400.0f) * 0.5f;
  camera.transform.rotation = {std::sin(half), 0.0f, 0.0f, std::cos(half)};
  level.Cameras({camera});
  return level.Save(dir + "/level.erc");
}

TEST(CommandGames, BackEndsAnswerInTheRunningEngine) {
  GameRunner game("commands");
  ASSERT_TRUE(WriteCommandsLevel(game.Dir().string()));
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::istringstream lines(game.ReadFile("results.txt"));
  const std::vector<std::string> expected = {
      "screen=(1024.0, 768.0)",  // windowed: the back buffer is the window
      "video=(True, True, 1)",
      "lights=[['lamp'], ['sun']]",
      // 4 x 3 cells of 50; the last cell's height 5 raised by 5.
      "grid=(4, 3, 50.0, 10.0)",
      "stones=('rock', None)",
      // Nearest first; "ghost" has no frame.
      "crates=['x~crate~near', 'x~crate~left', 'x~crate~hidden']",
      "visible=['x~crate~near', 'x~crate~left']",
      // The empty frame's helper box stands before "left", but helpers are a
      // display aid, not level geometry: they hide nothing.
      "with helpers=['x~crate~near', 'x~crate~left']",
      "without helpers=['x~crate~near', 'x~crate~left']",
  };
  std::string line;
  for (const std::string& want : expected) {
    ASSERT_TRUE(std::getline(lines, line)) << "missing " << want;
    EXPECT_EQ(line, want);
  }
  const std::string log = game.ReadFile("game.log");
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

}  // namespace
}  // namespace vodra
