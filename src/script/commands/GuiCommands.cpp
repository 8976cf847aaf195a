// The module `engine`'s functions for GUI, fly texts and map view.
// One row per function, in the module's order (see CommandArgs.h).
#include <Python.h>

#include <string>

#include "script/commands/CommandHelpers.h"

namespace vodra {

namespace {

// Each handler returns a fixed result without reading its arguments, so only the parser's checks
// act on a call. Defaults count values across groups: "i(ff)s|i(fff)i" with "8,1,1,1,0" gives the
// optional int 8, the (fff) group 1, 1 and 1, and the last int 0. GetWorldPositionFromMap's empty
// format skips parsing altogether.
constexpr CommandRow kRows[] = {
    {"GUICreatePanel", "i(ff)(ff)s(ffff)", "", CMD { return ResultInt(-1); }},
    {"GUICreateScroller", "i(ff)(ff)s(ffff)", "", CMD { return ResultInt(-1); }},
    {"GUICreateButton", "i(ff)(ff)s(ffff)(ffff)(ffff)", "", CMD { return ResultInt(-1); }},
    {"GUICreatePushButton", "i(ff)(ff)s(ffff)(ffff)(ffff)", "", CMD { return ResultInt(-1); }},
    {"GUIPressPushButton", "ii", "", CMD { return ResultNone(); }},
    {"GUIAddText", "i(ff)s|i(fff)i", "8,1,1,1,0", CMD { return ResultNone(); }},
    {"GUIUpdateText", "iis|(fff)", "1,1,1", CMD { return ResultNone(); }},
    {"GUIClearText", "i", "", CMD { return ResultNone(); }},
    {"GUIGetTextSize", "sii", "", CMD { return Py_BuildValue("(ii)", 0, 0); }},
    {"GUISetPos", "iff", "", CMD { return ResultNone(); }},
    {"GUISetSize", "iff", "", CMD { return ResultNone(); }},
    {"GUISetRect", "iffff", "", CMD { return ResultNone(); }},
    {"GUISetScrollPos", "if", "", CMD { return ResultNone(); }},
    {"GUISetScissor", "i|(ff)(ff)", "-1,-1,0,0", CMD { return ResultNone(); }},
    {"GUISetBright", "if", "", CMD { return ResultNone(); }},
    {"GUISetDynamic", "i|i", "1", CMD { return ResultNone(); }},
    {"GUIReloadTexture", "i", "", CMD { return ResultNone(); }},
    {"CreateFlyTexts", "si", "", CMD { return ResultNone(); }},
    {"StartFlyText", "s(fff)f(ffff)(ffff)(fff)(ff)", "", CMD { return ResultNone(); }},
    {"CreateMap", "s(ff)(ffff)(ffff)", "", CMD { return ResultNone(); }},
    {"AddObjectToMap", "s", "", CMD { return ResultNone(); }},
    {"DeleteObjectFromMap", "s", "", CMD { return ResultNone(); }},
    {"GetWorldPositionFromMap", "", "", CMD { return ResultNone(); }},
};

}  // namespace

// The span covers kRows in declaration order; the array has static storage, so the span stays
// valid.
std::span<const CommandRow> GuiCommandRows() { return kRows; }

}  // namespace vodra
