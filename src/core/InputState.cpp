#include "core/InputState.h"

namespace vodra {

namespace {
InputState g_input;
}

InputState& GetInputState() { return g_input; }

}  // namespace vodra
