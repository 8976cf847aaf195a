// Runs the real engine executable on a temporary copy of a test game.
//
// Each runner owns a fresh temporary directory holding the game's copy (the
// working directory of every run) and a runtime directory of its own
// (XDG_RUNTIME_DIR, where the single-instance lock lives), so runs of
// different tests never meet. Runs are headless (SDL_VIDEODRIVER=offscreen,
// openal-soft's null backend). The directory is removed with the runner.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vodra {

struct GameRun {
  int exitCode = -1;        // the process's exit code; 128 + signal when killed
  bool timedOut = false;    // killed after the time limit
  std::string out;          // everything written to stdout
  std::string err;          // everything written to stderr
};

class GameRunner {
 public:
  // Copies tests/games/<game>/ (an empty game when `game` is empty).
  explicit GameRunner(const std::string& game);
  ~GameRunner();
  GameRunner(const GameRunner&) = delete;
  GameRunner& operator=(const GameRunner&) = delete;

  // How long a run may take before it is killed as hung. Only a hung run
  // ever reaches it: a test waits for what it checks, and a sanitizer build
  // on a busy machine runs many times slower than a release build on a
  // quiet one. The test games give up on their own a while before (their
  // "GiveUp" timers), so that a run that got stuck still says where.
  static constexpr int kHungRunSeconds = 420;

  // Runs the executable with `args` in the game directory and waits for it
  // (killing it after `timeoutSeconds`).
  GameRun Run(const std::vector<std::string>& args = {}, int timeoutSeconds = kHungRunSeconds);
  // Starts a run in the background (one at a time) and waits for it. A
  // background run and Run may overlap: each run has its own output files.
  bool Start(const std::vector<std::string>& args = {});
  GameRun Wait(int timeoutSeconds = kHungRunSeconds);
  // Waits until the game directory holds `relative` (false after the limit).
  bool WaitForFile(const std::string& relative, int timeoutSeconds = kHungRunSeconds) const;

  // Extra environment for the next runs ("NAME=value"), replacing the
  // runner's own settings of the same name.
  void SetEnv(const std::string& assignment) { extraEnv_.push_back(assignment); }

  const std::filesystem::path& Dir() const { return dir_; }
  const std::filesystem::path& RuntimeDir() const { return runtime_; }
  // A file of the game directory (relative path), or "" when missing.
  std::string ReadFile(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

 private:
  std::filesystem::path root_, dir_, runtime_;
  struct Process {
    int pid = -1;
    std::string outPath, errPath;
  };
  Process Spawn(const std::vector<std::string>& args);
  GameRun Finish(const Process& process, int timeoutSeconds);

  std::vector<std::string> extraEnv_;
  Process background_;
  int runs_ = 0;
};

}  // namespace vodra
