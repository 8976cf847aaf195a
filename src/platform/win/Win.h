// The window-system layer: what the engine needs of Windows, over SDL2.
//
// This header is the layer's whole contract; nothing outside src/platform/
// includes SDL. Codes and messages keep their Windows values so that scripts
// and key bindings see Windows virtual-key codes.
#pragma once

#include <cstdint>

namespace vodra::win {

// The performance counter (counts) and its frequency (counts per second).
int64_t PerformanceCounter();
int64_t PerformanceFrequency();

// Suspends the calling thread for `ms` milliseconds.
void Sleep(uint32_t ms);

}  // namespace vodra::win
