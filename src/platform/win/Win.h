// The window-system layer: what the engine needs of Windows, over SDL2.
//
// This header is the layer's whole contract; nothing outside src/platform/
// includes SDL. Codes and messages keep their Windows values so that scripts
// and key bindings see Windows virtual-key codes.
//
// Sections: counter and sleep; messages and the queue; windows; keys; mouse
// and cursor; single instance; message box; console; thread priority.
//
// Threads: everything but the counter, Sleep and MessageBox is main-thread
// only, like the window it serves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vodra::win {

// ---------------------------------------------------------------------------
// Counter and sleep

// The performance counter (counts) and its frequency (counts per second).
int64_t PerformanceCounter();
int64_t PerformanceFrequency();

// Suspends the calling thread for `ms` milliseconds.
void Sleep(uint32_t ms);

// ---------------------------------------------------------------------------
// Messages

struct Window;  // opaque window handle; null means "no window"

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using WndProcFn = LRESULT (*)(Window* window, uint32_t message, WPARAM wParam, LPARAM lParam);

// Message numbers (Windows values).
constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t WM_HOTKEY = 0x0312;

// wParam of WM_ACTIVATE (low word).
constexpr uint32_t WA_INACTIVE = 0;
constexpr uint32_t WA_ACTIVE = 1;
// wParam of WM_SIZE.
constexpr uint32_t SIZE_RESTORED = 0;
constexpr uint32_t SIZE_MINIMIZED = 1;
// Mouse-message wParam flags.
constexpr uint32_t MK_LBUTTON = 0x01;
constexpr uint32_t MK_RBUTTON = 0x02;
constexpr uint32_t MK_SHIFT = 0x04;
constexpr uint32_t MK_CONTROL = 0x08;
constexpr uint32_t MK_MBUTTON = 0x10;

struct Msg {
  Window* window = nullptr;  // null for thread messages (WM_QUIT)
  uint32_t message = WM_NULL;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  uint32_t time = 0;  // milliseconds since the layer started
};

// lParam packing of mouse messages: x in the low 16 bits, y in the high 16.
constexpr LPARAM MakeLParam(int32_t x, int32_t y) {
  return static_cast<LPARAM>((static_cast<uint32_t>(x) & 0xFFFFu) | ((static_cast<uint32_t>(y) & 0xFFFFu) << 16));
}
// Signed client coordinates from a mouse lParam: a captured mouse left of or
// above the window gives negative values, never 65535.
constexpr int32_t XFromLParam(LPARAM l) { return static_cast<int16_t>(static_cast<uint32_t>(l) & 0xFFFFu); }
constexpr int32_t YFromLParam(LPARAM l) { return static_cast<int16_t>((static_cast<uint32_t>(l) >> 16) & 0xFFFFu); }

