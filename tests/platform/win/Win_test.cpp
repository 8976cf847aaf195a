// The window layer: key table, lParam packing, the message queue over an
// offscreen window, and the single-instance lock.
#include "platform/win/Win.h"

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace vodra::win {
namespace {

// Each scancode maps straight to its Windows code, with no layout involved. For example, letters
// give their upper-case ASCII (A gives 0x41). Codes with no Windows key, and indices outside the
// table (negative, SDL_NUM_SCANCODES or far beyond), all give 0 rather than reading out of range.
TEST(VirtualKeys, ScancodeTableGivesWindowsCodes) {
  struct Case {
    int scancode;
    uint32_t vk;
  } cases[] = {
      {SDL_SCANCODE_A, 0x41},        {SDL_SCANCODE_Z, 0x5A},         {SDL_SCANCODE_0, 0x30},
      {SDL_SCANCODE_1, 0x31},        {SDL_SCANCODE_9, 0x39},         {SDL_SCANCODE_F1, 0x70},
      {SDL_SCANCODE_F10, 0x79},      {SDL_SCANCODE_F12, 0x7B},       {SDL_SCANCODE_LEFT, 0x25},
      {SDL_SCANCODE_UP, 0x26},       {SDL_SCANCODE_RIGHT, 0x27},     {SDL_SCANCODE_DOWN, 0x28},
      {SDL_SCANCODE_LSHIFT, 0xA0},   {SDL_SCANCODE_RSHIFT, 0xA1},    {SDL_SCANCODE_LCTRL, 0xA2},
      {SDL_SCANCODE_RCTRL, 0xA3},    {SDL_SCANCODE_LALT, 0xA4},      {SDL_SCANCODE_RALT, 0xA5},
      {SDL_SCANCODE_SPACE, 0x20},    {SDL_SCANCODE_RETURN, 0x0D},    {SDL_SCANCODE_ESCAPE, 0x1B},
      {SDL_SCANCODE_TAB, 0x09},      {SDL_SCANCODE_BACKSPACE, 0x08}, {SDL_SCANCODE_INSERT, 0x2D},
      {SDL_SCANCODE_DELETE, 0x2E},   {SDL_SCANCODE_HOME, 0x24},      {SDL_SCANCODE_END, 0x23},
      {SDL_SCANCODE_PAGEUP, 0x21},   {SDL_SCANCODE_PAGEDOWN, 0x22},  {SDL_SCANCODE_KP_0, 0x60},
      {SDL_SCANCODE_KP_9, 0x69},     {SDL_SCANCODE_KP_MULTIPLY, 0x6A}, {SDL_SCANCODE_KP_PLUS, 0x6B},
      {SDL_SCANCODE_KP_MINUS, 0x6D}, {SDL_SCANCODE_KP_PERIOD, 0x6E}, {SDL_SCANCODE_KP_DIVIDE, 0x6F},
      {SDL_SCANCODE_NUMLOCKCLEAR, 0x90}, {SDL_SCANCODE_SCROLLLOCK, 0x91}, {SDL_SCANCODE_SEMICOLON, 0xBA},
      {SDL_SCANCODE_EQUALS, 0xBB},   {SDL_SCANCODE_COMMA, 0xBC},     {SDL_SCANCODE_MINUS, 0xBD},
      {SDL_SCANCODE_PERIOD, 0xBE},   {SDL_SCANCODE_SLASH, 0xBF},     {SDL_SCANCODE_GRAVE, 0xC0},
      {SDL_SCANCODE_LEFTBRACKET, 0xDB}, {SDL_SCANCODE_BACKSLASH, 0xDC}, {SDL_SCANCODE_APOSTROPHE, 0xDE},
      // No Windows key, and outside the table.
      {SDL_SCANCODE_UNKNOWN, 0},     {SDL_SCANCODE_AUDIOPLAY, 0},    {-1, 0},
      {SDL_NUM_SCANCODES, 0},        {1 << 30, 0},
  };
  // The scancode is streamed into the failure message so that a mismatch in this loop names the
  // failing row.
  for (const Case& c : cases) EXPECT_EQ(VirtualKeyFromScancode(c.scancode), c.vk) << "scancode " << c.scancode;
}

// MessageVirtualKey also takes the layout's keycode. An ASCII letter or digit keycode decides the
// code, so AZERTY's physical Q with keycode 'a' gives 0x41. A keycode that is not one of these
// falls back to the scancode: '&' on scancode 1 gives 0x31, and the Cyrillic 0x444 on scancode A
// gives 0x41. Left and right modifiers collapse to one generic code each, and every other key uses
// the scancode table.
TEST(VirtualKeys, MessagesCarryLayoutLettersAndOneCodePerModifier) {
  struct Case {
    int scancode;
    int32_t keycode;
    uint32_t vk;
  } cases[] = {
      // Letters and digits by the layout: AZERTY's A and Q swapped, QWERTZ's
      // Z, a punctuation mark on a letter position, a letter on a punctuation
      // position, AZERTY's unshifted digit row and a Cyrillic layout.
      {SDL_SCANCODE_Q, 'a', 0x41},         {SDL_SCANCODE_A, 'q', 0x51},
      {SDL_SCANCODE_Y, 'z', 0x5A},         {SDL_SCANCODE_M, ',', 0xBC},
      {SDL_SCANCODE_SEMICOLON, 'm', 0x4D}, {SDL_SCANCODE_1, '&', 0x31},
      {SDL_SCANCODE_A, 0x444, 0x41},       {SDL_SCANCODE_7, '7', 0x37},
      // Either side of a modifier gives the generic code.
      {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0x10}, {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, 0x10},
      {SDL_SCANCODE_LCTRL, SDLK_LCTRL, 0x11},   {SDL_SCANCODE_RCTRL, SDLK_RCTRL, 0x11},
      {SDL_SCANCODE_LALT, SDLK_LALT, 0x12},     {SDL_SCANCODE_RALT, SDLK_RALT, 0x12},
      // Other keys follow the scancode table.
      {SDL_SCANCODE_F1, SDLK_F1, 0x70},         {SDL_SCANCODE_KP_1, SDLK_KP_1, 0x61},
      {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0x1B}, {SDL_SCANCODE_AUDIOPLAY, SDLK_AUDIOPLAY, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageVirtualKey(c.scancode, c.keycode), c.vk) << "scancode " << c.scancode << " key " << c.keycode;
  }
}

// MakeLParam puts x in the low 16 bits and y in the high 16 bits. The extractors sign-extend each
// word, so only values in the int16 range round-trip; 32767 and -32768 are the edges tested.
TEST(MouseLParam, CoordinatesAreSignedClientCoordinates) {
  struct Case {
    int32_t x, y;
  } cases[] = {{0, 0}, {1023, 767}, {-1, -1}, {-200, 50}, {50, -3}, {32767, -32768}};
  for (const Case& c : cases) {
    const LPARAM l = MakeLParam(c.x, c.y);
    EXPECT_EQ(XFromLParam(l), c.x);
    EXPECT_EQ(YFromLParam(l), c.y);
  }
  // A captured mouse left of the window: the low word 0xFFFF is -1, not 65535.
  EXPECT_EQ(XFromLParam(static_cast<LPARAM>(0x0010FFFF)), -1);
  // The high word here is 0xFFFE, which sign-extends to -2; the low word 0x0010 is ignored by
  // YFromLParam.
  EXPECT_EQ(YFromLParam(static_cast<LPARAM>(0xFFFE0010)), -2);
}

// One offscreen window whose procedure records what it is given.
struct Seen {
  uint32_t message;
  WPARAM wParam;
  LPARAM lParam;
};
// Shared between RecordingProc and the tests. SetUp clears it, so each test sees only what it
// dispatched itself.
std::vector<Seen> g_seen;

// Records every call, then hands off to DefWindowProc so that default handling still runs. The
// close test depends on this: WM_CLOSE reaches the default procedure, which destroys the window,
// and the WM_DESTROY branch then posts quit code 7.
LRESULT RecordingProc(Window* window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  g_seen.push_back({message, wParam, lParam});
  if (message == WM_DESTROY) PostQuitMessage(7);
  return DefWindowProc(window, message, wParam, lParam);
}

class WindowTest : public testing::Test {
 protected:
  // Runs once per suite. The offscreen video driver must be chosen through the environment before
  // Initialize, otherwise a real display would be needed. The class is registered once, and every
  // test's CreateWindow refers to it by the name "TestWindow".
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_TRUE(Initialize());
    WindowClass wc;
    wc.className = "TestWindow";
    wc.wndProc = RecordingProc;
    RegisterClass(wc);
  }
  // The queue and g_seen are cleared after CreateWindow, so anything produced while the window was
  // being created does not show up in a test's assertions.
  void SetUp() override {
    window_ = CreateWindow("TestWindow", "test", WS_POPUP, 0, 0, 1024, 768);
    ASSERT_NE(window_, nullptr);
    ClearMessageQueue();
    g_seen.clear();
  }
  void TearDown() override {
    // The close test has already destroyed the window, so destroying it again is skipped.
    if (IsWindow(window_)) DestroyWindow(window_);
    ClearMessageQueue();
  }
  // Builds an SDL keyboard event aimed at the test window through its SDL window id. With no sym
  // given, the key follows the US mapping from SDL_GetKeyFromScancode; passing a sym simulates
  // another layout. The ASSERT inside this void helper only returns from the helper, not from the
  // calling test.
  void PushKey(uint32_t type, SDL_Scancode scancode, uint16_t mod, SDL_Keycode sym = SDLK_UNKNOWN) {
    SDL_Event ev{};
    ev.type = type;
    ev.key.type = type;
    ev.key.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(NativeWindow(window_)));
    ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    ev.key.keysym.scancode = scancode;
    ev.key.keysym.sym = sym != SDLK_UNKNOWN ? sym : SDL_GetKeyFromScancode(scancode);
    ev.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
  }
  Window* window_ = nullptr;
};

