// Windows and the message queue over SDL2.
//
// SDL events are moved into one FIFO of Windows-style messages whenever the
// queue is examined (PeekMessage/GetMessage); posted messages join the same
// FIFO. Sections: layer start; window registry; SDL event translation; queue.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/Win.h"

namespace vodra::win {

// The handle the layer hands out. It is owned by g_windows and identified by pointer alone, so
// IsWindow turns false once DestroyWindow erases it. proc is copied from the class at creation and
// is never null, because RegisterClass refuses classes without a procedure.
struct Window {
  SDL_Window* sdl = nullptr;
  WndProcFn proc = nullptr;
  std::string className;
};

void LogLine(const char* text);  // Win.cpp

namespace {

// Live windows in creation order. The front entry also receives events that name no known window.
std::vector<std::unique_ptr<Window>> g_windows;
// Classes by name. A second registration of a name is refused, so the first one stays.
std::map<std::string, WindowClass> g_classes;
uint16_t g_nextAtom = 0xC000;
// One FIFO for translated SDL events and posted messages. Only TranslateMessage inserts at the
// front.
std::deque<Msg> g_queue;

bool VideoStarted() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

// Messages queued before the video subsystem starts carry time 0.
uint32_t Now() { return VideoStarted() ? SDL_GetTicks() : 0; }

// Searches linearly by SDL window id. An id of no live window, including 0, falls back to the
// first window; null only when no window exists.
Window* FindSdlWindow(uint32_t windowId) {
  for (auto& w : g_windows) {
    if (w->sdl && SDL_GetWindowID(w->sdl) == windowId) return w.get();
  }
  // Events without a window of their own go to the first window.
  return g_windows.empty() ? nullptr : g_windows.front().get();
}

void Queue(Window* window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  Msg msg;
  msg.window = window;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = Now();
  g_queue.push_back(msg);
}

// Modifier flags come from the keyboard state at translation time, not at the time of the SDL
// event.
WPARAM MouseFlags(uint32_t buttons) {
  WPARAM flags = 0;
  if (buttons & SDL_BUTTON_LMASK) flags |= MK_LBUTTON;
  if (buttons & SDL_BUTTON_RMASK) flags |= MK_RBUTTON;
  if (buttons & SDL_BUTTON_MMASK) flags |= MK_MBUTTON;
  const SDL_Keymod mod = SDL_GetModState();
  if (mod & KMOD_SHIFT) flags |= MK_SHIFT;
  if (mod & KMOD_CTRL) flags |= MK_CONTROL;
  return flags;
}

// Builds a Windows-style key lParam. Bits 0..15 hold a repeat count of 1, bits 16..23 the
// scancode's low byte, bit 29 Alt, bit 30 set for repeats and releases, and bit 31 set for
// releases. Example: F4 pressed with Alt held gives message WM_SYSKEYDOWN, wParam 0x73, and lParam
// 1 | scancode<<16 | 1<<29.
void TranslateKey(const SDL_KeyboardEvent& key) {
  const uint32_t vk = MessageVirtualKey(key.keysym.scancode, key.keysym.sym);
  if (vk == 0) return;
  Window* window = FindSdlWindow(key.windowID);
  if (!window) return;
  const bool down = key.type == SDL_KEYDOWN;
  // Alt held together with Ctrl does not count as Alt, so Ctrl+Alt combinations stay WM_KEYDOWN
  // unless the key is Alt itself or F10.
  const bool alt = (key.keysym.mod & KMOD_ALT) != 0 && (key.keysym.mod & KMOD_CTRL) == 0;
  // Alt combinations, the Alt keys themselves and F10 are system keys.
  const bool system = alt || vk == VK_MENU || vk == VK_F10;
  uint32_t lParam = 1u | ((static_cast<uint32_t>(key.keysym.scancode) & 0xFFu) << 16);
  if (alt) lParam |= 1u << 29;
  if (!down || key.repeat) lParam |= 1u << 30;
  if (!down) lParam |= 1u << 31;
  const uint32_t message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  Queue(window, message, vk, static_cast<LPARAM>(lParam));
}

// Only the left, right and middle buttons become messages; other buttons are dropped. The wParam
// button flags are read from the current mouse state, not from the event.
void TranslateButton(const SDL_MouseButtonEvent& button) {
  Window* window = FindSdlWindow(button.windowID);
  if (!window) return;
  const bool down = button.type == SDL_MOUSEBUTTONDOWN;
  uint32_t message = 0;
  switch (button.button) {
    case SDL_BUTTON_LEFT: message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
    case SDL_BUTTON_RIGHT: message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
    case SDL_BUTTON_MIDDLE: message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
    default: return;
  }
  Queue(window, message, MouseFlags(SDL_GetMouseState(nullptr, nullptr)), MakeLParam(button.x, button.y));
}

// Minimise and restore each queue WM_SIZE, then WM_ACTIVATE. The restore's lParam packs the
// current window size the way mouse messages pack x and y.
void TranslateWindowEvent(const SDL_WindowEvent& ev) {
  Window* window = FindSdlWindow(ev.windowID);
  if (!window) return;
  switch (ev.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED: Queue(window, WM_ACTIVATE, WA_ACTIVE, 0); break;
    case SDL_WINDOWEVENT_FOCUS_LOST: Queue(window, WM_ACTIVATE, WA_INACTIVE, 0); break;
    case SDL_WINDOWEVENT_MINIMIZED:
      Queue(window, WM_SIZE, SIZE_MINIMIZED, 0);
      Queue(window, WM_ACTIVATE, WA_INACTIVE, 0);
      break;
    case SDL_WINDOWEVENT_RESTORED: {
      int w = 0, h = 0;
      SDL_GetWindowSize(window->sdl, &w, &h);
      Queue(window, WM_SIZE, SIZE_RESTORED, MakeLParam(w, h));
      Queue(window, WM_ACTIVATE, WA_ACTIVE, 0);
      break;
    }
    case SDL_WINDOWEVENT_EXPOSED: Queue(window, WM_PAINT, 0, 0); break;
    case SDL_WINDOWEVENT_CLOSE: Queue(window, WM_CLOSE, 0, 0); break;
    default: break;
  }
}

void Translate(const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: TranslateKey(ev.key); break;
    case SDL_MOUSEMOTION: {
      Window* window = FindSdlWindow(ev.motion.windowID);
      if (window) Queue(window, WM_MOUSEMOVE, MouseFlags(ev.motion.state), MakeLParam(ev.motion.x, ev.motion.y));
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: TranslateButton(ev.button); break;
    case SDL_MOUSEWHEEL: {
      Window* window = FindSdlWindow(ev.wheel.windowID);
      if (!window) break;
      int x = 0, y = 0;
      const uint32_t buttons = SDL_GetMouseState(&x, &y);
      // Scales each wheel step to 120 and truncates the result to a signed 16-bit value in the
      // high word of wParam, with the button flags in the low word. Example: y = -1 gives -120 =
      // 0xFF88, so wParam = 0xFF880000 | flags. The position comes from the current mouse state.
      const uint32_t delta = static_cast<uint16_t>(static_cast<int16_t>(ev.wheel.y * 120));
      Queue(window, WM_MOUSEWHEEL, (static_cast<WPARAM>(delta) << 16) | MouseFlags(buttons), MakeLParam(x, y));
      break;
    }
    case SDL_WINDOWEVENT: TranslateWindowEvent(ev.window); break;
    case SDL_QUIT: {
      // SDL_QUIT names no window; id 0 falls back to the first window. It becomes WM_CLOSE, which
      // DefWindowProc answers by destroying that window.
      Window* window = FindSdlWindow(0);
      if (window) Queue(window, WM_CLOSE, 0, 0);
      break;
    }
    default: break;
  }
}

// Moves every pending SDL event into the queue.
void Pump() {
  // Does nothing before Initialize. Otherwise it drains SDL's queue in batches of 64 until
  // SDL_PeepEvents returns no more events.
  if (!VideoStarted()) return;
  SDL_PumpEvents();
  SDL_Event events[64];
  for (;;) {
    const int n = SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (n <= 0) break;
    for (int i = 0; i < n; ++i) Translate(events[i]);
  }
}

// A null filter matches every message. Thread messages (null window) match every filter, so
// WM_QUIT reaches a GetMessage filtered on a window.
bool Matches(const Msg& msg, Window* window) {
  return window == nullptr || msg.window == window || msg.window == nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Layer start

bool Initialize() {
  // A repeat call returns true at once, without looking at the environment again.
  if (VideoStarted()) return true;
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  const bool driverGiven = set("SDL_VIDEODRIVER");
  const bool display = set("DISPLAY") || set("WAYLAND_DISPLAY");
  // With neither a chosen driver nor a display, the offscreen driver is forced before the first
  // attempt, so that attempt does not fail on a missing display.
  if (!driverGiven && !display) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) return true;
  std::string reason = SDL_GetError();
  // The fallback runs only when the first attempt used SDL's own choice with a display present; a
  // driver set by the user is never overridden. The logged reason keeps both errors.
  if (!driverGiven && display) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) return true;
    reason += "; offscreen: ";
    reason += SDL_GetError();
  }
  LogLine(("window: video could not start: " + reason).c_str());
  return false;
}

