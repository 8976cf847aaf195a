// The main window's procedure driven with synthetic messages; the scripts
// are a recording sink.
#include "app/Entry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/Application.h"
#include "core/Config.h"
#include "core/InputState.h"
#include "gui/GUIManager.h"
#include "scene/Frame.h"
#include "scene/Model.h"
#include "scene/Scene.h"
#include "scene/World.h"
#include "support/RecordingScriptSink.h"

namespace vodra {
namespace {

using namespace win;

class WndProcTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetConfig();
    GetInputState() = InputState{};
  }
  void TearDown() override {
    // A console opened by a toggle test is freed here, so the next test starts with none shown, as
    // ConsoleToggleOpensThenFrees asserts.
    if (IsConsoleShown()) FreeConsole();
    ResetConfig();
    GetInputState() = InputState{};
  }
  // Sends a key message to a null window with the virtual key as wParam and an lParam of 0, and
  // requires the procedure to return 0.
  static void Key(uint32_t message, uint32_t vk) { EXPECT_EQ(WndProc(nullptr, message, vk, 0), 0); }
  RecordingScriptSink sink;
};

TEST_F(WndProcTest, KeyPressReachesTheScriptsBeforeTheBoundAction) {
  GetConfig().Bind("Quit", "q");
  // 0xFFFF is never a valid answer here, so reading 0 afterwards proves the callback ran and saw
  // the action bits before Quit's bit was set.
  uint32_t bitsWhenScriptsSawIt = 0xFFFF;
  sink.onEvent = [&](const RecordedEvent& e) {
    if (e.event == "KeyPress") bitsWhenScriptsSawIt = GetInputState().actions;
  };
  Key(WM_KEYDOWN, 0x51);
  EXPECT_EQ(bitsWhenScriptsSawIt, 0u);
  EXPECT_EQ(GetInputState().actions, kActionQuit);
  Key(WM_KEYUP, 0x51);
  EXPECT_EQ(GetInputState().actions, 0u);

  // Unbound keys reach the scripts just the same.
  Key(WM_KEYDOWN, 0x41);
  Key(WM_KEYUP, 0x41);
  EXPECT_EQ(GetInputState().actions, 0u);
  // Each down and up pair yields KeyPress then KeyUp, whether bound or not, with an empty target
  // and the virtual key as the first argument.
  ASSERT_EQ(sink.Names(), (std::vector<std::string>{"KeyPress", "KeyUp", "KeyPress", "KeyUp"}));
  for (size_t i = 0; i < sink.events.size(); ++i) EXPECT_EQ(sink.events[i].target, "");
  EXPECT_EQ(sink.IntArg(0, 0), 0x51);
  EXPECT_EQ(sink.IntArg(3, 0), 0x41);
}

TEST_F(WndProcTest, BoundActionsOnKeyDownAndKeyUp) {
  struct Case {
    const char* action;
    uint32_t bit;
  } cases[] = {{"Move_Forward", kActionMoveForward}, {"move_back", kActionMoveBack}, {"Look_Up", kActionLookUp},
               {"LOOK_DOWN", kActionLookDown},       {"Look_Left", kActionLookLeft}, {"Look_Right", kActionLookRight},
               {"Shoot", kActionShoot},              {"Quit", kActionQuit},          {"Zoom_In", 0},
               {"Zoom_Out", 0},                      {"No_Such_Action", 0}};
  // Each action rebinds space in turn, and names match in any letter case ("move_back",
  // "LOOK_DOWN"). The zoom actions and unknown names set no bit, and every key up clears the bits
  // back to 0.
  for (const Case& c : cases) {
    GetConfig().Bind(c.action, "space");
    Key(WM_KEYDOWN, VK_SPACE);
    EXPECT_EQ(GetInputState().actions, c.bit) << c.action;
    Key(WM_KEYUP, VK_SPACE);
    EXPECT_EQ(GetInputState().actions, 0u) << c.action;
  }
  // Toggles act on key down only.
  GetConfig().Bind("Render_Grid_Toggle", "g");
  GetConfig().Bind("Render_Box_Toggle", "b");
  // G's key up does not toggle the grid back, so after one key down each, both flags are on; a
  // second G down turns the grid off.
  Key(WM_KEYDOWN, 'G');
  Key(WM_KEYUP, 'G');
  Key(WM_KEYDOWN, 'B');
  EXPECT_TRUE(GetConfig().showPathGrid);
  EXPECT_TRUE(GetConfig().showBoundingBoxes);
  Key(WM_KEYDOWN, 'G');
  EXPECT_FALSE(GetConfig().showPathGrid);
}