// A WS_POPUP window created at 0,0 with size 1024x768 is checked against what SDL itself reports:
// borderless, at the origin, with the full 1024x768 as client area.
TEST_F(WindowTest, WindowIsBorderless1024x768AtOrigin) {
  Rect rect;
  ASSERT_TRUE(GetClientRect(window_, &rect));
  EXPECT_EQ(rect.right, 1024);
  EXPECT_EQ(rect.bottom, 768);
  auto* sdl = static_cast<SDL_Window*>(NativeWindow(window_));
  EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_BORDERLESS);
  int x = -1, y = -1;
  SDL_GetWindowPosition(sdl, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

TEST_F(WindowTest, WindowMovesWithoutResizing) {
  ASSERT_TRUE(SetWindowPosition(window_, 800, 200));
  int x = -1, y = -1;
  ASSERT_TRUE(GetWindowPosition(window_, &x, &y));
  EXPECT_EQ(x, 800);
  EXPECT_EQ(y, 200);
  Rect rect;
  ASSERT_TRUE(GetClientRect(window_, &rect));
  EXPECT_EQ(rect.right, 1024);
  EXPECT_EQ(rect.bottom, 768);
  // A null window is refused rather than dereferenced.
  EXPECT_FALSE(SetWindowPosition(nullptr, 1, 1));
}

// PeekMessage with false only looks, so the message is still there on the second peek. GetMessage
// returns 1 and removes it. DispatchMessage passes wParam and lParam to the procedure unchanged.
TEST_F(WindowTest, PeekLeavesTheMessageGetRemovesItDispatchCallsTheProcedure) {
  ASSERT_TRUE(PostMessage(window_, WM_COMMAND, 5, 6));
  Msg msg;
  ASSERT_TRUE(PeekMessage(&msg, window_, false));
  EXPECT_EQ(msg.message, WM_COMMAND);
  ASSERT_TRUE(PeekMessage(&msg, window_, false));  // still there
  ASSERT_EQ(GetMessage(&msg, window_), 1);
  EXPECT_EQ(msg.message, WM_COMMAND);
  EXPECT_FALSE(PeekMessage(&msg, window_, false));
  DispatchMessage(&msg);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].message, WM_COMMAND);
  EXPECT_EQ(g_seen[0].wParam, 5u);
  EXPECT_EQ(g_seen[0].lParam, 6);
}