// Before start, the result is predicted from the environment; after start, it comes from the
// driver actually running. An empty or unknown driver name counts as a display, and only offscreen
// and dummy count as none.
bool HasDisplay() {
  const char* driver = nullptr;
  if (VideoStarted()) {
    driver = SDL_GetCurrentVideoDriver();
  } else {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!(x && *x) && !(wayland && *wayland)) return false;
    driver = std::getenv("SDL_VIDEODRIVER");
  }
  if (!driver || !*driver) return true;
  return std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

// ---------------------------------------------------------------------------
// Windows

uint16_t RegisterClass(const WindowClass& windowClass) {
  // Rejects an empty name, a missing procedure or a duplicate name, returning 0 each time. A
  // successful registration returns 0xC000, then 0xC001, and so on.
  if (windowClass.className.empty() || !windowClass.wndProc) return 0;
  if (g_classes.count(windowClass.className)) return 0;
  g_classes[windowClass.className] = windowClass;
  return g_nextAtom++;
}

Window* CreateWindow(const char* className, const char* title, uint32_t style, int x, int y, int width,
                     int height) {
  // A null class name is looked up as the empty name, which RegisterClass never stores, so the
  // call fails here.
  auto cls = g_classes.find(className ? className : "");
  if (cls == g_classes.end()) {
    LogLine("window: class not registered");
    return nullptr;
  }
  if (!VideoStarted()) {
    LogLine("window: the video layer is not started");
    return nullptr;
  }
  // The GL device creates a 3.3 core context on this window. It draws into
  // framebuffers of its own and only copies colour to the window, so the
  // window's framebuffer has no depth or stencil planes to allocate.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  // These attributes take effect for windows created afterwards, so they must be set before
  // SDL_CreateWindow.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  const uint32_t flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
  SDL_Window* sdl = SDL_CreateWindow(title ? title : "", x, y, width, height, flags | SDL_WINDOW_OPENGL);
  if (!sdl) {
    LogLine((std::string("window: no OpenGL window (") + SDL_GetError() + "), trying a plain one").c_str());
    // The retry drops only the OpenGL flag; the window stays borderless and hidden.
    sdl = SDL_CreateWindow(title ? title : "", x, y, width, height, flags);
  }
  if (!sdl) {
    LogLine((std::string("window: cannot create the window: ") + SDL_GetError()).c_str());
    return nullptr;
  }
  auto window = std::make_unique<Window>();
  window->sdl = sdl;
  window->proc = cls->second.wndProc;
  window->className = cls->second.className;
  Window* handle = window.get();
  // The window is registered before WM_CREATE, so the procedure sees IsWindow true and can call
  // SendMessage or PostMessage on it.
  g_windows.push_back(std::move(window));
  SendMessage(handle, WM_CREATE, 0, 0);
  return handle;
}

