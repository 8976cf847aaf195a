#include "core/Logger.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

#include "core/Config.h"

namespace vodra {

namespace {
constexpr const char* kLogPath = "./game.log";
std::unique_ptr<Logger> g_logger;
std::string g_line;  // reused for every line
}  // namespace

Logger::Logger() {
  if (!GetConfig().log) return;
  if (FILE* f = std::fopen(kLogPath, "w")) {
    std::fputs("Start logging:---\n\n", f);
    std::fclose(f);
  }
}

bool Logger::Write(const char* text, LogLevel level) {
  if (text == nullptr || !GetConfig().log) return false;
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
  char buffer[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return Write(buffer, level);
}

Logger& GetLogger() {
  if (!g_logger) g_logger = std::make_unique<Logger>();
  return *g_logger;
}

void ResetLogger() { g_logger.reset(); }

}  // namespace vodra
