// A level set up from the script (camera, sun, fog) and photographed into
// saved games: the values read back, and the thumbnails before and after the
// fog.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "core/BinaryReader.h"
#include "ercwriter/DemoLevel.h"
#include "platform/image/Image.h"
#include "support/GameRunner.h"

namespace vodra {
namespace {

// The thumbnail after a saved game, as 256 x 256 ARGB pixels.
std::vector<uint32_t> Thumbnail(const std::filesystem::path& file) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(file.string(), &bytes) || bytes.size() < 8) return {};
  BinaryReader trailer(bytes.data() + bytes.size() - 8, 8);
  const uint32_t size = trailer.U32();
  if (trailer.U32() != 0xFE00FE00u || size > bytes.size() - 8) return {};
  image::Image thumb;
  image::LoadOptions options;
  options.width = options.height = options.mipLevels = image::kFromFile;
  std::string error;
  if (!image::Load(bytes.data() + bytes.size() - 8 - size, size, image::ImageType::Texture2D, options, &thumb,
                   &error)) {
    return {};
  }
  return image::DecodeToArgb(thumb.At(0, 0), thumb.format);
}

// Mean red minus mean green over rows [from, to) of the screen part.
double Redness(const std::vector<uint32_t>& argb, int from, int to) {
  double sum = 0;
  for (int y = from; y < to; ++y) {
    for (int x = 0; x < 256; ++x) {
      const uint32_t p = argb[static_cast<size_t>(y) * 256 + static_cast<size_t>(x)];
      sum += static_cast<double>((p >> 16) & 0xFF) - static_cast<double>((p >> 8) & 0xFF);
    }
  }
  return sum / ((to - from) * 256.0);
}

bool Uniform(const std::vector<uint32_t>& argb) {
  for (size_t i = 0; i < 192u * 256u; ++i) {
    if ((argb[i] & 0xFFFFFF) != (argb[0] & 0xFFFFFF)) return false;
  }
  return true;
}

TEST(SceneGames, CameraLightAndFogFromTheScript) {
  GameRunner game("scene");
  ASSERT_TRUE(ercw::WriteDemoLevel(game.Dir().string()));
  std::filesystem::rename(game.Dir() / ercw::kDemoLevelFile, game.Dir() / "level.erc");
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(game.ReadFile("events.txt"),
            "lights [[], ['sun']]\n"
            "sun (0.0, 0.6, -0.8) (1.0, 0.5, 0.25)\n"
            "crates m~crate~crate1, m~crate~crate2, t~crate~box\n"
            "plain 1\n"
            "fog 1\n");

  const std::vector<uint32_t> plain = Thumbnail(game.Dir() / "plain.sav");
  const std::vector<uint32_t> fog = Thumbnail(game.Dir() / "fog.sav");
  ASSERT_EQ(plain.size(), 256u * 256u);
  ASSERT_EQ(fog.size(), 256u * 256u);
  ASSERT_FALSE(Uniform(plain)) << "the level is not drawn";
  // The camera looks over the ground to the horizon: the far ground (upper
  // half of the screen part) turns red in the fog, the near ground less so.
  const double plainFar = Redness(plain, 40, 96);
  const double fogFar = Redness(fog, 40, 96);
  EXPECT_GT(fogFar, plainFar + 40.0);
  EXPECT_GT(fogFar, Redness(fog, 150, 192));
}

}  // namespace
}  // namespace vodra