// Alt held (either side), the Alt key itself, and F10 on its own all produce the system-key
// messages; other keys produce plain key messages. Each peek passes true and so removes its
// message, which leaves the queue empty before the next case is pushed.
TEST_F(WindowTest, KeysBecomeKeyMessagesAndAltCombinationsSystemKeys) {
  struct Case {
    uint32_t type;
    SDL_Scancode scancode;
    uint16_t mod;
    uint32_t message;
    WPARAM vk;
    SDL_Keycode sym = SDLK_UNKNOWN;  // the layout's key; default: the US key
  } cases[] = {
      {SDL_KEYDOWN, SDL_SCANCODE_Q, KMOD_NONE, WM_KEYDOWN, 0x51},
      {SDL_KEYUP, SDL_SCANCODE_Q, KMOD_NONE, WM_KEYUP, 0x51},
      {SDL_KEYDOWN, SDL_SCANCODE_Q, KMOD_NONE, WM_KEYDOWN, 0x41, SDLK_a},  // AZERTY
      {SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, WM_KEYDOWN, 0x10},
      {SDL_KEYUP, SDL_SCANCODE_RCTRL, KMOD_NONE, WM_KEYUP, 0x11},
      {SDL_KEYDOWN, SDL_SCANCODE_F4, KMOD_LALT, WM_SYSKEYDOWN, 0x73},
      {SDL_KEYUP, SDL_SCANCODE_F4, KMOD_LALT, WM_SYSKEYUP, 0x73},
      {SDL_KEYDOWN, SDL_SCANCODE_F10, KMOD_NONE, WM_SYSKEYDOWN, 0x79},
      {SDL_KEYDOWN, SDL_SCANCODE_LALT, KMOD_LALT, WM_SYSKEYDOWN, 0x12},
      {SDL_KEYDOWN, SDL_SCANCODE_RALT, KMOD_RALT, WM_SYSKEYDOWN, 0x12},
  };
  for (const Case& c : cases) {
    PushKey(c.type, c.scancode, c.mod, c.sym);
    Msg msg;
    ASSERT_TRUE(PeekMessage(&msg, window_, true)) << c.scancode;
    EXPECT_EQ(msg.window, window_);
    EXPECT_EQ(msg.message, c.message) << c.scancode;
    EXPECT_EQ(msg.wParam, c.vk) << c.scancode;
  }
  // A key without a Windows code produces nothing.
  PushKey(SDL_KEYDOWN, SDL_SCANCODE_AUDIOPLAY, KMOD_NONE);
  Msg msg;
  // AUDIOPLAY has code 0, so its SDL event is dropped and the queue stays empty.
  EXPECT_FALSE(PeekMessage(&msg, window_, true));
}

