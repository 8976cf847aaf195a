// The command table of the module `engine`: the rows of every group, gathered
// in the module's order. Each group keeps its rows and their back-end calls in
// a file of its own:
//   ObjectCommands.cpp  objects and movement
//   AnimationCommands.cpp  animation and controls
//   CameraCommands.cpp  camera, lights and display
//   ModelCommands.cpp  models, levels and effects
//   TerrainCommands.cpp  terrain and path grid
//   PhysicsSoundCommands.cpp  physics and sound
//   GuiCommands.cpp  GUI and map view
//   ApplicationCommands.cpp  application and script host
#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "commands/CommandArgs.h"
#include "commands/CommandHelpers.h"

namespace vodra {

namespace {

const std::array<CommandGroup, 8>& Groups() {
  static const std::array<CommandGroup, 8> groups = {{
      {"Objects and movement", ObjectCommandRows()},
      {"Animation, actions and bone controls", AnimationCommandRows()},
      {"Camera, lights and display", CameraCommandRows()},
      {"Models, levels and effects", ModelCommandRows()},
      {"Terrain and path grid", TerrainCommandRows()},
      {"Physics and sound", PhysicsSoundCommandRows()},
      {"GUI, fly texts and map view", GuiCommandRows()},
      {"Application, video and script host", ApplicationCommandRows()},
  }};
  return groups;
}

std::array<CommandRow, kCommandCount> GatherRows() {
  std::vector<std::span<const CommandRow>> groups;
  for (const CommandGroup& g : Groups()) groups.push_back(g.rows);
  std::array<CommandRow, kCommandCount> rows{};
  size_t n = 0;
  for (std::span<const CommandRow> group : groups) {
    for (const CommandRow& row : group) {
      if (n == kCommandCount) break;
      rows[n++] = row;
    }
  }
  size_t total = 0;
  for (std::span<const CommandRow> group : groups) total += group.size();
  if (total != kCommandCount) {
    // A row was added to or removed from a group without updating the count.
    std::fprintf(stderr, "engine module: the groups hold %zu rows, the module declares %zu\n", total, kCommandCount);
    std::abort();
  }
  return rows;
}

}  // namespace

const std::array<CommandRow, kCommandCount> kCommands = GatherRows();

std::span<const CommandGroup> CommandGroups() { return Groups(); }

}  // namespace vodra
