// Terrain editing in the real executable: the brush under the mouse raises
// and lowers a generated terrain, SaveGeometry writes the heights back into
// the level file without changing its length, and the reloaded level has
// them; the path grid saved and read back with LoadMap is the same grid.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/BinaryReader.h"
#include "ercwriter/DemoLevel.h"
#include "ercwriter/ErcWriter.h"
#include "nav/PathGrid.h"
#include "support/GameRunner.h"

namespace vodra {
namespace {

constexpr int kCells = 10;
constexpr float kCell = 100.0f;
constexpr float kGround = -5000.0f;

// The level: a flat terrain of 10 x 10 cells of 100 over -500 .. 500 at
// z -5000 (name and properties make it take the brush), and a camera 10000
// up looking straight down at its centre (the game makes it current). Its grid: the same cells at the
// same height. `vertexBlock` receives the terrain's vertex block offset in
// the file.
//
// The mouse rests at the window's centre, so the brush and the picks follow
// the camera's ray straight down through (0, 0). The camera stands far above
// the ground, so that the ray meets it however high the brush raises it.
bool WriteTerrainLevel(const std::string& dir, size_t* vertexBlock, size_t* fileSize) {
  if (!ercw::WriteDemoLevel(dir)) return false;  // the default texture
  ercw::ErcWriter level;
  // A second texture makes the ground bump-mapped, the vertex layout of
  // terrain whose vertices the brush may move.
  level.Textures({{"ground.dds", 0}});
  ercw::Material ground;
  ground.name = "ground";
  ground.textures[0] = 0;
  ground.textures[1] = 0;
  level.Materials({ground});
  ercw::MeshNode land = ercw::MakeGrid("x~ground~land", kCells, kCells, kCell, kGround, 0);
  land.transform.position = {-500.0f, -500.0f, 0.0f};
  land.properties = "terrain";
  level.Meshes({land});
  *vertexBlock = level.meshOffsets().back().vertexBlock;
  ercw::Camera camera;
  camera.name = "main_camera";
  camera.transform.position = {0.0f, 0.0f, 10000.0f};
  level.Cameras({camera});
  *fileSize = level.bytes().size();
  if (!level.Save(dir + "/level.erc")) return false;

  PathGrid grid;
  grid.Resize(kCells, kCells, kCell, -550.0f, -550.0f, 170.0f);
  for (int y = 0; y < kCells; ++y)
    for (int x = 0; x < kCells; ++x) {
      grid.Cell(x, y).layers = 1;
      grid.Cell(x, y).height[0] = kGround;
    }
  grid.ComputeBlocked();
  return grid.SaveTo(dir + "/level.map");
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(TerrainGames, BrushedHeightsAreSavedIntoTheLevelAndComeBack) {
  GameRunner game("terrain");
  size_t vertexBlock = 0, fileSize = 0;
  ASSERT_TRUE(WriteTerrainLevel(game.Dir().string(), &vertexBlock, &fileSize));
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  ASSERT_EQ(run.exitCode, 0) << run.err;

  std::map<std::string, std::string> results;
  std::istringstream lines(game.ReadFile("results.txt"));
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) results[line.substr(0, eq)] = line.substr(eq + 1);
  }
  ASSERT_EQ(results.size(), 7u) << game.ReadFile("results.txt");
  auto height = [&](const std::string& key) {
    const std::string& v = results[key];  // "('x~ground~land', 12.5)"
    EXPECT_EQ(v.rfind("('x~ground~land', ", 0), 0u) << key << ": " << game.ReadFile("results.txt");
    return std::stof(v.substr(v.find(',') + 1));
  };
  const float flat = height("flat"), raised = height("raised"), lowered = height("lowered");
  EXPECT_EQ(flat, kGround);
  // The brush acts once a frame (strength 1 raising, then 0.5 lowering);
  // the game raises until the ground stands 10 units up and lowers until it
  // has come down, whatever the frame rate.
  EXPECT_GE(raised, kGround + 10.0f);  // raising raises
  EXPECT_LT(lowered, raised);          // lowering lowers
  EXPECT_GT(lowered, kGround);         // a frame or two of it
  EXPECT_EQ(height("reloaded"), lowered);  // the saved heights come back with the level
  EXPECT_EQ(results["grid same"], "True");
  // The file keeps its length and layout.
  EXPECT_EQ(results["size before"], std::to_string(fileSize));
  EXPECT_EQ(results["size after"], std::to_string(fileSize));

  // In the file: the vertex under the centre (row 5, column 5 of 11) holds
  // the lowered height, a corner is still flat.
  const std::vector<uint8_t> bytes = ReadBytes(game.Dir() / "level.erc");
  ASSERT_EQ(bytes.size(), fileSize);
  BinaryReader in(bytes.data() + vertexBlock, bytes.size() - vertexBlock);
  ASSERT_EQ(in.U32(), static_cast<uint32_t>((kCells + 1) * (kCells + 1)));
  std::vector<float> z;
  for (int i = 0; i < (kCells + 1) * (kCells + 1); ++i) {
    in.F32();
    in.F32();
    z.push_back(in.F32());
  }
  ASSERT_TRUE(in.ok());
  EXPECT_NEAR(z[5 * (kCells + 1) + 5], lowered, 1e-3f);
  EXPECT_EQ(z[0], kGround);

  // The grid saved with the geometry carries the brushed cells.
  PathGrid grid;
  ASSERT_TRUE(grid.ReadMap(ReadBytes(game.Dir() / "level.map"), "level.map", false));
  // The cell beside the vertex under the centre lies on the brushed slope:
  // above the ground and no higher than the lowered vertex.
  const float cell = grid.Cell(5, 5).height[0];
  EXPECT_GT(cell, kGround);
  EXPECT_LE(cell, lowered + 1e-3f);
  EXPECT_EQ(grid.Cell(0, 0).height[0], kGround);
  const std::string log = game.ReadFile("game.log");
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

}  // namespace
}  // namespace vodra
