// The image layer's reader of PNG files (libpng), then, for a picture it
// took, the whole texture load the renderer asks for (sizes rounded up to
// powers of two, a full mip chain) of the same bytes.
#include "ImageFuzz.h"

VODRA_FUZZ_TARGET(image_png) { return vodra::fuzz::RunImageCodec(data, size, vodra::image::detail::ReadPng); }
