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
  // The grid commands reach the grid only through this lookup, and each does nothing (or answers
  // None or 0) when it yields null.
  World* world = GetWorld();
  return world ? world->GetPathGrid() : nullptr;
}

// The terrain brushes' radius: a number of cells of the path grid.
float BrushRadius(int32_t cells) {
  // Scales the cell count by the grid's cell size: 3 cells of 2.5 units give a radius of 7.5 world
  // units. Without a grid the radius is 0, whatever the count.
  PathGrid* grid = Grid();
  return static_cast<float>(cells) * (grid ? grid->CellSize() : 0.0f);
}

// One function under two names: the path-grid brush paints the value.
PyObject* StartFillPathGrid(CommandArgs& a) {
  // Reads only argument 2, the value; arguments 0 and 1 are parsed and dropped. The rows for both
  // StartFillPathGrid and StartClearPathGrid point here, so the two names behave the same. The
  // result is None even when there is no application.
  if (Application* app = App()) app->StartFillPathGrid(a.i(2));
  return ResultNone();
}

// The stones' ellipse axis: the current camera's view made horizontal. A
// camera looking straight down (or up) has none; its up vector is then the
// direction "ahead" on screen. Zero without a camera: the grid keeps its axes.
Vec3 StoneViewDirection() {
  // Reads the camera through GetScene() alone, without the Scene::Current() fallback that the
  // scene back ends use.
  Scene* scene = GetScene();
  Camera* camera = scene ? scene->GetCurrentCamera() : nullptr;
  if (!camera) return Vec3{};
  const Vec3& forward = camera->GetForward();
  // The test sums the absolute horizontal parts. A forward of (0.6, 0, -0.8) gives 0.6, above the
  // limit, so (0.6, 0, 0) comes back with its length unchanged. A forward of (0, 0, -1) gives 0,
  // so the up vector, for example (0, 1, 0), is flattened instead.
  if (std::fabs(forward.x) + std::fabs(forward.y) > 1e-4f) return Vec3{forward.x, forward.y, 0.0f};
  const Vec3& up = camera->GetUp();
  return Vec3{up.x, up.y, 0.0f};
}

