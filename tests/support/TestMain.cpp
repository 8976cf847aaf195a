#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Each test process runs in a working directory of its own, so that files the
// engine writes beside itself (game.log, saved games) never mix between test
// binaries that CTest runs in parallel.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::string dir = (std::filesystem::temp_directory_path() / "vodra-test-XXXXXX").string();
  const bool own = mkdtemp(dir.data()) != nullptr && chdir(dir.c_str()) == 0;
  const int result = RUN_ALL_TESTS();
  if (own) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return result;
}