bool IsWindow(Window* window) {
  if (!window) return false;
  return std::any_of(g_windows.begin(), g_windows.end(), [&](const auto& w) { return w.get() == window; });
}

// WM_DESTROY is sent while the handle is still live. The search is repeated because the procedure
// may have called DestroyWindow on it, in which case the window is already gone and the result is
// still true.
bool DestroyWindow(Window* window) {
  if (!IsWindow(window)) return false;
  SendMessage(window, WM_DESTROY, 0, 0);
  // The procedure may have destroyed it already.
  auto it = std::find_if(g_windows.begin(), g_windows.end(), [&](const auto& w) { return w.get() == window; });
  if (it == g_windows.end()) return true;
  // Drops the window's queued messages so that no later dispatch carries a freed handle; thread
  // messages stay.
  std::erase_if(g_queue, [&](const Msg& m) { return m.window == window; });
  if ((*it)->sdl) SDL_DestroyWindow((*it)->sdl);
  g_windows.erase(it);
  return true;
}

bool ShowWindow(Window* window, int showCommand) {
  if (!IsWindow(window)) return false;
  // Returns the visibility before the call, not success. SW_MINIMIZE does not show a hidden
  // window; any command other than hide, minimise or restore shows and raises it.
  const bool wasVisible = (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_SHOWN) != 0;
  if (showCommand == SW_HIDE) {
    SDL_HideWindow(window->sdl);
  } else if (showCommand == SW_MINIMIZE) {
    SDL_MinimizeWindow(window->sdl);
  } else if (showCommand == SW_RESTORE) {
    SDL_RestoreWindow(window->sdl);
    SDL_ShowWindow(window->sdl);
  } else {
    SDL_ShowWindow(window->sdl);
    SDL_RaiseWindow(window->sdl);
  }
  return wasVisible;
}

