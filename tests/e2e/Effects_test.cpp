// The real executable drawing levels with the standard effects: a second
// level that uses the same effects compiles nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "e2e/GameFiles.h"
#include "support/GameRunner.h"

namespace vodra {
namespace {

TEST(EffectGames, ASecondLevelCompilesNoEffect) {
  GameRunner game("");
  ASSERT_TRUE(WriteLevel(game));
  std::ofstream(game.Dir() / "init.py") << R"(import engine


def Init():
    engine.InitConfig("", "", "800x600x32", 0, 0, 1)
    for level in range(2):
        engine.LoadLevel("level.erc")
        engine.FlushLoadLevel(1)
        open("level%d.txt" % level, "w").close()
    engine.SetTimer("", "Done", 20)


def Handler(event, args):
    if event == "Done":
        engine.ExitApplication()
    return 0
)";
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ASSERT_TRUE(game.Exists("level1.txt"));
  const std::string log = game.ReadFile("game.log");
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  // Every effect file is compiled once; the second level's meshes load
  // their effects again, from the cache.
  // Lines "fx: <file>: technique '<name>' compiled in ..."
  std::multiset<std::string> files;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("fx: ");
    if (at == std::string::npos || line.find("' compiled in ", at) == std::string::npos) continue;
    const size_t end = line.find(": technique '", at + 4);
    if (end != std::string::npos) files.insert(line.substr(at + 4, end - at - 4));
  }
  EXPECT_GE(files.size(), 9u) << log;  // the standard set at least
  for (const std::string& f : files) EXPECT_EQ(files.count(f), 1u) << f;
  EXPECT_NE(log.find("fx: Fx/std_light.fx: technique 'Main' taken from the compile cache"), std::string::npos) << log;
}

}  // namespace
}  // namespace vodra
