#include "platform/win/Win.h"

#include <SDL.h>

namespace vodra::win {

int64_t PerformanceCounter() { return static_cast<int64_t>(SDL_GetPerformanceCounter()); }
int64_t PerformanceFrequency() { return static_cast<int64_t>(SDL_GetPerformanceFrequency()); }
void Sleep(uint32_t ms) { SDL_Delay(ms); }

}  // namespace vodra::win
