// thumbpng: the thumbnail of a saved game as a small PNG.
//   thumbpng <game.sav> <out.png> [width]
// The screen part of the 256 x 256 thumbnail (its top 256 x 192) is scaled
// to `width` pixels (default 256) keeping the 4:3 shape.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "thumbpng/Thumbnail.h"

namespace {

constexpr const char* kUsage =
    "usage: thumbpng <game.sav> <out.png> [width]\n"
    "  Writes the thumbnail of a saved game (the picture SaveScreenShot appended) as a PNG,\n"
    "  <width> pixels wide (1 to 4096, default 256) in the shape of the screen (4:3).\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

bool Operand(const char* text) { return text[0] != '\0' && text[0] != '-'; }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 3 || argc > 4 || !Operand(argv[1]) || !Operand(argv[2])) return Usage();
  uint32_t width = 256;
  if (argc == 4) {
    char* end = nullptr;
    const long n = std::strtol(argv[3], &end, 10);
    if (end == argv[3] || *end != '\0' || n < 1 || n > 4096) return Usage();
    width = static_cast<uint32_t>(n);
  }
  vodra::thumb::Picture picture;
  std::string error;
  if (!vodra::thumb::ReadSaveThumbnail(argv[1], &picture, &error)) {
    std::fprintf(stderr, "thumbpng: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const uint32_t screenHeight = picture.width * 3 / 4;
  const uint32_t height = width * 3 / 4 > 0 ? width * 3 / 4 : 1;
  if (!vodra::thumb::WritePng(picture, picture.width, screenHeight, width, height, argv[2])) {
    std::fprintf(stderr, "thumbpng: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("thumbpng: wrote %s (%u x %u) from the thumbnail of %s\n", argv[2], width, height, argv[1]);
  return 0;
}
