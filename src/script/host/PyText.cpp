/*
 * Converts between engine byte strings and Python str using Python's own cp1251 codec with the
 * surrogateescape handler. A byte the code page lacks becomes a lone surrogate and turns back into
 * the same byte.
 */
#include "script/host/PyText.h"

#include <cstring>

namespace vodra {

PyObject* NewText(const char* bytes, size_t length) {
  return PyUnicode_Decode(bytes, static_cast<Py_ssize_t>(length), "cp1251", "surrogateescape");
}

bool TextFromPython(PyObject* object, std::string* out) {
  if (PyUnicode_Check(object)) {
    PyObject* encoded = PyUnicode_AsEncodedString(object, "cp1251", "surrogateescape");
    if (encoded == nullptr) return false;
    out->assign(PyBytes_AS_STRING(encoded), static_cast<size_t>(PyBytes_GET_SIZE(encoded)));
    Py_DECREF(encoded);
  } else if (PyBytes_Check(object)) {
    out->assign(PyBytes_AS_STRING(object), static_cast<size_t>(PyBytes_GET_SIZE(object)));
  } else {
    PyErr_Format(PyExc_TypeError, "str expected, not %.50s", Py_TYPE(object)->tp_name);
    return false;
  }
  // The NUL check runs after either branch has filled `out`, so on this failure `out` still holds
  // the bytes.
  if (std::memchr(out->data(), 0, out->size()) != nullptr) {
    PyErr_SetString(PyExc_ValueError, "embedded null character");
    return false;
  }
  return true;
}

}  // namespace vodra
