// Screenshots from a script: DoScreenShot and SaveScreenShot put a thumbnail
// of the rendered level after a saved game.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "core/BinaryReader.h"
#include "e2e/GameFiles.h"
#include "platform/image/Image.h"
#include "support/GameRunner.h"

namespace vodra {
namespace {

TEST(ScreenshotGames, TheThumbnailFollowsTheSavedGame) {
  GameRunner game("screenshot");
  ASSERT_TRUE(WriteLevel(game));
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(game.ReadFile("events.txt"), "early 0\nbackground 0 1\ncapture 1\nthumbnail 1\n");
  EXPECT_FALSE(game.Exists("early.sav"));

  // The file ends with the picture, its size and 0xFE00FE00.
  std::vector<uint8_t> file;
  ASSERT_TRUE(ReadWholeFile((game.Dir() / "slot.sav").string(), &file));
  ASSERT_GT(file.size(), 8u);
  BinaryReader trailer(file.data() + file.size() - 8, 8);
  const uint32_t size = trailer.U32();
  EXPECT_EQ(trailer.U32(), 0xFE00FE00u);
  ASSERT_LE(size, file.size() - 8);
  const uint8_t* dds = file.data() + file.size() - 8 - size;
  ASSERT_EQ(std::memcmp(dds, "DDS ", 4), 0);
  image::Image thumb;
  image::LoadOptions options;
  options.width = options.height = options.mipLevels = image::kFromFile;
  std::string error;
  ASSERT_TRUE(image::Load(dds, size, image::ImageType::Texture2D, options, &thumb, &error)) << error;
  EXPECT_EQ(thumb.width, 256u);
  EXPECT_EQ(thumb.height, 256u);
  EXPECT_EQ(thumb.format, image::Format::X8R8G8B8);
  // The screen is in the top 256 x 192 (the frame drew there: it is not
  // black); the rest stays as created (black).
  const std::vector<uint32_t> argb = image::DecodeToArgb(thumb.At(0, 0), thumb.format);
  ASSERT_EQ(argb.size(), 256u * 256u);
  size_t black = 0;
  for (size_t i = 0; i < 192u * 256u; ++i) black += (argb[i] & 0xFFFFFF) == 0;
  EXPECT_LT(black, 192u * 256u / 4);
  for (size_t i = 192u * 256u; i < argb.size(); ++i) ASSERT_EQ(argb[i] & 0xFFFFFF, 0u) << i;
}

}  // namespace
}  // namespace vodra
