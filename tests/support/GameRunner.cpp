/*
 * Runs the engine executable as a child process and collects its exit status and output. The
 * constructor builds a mkdtemp root that holds the game copy and a private runtime directory.
 * Spawn forks and execs with a merged environment, sending stdout and stderr to numbered files
 * under the root. Finish polls the child until it exits or a deadline passes, then reads those
 * files. Run chains Spawn and Finish; Start and Wait split them for the single child kept in
 * background_, which the destructor kills if it is still running.
 */
#include "support/GameRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// The POSIX process environment, which Spawn copies into the child's.
extern char** environ;

namespace vodra {

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes. A file that cannot be opened gives "", so a missing output file
// looks the same as an empty one.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Compares only the text before the first '=', so "PATH=/bin" matches the override "PATH=/x". An
// entry with no '=' is compared whole, because find returns npos.
bool Overridden(const std::string& entry, const std::vector<std::string>& overrides) {
  const std::string name = entry.substr(0, entry.find('='));
  for (const std::string& o : overrides) {
    if (o.substr(0, o.find('=')) == name) return true;
  }
  return false;
}

}  // namespace

GameRunner::GameRunner(const std::string& game) {
  // mkdtemp replaces the trailing XXXXXX in place, which is why it is given the string's mutable
  // buffer.
  std::string pattern = (fs::temp_directory_path() / "vodra-game-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("GameRunner: cannot create a temporary directory");
  root_ = pattern;
  dir_ = root_ / "game";
  runtime_ = root_ / "runtime";
  fs::create_directories(dir_);
  fs::create_directories(runtime_);
  // Mode 0700, the owner-only access expected of an XDG runtime directory.
  fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
  if (!game.empty()) {
    const fs::path source = fs::path(VODRA_SOURCE_DIR) / "tests" / "games" / game;
    if (!fs::is_directory(source)) throw std::runtime_error("GameRunner: no test game " + source.string());
    fs::copy(source, dir_, fs::copy_options::recursive);
  }
  // Every test game draws with the engine's standard effects of the demo
  // data, unless it brings its own.
  const fs::path effects = fs::path(VODRA_SOURCE_DIR) / "data" / "demo" / "Fx";
  if (fs::is_directory(effects) && !fs::exists(dir_ / "Fx")) fs::copy(effects, dir_ / "Fx", fs::copy_options::recursive);
}

GameRunner::~GameRunner() {
  // Reaps the killed child so that no zombie is left. The error_code keeps remove_all from
  // throwing out of the destructor.
  if (background_.pid >= 0) {
    kill(background_.pid, SIGKILL);
    waitpid(background_.pid, nullptr, 0);
  }
  std::error_code ec;
  fs::remove_all(root_, ec);
}

GameRunner::Process GameRunner::Spawn(const std::vector<std::string>& args) {
  // Everything the child needs is built before fork.
  const std::string exe = VODRA_EXECUTABLE;
  std::vector<std::string> argStore{exe};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<std::string> overrides = {"XDG_RUNTIME_DIR=" + runtime_.string(), "SDL_VIDEODRIVER=offscreen",
                                        "ALSOFT_DRIVERS=null"};
  for (const std::string& extra : extraEnv_) {
    // A test's own setting replaces the runner's.
    std::erase_if(overrides, [&](const std::string& o) { return Overridden(o, {extra}); });
    overrides.push_back(extra);
  }
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) {
    // Inherited entries whose names are overridden are skipped before the overrides are appended,
    // so each overridden name appears exactly once.
    if (!Overridden(*e, overrides)) envStore.emplace_back(*e);
  }
  envStore.insert(envStore.end(), overrides.begin(), overrides.end());
  std::vector<char*> argv, envp;
  // argv and envp point into argStore and envStore, which stay alive in the child's copy of memory
  // until execve.
  for (std::string& s : argStore) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : envStore) envp.push_back(s.data());
  envp.push_back(nullptr);
  Process process;
  // Each run gets its own numbered output files, which is why a background run and Run can
  // overlap.
  const std::string n = std::to_string(runs_++);
  process.outPath = (root_ / ("stdout" + n + ".txt")).string();
  process.errPath = (root_ / ("stderr" + n + ".txt")).string();
  const std::string workDir = dir_.string();

  const pid_t pid = fork();
  // If fork fails, the process keeps pid -1, and Finish turns that into a default GameRun with
  // exitCode -1.
  if (pid < 0) return process;
  if (pid == 0) {
    // The child makes only system calls here. If opening, chdir or execve fails, the child exits
    // with 127, which Finish reports as the exit code.
    const int out = open(process.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(process.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || chdir(workDir.c_str()) != 0) _exit(127);
    dup2(out, 1);
    dup2(err, 2);
    execve(exe.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  process.pid = pid;
  return process;
}

GameRun GameRunner::Finish(const Process& process, int timeoutSeconds) {
  GameRun run;
  if (process.pid < 0) return run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  for (;;) {
    // Polls with WNOHANG every 5 ms. Past the deadline it sends SIGKILL and then waits without
    // WNOHANG to reap the child.
    const pid_t done = waitpid(process.pid, &status, WNOHANG);
    if (done == process.pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(process.pid, SIGKILL);
      waitpid(process.pid, &status, 0);
      run.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  // A killed child reports 128 plus the signal number. A timeout therefore yields 137 (SIGKILL is
  // 9) together with timedOut.
  if (WIFSIGNALED(status)) run.exitCode = 128 + WTERMSIG(status);
  run.out = Slurp(process.outPath);
  run.err = Slurp(process.errPath);
  return run;
}

GameRun GameRunner::Run(const std::vector<std::string>& args, int timeoutSeconds) {
  return Finish(Spawn(args), timeoutSeconds);
}

bool GameRunner::Start(const std::vector<std::string>& args) {
  // Only one background child at a time; a second Start returns false and spawns nothing.
  if (background_.pid >= 0) return false;
  background_ = Spawn(args);
  return background_.pid >= 0;
}

GameRun GameRunner::Wait(int timeoutSeconds) {
  const GameRun run = Finish(background_, timeoutSeconds);
  // Clearing background_ lets Start run again and keeps the destructor from killing a pid that was
  // already reaped.
  background_ = Process{};
  return run;
}

bool GameRunner::WaitForFile(const std::string& relative, int timeoutSeconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  // The path is relative to the game directory and is checked every 10 ms.
  while (!fs::exists(dir_ / relative)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string GameRunner::ReadFile(const std::string& relative) const { return Slurp(dir_ / relative); }

bool GameRunner::Exists(const std::string& relative) const { return fs::exists(dir_ / relative); }

}  // namespace vodra
