// ercwriter: writes generated ".erc" files.
//   ercwriter demo <data directory>                 the demo level and its data
//   ercwriter large <file> [meshes] [faces per mesh]  a large level (default 200 x 5000)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ercwriter/DemoLevel.h"

namespace {

// Shared by --help, which prints it to stdout, and every usage error, which prints it to stderr.
constexpr const char* kUsage =
    "usage: ercwriter demo <data directory>\n"
    "       ercwriter large <file> [meshes] [faces per mesh]\n"
    "  demo:  writes the demo level demo.erc into the directory, with its textures (Images/),\n"
    "         its model (Models/Common/crate.erc), the menu's picture and the music (Sounds/).\n"
    "  large: writes a level of flat meshes (default 200 meshes of 5000 faces).\n";

// Exit code 2 marks a malformed command line; main returns this value unchanged.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// A positive whole number, or 0 when `text` is not one.
int Count(const char* text) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  // strtol must consume the whole text, so "12x" or "" gives 0, as do zero, negatives and anything
  // above 1000000; for example "5000" gives 5000. main treats 0 as a usage error.
  return (end != text && *end == '\0' && n > 0 && n <= 1000000) ? static_cast<int>(n) : 0;
}

// Rejects empty text and anything starting with '-', so an option such as "-h" is never taken as a
// directory or file name.
bool Operand(const char* text) { return text[0] != '\0' && text[0] != '-'; }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "demo") == 0 && Operand(argv[2])) {
    if (!vodra::ercw::WriteDemoLevel(argv[2])) {
      std::fprintf(stderr, "ercwriter: cannot write the demo level into %s\n", argv[2]);
      return 1;
    }
    std::printf("ercwriter: wrote the demo level %s/%s with its textures, model and music into %s\n", argv[2],
                vodra::ercw::kDemoLevelFile, argv[2]);
    return 0;
  }
  if (argc >= 3 && argc <= 5 && std::strcmp(argv[1], "large") == 0 && Operand(argv[2])) {
    // With only a file name both counts take their defaults; with one count only the faces
    // default.
    const int meshes = argc >= 4 ? Count(argv[3]) : 200;
    const int faces = argc >= 5 ? Count(argv[4]) : 5000;
    // A count that did not parse shows the usage and exits with 2 before anything is written.
    if (meshes == 0 || faces == 0) return Usage();
    if (!vodra::ercw::MakeLargeLevel(meshes, faces).Save(argv[2])) {
      std::fprintf(stderr, "ercwriter: cannot write %s\n", argv[2]);
      return 1;
    }
    std::printf("ercwriter: wrote %s (%d meshes of %d faces)\n", argv[2], meshes, faces);
    return 0;
  }
  return Usage();
}
