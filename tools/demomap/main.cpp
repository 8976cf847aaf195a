// demomap: writes the demo level's path grid (see DemoMap.h).
//   demomap <file>
#include <cstdio>
#include <cstring>

#include "demomap/DemoMap.h"

namespace {

constexpr const char* kUsage =
    "usage: demomap <file>\n"
    "  Writes the path grid of the demo level (ercwriter demo) into <file>, for instance\n"
    "  mygame/demo.map beside the level's demo.erc.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // A name that starts with '-' is taken for a mistyped option, not a file.
  if (argc != 2 || argv[1][0] == '-' || argv[1][0] == '\0') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!vodra::demomap::WriteDemoMap(argv[1])) {
    std::fprintf(stderr, "demomap: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("demomap: wrote the demo level's path grid into %s\n", argv[1]);
  return 0;
}