// Peeks at the first message for `window` (or a thread message such as
// WM_QUIT) after moving every pending SDL event into the queue. With `remove`
// false the message stays queued. False when nothing is waiting.
bool PeekMessage(Msg* msg, Window* window, bool remove);
// Waits for the next message for `window`. Returns 1 for an ordinary message,
// 0 for WM_QUIT (msg->wParam holds the exit code) and -1 when nothing is
// waiting and `window` is not a live window.
int GetMessage(Msg* msg, Window* window);
// Turns a key-down of a character key into a WM_CHAR posted after it.
bool TranslateMessage(const Msg* msg);
// Calls the window procedure of msg->window; 0 for thread messages.
LRESULT DispatchMessage(const Msg* msg);
// Queues a message for `window` (null: a thread message). False when
// `window` is set but not a live window.
bool PostMessage(Window* window, uint32_t message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Calls the window procedure at once.
LRESULT SendMessage(Window* window, uint32_t message, WPARAM wParam, LPARAM lParam);
// The default window procedure: WM_CLOSE destroys the window, all else gives 0.
LRESULT DefWindowProc(Window* window, uint32_t message, WPARAM wParam, LPARAM lParam);
// Forgets every queued message (tests).
void ClearMessageQueue();

// ---------------------------------------------------------------------------
// Windows

// Starts the layer (SDL video and events). With no display (no DISPLAY or
// WAYLAND_DISPLAY) and no SDL_VIDEODRIVER given, the offscreen driver is
// chosen; when a display driver fails to start, offscreen is tried next.
// False when no driver starts. Safe to call again.
bool Initialize();
// True when the layer shows real windows (not the offscreen driver).
bool HasDisplay();

constexpr uint32_t CS_VREDRAW = 0x0001;
constexpr uint32_t CS_HREDRAW = 0x0002;
constexpr uint32_t WS_POPUP = 0x80000000u;
constexpr int SW_SHOW = 5;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_HIDE = 0;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

struct WindowClass {
  uint32_t style = 0;
  WndProcFn wndProc = nullptr;
  int icon = 0;          // resource number of the class icon (the window keeps SDL's)
  int background = 0;    // system colour index + 1
  std::string className;
};

// Registers a window class; returns its atom (non-zero) or 0 when the class
// has no name or procedure or is already registered.
uint16_t RegisterClass(const WindowClass& windowClass);
// Creates a borderless window of a registered class at (x, y) with the given
// client size, hidden until ShowWindow. Sends WM_CREATE. Null on failure
// (unknown class, layer not started, SDL failure), with the reason logged.
Window* CreateWindow(const char* className, const char* title, uint32_t style, int x, int y, int width,
                     int height);
// Sends WM_DESTROY to the window procedure, then destroys the window and
// drops its queued messages. False when `window` is not a live window.
bool DestroyWindow(Window* window);
bool IsWindow(Window* window);
bool ShowWindow(Window* window, int showCommand);
// Sends WM_PAINT to the window procedure.
bool UpdateWindow(Window* window);
// True while the window is minimised.
bool IsIconic(Window* window);
// Brings the window to the front and gives it the keyboard focus; false
// when `window` is not a live window.
bool SetForegroundWindow(Window* window);
// Moves the window's top-left corner to (x, y) without resizing it (and
// raises it), as SetWindowPos with HWND_TOP and SWP_NOSIZE. False when
// `window` is not a live window.
bool SetWindowPosition(Window* window, int x, int y);
// The window's top-left corner; false when `window` is not a live window.
bool GetWindowPosition(Window* window, int* x, int* y);

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
bool GetClientRect(Window* window, Rect* rect);

struct PaintStruct {
  Rect paint;
};
void BeginPaint(Window* window, PaintStruct* ps);
void EndPaint(Window* window, const PaintStruct* ps);

// The SDL_Window* behind a window, for the other platform layers (the GL
// device creates its context on it). Null for null or dead windows.
void* NativeWindow(Window* window);

// ---------------------------------------------------------------------------
// Keys

// Virtual-key codes used by the engine itself.
constexpr uint32_t VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
                   VK_MENU = 0x12, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_F10 = 0x79, VK_LSHIFT = 0xA0,
                   VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4, VK_RMENU = 0xA5;

// The Windows virtual-key code of an SDL scancode (SDL_Scancode value), or 0
// for scancodes outside the table or without a Windows key.
// The left and right modifiers keep their own codes here (0xA0..0xA5).
uint32_t VirtualKeyFromScancode(int scancode);
// The code a key message carries for a key (SDL scancode and SDL key code),
// as the window system sends it: letters and digits follow the keyboard
// layout (the key code); Shift, Control and Alt give 0x10, 0x11 and 0x12 for
// either side; every other key follows the scancode table. 0 for keys
// without a Windows code.
uint32_t MessageVirtualKey(int scancode, int32_t keycode);

// ---------------------------------------------------------------------------
// Mouse and cursor

// Puts the cursor at client coordinates of `window`.
void SetCursorPos(Window* window, int x, int y);
// Keeps mouse messages coming while the cursor is outside the window.
void SetCapture(Window* window);
void ReleaseCapture();
void ShowCursor(bool show);

// ---------------------------------------------------------------------------
// Single instance

enum class InstanceLock { Acquired, AlreadyRunning, Unavailable };
// Takes the process-wide lock named `name` (an exclusive flock on
// "<name>.lock" in $XDG_RUNTIME_DIR, or /tmp when unset). The lock is held
// until the process ends. AlreadyRunning when another process holds it;
// Unavailable when the lock file cannot be opened. The holder writes its
// process id and working directory into the file; a refused caller gets
// them in `holder` ("process 1234 in /home/me/game", or "" when unknown) and
// the lock file's path in `path` (both optional).
InstanceLock AcquireInstanceLock(const char* name, std::string* path = nullptr, std::string* holder = nullptr);

// ---------------------------------------------------------------------------
// Message box

constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr int IDOK = 1;
// Writes "caption: text" to stderr and to the log hook, and shows an SDL
// message box when a display exists. Returns IDOK.
int MessageBox(Window* window, const char* text, const char* caption, uint32_t type);
// Where message-box texts and this layer's own failures go (the engine's
// log). `shown` tells that the text is on stderr already (a message box's).
// Empty: none.
void SetLogHook(std::function<void(const char* text, bool shown)> hook);

// ---------------------------------------------------------------------------
// Console: console messages always go to stdout; the flag only tells whether
// the game asked for the console to be shown.

bool AllocConsole();
bool FreeConsole();
bool IsConsoleShown();
// Places the console window topmost at (x, y), keeping its size. Nothing to
// move on this platform; false when no console is shown.
bool PlaceConsoleWindow(int x, int y);
// Writes text to the console (stdout) and flushes it.
void ConsoleWrite(const char* text);

// ---------------------------------------------------------------------------
// Thread priority

// Lowers the calling thread to the idle priority (the lowest the system
// allows). False when the system refuses.
bool SetThreadPriorityIdle();

}  // namespace vodra::win
