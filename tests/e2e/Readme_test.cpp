// The README's smallest game, taken from README.md itself and run as written
// (a wrapper only takes its picture and ends it): it shows its level, lit,
// from the level's camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "demomap/DemoMap.h"
#include "ercwriter/DemoLevel.h"
#include "support/GameRunner.h"
#include "thumbpng/Thumbnail.h"

namespace vodra {
namespace {

namespace fs = std::filesystem;

// The first ```python block after `heading` in README.md, or "".
std::string ReadmeCodeAfter(const std::string& heading) {
  std::ifstream in(fs::path(VODRA_SOURCE_DIR) / "README.md");
  std::stringstream text;
  text << in.rdbuf();
  const std::string readme = text.str();
  const size_t at = readme.find(heading);
  if (at == std::string::npos) return "";
  const size_t open = readme.find("```python\n", at);
  if (open == std::string::npos) return "";
  const size_t begin = open + std::string("```python\n").size();
  const size_t close = readme.find("\n```", begin);
  return close == std::string::npos ? "" : readme.substr(begin, close - begin + 1);
}

TEST(ReadmeGames, TheSmallestGameShowsItsLevelLit) {
  const std::string code = ReadmeCodeAfter("The smallest game that runs");
  ASSERT_NE(code.find("def Init():"), std::string::npos) << code;
  GameRunner game("");  // with the standard effects, as the README says to copy
  std::ofstream(game.Dir() / "readme_game.py") << code;
  // What the README's commands write: the demo level with its data, and its path grid.
  ASSERT_TRUE(ercw::WriteDemoLevel(game.Dir().string()));
  ASSERT_TRUE(demomap::WriteDemoMap((game.Dir() / "demo.map").string()));
  // The wrapper's picture is a saved game's thumbnail (saving takes the scripts' saver).
  fs::copy_file(fs::path(VODRA_SOURCE_DIR) / "data" / "demo" / "engine_util.py", game.Dir() / "engine_util.py");
  std::ofstream(game.Dir() / "init.py") << R"(import engine
import readme_game


def Init():
    readme_game.Init()
    engine.SetTimer("", "Shot", 50)


def Handler(event, args):
    if event == "Shot":
        engine.KillTimer("", "Shot")
        engine.DoScreenShot()
        engine.Save("readme")
        engine.SaveScreenShot("readme")
        engine.ExitApplication()
        return 0
    return readme_game.Handler(event, args)
)";
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
  thumb::Picture picture;
  std::string error;
  ASSERT_TRUE(thumb::ReadSaveThumbnail((game.Dir() / "readme.sav").string(), &picture, &error)) << error;

  // Neither flat nor black: the clear colour covers little of it, it has
  // many colours, and the level's surfaces are lit.
  std::set<uint32_t> colours;
  std::map<uint32_t, size_t> counts;
  double brightness = 0;
  for (uint32_t y = 0; y < 192; ++y) {
    for (uint32_t x = 0; x < 256; ++x) {
      const uint32_t p = picture.At(x, y) & 0xFFFFFF;
      colours.insert(p);
      ++counts[p];
      brightness += ((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255);
    }
  }
  const size_t pixels = 256u * 192u;
  size_t commonest = 0;
  for (const auto& [colour, n] : counts) commonest = std::max(commonest, n);
  EXPECT_GT(colours.size(), 200u);
  EXPECT_LT(commonest, pixels / 4);
  EXPECT_GT(brightness / (3.0 * pixels), 60.0);
}

}  // namespace
}  // namespace vodra
