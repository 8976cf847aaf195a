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
#include <string>

namespace vodra::win {

namespace {
std::function<void(const char*)> g_logHook;
int g_lockFd = -1;
std::string g_lockName;
bool g_consoleShown = false;
}  // namespace

void LogLine(const char* text) {
  if (g_logHook) g_logHook(text);
}

int64_t PerformanceCounter() { return static_cast<int64_t>(SDL_GetPerformanceCounter()); }
int64_t PerformanceFrequency() { return static_cast<int64_t>(SDL_GetPerformanceFrequency()); }
void Sleep(uint32_t ms) { SDL_Delay(ms); }

// ---------------------------------------------------------------------------
// Single instance

InstanceLock AcquireInstanceLock(const char* name) {
  if (!name || !*name) return InstanceLock::Unavailable;
  if (g_lockFd >= 0 && g_lockName == name) return InstanceLock::Acquired;
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  std::string path = (dir && *dir) ? dir : "/tmp";
  path += "/";
  path += name;
  path += ".lock";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    LogLine(("instance lock: cannot open " + path).c_str());
    return InstanceLock::Unavailable;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool busy = errno == EWOULDBLOCK;
    close(fd);
    return busy ? InstanceLock::AlreadyRunning : InstanceLock::Unavailable;
  }
  // Held (and the descriptor kept open) until the process ends.
  g_lockFd = fd;
  g_lockName = name;
  return InstanceLock::Acquired;
}

// ---------------------------------------------------------------------------
// Message box

void SetLogHook(std::function<void(const char*)> hook) { g_logHook = std::move(hook); }

int MessageBox(Window* window, const char* text, const char* caption, uint32_t type) {
  const char* t = text ? text : "";
  const char* c = caption ? caption : "";
  std::fprintf(stderr, "%s: %s\n", c, t);
  std::fflush(stderr);
  LogLine((std::string(c) + ": " + t).c_str());
  if (HasDisplay()) {
    const uint32_t flags = (type & MB_ICONERROR) ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    SDL_ShowSimpleMessageBox(flags, c, t, static_cast<SDL_Window*>(NativeWindow(window)));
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
