// EnumByClass: the registered script objects of a class inside a cone,
// nearest first.
//
// The class index holds names only; positions come from the scene when the
// query runs, through the installed EnumByClassScene (the program entry
// installs GameEnumByClassScene()), so nothing here outlives a level change
// or a loaded game. Without one, no
// object has a position and the result is empty. Main thread, script lock held.
#pragma once

#include <Python.h>

#include <string>

namespace vodra {

struct EnumByClassQuery {
  std::string className;  // empty: every class
  float origin[3] = {0, 0, 0};
  float direction[3] = {0, 0, 0};
  float angleDegrees = 0;  // the cone's whole opening (half of it each side)
  float distance = 0;      // largest distance
  bool occlusion = false;  // skip objects hidden behind level geometry
};

class EnumByClassScene {
 public:
  virtual ~EnumByClassScene() = default;
  // The world position of the object named `name` (160 higher for objects
  // whose name flags hold "s"); false when the scene has no such object.
  virtual bool Position(const std::string& name, float out[3]) = 0;
  // True when level geometry lies between `from` and the object named
  // `name` at `to` (its own geometry does not count).
  virtual bool Occluded(const std::string& name, const float from[3], const float to[3]) = 0;
};

// Installs (null: removes) the scene side of the query. Not owned.
void SetEnumByClassScene(EnumByClassScene* scene);

// The running engine's scene side: the objects are the frames of the
// application's current scene, found by full name (case ignored); geometry
// between two points is any active model face of the scene on the segment
// that does not belong to the object's own frame or its children. Static;
// installed by the program entry.
EnumByClassScene* GameEnumByClassScene();

// A new list of the registered objects found, in increasing distance; objects
// at equal distances are all kept, in class-index order.
PyObject* EnumByClass(const EnumByClassQuery& query);

}  // namespace vodra