TEST_F(WndProcTest, ConsoleToggleOpensThenFrees) {
  GetConfig().Bind("Console_Toggle", "f1");
  ASSERT_FALSE(IsConsoleShown());
  // 0x70 is the F1 virtual key; each key down flips the console.
  Key(WM_KEYDOWN, 0x70);
  EXPECT_TRUE(IsConsoleShown());
  Key(WM_KEYDOWN, 0x70);
  EXPECT_FALSE(IsConsoleShown());
}

// Button events reach the scripts at the last mouse move's position.
TEST_F(WndProcTest, ButtonsCarryTheLastMouseMovePosition) {
  EXPECT_EQ(WndProc(nullptr, WM_MOUSEMOVE, 0, MakeLParam(-3, 40)), 0);
  // The button messages carry positions of their own, but the script events use (-3, 40) from the
  // last move.
  WndProc(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(900, 900));
  EXPECT_EQ(GetInputState().leftButton, 1);
  WndProc(nullptr, WM_RBUTTONDOWN, MK_RBUTTON, MakeLParam(1, 1));
  EXPECT_EQ(GetInputState().rightButton, 1);
  WndProc(nullptr, WM_LBUTTONUP, 0, MakeLParam(2, 2));
  WndProc(nullptr, WM_RBUTTONUP, 0, MakeLParam(3, 3));
  EXPECT_EQ(GetInputState().leftButton, 0);
  EXPECT_EQ(GetInputState().rightButton, 0);
  // The wheel sends no script event, which is why exactly five names follow.
  WndProc(nullptr, WM_MOUSEWHEEL, 120u << 16, MakeLParam(4, 4));  // no effect
  ASSERT_EQ(sink.Names(),
            (std::vector<std::string>{"MouseMove", "MouseLDown", "MouseRDown", "MouseLUp", "MouseRUp"}));
  for (size_t i = 0; i < sink.events.size(); ++i) {
    // The low word of lParam is read as signed, so -3 arrives as -3.
    EXPECT_EQ(sink.IntArg(i, 0), -3) << sink.events[i].event;  // signed, not 65533
    EXPECT_EQ(sink.IntArg(i, 1), 40) << sink.events[i].event;
  }
  EXPECT_EQ(GetInputState().mouseX, -3);
  // The interface's mouse pass gets each change where its own message put it.
  const InputState& input = GetInputState();
  ASSERT_EQ(input.buttonChangeCount, 4);
  // Each row holds right, down, x and y. Unlike the script events, the positions here come from
  // the button's own message, e.g. (900, 900) for the first left press.
  const int expected[4][4] = {{0, 1, 900, 900}, {1, 1, 1, 1}, {0, 0, 2, 2}, {1, 0, 3, 3}};
  for (int i = 0; i < 4; ++i) {
    const MouseButtonChange& c = input.buttonChanges[i];
    EXPECT_EQ((std::vector<int>{c.right, c.down, c.x, c.y}),
              (std::vector<int>(expected[i], expected[i] + 4))) << i;
  }
}

