// What the command groups share: the handler macro, the group tables that
// make up the module, and argument helpers beyond the conversions of
// CommandArgs.h. Every helper runs with the script lock held; one that
// fails leaves an exception set.
#pragma once

#include <Python.h>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "commands/CommandArgs.h"

namespace vodra {

class Application;

// A row's handler: `a` holds the parsed values.
#define CMD [](CommandArgs & a) -> PyObject*

// The rows of each group, in the module's order of groups.
std::span<const CommandRow> ObjectCommandRows();  // objects and movement
std::span<const CommandRow> AnimationCommandRows();  // animation and controls
std::span<const CommandRow> CameraCommandRows();  // camera, lights and display
std::span<const CommandRow> ModelCommandRows();  // models, levels and effects
std::span<const CommandRow> TerrainCommandRows();  // terrain and path grid
std::span<const CommandRow> PhysicsSoundCommandRows();  // physics and sound
std::span<const CommandRow> GuiCommandRows();  // GUI and map view
std::span<const CommandRow> ApplicationCommandRows();  // application and script host

// The application, or null (no application in unit tests).
Application* App();

// A position argument that is either an object name or a point.
// Returns 1 found, 0 not found, -1 with an exception set.
int PositionOf(PyObject* object, const std::string& child, float out[3]);

// Checks that `object` is a list or tuple of at most `limit` items; returns
// its items as a new list (null with TypeError or ValueError set).
PyObject* SequenceItems(PyObject* object, const char* function, size_t limit);

// Reads a list of point tuples (three floats each).
bool ReadPointList(PyObject* object, const char* function, size_t limit, std::vector<float>* out);

// Reads a list of texts.
bool ReadTextList(PyObject* object, const char* function, size_t limit, std::vector<std::string>* out);

}  // namespace vodra
