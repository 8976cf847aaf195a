// Counter, sleep, single-instance lock, message box, console and thread
// priority. Windows and the queue are in WinWindow.cpp, keys in WinKeys.cpp.
#include "platform/win/Win.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace vodra::win {

namespace {
std::function<void(const char*, bool)> g_logHook;
int g_lockFd = -1;
std::string g_lockName;
bool g_consoleShown = false;
}  // namespace

void LogLine(const char* text) {
  if (g_logHook) g_logHook(text, false);
}

int64_t PerformanceCounter() { return static_cast<int64_t>(SDL_GetPerformanceCounter()); }
int64_t PerformanceFrequency() { return static_cast<int64_t>(SDL_GetPerformanceFrequency()); }
void Sleep(uint32_t ms) { SDL_Delay(ms); }

// ---------------------------------------------------------------------------
// Single instance

InstanceLock AcquireInstanceLock(const char* name, std::string* pathOut, std::string* holder) {
  if (holder) holder->clear();
  if (!name || !*name) return InstanceLock::Unavailable;
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  std::string path = (dir && *dir) ? dir : "/tmp";
  path += "/";
  path += name;
  path += ".lock";
  if (pathOut) *pathOut = path;
  if (g_lockFd >= 0 && g_lockName == name) return InstanceLock::Acquired;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    LogLine(("instance lock: cannot open " + path).c_str());
    return InstanceLock::Unavailable;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool busy = errno == EWOULDBLOCK;
    if (busy && holder) {
      char text[512];
      const ssize_t n = pread(fd, text, sizeof text - 1, 0);
      if (n > 0) {
        holder->assign(text, static_cast<size_t>(n));
        while (!holder->empty() && (holder->back() == '\n' || holder->back() == '\0')) holder->pop_back();
      }
    }
    close(fd);
    return busy ? InstanceLock::AlreadyRunning : InstanceLock::Unavailable;
  }
  // Held (and the descriptor kept open) until the process ends; who holds
  // it is written for a refused second start to name.
  std::error_code ignored;
  const std::string who =
      "process " + std::to_string(getpid()) + " in " + std::filesystem::current_path(ignored).string() + "\n";
  if (ftruncate(fd, 0) != 0 || pwrite(fd, who.data(), who.size(), 0) != static_cast<ssize_t>(who.size())) {
    LogLine(("instance lock: cannot note the holder in " + path).c_str());
  }
  g_lockFd = fd;
  g_lockName = name;
  return InstanceLock::Acquired;
}

// ---------------------------------------------------------------------------
// Message box

void SetLogHook(std::function<void(const char*, bool)> hook) { g_logHook = std::move(hook); }

int MessageBox(Window* window, const char* text, const char* caption, uint32_t type) {
  const char* t = text ? text : "";
  const char* c = caption ? caption : "";
  std::fprintf(stderr, "%s: %s\n", c, t);
  std::fflush(stderr);
  if (g_logHook) g_logHook((std::string(c) + ": " + t).c_str(), true);
  if (HasDisplay()) {
    const uint32_t flags = (type & MB_ICONERROR) ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    if (SDL_ShowSimpleMessageBox(flags, c, t, static_cast<SDL_Window*>(NativeWindow(window))) != 0) {
      // SDL draws the box on X11 with the server's 12-point bitmap fonts,
      // else through zenity; without either the player sees nothing.
      const std::string why = std::string("the \"") + c + "\" box cannot be shown on this display (" + SDL_GetError() +
                              "): it needs the X fonts of the package xfonts-75dpi (or the program zenity). " +
                              "The message is the text above; it is in game.log too.";
      std::fprintf(stderr, "%s\n", why.c_str());
      std::fflush(stderr);
      if (g_logHook) g_logHook(why.c_str(), true);
    }
  }
  return IDOK;
}

// ---------------------------------------------------------------------------
// Console

bool AllocConsole() {
  if (g_consoleShown) return false;
  g_consoleShown = true;
  return true;
}

bool FreeConsole() {
  if (!g_consoleShown) return false;
  g_consoleShown = false;
  return true;
}

bool IsConsoleShown() { return g_consoleShown; }

bool PlaceConsoleWindow(int, int) { return g_consoleShown; }

void ConsoleWrite(const char* text) {
  if (!text) return;
  std::fputs(text, stdout);
  std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// Thread priority

bool SetThreadPriorityIdle() {
  // On Linux the nice value of a thread id applies to that thread only.
  return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19) == 0;
}

}  // namespace vodra::win