// Negative client coordinates, as seen while the mouse is captured, survive the conversion into
// lParam. Messages come out in the order the events were pushed: the motion first, then the
// button.
TEST_F(WindowTest, MouseEventsCarrySignedClientCoordinates) {
  auto* sdl = static_cast<SDL_Window*>(NativeWindow(window_));
  SDL_Event ev{};
  ev.type = SDL_MOUSEMOTION;
  ev.motion.windowID = SDL_GetWindowID(sdl);
  ev.motion.x = -12;
  ev.motion.y = 300;
  ASSERT_EQ(SDL_PushEvent(&ev), 1);
  SDL_Event button{};
  button.type = SDL_MOUSEBUTTONDOWN;
  button.button.windowID = SDL_GetWindowID(sdl);
  button.button.button = SDL_BUTTON_RIGHT;
  button.button.x = 40;
  button.button.y = -5;
  ASSERT_EQ(SDL_PushEvent(&button), 1);

  Msg msg;
  ASSERT_TRUE(PeekMessage(&msg, window_, true));
  EXPECT_EQ(msg.message, WM_MOUSEMOVE);
  EXPECT_EQ(XFromLParam(msg.lParam), -12);
  EXPECT_EQ(YFromLParam(msg.lParam), 300);
  ASSERT_TRUE(PeekMessage(&msg, window_, true));
  EXPECT_EQ(msg.message, WM_RBUTTONDOWN);
  EXPECT_EQ(XFromLParam(msg.lParam), 40);
  EXPECT_EQ(YFromLParam(msg.lParam), -5);
}