// The WM_PAINT is sent directly to the procedure, not queued.
bool UpdateWindow(Window* window) {
  if (!IsWindow(window)) return false;
  SendMessage(window, WM_PAINT, 0, 0);
  return true;
}

bool SetWindowPosition(Window* window, int x, int y) {
  if (!IsWindow(window)) return false;
  SDL_SetWindowPosition(window->sdl, x, y);
  SDL_RaiseWindow(window->sdl);
  return true;
}

bool GetWindowPosition(Window* window, int* x, int* y) {
  if (!IsWindow(window) || !x || !y) return false;
  SDL_GetWindowPosition(window->sdl, x, y);
  return true;
}

bool IsIconic(Window* window) {
  if (!IsWindow(window)) return false;
  return (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED) != 0;
}

bool SetForegroundWindow(Window* window) {
  if (!IsWindow(window)) return false;
  SDL_RaiseWindow(window->sdl);
  // Not every driver can move the focus (offscreen cannot): raising is enough there.
  SDL_SetWindowInputFocus(window->sdl);
  return true;
}

// The rectangle starts at 0,0 and spans the window size; windows are created borderless.
bool GetClientRect(Window* window, Rect* rect) {
  if (!IsWindow(window) || !rect) return false;
  int w = 0, h = 0;
  SDL_GetWindowSize(window->sdl, &w, &h);
  *rect = Rect{0, 0, w, h};
  return true;
}

// The paint rectangle is always the whole client area; EndPaint has nothing to release.
void BeginPaint(Window* window, PaintStruct* ps) {
  if (ps) GetClientRect(window, &ps->paint);
}

void EndPaint(Window*, const PaintStruct*) {}

void* NativeWindow(Window* window) { return IsWindow(window) ? window->sdl : nullptr; }

// ---------------------------------------------------------------------------
// Mouse and cursor

void SetCursorPos(Window* window, int x, int y) {
  if (IsWindow(window)) SDL_WarpMouseInWindow(window->sdl, x, y);
}

void SetCapture(Window* window) {
  // Not every driver can capture (offscreen cannot); motion then stops at
  // the window's edge, which the mouse look copes with.
  if (IsWindow(window)) SDL_CaptureMouse(SDL_TRUE);
}

