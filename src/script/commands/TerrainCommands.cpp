// The module `engine`'s functions for terrain and path grid: terrain brushes,
// the grid's files, cells and stones, path queries.
// One row per function, in the module's order (see CommandArgs.h).
#include <Python.h>

#include <string>

#include "app/Application.h"
#include "core/Config.h"
#include "script/commands/CommandHelpers.h"

namespace vodra {

namespace {

// StartFillPathGrid and StartClearPathGrid both point here, so both take the same three integers
// and both return None.
PyObject* StartFillPathGrid(CommandArgs& a) {
  // value a.i(2): the path-grid editing back end.
  return ResultNone();
}

// Each row gives a function's name, its argument letters, the defaults for the arguments after
// "|", and its handler. Arguments are indexed one by one, with a tuple's members each counted: in
// AddStone's "s(fff)f|f", the floats after the point are a.f(4) and a.f(5), and the default -1
// makes a.f(5) fall back to a.f(4).
constexpr CommandRow kRows[] = {
    {"LoadMap", "s|i", "20", CMD { return ResultNone(); }},
    {"SavePathGrid", "", "", CMD { return ResultNone(); }},
    {"SaveGeometry", "", "", CMD {
       if (Application* app = App()) app->SaveGeometry();
       return ResultNone();
     }},
    {"ChangePathGridHeight", "f", "", CMD { return ResultNone(); }},
    {"TogglePathGridVisibility", "", "", CMD {
       GetConfig().showPathGrid = !GetConfig().showPathGrid;
       return ResultNone();
     }},
    {"StartRaiseTerrain", "iiif", "", CMD { return ResultNone(); }},
    {"StartLowerTerrain", "iiif", "", CMD { return ResultNone(); }},
    {"StartFillPathGrid", "iii", "", &StartFillPathGrid},
    {"StartClearPathGrid", "iii", "", &StartFillPathGrid},
    {"StopEditTerrain", "", "", CMD { return ResultNone(); }},
    {"SmoothBackground", "s", "", CMD { return ResultNone(); }},
    {"AddDynamicObject", "s|isi", "1,,0", CMD { return ResultNone(); }},
    {"DeleteDynamicObject", "s|i", "0", CMD { return ResultNone(); }},
    {"AddStone", "s(fff)f|f", "-1", CMD {
       const float first = a.f(4);
       const float second = a.f(5) < 0.0f ? first : a.f(5);
       (void)second;
       return ResultNone();
     }},
    {"TestStone", "(fff)", "", CMD { return ResultNone(); }},
    {"TestPoint", "(fff)", "", CMD { return ResultInt(0); }},
    {"FindNearest", "O(fff)ff|i", "0", CMD {
       PyObject* places = a.o(0);
       if (!PyTuple_Check(places)) return ResultNone();
       float start[3], target[3];
       if (PyTuple_GET_SIZE(places) == 2) {
         // A negative PositionOf result means the call fails and null goes back to the
         // interpreter. Zero means no position, which is answered with None. Only a positive
         // result goes on.
         const int s = PositionOf(PyTuple_GET_ITEM(places, 0), "", start);
         if (s < 0) return nullptr;
         if (s == 0) return ResultNone();
         const int t = PositionOf(PyTuple_GET_ITEM(places, 1), "", target);
         if (t < 0) return nullptr;
         if (t == 0) return ResultNone();
       } else {
         // This branch takes a single point as both start and target, so (1, 2, 3) gives start =
         // target = (1, 2, 3). Members past the third are ignored.
         for (int k = 0; k < 3; ++k) {
           double d = 0;
           // A tuple that is too short fails at its first missing member. An empty tuple fails at
           // k = 0, and a one-member tuple fails at k = 1.
           if (PyTuple_GET_SIZE(places) <= k) {
             PyErr_SetString(PyExc_TypeError, "FindNearest() expects a point or a pair of places");
             return nullptr;
           }
           // A member that NumberToDouble cannot read ends the call with null.
           if (!NumberToDouble(PyTuple_GET_ITEM(places, k), &d)) return nullptr;
           start[k] = target[k] = static_cast<float>(d);
         }
       }
       // The nearest-point search needs the path grid; without one nothing is found.
       return ResultNone();
     }},
    {"GetPathLength", "s", "", CMD { return ResultFloat(0.0); }},
};

}  // namespace

// The span views kRows, a namespace-scope array, so it stays valid for the whole run.
std::span<const CommandRow> TerrainCommandRows() { return kRows; }

}  // namespace vodra