// Follows the whole close sequence. WM_CLOSE goes through the default procedure, which destroys
// the window; WM_DESTROY then posts quit 7. GetMessage returns 0 for WM_QUIT, with the exit code
// in wParam. Once the queue is empty and the window is gone, GetMessage returns -1.
TEST_F(WindowTest, CloseDestroysTheWindowAndTheQuitMessageEndsGetMessage) {
  PostMessage(window_, WM_CLOSE, 0, 0);
  Msg msg;
  ASSERT_EQ(GetMessage(&msg, window_), 1);
  DispatchMessage(&msg);  // default procedure: destroy, whose handler posts quit(7)
  EXPECT_FALSE(IsWindow(window_));
  ASSERT_FALSE(g_seen.empty());
  EXPECT_EQ(g_seen.back().message, WM_DESTROY);
  EXPECT_EQ(GetMessage(&msg, window_), 0);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
  // Nothing left and the window is gone.
  EXPECT_EQ(GetMessage(&msg, window_), -1);
}

// TranslateMessage on the 'A' key-down queues WM_CHAR 'a' ahead of the already-posted F1 message,
// so each character directly follows its own key. F1 has no character, so translating it returns
// false.
TEST_F(WindowTest, TranslateAddsTheCharacterRightAfterItsKey) {
  PostMessage(window_, WM_KEYDOWN, 'A', 0);
  PostMessage(window_, WM_KEYDOWN, 0x70, 0);  // F1 has no character
  Msg msg;
  ASSERT_EQ(GetMessage(&msg, window_), 1);
  EXPECT_TRUE(TranslateMessage(&msg));
  ASSERT_EQ(GetMessage(&msg, window_), 1);
  EXPECT_EQ(msg.message, WM_CHAR);
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>('a'));
  ASSERT_EQ(GetMessage(&msg, window_), 1);
  EXPECT_EQ(msg.wParam, 0x70u);
  EXPECT_FALSE(TranslateMessage(&msg));
}

// Each process gets its own directory under the temp path, so parallel runs do not share a lock
// file. A second open() creates a separate open file description, so flock treats it as another
// holder even though it is in the same process.
TEST(InstanceLock, SecondHolderIsTurnedAway) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vodra-lock-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // Must be set before AcquireInstanceLock so the lock file lands in dir; the path reported back
  // is checked against this.
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  // Another process's lock is simulated by a second open file description.
  const std::string path = (dir / "lock-test.lock").string();
  const int other = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  const std::string note = "process 42 in /games/first\n";
  ASSERT_EQ(write(other, note.data(), note.size()), static_cast<ssize_t>(note.size()));
  // The refused caller learns who holds the lock, and where the lock is.
  std::string where, holder;
  EXPECT_EQ(AcquireInstanceLock("lock-test", &where, &holder), InstanceLock::AlreadyRunning);
  // The holder note is read from the lock file with its trailing newline stripped.
  EXPECT_EQ(holder, "process 42 in /games/first");
  EXPECT_EQ(where, path);
  close(other);
  // Closing the other descriptor releases its flock, so this attempt succeeds and the holder
  // output is emptied.
  EXPECT_EQ(AcquireInstanceLock("lock-test", &where, &holder), InstanceLock::Acquired);
  EXPECT_EQ(holder, "");
  // The output pointers are optional. A repeated acquire from the same process still reports
  // Acquired.
  EXPECT_EQ(AcquireInstanceLock("lock-test"), InstanceLock::Acquired);  // held by us already
  // The new holder has put itself in the file, in place of the old note.
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  // The new holder overwrites the old note with its own pid and working directory.
  EXPECT_EQ(line, "process " + std::to_string(getpid()) + " in " + std::filesystem::current_path().string());
  // Restores the environment and removes the directory so later tests start clean.
  unsetenv("XDG_RUNTIME_DIR");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vodra::win