// Handlers read arguments by position, and each member of a parenthesised group takes its own
// index: in AddStone's "s(fff)f|f", the name is 0, the point 1 to 3 and the radii 4 and 5. The
// third field gives the defaults of the letters after '|', one per comma, as in AddDynamicObject's
// "1,,0". AddStone's default "-1" makes a one-radius call a circle: -1 is below 0, so radius2
// takes radius1, the radii match, and the stone gets a zero axis rather than the camera's.
constexpr CommandRow kRows[] = {
    {"LoadMap", "s|i", "20",
     "name, cellSize\n"
     "Loads the path grid from \"<name>.map\" in the data folder, or, without that file, builds it from\n"
     "the level's frame \"s~<name>\" (case ignored) with cells of `cellSize` world units: a cell over\n"
     "the frame's geometry is walkable at its height, the others are blocked. A file that does not\n"
     "read as a grid (logged), or no file and no such frame, keeps the grid as it was. The grid lasts\n"
     "until the next LoadLevel; a saved game records which grid was in play, and Load brings that grid\n"
     "back. SavePathGrid writes it to the level's own .map file, not to \"<name>.map\".",
     CMD {
       if (PathGrid* grid = Grid()) grid->LoadMap(a.s(0), a.i(1));
       return ResultNone();
     }},
    {"SavePathGrid", "", "",
     "\n"
     "Writes the path grid to the level's \"<level>.map\" (the file LoadLevel reads), whichever file or\n"
     "frame it came from. A grid without cells writes nothing.",
     CMD {
       if (PathGrid* grid = Grid()) grid->Save();
       return ResultNone();
     }},
    {"SaveGeometry", "", "",
     "\n"
     "Writes the path grid as SavePathGrid does, and the vertices and normals of every mesh the terrain\n"
     "brushes changed back into the model file it was read from.",
     CMD {
       if (Application* app = App()) app->SaveGeometry();
       return ResultNone();
     }},
    {"ChangePathGridHeight", "f", "",
     "delta\n"
     "Adds `delta` to the ground height of every path-grid cell (the lower floor of a cell with two;\n"
     "the upper one stays).",
     CMD {
       if (PathGrid* grid = Grid()) grid->ChangeHeight(a.f(0));
       return ResultNone();
     }},
    {"TogglePathGridVisibility", "", "",
     "\n"
     "Shows the path grid over the level when it is hidden, hides it when it is shown (as the control\n"
     "\"Render_Grid_Toggle\" does).",
     CMD {
       GetConfig().showPathGrid = !GetConfig().showPathGrid;
       return ResultNone();
     }},
    // The two leading integers are kept in the signature and not used.
    {"StartRaiseTerrain", "iiif", "",
     "unused1, unused2, radius, strength\n"
     "Starts raising the terrain under the mouse pointer: each frame until StopEditTerrain, the\n"
     "terrain meshes (frames named with \"land\", \"Land\" or \"Plane\" whose properties hold\n"
     "\"terrain\") rise by `strength` world units at the point of the level under the pointer, less\n"
     "towards the edge of a circle of `radius` path-grid cells, and the path grid's heights follow.\n"
     "Nothing happens while the pointer is over an interface control. The sign of `strength` is\n"
     "ignored; the brush started last acts. The first two values are not used.",
     CMD {
       if (Application* app = App()) app->StartRaiseTerrain(BrushRadius(a.i(2)), a.f(3));
       return ResultNone();
     }},
    {"StartLowerTerrain", "iiif", "",
     "unused1, unused2, radius, strength\n"
     "As StartRaiseTerrain, lowering the terrain (the sign of `strength` is ignored here too).",
     CMD {
       if (Application* app = App()) app->StartLowerTerrain(BrushRadius(a.i(2)), -a.f(3));
       return ResultNone();
     }},
    {"StartFillPathGrid", "iii", "",
     "unused1, unused2, value\n"
     "Keeps `value` as the value for path-grid cells and marks the camera and the level as being\n"
     "edited until StopEditTerrain. Nothing in this engine reads either: no cell is painted and the\n"
     "game goes on as before. The first two values are not used.",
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
     "Flattens the terrain meshes (frames whose properties hold \"terrain\") under the object `name` to\n"
     "the path grid's ground height at its place (the object's base where the grid has none), blending\n"
     "into the ground round it; deleting the object puts the ground back as it was before the first\n"
     "flattening. An unknown name, or an object away from every terrain, does nothing.",
     CMD {
       GetObjectManager()->SmoothBackground(a.s(0));
       return ResultNone();
     }},
    {"AddDynamicObject", "s|isi", "1,,0",
     "name, mode, child, value\n"
     "`mode` not 0: marks the object (or its frame `child` below it) as an obstacle in the path-grid\n"
     "cells it touches, which walking characters go round and TestPoint finds taken; `value` is not\n"
     "used. `mode` 0: the cells under the object take its surfaces as their ground (at most two\n"
     "floors: a floor or a bridge to walk on); `value` 1 also makes those cells walkable, 2 blocked,\n"
     "any other value keeps them as they were. An unknown name does nothing.",
     CMD {
       GetObjectManager()->AddDynamicObject(a.s(0), a.i(1), a.s(2), a.i(3));
       return ResultNone();
     }},
    {"DeleteDynamicObject", "s|i", "0",
     "name, keepGeometry\n"
     "Takes the object out of the path-grid cells it holds as an obstacle. `keepGeometry` 0 (the\n"
     "default) also measures the ground of the cells round it again from the whole level without the\n"
     "object (undoing AddDynamicObject's `mode` 0); 1 keeps their heights.",
     CMD {
       GetObjectManager()->DeleteDynamicObject(a.s(0), a.i(1) != 0);
       return ResultNone();
     }},
    {"AddStone", "s(fff)f|f", "-1",
     "name, pos, radius1, radius2\n"
     "Adds a stone: a round area of `radius1` at `pos` that walking characters avoid, or, with two\n"
     "radii, an ellipse: `radius1` along the current camera's view made level, `radius2` across it.\n"
     "All stones share the axes of the last ellipse added. `radius2` below 0 takes `radius1`. At most\n"
     "five stones; a sixth changes nothing.",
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
     "The name of the first stone that holds the centre of the path-grid cell `pos` lies in, or None\n"
     "(also off the grid).",
     CMD {
       PathGrid* grid = Grid();
       const StoneRecord* stone = grid ? grid->TestStone(Vec3{a.f(0), a.f(1), a.f(2)}) : nullptr;
       if (stone == nullptr) return ResultNone();
       return ResultText(stone->name);
     }},
    {"TestPoint", "(fff)", "",
     "pos -> int\n"
     "1 when `pos` lies on a free path-grid cell: a cell with ground, not blocked, holding no obstacle\n"
     "(AddDynamicObject, SetPos); the height of `pos` is not compared. Else 0, also off the grid.",
     CMD {
       PathGrid* grid = Grid();
       const bool on = grid && grid->HasCells() &&
                       grid->LocatePoint(Vec3{a.f(0), a.f(1), a.f(2)}, nullptr, nullptr, nullptr, grid->occupantCheck);
       return ResultInt(on ? 1 : 0);
     }},
    {"FindNearest", "O(fff)ff|i", "0",
     "places: (x, y, z) or (start, target), direction, angle, maxDistance, nearFirst -> (float, float, float) or None\n"
     "A walkable point near a target that can be reached from a start: `places` is a point (start and\n"
     "target), or a pair of an object name or point each. Candidates lie on rings round the target,\n"
     "from the target itself out to `maxDistance` (a ring for each path-grid cell of distance), each\n"
     "at 20 angles over a fan of `angle` degrees centred on `direction`; the farthest ring comes\n"
     "first, the nearest first when `nearFirst` is not 0. The first candidate on a free cell (as\n"
     "TestPoint) ends the search: the answer is that point when a walk from the start reaches it,\n"
     "else the nearest point round it that a walk reaches. None when nothing is found, when a named\n"
     "object is missing or `places` is not a tuple. Errors: TypeError for a tuple that is neither a\n"
     "point nor a pair.",
     CMD {
       PyObject* places = a.o(0);
       if (!PyTuple_Check(places)) return ResultNone();
       float start[3], target[3];
       if (PyTuple_GET_SIZE(places) == 2) {
         // PositionOf answers in three ways. Below 0, a Python error is pending, so null is
         // returned to raise it. At 0, the place could not be resolved, for example a named object
         // is missing, and the answer is None. Above 0, the position is in the array. The start is
         // resolved first, so a bad start hides any problem with the target.
         const int s = PositionOf(PyTuple_GET_ITEM(places, 0), "", start);
         if (s < 0) return nullptr;
         if (s == 0) return ResultNone();
         const int t = PositionOf(PyTuple_GET_ITEM(places, 1), "", target);
         if (t < 0) return nullptr;
         if (t == 0) return ResultNone();
       } else {
         // A tuple of any size other than 2 is one point, used as both start and target, and its
         // members are read one at a time. (1, 2, 3) gives both the same point; () and (4,) raise
         // TypeError at the first missing index; a tuple of four or more keeps only its first
         // three members.
         for (int k = 0; k < 3; ++k) {
           double d = 0;
           if (PyTuple_GET_SIZE(places) <= k) {
             PyErr_SetString(PyExc_TypeError, "FindNearest() expects a point or a pair of places");
             return nullptr;
           }
           // A member that NumberToDouble refuses ends the command with null. Each double is
           // narrowed to float and written to start and target together, so the two stay equal.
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

// The span views the static table, so it stays valid for the whole run and keeps the rows in their
// order.
std::span<const CommandRow> TerrainCommandRows() { return kRows; }

}  // namespace vodra
