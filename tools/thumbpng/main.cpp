// thumbpng: the thumbnail of a saved game as a small PNG.
//   thumbpng <game.sav> <out.png> [width]
// The screen part of the 256 x 256 thumbnail (its top 256 x 192) is scaled
// to `width` pixels (default 256) keeping the 4:3 shape.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "thumbpng/Thumbnail.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: thumbpng <game.sav> <out.png> [width]\n");
    return 2;
  }
  vodra::thumb::Picture picture;
  std::string error;
  if (!vodra::thumb::ReadSaveThumbnail(argv[1], &picture, &error)) {
    std::fprintf(stderr, "thumbpng: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const uint32_t width = argc > 3 ? static_cast<uint32_t>(std::atoi(argv[3])) : 256u;
  const uint32_t screenHeight = picture.width * 3 / 4;
  if (width == 0 || !vodra::thumb::WritePng(picture, picture.width, screenHeight, width, width * 3 / 4, argv[2])) {
    std::fprintf(stderr, "thumbpng: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
