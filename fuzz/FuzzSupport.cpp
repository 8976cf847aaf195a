/*
 * Shared helpers of the fuzz targets: a registry of named targets held in a function-local vector,
 * a flag for whether the last input was accepted, logging switched off, and a scratch directory
 * made on first use and removed at exit.
 */
#include "FuzzTarget.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "core/Config.h"

namespace vodra::fuzz {

namespace {
bool g_accepted = false;

struct Scratch {
  std::string dir;
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vodra-fuzz-XXXXXX").string();
    // If mkdtemp fails the directory falls back to "./", which the destructor leaves alone.
    dir = mkdtemp(pattern.data()) ? pattern + "/" : std::string("./");
  }
  ~Scratch() {
    if (dir == "./") return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};
}  // namespace

std::vector<TargetEntry>& Targets() {
  static std::vector<TargetEntry> targets;
  return targets;
}

void Accept(bool accepted) { g_accepted = accepted; }
bool LastAccepted() { return g_accepted; }

void QuietEngine() {
  Config& config = GetConfig();
  config.log = false;
}

const std::string& ScratchDir() {
  static Scratch scratch;
  return scratch.dir;
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // A zero size skips fwrite, and fclose is checked as well, since buffered writes can fail there.
  const bool ok = (size == 0 || std::fwrite(data, 1, size, f) == size);
  return std::fclose(f) == 0 && ok;
}

}  // namespace vodra::fuzz
