// The message loop over an offscreen main window, with an application whose
// frames are scripted by the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "app/Application.h"
#include "core/Config.h"
#include "app/Entry.h"
#include "core/InputState.h"
#include "support/RecordingScriptSink.h"

namespace vodra {
namespace {

using namespace win;

// Frame counts its calls and hands the 1-based count to onFrame, whose result decides whether the
// loop goes on; each test must set onFrame before RunMessageLoop, since calling an empty
// std::function throws.
class ScriptedApp : public GameApplication {
 public:
  bool Frame() override {
    ++frames;
    return onFrame(frames);
  }
  int frames = 0;
  std::function<bool(int)> onFrame;
};

class MessageLoopTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Set before Initialize so the suite needs no real display.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_TRUE(Initialize());
    MyRegisterClass();  // a second registration in the same process is refused, harmlessly
  }
  void SetUp() override {
    ResetConfig();
    GetInputState() = InputState{};
    window_ = CreateWindow(kWindowClass, kWindowTitle, WS_POPUP, 0, 0, 1024, 768);
    ASSERT_NE(window_, nullptr);
    // Drops any messages already queued, so the recorded order holds only what each test posts.
    ClearMessageQueue();
    SetMainWindow(window_);
    SetApplication(&app_);
  }
  void TearDown() override {
    SetApplication(nullptr);
    if (IsWindow(window_)) DestroyWindow(window_);
    SetMainWindow(nullptr);
    ClearMessageQueue();
    ResetConfig();
    GetInputState() = InputState{};
  }
  Window* window_ = nullptr;
  ScriptedApp app_;
  RecordingScriptSink sink_;
};

TEST_F(MessageLoopTest, MessagesGoBetweenFramesAndAFalseFrameEndsWithCodeZero) {
  std::vector<std::string> order;
  sink_.onEvent = [&](const RecordedEvent& e) { order.push_back(e.event); };
  // The key messages posted in frame 1 are handled before frame 2; frame 3 returns false, which
  // ends the loop and destroys the main window.
  app_.onFrame = [&](int n) {
    order.push_back("frame" + std::to_string(n));
    if (n == 1) {
      PostMessage(window_, WM_KEYDOWN, 'Q', 0);
      PostMessage(window_, WM_KEYUP, 'Q', 0);
    }
    return n < 3;
  };
  EXPECT_EQ(RunMessageLoop(), 0);  // not the last key's code
  EXPECT_EQ(order, (std::vector<std::string>{"frame1", "KeyPress", "KeyUp", "frame2", "frame3"}));
  EXPECT_FALSE(IsWindow(window_));
  EXPECT_EQ(GetMainWindow(), nullptr);
}

TEST_F(MessageLoopTest, QuitMessageEndsTheLoopWithItsCode) {
  app_.onFrame = [&](int n) {
    // Posted in frame 1, the quit makes the loop return 5 before a second frame runs.
    if (n == 1) PostQuitMessage(5);
    return true;
  };
  EXPECT_EQ(RunMessageLoop(), 5);
  EXPECT_EQ(app_.frames, 1);
}

TEST_F(MessageLoopTest, ClosingTheWindowEndsTheLoop) {
  app_.onFrame = [&](int n) {
    // Handled before frame 3, so the loop ends after two frames even though onFrame would go on to
    // frame 100.
    if (n == 2) PostMessage(window_, WM_CLOSE, 0, 0);
    return n < 100;
  };
  EXPECT_EQ(RunMessageLoop(), 0);
  EXPECT_EQ(app_.frames, 2);
  EXPECT_FALSE(IsWindow(window_));
}

}  // namespace
}  // namespace vodra