void ReleaseCapture() {
  if (VideoStarted()) SDL_CaptureMouse(SDL_FALSE);
}

void ShowCursor(bool show) {
  if (VideoStarted()) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

// ---------------------------------------------------------------------------
// Queue

bool PeekMessage(Msg* msg, Window* window, bool remove) {
  // Pumps first, so SDL events land behind messages posted earlier. Returns the oldest matching
  // message; erasing it from the middle of the deque keeps the order of the rest.
  Pump();
  for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
    if (!Matches(*it, window)) continue;
    if (msg) *msg = *it;
    if (remove) g_queue.erase(it);
    return true;
  }
  return false;
}

// Posted messages do not wake SDL's wait, so the loop polls every 10 ms; without video it sleeps 1
// ms between polls. With a null filter it never returns -1 and loops until a message arrives.
int GetMessage(Msg* msg, Window* window) {
  Msg local;
  for (;;) {
    if (PeekMessage(&local, window, true)) break;
    if (window && !IsWindow(window)) return -1;
    if (VideoStarted()) {
      SDL_WaitEventTimeout(nullptr, 10);
    } else {
      Sleep(1);
    }
  }
  if (msg) *msg = local;
  // WM_QUIT gives 0; every other message gives 1.
  return local.message == WM_QUIT ? 0 : 1;
}

// Only WM_KEYDOWN is translated, so system keys give no character. For letters, the case is Shift
// XOR Caps Lock: Shift with Caps Lock on gives 'a'. Digits give a character only without Shift;
// shifted digits and punctuation give none. The modifiers are read now, not at the time of the
// key.
bool TranslateMessage(const Msg* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return false;
  const uint32_t vk = static_cast<uint32_t>(msg->wParam);
  const SDL_Keymod mod = VideoStarted() ? SDL_GetModState() : KMOD_NONE;
  const bool shift = (mod & KMOD_SHIFT) != 0;
  uint32_t ch = 0;
  if (vk >= 'A' && vk <= 'Z') {
    const bool upper = shift != ((mod & KMOD_CAPS) != 0);
    ch = upper ? vk : vk - 'A' + 'a';
  } else if (vk >= '0' && vk <= '9' && !shift) {
    ch = vk;
  } else if (vk == VK_SPACE || vk == VK_RETURN || vk == VK_BACK || vk == VK_TAB || vk == VK_ESCAPE) {
    ch = vk;
  }
  if (ch == 0) return false;
  // The character follows its key-down, ahead of anything queued later.
  Msg charMsg = *msg;
  charMsg.message = WM_CHAR;
  charMsg.wParam = ch;
  // The key-down has already been taken off the queue, so pushing at the front makes WM_CHAR the
  // next message the caller reads.
  g_queue.push_front(charMsg);
  return true;
}

// Thread messages and dead windows give 0 without calling anything.
LRESULT DispatchMessage(const Msg* msg) {
  if (!msg || !IsWindow(msg->window)) return 0;
  return msg->window->proc(msg->window, msg->message, msg->wParam, msg->lParam);
}

bool PostMessage(Window* window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  // A null window posts a thread message, which every filter in PeekMessage matches.
  if (window && !IsWindow(window)) return false;
  Queue(window, message, wParam, lParam);
  return true;
}

// The exit code is kept as its 32-bit pattern: -1 arrives as wParam 0xFFFFFFFF.
void PostQuitMessage(int exitCode) { Queue(nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<uint32_t>(exitCode)), 0); }

LRESULT SendMessage(Window* window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  // Calls the procedure at once, bypassing the queue, so it can run inside another message's
  // handler.
  if (!IsWindow(window) || !window->proc) return 0;
  return window->proc(window, message, wParam, lParam);
}

// WM_CLOSE becomes DestroyWindow, which sends WM_DESTROY back into the same procedure before the
// window goes.
LRESULT DefWindowProc(Window* window, uint32_t message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) DestroyWindow(window);
  return 0;
}

void ClearMessageQueue() {
  // Pumps first, so pending SDL events are discarded too, not just the messages already queued.
  Pump();
  g_queue.clear();
}

}  // namespace vodra::win
