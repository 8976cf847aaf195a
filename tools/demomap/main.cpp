// demomap: writes the demo level's path grid (see DemoMap.h).
//   demomap <file>
#include <cstdio>

#include "demomap/DemoMap.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demomap <file>\n");
    return 2;
  }
  if (!vodra::demomap::WriteDemoMap(argv[1])) {
    std::fprintf(stderr, "demomap: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
