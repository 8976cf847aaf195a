// A level set up from the script (camera, sun, fog) and photographed into
// saved games: the values read back, and the thumbnails before and after the
// fog.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/BinaryReader.h"
#include "e2e/GameFiles.h"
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
  ASSERT_TRUE(WriteLevel(game));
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

// Which camera each command moves. "Camera" (GetPos, SetWorldPosition)
// names the engine's own camera, current after LoadLevel, which SetCamera
// places; SetPos knows no object "Camera". A level camera made current keeps
// to its frame: the commands leave the picture as it was (but for the
// windmill, which turns by itself); a flight moves it.
TEST(SceneGames, ALevelCameraKeepsToItsFrameButFlies) {
  GameRunner game("scene");
  ASSERT_TRUE(WriteLevel(game));
  std::ofstream(game.Dir() / "init.py") << R"py(import engine


def note(text):
    with open("events.txt", "a") as f:
        f.write(text + "\n")


def where():
    return "(%g, %g, %g)" % tuple(round(v, 1) for v in engine.GetPos("Camera"))


def Shot(name):
    engine.DoScreenShot()
    engine.Save(name)
    engine.SaveScreenShot(name)


def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)
    engine.LoadLevel("level.erc")
    engine.FlushLoadLevel(1)
    engine.SetLightDirect("sun", (0, 3, -4), (1.0, 0.9, 0.8))
    engine.SetAmbient((0.4, 0.4, 0.4))
    engine.SetCamera((0, -1500, 800))
    note("free " + where())
    engine.SetActiveCamera("main_camera")
    engine.SetTimer("", "Level", 10)


def Handler(event, args):
    if event == "Level":
        engine.KillTimer("", "Level")
        Shot("level")
        engine.SetCamera((0, -400, 200))
        engine.SetPos("Camera", (0, -300, 150))
        note("own " + where())
        engine.SetWorldPosition("Camera", (0, -200, 100))
        note("own " + where())
        engine.SetTimer("", "Placed", 10)
    elif event == "Placed":
        engine.KillTimer("", "Placed")
        Shot("placed")
        engine.CameraInterpolate((0, 2000, 400), 100000)
    elif event == "CameraFinishInterpolate":
        engine.SetTimer("", "Flown", 10)
    elif event == "Flown":
        engine.KillTimer("", "Flown")
        Shot("flown")
        engine.ExitApplication()
    return 0
)py";
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(game.ReadFile("events.txt"), "free (0, -1500, 800)\nown (0, -1500, 800)\nown (0, -200, 100)\n");
  const std::vector<uint32_t> level = Thumbnail(game.Dir() / "level.sav");
  const std::vector<uint32_t> placed = Thumbnail(game.Dir() / "placed.sav");
  const std::vector<uint32_t> flown = Thumbnail(game.Dir() / "flown.sav");
  ASSERT_EQ(level.size(), 256u * 256u);
  ASSERT_EQ(placed.size(), level.size());
  ASSERT_EQ(flown.size(), level.size());
  ASSERT_FALSE(Uniform(level)) << "the level is not drawn";
  // The left part of the screen, clear of the windmill's sails.
  size_t movedByPlacing = 0, movedByFlying = 0;
  for (size_t y = 0; y < 192; ++y) {
    for (size_t x = 0; x < 160; ++x) {
      const size_t i = y * 256 + x;
      movedByPlacing += (level[i] & 0xFFFFFF) != (placed[i] & 0xFFFFFF);
      movedByFlying += (level[i] & 0xFFFFFF) != (flown[i] & 0xFFFFFF);
    }
  }
  EXPECT_LT(movedByPlacing, 192u * 160u / 200);
  EXPECT_GT(movedByFlying, 192u * 160u / 2);
}

}  // namespace
}  // namespace vodra