// Mouse messages through the window procedure reach the interface
// controls in the frame's input pass: a click on a button.
TEST_F(WndProcTest, MouseMessagesReachTheControls) {
  // A fresh manager holds only this button. Each message below is followed by ProcessInput, as a
  // frame's input pass would be, all at (120, 120).
  ResetGUIManager();
  const float rect[4] = {0, 0, 100, 100};
  GUIManager* gui = GetGUIManager();
  const int32_t id = gui->CreateButton(-1, 100, 100, 50, 50, "", rect, rect, rect);
  gui->Find(id)->SetActiveTree(true, true, true);
  auto frame = [&](uint32_t message, uint32_t buttons) {
    WndProc(nullptr, message, buttons, MakeLParam(120, 120));
    gui->ProcessInput();
  };
  frame(WM_MOUSEMOVE, 0);
  frame(WM_LBUTTONDOWN, MK_LBUTTON);
  frame(WM_LBUTTONUP, 0);
  std::vector<std::string> controls;
  for (const RecordedEvent& e : sink.events)
    if (e.target == "GUI") controls.push_back(e.event);
  EXPECT_EQ(controls, (std::vector<std::string>{"MouseOver", "MouseLDowd", "PreActivate", "MouseLUp", "Activate"}));
  ResetGUIManager();
}

TEST_F(WndProcTest, SystemKeysAreSwallowed) {
  // Even when bound to Quit, system key messages and WM_HOTKEY send no script event and set no
  // action bit.
  GetConfig().Bind("Quit", "f10");
  Key(WM_SYSKEYDOWN, VK_F10);
  Key(WM_SYSKEYUP, VK_F10);
  Key(WM_HOTKEY, 1);
  EXPECT_TRUE(sink.events.empty());
  EXPECT_EQ(GetInputState().actions, 0u);
}

TEST_F(WndProcTest, InfoToggleAndSaveLoadWithoutWorld) {
  // A stack-local application is registered so the key handlers reach it; it is unregistered
  // before it goes out of scope.
  struct App : GameApplication {};
  App app;
  SetApplication(&app);
  GetConfig().Bind("Toggle_Info", "i");
  GetConfig().Bind("Save_Game", "s");
  GetConfig().Bind("Load_Game", "l");
  Key(WM_KEYDOWN, 'I');
  EXPECT_TRUE(app.info);
  // Before any level exists, saving and loading do nothing.
  Key(WM_KEYDOWN, 'S');
  Key(WM_KEYDOWN, 'L');
  // With no world, neither key writes slot 000 nor creates a world.
  EXPECT_FALSE(std::filesystem::exists(Application::SaveGamePath("000")));
  EXPECT_EQ(app.GetWorld(), nullptr);
  SetApplication(nullptr);
}

TEST_F(WndProcTest, HelperBoxesOnAndOffFromTheRootFrame) {
  GameApplication app;
  SetApplication(&app);
  auto* world = new GameWorld();
  app.SetWorld(world);
  Scene* scene = world->GetScene();
  scene->Init();
  Model* box = new Model();
  scene->SetDefaultBox(box);
  // An empty frame with a child, plus a skinned frame, all under the root.
  Frame* empty = new Frame(scene->GetRoot());
  Frame* inner = new Frame(empty);
  Frame* bone = new Frame(scene->GetRoot());
  bone->flags |= Frame::kFlagSkinned;
  GetConfig().Bind("Helpers_Visualize_Set", "h");
  GetConfig().Bind("Helpers_Visualize_Reset", "j");

  // The set key gives the default box to the non-skinned frames that have a parent; the skinned
  // frame and the root keep no model.
  Key(WM_KEYDOWN, 'H');
  EXPECT_EQ(empty->GetModel(), box);
  EXPECT_EQ(inner->GetModel(), box);
  EXPECT_EQ(bone->GetModel(), nullptr);
  EXPECT_EQ(scene->GetRoot()->GetModel(), nullptr);  // the root has no parent
  // The reset key takes the box off those frames again, while the scene still keeps it as its
  // default box.
  Key(WM_KEYDOWN, 'J');
  EXPECT_EQ(empty->GetModel(), nullptr);
  EXPECT_EQ(inner->GetModel(), nullptr);
  EXPECT_EQ(scene->GetDefaultBox(), box);
  SetApplication(nullptr);
}

}  // namespace
}  // namespace vodra
