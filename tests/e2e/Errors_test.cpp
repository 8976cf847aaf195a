// What the real executable tells a game's author in the terminal when the
// game is set up wrong: each fault is named on stderr with what to do, once,
// and a game that cannot start ends with a non-zero exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/GameFiles.h"
#include "support/GameRunner.h"

namespace vodra {
namespace {

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

std::string Folder(const GameRunner& game) { return std::filesystem::canonical(game.Dir()).string(); }

TEST(ErrorGames, AFolderWithoutInitPyIsNamed) {
  GameRunner game("");
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("<class 'ModuleNotFoundError'>\nNo module named 'init': the folder " + Folder(game) +
                         " has no init.py."),
            std::string::npos)
      << run.err;
}

// An import error inside init.py is the script's own and keeps its text.
TEST(ErrorGames, AModuleMissingInsideInitPyIsNotBlamedOnTheFolder) {
  GameRunner game("");
  std::ofstream(game.Dir() / "init.py") << "import no_such_module_here\n";
  const GameRun run = game.Run();
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("\nNo module named 'no_such_module_here'\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("has no init.py"), std::string::npos) << run.err;
}

// Where SDL cannot show the "Message" box (here: a display that is not
// there), stderr says so and what the box needs, besides the message.
TEST(ErrorGames, AMessageBoxThatCannotBeShownIsSaidOnStderr) {
  GameRunner game("script_init_raises");
  game.SetEnv("SDL_VIDEODRIVER=x11");
  game.SetEnv("DISPLAY=:9971");
  game.SetEnv("WAYLAND_DISPLAY=");
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("Cannot start the window system"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("box cannot be shown on this display"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("xfonts-75dpi"), std::string::npos) << run.err;
}

// A level loaded without (some of) the engine's standard effects: the game
// runs on, and stderr names what is missing once, with what to copy.
TEST(ErrorGames, MissingEffectsAreNamedOnceWithWhatToCopy) {
  struct Case {
    const char* name;
    void (*prepare)(const std::filesystem::path& fx);
    const char* expected;  // once on stderr
    const char* absent;    // never on stderr
  } cases[] = {
      {"no Fx folder", [](const std::filesystem::path& fx) { std::filesystem::remove_all(fx); },
       "is missing, so the level is drawn without its effects. A game needs the engine's standard effects",
       "byte code"},
      {"no std_light.fx", [](const std::filesystem::path& fx) { std::filesystem::remove(fx / "std_light.fx"); },
       "ERROR: Effect Fx\\std_light.fx is missing (neither ", "byte code"},
      {"std_light.fxo instead",
       [](const std::filesystem::path& fx) {
         std::filesystem::remove(fx / "std_light.fx");
         std::ofstream(fx / "std_light.fxo", std::ios::binary) << "\x01\x09\xff\xfe";
       },
       "ERROR: Effect Fx\\std_light.fxo: compiled effects hold Direct3D byte code", "std_light.fx is missing"},
  };
  for (const Case& c : cases) {
    GameRunner game("level");
    ASSERT_TRUE(WriteLevel(game));
    c.prepare(game.Dir() / "Fx");
    const GameRun run = game.Run();
    EXPECT_FALSE(run.timedOut) << c.name;
    EXPECT_EQ(run.exitCode, 0) << c.name << run.err;
    EXPECT_EQ(game.ReadFile("events.txt"), "config\nlevel\nflushed\ntimer\n") << c.name;
    EXPECT_EQ(Count(run.err, c.expected), 1u) << c.name << "\n" << run.err;
    EXPECT_EQ(run.err.find(c.absent), std::string::npos) << c.name << "\n" << run.err;
    if (std::string(c.name) == "no Fx folder") {
      EXPECT_NE(run.err.find("The effects folder " + Folder(game) + "/Fx is missing"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("copy the folder data/demo/Fx"), std::string::npos) << run.err;
    }
  }
}

// Errors of the log reach the terminal: a level that is not there.
TEST(ErrorGames, ALevelThatCannotBeReadIsSaidOnStderr) {
  GameRunner game("level");
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  EXPECT_NE(run.err.find("ERROR: LoadLevel: cannot read level.erc"), std::string::npos) << run.err;
  EXPECT_NE(game.ReadFile("game.log").find("ERROR: LoadLevel: cannot read level.erc"), std::string::npos);
}

// Set-up faults of a new game's scripts: each is said on stderr with what to
// do, and the exit status is what it was (0 for a game that ends, 1 for a
// script error).
TEST(ErrorGames, SetUpFaultsOfTheScriptsAreSaidWithWhatToDo) {
  struct Case {
    const char* name;
    const char* init;  // init.py
    int exitCode;
    std::vector<std::string> expected;  // each once on stderr
    const char* absent = "";            // never on stderr ("": no such text)
    const char* removed = "";           // a file of the game removed first
  } cases[] = {
      {"Init loads no level",
       "import engine\ndef Init():\n    engine.InitConfig('', '', '800x600x32', 0, 0, 1)\n", 0,
       {"ERROR: The game ends: no level is loaded at its first frame. init.py's Init() must load one before it "
        "returns: engine.InitConfig(...), then engine.LoadLevel(\"<level>.erc\") and engine.FlushLoadLevel(1)."}},
      {"no InitConfig",
       "import engine\ndef Init():\n    engine.LoadLevel('level.erc')\n    engine.FlushLoadLevel(1)\n"
       "    engine.ExitApplication()\n",
       0, {"ERROR: LoadLevel: engine.InitConfig has not been called: the engine has no data folder and no renderer"},
       "Unable to load texture"},
      {"a level that is not there",
       "import engine\ndef Init():\n    engine.InitConfig('', '', '800x600x32', 0, 0, 1)\n"
       "    engine.LoadLevel('levle1.erc')\n    engine.FlushLoadLevel(1)\n    engine.ExitApplication()\n",
       0,
       {"ERROR: LoadLevel: cannot read levle1.erc: there is no such file in the folder @, which LoadLevel searches "
        "(the data folder that InitConfig names; \"\" is the game's folder). Level files there: level.erc."}},
      {"a texture that the level and its model name is missing",
       "import engine\ndef Init():\n    engine.InitConfig('', '', '800x600x32', 0, 0, 1)\n"
       "    engine.LoadLevel('level.erc')\n    engine.FlushLoadLevel(1)\n    engine.ExitApplication()\n",
       0,
       {"ERROR: Unable to load texture: Images\\crate.bmp (the level names \"crate.bmp\"; none of Images\\crate.dds, "
        ".jpg, .tga, .bmp is there or loads); Images\\default.dds is drawn instead"},
       "", "Images/crate.tga"},
      {"a syntax error", "import engine\n\ndef Init(:\n    pass\n", 1,
       {"init.py\", line 3\n    def Init(:\n             ^\n", "\n<class 'SyntaxError'>\ninvalid syntax"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameRunner game("");
    ASSERT_TRUE(WriteLevel(game));
    std::ofstream(game.Dir() / "init.py") << c.init;
    if (*c.removed) {
      ASSERT_TRUE(std::filesystem::remove(game.Dir() / c.removed));
    }
    const GameRun run = game.Run();
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    for (std::string expected : c.expected) {
      if (const size_t at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, Folder(game));
      EXPECT_EQ(Count(run.err, expected), 1u) << expected << "\n" << run.err;
    }
    if (*c.absent) {
      EXPECT_EQ(run.err.find(c.absent), std::string::npos) << run.err;
    }
  }
}

}  // namespace
}  // namespace vodra
