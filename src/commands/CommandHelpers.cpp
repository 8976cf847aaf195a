#include "commands/CommandHelpers.h"

#include "app/Globals.h"
#include "objects/ObjectManager.h"
#include "scripthost/PyText.h"

namespace vodra {

namespace {

// The world position of a named object (or its child): false when there is
// no such object.
bool ObjectPosition(const std::string& name, const std::string& child, float out[3]) {
  Vec3 p;
  if (!GetObjectManager()->GetPos(name, child, &p)) return false;
  out[0] = p.x;
  out[1] = p.y;
  out[2] = p.z;
  return true;
}

}  // namespace

Application* App() { return GetApplication(); }

// A position argument that is either an object name or a point.
// Returns 1 found, 0 not found, -1 with an exception set.
int PositionOf(PyObject* object, const std::string& child, float out[3]) {
  if (IsText(object)) {
    std::string name;
    if (!TextFromPython(object, &name)) return -1;
    return ObjectPosition(name, child, out) ? 1 : 0;
  }
  return ReadFloats(object, 3, out) ? 1 : -1;
}

// Checks that `object` is a list or tuple; returns its items as a new list.
PyObject* SequenceItems(PyObject* object, const char* function, size_t limit) {
  if (!PyList_Check(object) && !PyTuple_Check(object)) {
    PyErr_Format(PyExc_TypeError, "%s() expects a list or tuple, not %.50s", function, Py_TYPE(object)->tp_name);
    return nullptr;
  }
  PyObject* items = PySequence_List(object);
  if (items != nullptr && static_cast<size_t>(PyList_GET_SIZE(items)) > limit) {
    Py_DECREF(items);
    PyErr_Format(PyExc_ValueError, "%s() takes at most %zu items", function, limit);
    return nullptr;
  }
  return items;
}

// Reads a list of point tuples (three floats each).
bool ReadPointList(PyObject* object, const char* function, size_t limit, std::vector<float>* out) {
  PyObject* items = SequenceItems(object, function, limit);
  if (items == nullptr) return false;
  for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items); ++k) {
    float p[3];
    if (!ReadFloats(PyList_GET_ITEM(items, k), 3, p)) {
      Py_DECREF(items);
      return false;
    }
    out->insert(out->end(), p, p + 3);
  }
  Py_DECREF(items);
  return true;
}

// Reads a list of texts.
bool ReadTextList(PyObject* object, const char* function, size_t limit, std::vector<std::string>* out) {
  PyObject* items = SequenceItems(object, function, limit);
  if (items == nullptr) return false;
  for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items); ++k) {
    std::string text;
    if (!TextFromPython(PyList_GET_ITEM(items, k), &text)) {
      Py_DECREF(items);
      return false;
    }
    out->push_back(std::move(text));
  }
  Py_DECREF(items);
  return true;
}

}  // namespace vodra
