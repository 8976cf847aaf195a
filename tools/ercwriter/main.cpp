// ercwriter: writes generated ".erc" files.
//   ercwriter demo <data directory>                 the demo level and its data
//   ercwriter large <file> [meshes] [faces per mesh]  a large level (default 200 x 5000)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ercwriter/DemoLevel.h"

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "demo") == 0) {
    if (!vodra::ercw::WriteDemoLevel(argv[2])) {
      std::fprintf(stderr, "ercwriter: cannot write the demo level into %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[1], "large") == 0) {
    const int meshes = argc >= 4 ? std::atoi(argv[3]) : 200;
    const int faces = argc >= 5 ? std::atoi(argv[4]) : 5000;
    if (meshes <= 0 || faces <= 0 || !vodra::ercw::MakeLargeLevel(meshes, faces).Save(argv[2])) {
      std::fprintf(stderr, "ercwriter: cannot write %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr,
               "usage: ercwriter demo <data directory>\n"
               "       ercwriter large <file> [meshes] [faces per mesh]\n");
  return 2;
}
