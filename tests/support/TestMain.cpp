#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef VODRA_TEST_ENGINE_MODULE
#include "commands/EngineModule.h"
#endif

// Each test process runs in a working directory of its own, so that files the
// engine writes beside itself (game.log, saved games) never mix between test
// binaries that CTest runs in parallel.
int main(int argc, char** argv) {
  // A death test's child process re-runs this program inside its parent's
  // directory; only the parent makes (and removes) one.
  bool deathTestChild = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).find("gtest_internal_run_death_test") != std::string::npos) deathTestChild = true;
  }
  testing::InitGoogleTest(&argc, argv);
#ifdef VODRA_TEST_ENGINE_MODULE
  // The scripts' module `engine`, as the program registers it before its
  // interpreter starts (the sound-only build has no scripts).
  vodra::RegisterEngineModule();
#endif
  std::string dir = (std::filesystem::temp_directory_path() / "vodra-test-XXXXXX").string();
  const bool own = !deathTestChild && mkdtemp(dir.data()) != nullptr && chdir(dir.c_str()) == 0;
  const int result = RUN_ALL_TESTS();
  if (own) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return result;
}
