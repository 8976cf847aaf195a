// Rendered frames of real levels, read back through the saved-game
// thumbnail (DoScreenShot and SaveScreenShot from the game's script).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "ercwriter/DemoLevel.h"
#include "ercwriter/ErcWriter.h"
#include "ercwriter/TextureWriter.h"
#include "support/GameRunner.h"
#include "thumbpng/Thumbnail.h"

namespace vodra {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kClear = 0xA5B2BF;

std::vector<uint8_t> Solid(uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgba;
  for (int i = 0; i < 16; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
  return rgba;
}

// Seen from the level's own camera (at the origin, looking along +y): a
// green ground of 2000 x 2000 at z = -100, a red box of 100 standing on it
// 600 ahead, and a light from behind the camera. The upper half of the screen is
// sky but for the box.
bool WriteBoxLevel(const fs::path& dir) {
  using namespace ercw;
  if (!WriteBytesFile((dir / "Images/ground.dds").string(), EncodeDds(4, 4, Solid(40, 200, 40))) ||
      !WriteBytesFile((dir / "Images/box.dds").string(), EncodeDds(4, 4, Solid(230, 20, 20))) ||
      !WriteBytesFile((dir / "Images/default.dds").string(), EncodeDds(4, 4, Solid(255, 255, 255)))) {
    return false;
  }
  ErcWriter level;
  level.Textures({{"ground.dds", 0}, {"box.dds", 1}});
  Material ground, box;
  ground.name = "ground";
  ground.id = 0;
  ground.textures[0] = 0;
  box.name = "box";
  box.id = 1;
  box.textures[0] = 1;
  level.Materials({ground, box});
  MeshNode floor = MakeGrid("terrain", 20, 20, 100.0f, 0.0f, 0);
  floor.id = 1;
  floor.transform.position = {-1000.0f, -400.0f, -100.0f};
  MeshNode cube = MakeBox("box", 100.0f, 1);
  cube.id = 2;
  cube.transform.position = {0.0f, 600.0f, -50.0f};
  FlipWinding(&floor);
  FlipWinding(&cube);
  level.Meshes({floor, cube});
  // The level's light shines along its -z: turned 45 degrees about x it
  // comes from behind the camera, down onto the ground and the box's front.
  Light lamp;
  lamp.name = "lamp";
  lamp.transform.rotation = {-std::sin(0.3926991f), 0.0f, 0.0f, std::cos(0.3926991f)};
  lamp.colour = {1.0f, 1.0f, 1.0f};
  level.Lights({lamp});
  return level.Save((dir / "level.erc").string());
}

TEST(RenderGames, ALitGroundAndABoxShowInTheThumbnail) {
  GameRunner game("screenshot");
  ASSERT_TRUE(WriteBoxLevel(game.Dir()));
  const GameRun run = game.Run({}, 60);
  EXPECT_FALSE(run.timedOut);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string log = game.ReadFile("game.log");
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  thumb::Picture picture;
  std::string error;
  ASSERT_TRUE(thumb::ReadSaveThumbnail((game.Dir() / "slot.sav").string(), &picture, &error)) << error;
  ASSERT_EQ(picture.width, 256u);
  if (const char* out = std::getenv("VODRA_BOX_PNG")) thumb::WritePng(picture, 256, 256, 256, 256, out);
  // The screen is the top 256 x 192 of the thumbnail.
  auto rgb = [&](uint32_t x, uint32_t y) { return picture.At(x, y) & 0xFFFFFF; };
  // The box below the middle: lit red.
  for (uint32_t y : {104u, 118u, 134u}) {
    for (uint32_t x : {122u, 128u, 134u}) {
      const uint32_t p = rgb(x, y);
      SCOPED_TRACE(testing::Message() << x << "," << y << ": " << std::hex << p);
      EXPECT_GT((p >> 16) & 0xFF, 120u);
      EXPECT_LT((p >> 8) & 0xFF, 60u);
      EXPECT_LT(p & 0xFF, 60u);
    }
  }
  // The sky: the clear colour.
  for (uint32_t y : {5u, 30u, 60u}) {
    for (uint32_t x : {5u, 60u, 128u, 250u}) EXPECT_EQ(rgb(x, y), kClear) << x << "," << y;
  }
  // The ground below: lit green.
  for (uint32_t x : {20u, 128u, 230u}) {
    const uint32_t p = rgb(x, 180);
    SCOPED_TRACE(testing::Message() << x << ": " << std::hex << p);
    EXPECT_GT((p >> 8) & 0xFF, 60u);
    EXPECT_GT((p >> 8) & 0xFF, (p >> 16) & 0xFF);
    EXPECT_GT((p >> 8) & 0xFF, p & 0xFF);
  }
}

// The demo game, a second into its level, seen from its level camera: the
// thumbnail shows the level, many colours and mostly not the clear colour.
TEST(RenderGames, TheDemoThumbnailShowsTheLevel) {
  GameRunner game("");
  const fs::path demo = fs::path(VODRA_SOURCE_DIR) / "data" / "demo";
  fs::copy(demo, game.Dir(), fs::copy_options::overwrite_existing | fs::copy_options::recursive);
  fs::rename(game.Dir() / "init.py", game.Dir() / "demo.py");
  ASSERT_TRUE(ercw::WriteDemoLevel(game.Dir().string()));
  std::ofstream(game.Dir() / "init.py") << R"(import engine
import demo


def Init():
    demo.Init()
    # The level's own camera: it looks at the level from above the walker.
    engine.SetActiveCamera("main_camera")
    engine.SetTimer("", "Shot", 100)


def Handler(event, args):
    if event == "Shot":
        engine.KillTimer("", "Shot")
        engine.DoScreenShot()
        engine.Save("demo")
        engine.SaveScreenShot("demo")
        engine.ExitApplication()
        return 0
    return demo.Handler(event, args)
)";
  const GameRun run = game.Run({}, 60);
  EXPECT_FALSE(run.timedOut);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  thumb::Picture picture;
  std::string error;
  ASSERT_TRUE(thumb::ReadSaveThumbnail((game.Dir() / "demo.sav").string(), &picture, &error)) << error;
  std::set<uint32_t> colours;
  size_t clear = 0;
  for (uint32_t y = 0; y < 192; ++y) {
    for (uint32_t x = 0; x < 256; ++x) {
      const uint32_t p = picture.At(x, y) & 0xFFFFFF;
      colours.insert(p);
      clear += p == kClear;
    }
  }
  EXPECT_GT(colours.size(), 50u);
  EXPECT_LT(clear, 256u * 192u / 2);
  // The picture for people (the README's): written when asked for.
  if (const char* out = std::getenv("VODRA_DEMO_PNG")) {
    EXPECT_TRUE(thumb::WritePng(picture, 256, 192, 256, 192, out));
  }
}

}  // namespace
}  // namespace vodra
