// A background picture with depth in the real executable: the level's
// walking character walks behind a wall painted into the picture and back,
// and the saved games' thumbnails show it hidden, then visible.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "e2e/GameFiles.h"
#include "ercwriter/TextureWriter.h"
#include "rlawriter/RlaWriter.h"
#include "support/GameRunner.h"
#include "thumbpng/Thumbnail.h"

namespace vodra {
namespace {

namespace fs = std::filesystem;

constexpr uint8_t kR = 250, kG = 0, kB = 250;  // the picture's colour

// Pixels of the thumbnail's screen part (the top 256 x 192) in rows
// [top, bottom) that are not the picture's colour (a small tolerance for
// the thumbnail's scaling).
int OtherPixels(const thumb::Picture& picture, uint32_t top, uint32_t bottom) {
  int count = 0;
  for (uint32_t y = top; y < bottom; ++y) {
    for (uint32_t x = 0; x < 256; ++x) {
      const uint32_t p = picture.At(x, y);
      const int r = static_cast<int>((p >> 16) & 0xFF), g = static_cast<int>((p >> 8) & 0xFF),
                b = static_cast<int>(p & 0xFF);
      if (std::abs(r - kR) > 3 || std::abs(g - kG) > 3 || std::abs(b - kB) > 3) ++count;
    }
  }
  return count;
}

TEST(BackgroundGame, TheWalkerHidesBehindThePaintedWallAndComesBack) {
  GameRunner game("background");
  // The demo level with its walker.
  ASSERT_TRUE(WriteLevel(game));
  ASSERT_TRUE(WriteFlatGrid(game.Dir() / "level.map", 10.0f));

  // An 80 x 60 picture of one colour, stretched to the screen; its depth a
  // wall 100 ahead over the upper half (nearer than anything of the level)
  // and nothing (beyond the far plane) over the lower half. The walker
  // starts in the lower half and its goal, farther away, is in the upper.
  fs::create_directories(game.Dir() / "Background");
  std::vector<uint8_t> rgba;
  for (int i = 0; i < 80 * 60; ++i) rgba.insert(rgba.end(), {kR, kG, kB, 255});
  ASSERT_TRUE(ercw::WriteBytesFile((game.Dir() / "Background/wall.dds").string(), ercw::EncodeDds(80, 60, rgba)));
  rlawriter::RlaImage rla;
  rla.width = 80;
  rla.height = 60;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 80; ++x) rla.depth.push_back(y < 30 ? -100.0f : -1.0e6f);
  }
  ASSERT_TRUE(ercw::WriteBytesFile((game.Dir() / "Background/wall.rla").string(), rlawriter::WriteRla(rla)));

  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(game.ReadFile("events.txt"), "background 1\naway 1\nbehind 1\nreturn 1\nback 1\n");
  const std::string log = game.ReadFile("game.log");
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;

  thumb::Picture behind, back;
  std::string error;
  ASSERT_TRUE(thumb::ReadSaveThumbnail((game.Dir() / "behind.sav").string(), &behind, &error)) << error;
  ASSERT_TRUE(thumb::ReadSaveThumbnail((game.Dir() / "back.sav").string(), &back, &error)) << error;
  ASSERT_EQ(behind.width, 256u);
  ASSERT_EQ(back.width, 256u);
  if (const char* out = std::getenv("VODRA_BACKGROUND_PNG")) {
    thumb::WritePng(behind, 256, 256, 256, 256, std::string(out) + "_behind.png");
    thumb::WritePng(back, 256, 256, 256, 256, std::string(out) + "_back.png");
  }
  // Behind the wall: nothing but the picture anywhere on the screen.
  EXPECT_EQ(OtherPixels(behind, 0, 192), 0);
  // Back in front of the lower half: the walker shows there, and the wall
  // above is still the picture alone.
  EXPECT_GT(OtherPixels(back, 96, 192), 20);
  EXPECT_EQ(OtherPixels(back, 0, 96), 0);
}

}  // namespace
}  // namespace vodra
