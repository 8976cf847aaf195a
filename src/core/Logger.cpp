/*
 * Appends prefixed lines to the log file under one mutex and echoes error lines to stderr when
 * that is enabled. The logger itself is created only once, under a second mutex.
 */
#include "core/Logger.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "core/Config.h"

namespace vodra {

namespace {
constexpr const char* kLogPath = "./game.log";
std::unique_ptr<Logger> g_logger;
std::string g_line;  // reused for every line
std::mutex g_lineLock;  // worker threads (sound streaming, video decoding) log too
bool g_errorEcho = false;
}  // namespace

Logger::Logger() {
  // The log flag is read here, so with logging off the old file is neither truncated nor given the
  // header.
  if (!GetConfig().log) return;
  if (FILE* f = std::fopen(kLogPath, "w")) {
    std::fputs("Start logging:---\n\n", f);
    std::fclose(f);
  }
}

bool Logger::Write(const char* text, LogLevel level, bool echo) {
  if (text == nullptr) return false;
  // The lock covers the echo, the shared g_line and the file write, so lines from different
  // threads never interleave.
  std::lock_guard<std::mutex> guard(g_lineLock);
  if (echo && g_errorEcho && level == LogLevel::Error) {
    std::fprintf(stderr, "ERROR: %s\n", text);
    std::fflush(stderr);
  }
  if (!GetConfig().log) return false;
  const char* prefix = level == LogLevel::Info ? "INFO: " : level == LogLevel::Warning ? "WARNING: " : "ERROR: ";
  g_line.assign(prefix);
  g_line.append(text);
  if (FILE* f = std::fopen(kLogPath, "a")) {
    std::fprintf(f, "%s\n", g_line.c_str());
    std::fclose(f);
  }
  return true;
}

bool Logger::Printf(LogLevel level, const char* format, ...) {
  // Most lines fit the stack buffer; longer ones (tracebacks) are formatted
  // again at their full length.
  char buffer[2048];
  va_list args;
  va_start(args, format);
  va_list again;
  // vsnprintf consumes args, so this copy is kept for a second pass.
  va_copy(again, args);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // A negative result is a formatting error, and nothing is written.
  if (length < 0) {
    va_end(again);
    return false;
  }
  if (static_cast<size_t>(length) < sizeof buffer) {
    va_end(again);
    return Write(buffer, level);
  }
  // Example: a 3000-character line gives a length of 3000, which is past the 2048-byte buffer. It
  // is formatted again into 3001 bytes, then resized to drop the terminator.
  std::string line(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(line.data(), line.size(), format, again);
  va_end(again);
  line.resize(static_cast<size_t>(length));
  return Write(line.c_str(), level);
}

Logger& GetLogger() {
  static std::mutex creation;
  std::lock_guard<std::mutex> guard(creation);
  if (!g_logger) g_logger = std::make_unique<Logger>();
  return *g_logger;
}

void ResetLogger() { g_logger.reset(); }

void SetErrorEcho(bool on) { g_errorEcho = on; }

}  // namespace vodra
