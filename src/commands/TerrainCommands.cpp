// The module `engine`'s functions for terrain and path grid: terrain brushes,
// the grid's files, cells and stones, path queries.
// One row per function, in the module's order (see CommandArgs.h).
#include <Python.h>

#include <cmath>
#include <string>

#include "app/Application.h"
#include "commands/CommandHelpers.h"
#include "core/Config.h"
#include "nav/PathGrid.h"
#include "objects/ObjectManager.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "scene/World.h"

namespace vodra {

namespace {

// The level's path grid, or null before the first level.
PathGrid* Grid() {
  World* world = GetWorld();
  return world ? world->GetPathGrid() : nullptr;
}

// The terrain brushes' radius: a number of cells of the path grid.
float BrushRadius(int32_t cells) {
  PathGrid* grid = Grid();
  return static_cast<float>(cells) * (grid ? grid->CellSize() : 0.0f);
}

// One function under two names: the path-grid brush paints the value.
PyObject* StartFillPathGrid(CommandArgs& a) {
  if (Application* app = App()) app->StartFillPathGrid(a.i(2));
  return ResultNone();
}

// The stones' ellipse axis: the current camera's view made horizontal. A
// camera looking straight down (or up) has none; its up vector is then the
// direction "ahead" on screen. Zero without a camera: the grid keeps its axes.
Vec3 StoneViewDirection() {
  Scene* scene = GetScene();
  Camera* camera = scene ? scene->GetCurrentCamera() : nullptr;
  if (!camera) return Vec3{};
  const Vec3& forward = camera->GetForward();
  if (std::fabs(forward.x) + std::fabs(forward.y) > 1e-4f) return Vec3{forward.x, forward.y, 0.0f};
  const Vec3& up = camera->GetUp();
  return Vec3{up.x, up.y, 0.0f};
}

constexpr CommandRow kRows[] = {
    {"LoadMap", "s|i", "20",
     "name, cellSize\n"
     "Loads the path grid from \"<name>.map\" in the data folder, or, without that file, builds it from\n"
     "the level's frame \"s~<name>\" with cells of `cellSize` world units.",
     CMD {
       if (PathGrid* grid = Grid()) grid->LoadMap(a.s(0), a.i(1));
       return ResultNone();
     }},
    {"SavePathGrid", "", "",
     "\n"
     "Writes the path grid to its .map file, beside the level.",
     CMD {
       if (PathGrid* grid = Grid()) grid->Save();
       return ResultNone();
     }},
    {"SaveGeometry", "", "",
     "\n"
     "Writes the path grid's .map file and every model edited by the terrain brushes back to its file.",
     CMD {
       if (Application* app = App()) app->SaveGeometry();
       return ResultNone();
     }},
    {"ChangePathGridHeight", "f", "",
     "delta\n"
     "Adds `delta` to the ground height of every path-grid cell.",
     CMD {
       if (PathGrid* grid = Grid()) grid->ChangeHeight(a.f(0));
       return ResultNone();
     }},
    {"TogglePathGridVisibility", "", "",
     "\n"
     "Shows or hides the path grid over the level.",
     CMD {
       GetConfig().showPathGrid = !GetConfig().showPathGrid;
       return ResultNone();
     }},
    // The two leading integers are kept in the signature and not used.
    {"StartRaiseTerrain", "iiif", "",
     "unused1, unused2, radius, strength\n"
     "Starts raising the terrain under the mouse: a brush of `radius` path-grid cells and `strength`\n"
     "per frame, applied while the brush is on (StopEditTerrain ends it). The first two values are not\n"
     "used.",
     CMD {
       if (Application* app = App()) app->StartRaiseTerrain(BrushRadius(a.i(2)), a.f(3));
       return ResultNone();
     }},
    {"StartLowerTerrain", "iiif", "",
     "unused1, unused2, radius, strength\n"
     "As StartRaiseTerrain, lowering the terrain.",
     CMD {
       if (Application* app = App()) app->StartLowerTerrain(BrushRadius(a.i(2)), -a.f(3));
       return ResultNone();
     }},
    {"StartFillPathGrid", "iii", "",
     "unused1, unused2, value\n"
     "Puts the camera and the level into editing mode (as the terrain brushes do, until\n"
     "StopEditTerrain) and keeps `value` as the value for path-grid cells; no brush of this engine\n"
     "paints cells with it yet. The first two values are not used.",
     &StartFillPathGrid},
    {"StartClearPathGrid", "iii", "",
     "unused1, unused2, value\n"
     "The same function as StartFillPathGrid.",
     &StartFillPathGrid},
    {"StopEditTerrain", "", "",
     "\n"
     "Ends every terrain and path-grid brush.",
     CMD {
       if (Application* app = App()) app->StopEditTerrain();
       return ResultNone();
     }},
    {"SmoothBackground", "s", "",
     "name\n"
     "Flattens the terrain under the object `name`; deleting the object puts it back.",
     CMD {
       GetObjectManager()->SmoothBackground(a.s(0));
       return ResultNone();
     }},
    {"AddDynamicObject", "s|isi", "1,,0",
     "name, mode, child, value\n"
     "Marks the object (or its frame `child`) on the path grid as an obstacle that walking characters\n"
     "go round (`mode` not 0), or with `mode` 0 fills its cells with `value`.",
     CMD {
       GetObjectManager()->AddDynamicObject(a.s(0), a.i(1), a.s(2), a.i(3));
       return ResultNone();
     }},
    {"DeleteDynamicObject", "s|i", "0",
     "name, keepGeometry\n"
     "Removes the object's marks from the path grid.",
     CMD {
       GetObjectManager()->DeleteDynamicObject(a.s(0), a.i(1) != 0);
       return ResultNone();
     }},
    {"AddStone", "s(fff)f|f", "-1",
     "name, pos, radius1, radius2\n"
     "Adds a stone: a round (or, with two radii, elliptic along the camera's view) area at `pos` that\n"
     "walking characters avoid. `radius2` below 0 takes `radius1`. At most five stones; a sixth\n"
     "changes nothing.",
     CMD {
       const float first = a.f(4);
       const float second = a.f(5) < 0.0f ? first : a.f(5);
       PathGrid* grid = Grid();
       if (grid == nullptr) return ResultNone();
       // Unequal radii make an ellipse along the camera's horizontal view.
       grid->AddStone(a.s(0), Vec3{a.f(1), a.f(2), a.f(3)}, first, second,
                      first != second ? StoneViewDirection() : Vec3{});
       return ResultNone();
     }},
    {"TestStone", "(fff)", "",
     "pos -> str or None\n"
     "The name of the stone at `pos`, or None.",
     CMD {
       PathGrid* grid = Grid();
       const StoneRecord* stone = grid ? grid->TestStone(Vec3{a.f(0), a.f(1), a.f(2)}) : nullptr;
       if (stone == nullptr) return ResultNone();
       return ResultText(stone->name);
     }},
    {"TestPoint", "(fff)", "",
     "pos -> int\n"
     "1 when `pos` lies on a walkable path-grid cell, else 0.",
     CMD {
       PathGrid* grid = Grid();
       const bool on = grid && grid->HasCells() &&
                       grid->LocatePoint(Vec3{a.f(0), a.f(1), a.f(2)}, nullptr, nullptr, nullptr, grid->occupantCheck);
       return ResultInt(on ? 1 : 0);
     }},
    {"FindNearest", "O(fff)ff|i", "0",
     "places: (x, y, z) or (start, target), direction, angle, maxDistance, nearFirst -> (float, float, float) or None\n"
     "A walkable point near a target that can be reached from a start: `places` is a point (start and\n"
     "target), or a pair of an object name or point each. Candidates lie in rings round the target out\n"
     "to `maxDistance`, within `angle` degrees of `direction`, nearest ring first when `nearFirst` is\n"
     "1. None when nothing is found, when a named object is missing or `places` is not a tuple.\n"
     "Errors: TypeError for a tuple that is neither a point nor a pair.",
     CMD {
       PyObject* places = a.o(0);
       if (!PyTuple_Check(places)) return ResultNone();
       float start[3], target[3];
       if (PyTuple_GET_SIZE(places) == 2) {
         const int s = PositionOf(PyTuple_GET_ITEM(places, 0), "", start);
         if (s < 0) return nullptr;
         if (s == 0) return ResultNone();
         const int t = PositionOf(PyTuple_GET_ITEM(places, 1), "", target);
         if (t < 0) return nullptr;
         if (t == 0) return ResultNone();
       } else {
         for (int k = 0; k < 3; ++k) {
           double d = 0;
           if (PyTuple_GET_SIZE(places) <= k) {
             PyErr_SetString(PyExc_TypeError, "FindNearest() expects a point or a pair of places");
             return nullptr;
           }
           if (!NumberToDouble(PyTuple_GET_ITEM(places, k), &d)) return nullptr;
           start[k] = target[k] = static_cast<float>(d);
         }
       }
       PathGrid* grid = Grid();
       Vec3 found{0.0f, 0.0f, 0.0f};
       if (grid == nullptr ||
           !grid->FindNearest(Vec3{start[0], start[1], start[2]}, Vec3{target[0], target[1], target[2]},
                              Vec3{a.f(1), a.f(2), a.f(3)}, a.f(4), a.f(5), &found, a.i(6) != 0))
         return ResultNone();
       return Py_BuildValue("(fff)", static_cast<double>(found.x), static_cast<double>(found.y),
                            static_cast<double>(found.z));
     }},
    {"GetPathLength", "s", "",
     "name -> float\n"
     "The length of the walk that the character `name` still has before it, in world units; 0 when it\n"
     "stands or is not a walking character.",
     CMD { return ResultFloat(GetObjectManager()->GetPathLength(a.s(0))); }},
};

}  // namespace

std::span<const CommandRow> TerrainCommandRows() { return kRows; }

}  // namespace vodra
