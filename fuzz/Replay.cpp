// fuzz_replay: runs files through the fuzz targets outside a fuzz build.
//   fuzz_replay <target> [--accepted] <file or directory>...
// Every file (directories: every file inside, in name order) goes through
// the target once; a crash or sanitizer report ends the program as in the
// fuzzer. With --accepted every file must also be taken by its reader
// (seed corpora). Exit code 0 when all ran (and were accepted).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "core/BinaryReader.h"

int main(int argc, char** argv) {
  using namespace vodra;
  if (argc < 3) {
    std::fprintf(stderr, "usage: fuzz_replay <target> [--accepted] <file or directory>...\n");
    return 2;
  }
  const fuzz::TargetEntry* target = nullptr;
  for (const fuzz::TargetEntry& t : fuzz::Targets()) {
    if (std::strcmp(t.name, argv[1]) == 0) target = &t;
  }
  if (!target) {
    std::fprintf(stderr, "fuzz_replay: no target %s\n", argv[1]);
    return 2;
  }
  bool mustAccept = false;
  std::vector<std::string> files;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--accepted") == 0) {
      mustAccept = true;
      continue;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(argv[i], ec)) {
      std::vector<std::string> inside;
      for (const auto& entry : std::filesystem::directory_iterator(argv[i], ec)) {
        if (entry.is_regular_file()) inside.push_back(entry.path().string());
      }
      std::sort(inside.begin(), inside.end());
      files.insert(files.end(), inside.begin(), inside.end());
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "fuzz_replay: %s: no inputs\n", target->name);
    return 1;
  }
  int refused = 0;
  for (const std::string& file : files) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(file, &bytes)) {
      std::fprintf(stderr, "fuzz_replay: cannot read %s\n", file.c_str());
      return 1;
    }
    fuzz::Accept(false);
    target->run(bytes.data(), bytes.size());
    const bool accepted = fuzz::LastAccepted();
    std::printf("%s: %s (%zu bytes) %s\n", target->name, file.c_str(), bytes.size(),
                accepted ? "accepted" : "refused");
    if (mustAccept && !accepted) ++refused;
  }
  if (refused) {
    std::fprintf(stderr, "fuzz_replay: %s: %d seed(s) refused by the reader\n", target->name, refused);
    return 1;
  }
  return 0;
}
