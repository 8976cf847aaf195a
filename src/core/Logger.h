// The text log "./game.log".
//
// GetLogger() creates the logger on first use; when the settings' log flag is
// set, that first use creates the file afresh with "Start logging:---\n\n".
// Each Write opens the file for appending, writes one line and closes it, so
// the file is complete after every write. Any thread may log (the sound
// streaming thread and the video decoder do): lines are written whole, one
// at a time. ResetLogger() is for tests, on the main thread.
#pragma once

namespace vodra {

enum class LogLevel { Info = 1, Warning = 2, Error = 3 };

class Logger {
 public:
  Logger();
  virtual ~Logger() = default;

  // Writes the level's prefix ("INFO: ", "WARNING: ", "ERROR: "), the text and
  // a newline. False when the text is null or the settings' log flag is clear.
  // With the error echo on (SetErrorEcho), an error line also goes to stderr
  // whatever the log flag, unless `echo` is false (text already shown there).
  bool Write(const char* text, LogLevel level, bool echo = true);
  // printf-style convenience around Write.
  bool Printf(LogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));
};

Logger& GetLogger();
// Error lines also on stderr (the program turns this on: a player in a
// terminal sees what went wrong without opening the log). Off by default.
void SetErrorEcho(bool on);
// Tests: forget the logger so that the next GetLogger() starts the file afresh.
void ResetLogger();

// Short forms used across the engine.
#define VODRA_LOG_INFO(...) ::vodra::GetLogger().Printf(::vodra::LogLevel::Info, __VA_ARGS__)
#define VODRA_LOG_WARNING(...) ::vodra::GetLogger().Printf(::vodra::LogLevel::Warning, __VA_ARGS__)
#define VODRA_LOG_ERROR(...) ::vodra::GetLogger().Printf(::vodra::LogLevel::Error, __VA_ARGS__)

}  // namespace vodra
