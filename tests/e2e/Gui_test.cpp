// The real executable's interface controls under a mouse driven through the
// window layer: the game pushes SDL mouse events, the main window's messages
// carry them to the controls, and the events the controls send to "GUI" are
// compared in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/GameFiles.h"
#include "ercwriter/DemoLevel.h"
#include "ercwriter/TextureWriter.h"
#include "support/GameRunner.h"

namespace vodra {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(GuiGames, MouseMessagesWorkTheControls) {
  GameRunner game("gui");
  ASSERT_TRUE(WriteLevel(game));
  const uint8_t white[4] = {255, 255, 255, 255};
  ASSERT_TRUE(ercw::WriteBytesFile((game.Dir() / "Images" / "gui.dds").string(),
                                   ercw::EncodeDds(16, 16, ercw::Checker(16, 16, 2, white, white))));
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  ASSERT_EQ(run.exitCode, 0) << run.err;

  // The button messages, each at the position of the last move.
  EXPECT_EQ(Lines(game.ReadFile("window.txt")),
            (std::vector<std::string>{"MouseLDown 150 140", "MouseLUp 150 140", "MouseLDown 150 140",
                                      "MouseLUp 300 300", "MouseLDown 620 120", "MouseLUp 620 120",
                                      "MouseLDown 620 120", "MouseLUp 620 120", "MouseLDown 400 150",
                                      "MouseLUp 400 600", "MouseLDown 150 140", "MouseLUp 150 140",
                                      "MouseRDown 150 140", "MouseRUp 150 140", "MouseLDown 150 140",
                                      "MouseLUp 150 140", "MouseLDown 10 10", "MouseLUp 150 140", "done"}));
  const std::string gui = game.ReadFile("gui.txt");
  EXPECT_EQ(Lines(gui), (std::vector<std::string>{
      "MouseOver panel", "MouseOver button",
      // A click on the button; the panel under it hears its own press and,
      // once the button's capture ends, its release.
      "MouseLDowd panel", "MouseLDowd button", "PreActivate button", "MouseLUp button", "Activate button",
      "MouseLUp panel",
      // Released beside the button: it is left, and not activated.
      "MouseLDowd panel", "MouseLDowd button", "PreActivate button", "MouseOut button", "MouseLUp panel",
      // The push button toggles at each press.
      "MouseOver push", "MouseOut panel",
      "MouseLDowd push", "Activate push 1", "MouseLUp push",
      "MouseLDowd push", "Activate push 0", "MouseLUp push",
      // The scroller: the first move only takes the position; two moves along
      // the track report where it was, each leaving the mouse outside (no
      // "MouseOut" while dragging) until the scroller catches up with it at
      // the next frame; the move beyond the track is silent; the capture
      // keeps the drag going when the mouse has left it, and the release
      // there sends the "MouseOut".
      "MouseOut push", "MouseOver panel", "MouseOver scroller", "MouseLDowd panel",
      "Changed scroller 0.00", "MouseOver scroller", "Changed scroller 0.20", "MouseOver scroller",
      "MouseOut scroller", "MouseOut panel",
      // Quick clicks, press and release read between the same two frames:
      // the controls still see the press, then the release.
      "MouseOver panel", "MouseOver button",
      "MouseLDowd panel", "MouseLDowd button", "PreActivate button", "MouseLUp button", "Activate button",
      "MouseLUp panel",
      "MouseRDowd panel", "MouseRDowd button", "MouseRUp panel", "MouseRUp button",
      // A quick click after which the mouse leaves before the next frame: the
      // press and the release are judged where they happened.
      "MouseLDowd panel", "MouseLDowd button", "PreActivate button", "MouseLUp button", "Activate button",
      "MouseLUp panel", "MouseOut panel", "MouseOut button",
      // Pressed over nothing and dragged across the push button onto the
      // button, released there: the controls only see the mouse pass.
      "MouseOver push", "MouseOut push", "MouseOver panel", "MouseOver button", "MouseOut panel",
      "MouseOut button"}))
      << gui;
  const std::string log = game.ReadFile("game.log");
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

}  // namespace
}  // namespace vodra
