// The demo game as a player meets it: its own scripts under a driver
// (tests/games/demo_driver) that presses keys and clicks through the window
// layer and keeps the screen as saved-game thumbnails (256 x 192 for the
// whole screen), which are compared here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/BinaryReader.h"
#include "demomap/DemoMap.h"
#include "e2e/GameFiles.h"
#include "ercwriter/DemoLevel.h"
#include "sound/WavReader.h"
#include "soundwriter/SoundWriter.h"
#include "support/GameRunner.h"
#include "thumbpng/Thumbnail.h"

namespace vodra {
namespace {

namespace fs = std::filesystem;

struct Rgb {
  int r, g, b;
};
Rgb ColourOf(uint32_t argb) {
  return {static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF), static_cast<int>(argb & 0xFF)};
}

// The demo's files (its start-up module as demo.py), level and path grid,
// and the driver's steps.
void WriteDemo(GameRunner& game, const std::vector<std::string>& steps) {
  const fs::path demo = fs::path(VODRA_SOURCE_DIR) / "data" / "demo";
  for (const fs::directory_entry& e : fs::directory_iterator(demo)) {
    const fs::path to = game.Dir() / (e.path().filename() == "init.py" ? fs::path("demo.py") : e.path().filename());
    fs::copy(e.path(), to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  ASSERT_TRUE(ercw::WriteDemoLevel(game.Dir().string()));
  ASSERT_TRUE(demomap::WriteDemoMap((game.Dir() / "demo.map").string()));
  std::ofstream out(game.Dir() / "steps.txt");
  for (const std::string& step : steps) out << step << "\n";
}

// Runs the demo through its steps; the run must end by them, cleanly.
void RunDemo(GameRunner& game, const std::vector<std::string>& steps) {
  WriteDemo(game, steps);
  if (testing::Test::HasFatalFailure()) return;
  const GameRun run = game.Run({}, 120);
  EXPECT_FALSE(run.timedOut);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string driver = game.ReadFile("driver.txt");
  EXPECT_NE(driver.find("done"), std::string::npos) << driver;
  const std::string log = game.ReadFile("game.log");
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

thumb::Picture Shot(const GameRunner& game, const std::string& name) {
  thumb::Picture picture;
  std::string error;
  EXPECT_TRUE(thumb::ReadSaveThumbnail((game.Dir() / (name + ".sav")).string(), &picture, &error)) << error;
  if (picture.width != 256 || picture.height < 192) {
    ADD_FAILURE() << name << ": " << picture.width << " x " << picture.height;
    picture.width = 256, picture.height = 192;
    picture.argb.assign(256 * 192, 0);
  }
  return picture;
}

// Pixels of the screen part (x0 <= x < x1, y0 <= y < y1) where `test`
// holds for the colours of `a` and `b` at the same place.
int CountPairs(const thumb::Picture& a, const thumb::Picture& b, int x0, int y0, int x1, int y1,
               const std::function<bool(Rgb, Rgb)>& test) {
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
      n += test(ColourOf(a.At(ux, uy)), ColourOf(b.At(ux, uy)));
    }
  }
  return n;
}

// Pixels of the screen part (x0 <= x < x1, y0 <= y < y1) that pass `test`.
int Count(const thumb::Picture& p, int x0, int y0, int x1, int y1, const std::function<bool(Rgb)>& test) {
  return CountPairs(p, p, x0, y0, x1, y1, [&](Rgb c, Rgb) { return test(c); });
}

// F1 shows the key list at the bottom right: a dark panel with light text
// lines over the ground; a second F1 hides it again.
TEST(DemoGame, F1ShowsTheKeyListAndHidesItAgain) {
  GameRunner game("demo_driver");
  RunDemo(game, {"wait 10", "shot plain", "key F1", "shot keys", "key F1", "shot hidden"});
  if (HasFatalFailure()) return;
  // Inside the panel whether the screen is 1024 x 768 or 800 x 600.
  const int x0 = 170, y0 = 158, x1 = 244, y1 = 184, area = (x1 - x0) * (y1 - y0);
  auto dark = [](Rgb c) { return c.r < 40 && c.g < 40 && c.b < 40; };
  auto text = [](Rgb c) { return c.r > 90 && c.b > 90 && std::abs(c.r - c.g) < 40; };
  for (const char* name : {"plain", "keys", "hidden"}) {
    SCOPED_TRACE(name);
    const thumb::Picture p = Shot(game, name);
    const bool shown = std::string(name) == "keys";
    const int darkPixels = Count(p, x0, y0, x1, y1, dark), textPixels = Count(p, x0, y0, x1, y1, text);
    if (shown) {
      EXPECT_GT(darkPixels, area / 2);
      EXPECT_GT(textPixels, area / 20);
    } else {
      EXPECT_EQ(darkPixels, 0);
      EXPECT_EQ(textPixels, 0);
    }
  }
}

// Pixels that turned red from `before` to `after` (the debug views' lines).
int Reddened(const thumb::Picture& before, const thumb::Picture& after) {
  return CountPairs(before, after, 0, 0, 256, 192,
                    [](Rgb a, Rgb b) { return b.r - a.r > 50 && b.g <= a.g + 10 && b.b <= a.b + 10; });
}

// F2 shows the level's path grid: red squares over its blocked cells (the
// ground's edge, the crates, the windmill); a second F2 hides it.
TEST(DemoGame, F2ShowsThePathGrid) {
  GameRunner game("demo_driver");
  RunDemo(game, {"wait 10", "shot plain", "key F2", "shot grid", "key F2", "shot hidden"});
  if (HasFatalFailure()) return;
  const thumb::Picture plain = Shot(game, "plain");
  EXPECT_GT(Reddened(plain, Shot(game, "grid")), 40);
  EXPECT_LT(Reddened(plain, Shot(game, "hidden")), 10);
}

// Pixels of `after` more than `tolerance` away from `before` in any channel.
int Changed(const thumb::Picture& before, const thumb::Picture& after, int tolerance) {
  return CountPairs(before, after, 0, 0, 256, 192, [tolerance](Rgb a, Rgb b) {
    return std::abs(a.r - b.r) > tolerance || std::abs(a.g - b.g) > tolerance || std::abs(a.b - b.b) > tolerance;
  });
}

// F5 gives every empty frame its helper box, the camera's own frame among
// them: the boxes show in the scene, which stays in view (the camera's box
// is not a wall around it); F6 takes them away again.
TEST(DemoGame, F5ShowsHelperBoxesInTheSceneAndF6RemovesThem) {
  GameRunner game("demo_driver");
  RunDemo(game, {"wait 10", "shot plain", "key F5", "shot helpers", "key F6", "shot back"});
  if (HasFatalFailure()) return;
  const thumb::Picture plain = Shot(game, "plain");
  const int changed = Changed(plain, Shot(game, "helpers"), 24);
  EXPECT_GT(changed, 30);                // the boxes
  EXPECT_LT(changed, 256 * 192 / 10);   // and the scene around them
  EXPECT_LT(Changed(plain, Shot(game, "back"), 24), 256 * 192 / 10);
}

// The sun lights the faces turned to it and the ambient (the sky) the rest:
// no face of the scene is black.
TEST(DemoGame, EveryFaceIsLit) {
  GameRunner game("demo_driver");
  RunDemo(game, {"wait 10", "shot lit"});
  if (HasFatalFailure()) return;
  const thumb::Picture p = Shot(game, "lit");
  EXPECT_LT(Count(p, 0, 0, 256, 192, [](Rgb c) { return c.r < 24 && c.g < 24 && c.b < 24; }), 8);
}

// The demo's music streams as a game's music does: played without an owner,
// it sounds from 100,000 units (1,000 OpenAL units) ahead of the camera with
// the music group's rolloff (10) and reference distance (100) under the
// inverse-distance model, at the menu's volume (0.5) and the listener's gain
// (40). The captured level must lie within 6 dB of that prediction (the
// panning of a mono source into two channels takes about 3 dB of it).
TEST(DemoGame, TheMusicIsHeardAtTheLevelItsGainsAndDistancePredict) {
  GameRunner game("demo_driver");
  const fs::path captured = CaptureSound(game);
  RunDemo(game, {"wait 150", "call demo.MENU.music >= 0"});
  if (HasFatalFailure()) return;
  EXPECT_NE(game.ReadFile("driver.txt").find("demo.MENU.music >= 0 = True"), std::string::npos);

  std::vector<float> file;
  for (int16_t s : ercw::DemoMusic()) file.push_back(static_cast<float>(s) / 32768.0f);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(captured.string(), &bytes));
  WavData wav;
  ASSERT_TRUE(ReadWav(bytes.data(), bytes.size(), &wav, "captured"));
  ASSERT_EQ(wav.channels, 2);
  ASSERT_EQ(wav.bitsPerSample, 16);
  const std::vector<float> left = LeftChannel(wav);
  size_t first = 0, last = 0;
  AudibleSpan(left, 0.001f, &first, &last);
  ASSERT_LT(first + wav.rate / 2, last) << "no half second of music in " << left.size() << " samples";
  const double heard = sndw::Rms(std::vector<float>(left.begin() + static_cast<long>(first),
                                                    left.begin() + static_cast<long>(last)));
  const double distance = 1000.0, reference = 100.0, rolloff = 10.0;
  const double predicted = sndw::Rms(file) * 0.5 * reference / (reference + rolloff * (distance - reference)) * 40.0;
  EXPECT_NEAR(20.0 * std::log10(heard / predicted), 0.0, 6.0) << "heard " << heard << ", predicted " << predicted;
}

// The scene's objects are what they are meant to be at a glance: a wooden
// gate (two posts and a beam) stands where the character walks through, the
// character is a figure in a blue coat, and the windmill's canvas sails turn.
TEST(DemoGame, TheWindmillTheGateAndTheCharacterShow) {
  GameRunner game("demo_driver");
  // Three shots at uneven spacing: the cross of sails looks the same after
  // each quarter turn, so one pair of shots might catch it where it was.
  RunDemo(game, {"wait 10", "shot early", "wait 7", "shot mid", "wait 20", "shot later"});
  if (HasFatalFailure()) return;
  const thumb::Picture early = Shot(game, "early"), mid = Shot(game, "mid"), later = Shot(game, "later");
  auto wood = [](Rgb c) { return c.r > c.g + 20 && c.g > c.b + 10 && c.r > 60 && c.r < 210; };
  auto canvas = [](Rgb c) { return c.r > 170 && c.g > 160 && c.b > 130 && c.r >= c.b; };
  auto coat = [](Rgb c) { return c.b > c.r + 60 && c.b > c.g + 40; };
  // The gate's beam over the middle of the view (the menu is left of x 64).
  EXPECT_GT(Count(early, 100, 30, 156, 48, wood), 40);
  EXPECT_GT(Count(early, 64, 40, 256, 192, coat), 6);
  // The windmill at the right: its sails, which move between the shots.
  const int x0 = 160, y0 = 0, x1 = 240, y1 = 80;
  EXPECT_GT(Count(early, x0, y0, x1, y1, canvas), 60);
  auto moved = [&](const thumb::Picture& a, const thumb::Picture& b) {
    return CountPairs(a, b, x0, y0, x1, y1, [&](Rgb p, Rgb q) { return canvas(p) != canvas(q); });
  };
  EXPECT_GT(std::max({moved(early, mid), moved(mid, later), moved(early, later)}), 20);
}

// The walker's own walk from the start, through the gate, to the point
// beyond it: the gate's trigger box reports the walker going in and coming
// out again, in that order, before the arrival.
TEST(DemoGame, TheWalkerPassingThroughTheGateSendsTriggerInAndOut) {
  GameRunner game("demo_driver");
  RunDemo(game, {"until Arrived"});
  if (HasFatalFailure()) return;
  std::vector<std::string> events;
  std::istringstream lines(game.ReadFile("driver.txt"));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("event ", 0) == 0 && line.find("StartSegment") == std::string::npos) events.push_back(line);
  }
  EXPECT_EQ(events, (std::vector<std::string>{"event MoveSuccess ", "event TriggerIn gate", "event TriggerOut gate",
                                              "event Arrived "}));
}

}  // namespace
}  // namespace vodra
