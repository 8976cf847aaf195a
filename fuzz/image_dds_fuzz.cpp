// The image layer's reader of DDS files (2-D, cube and volume; plain and DXT formats), then, for a picture it
// took, the whole texture load the renderer asks for (sizes rounded up to
// powers of two, a full mip chain) of the same bytes.
#include "ImageFuzz.h"

VODRA_FUZZ_TARGET(image_dds) { return vodra::fuzz::RunImageCodec(data, size, vodra::image::detail::ReadDds); }
