// Text between the engine and the interpreter.
//
// Engine strings are bytes in code page 1251; the scripts see str. Both
// directions use the surrogateescape handler, so every byte string survives
// a round trip (including 0x98, which the code page leaves undefined).
// Callers hold the script lock.
#pragma once

#include <Python.h>

#include <string>

namespace vodra {

// A new str from cp1251 bytes; null (exception set) only when out of memory.
PyObject* NewText(const char* bytes, size_t length);
inline PyObject* NewText(const std::string& bytes) { return NewText(bytes.data(), bytes.size()); }

// The cp1251 bytes of a str (bytes objects are taken as they are). False,
// with TypeError, UnicodeEncodeError or ValueError (an embedded NUL) set,
// when `object` is not text or cannot be encoded.
bool TextFromPython(PyObject* object, std::string* out);

// True for str (or a subtype), the types that name objects.
inline bool IsText(PyObject* object) { return PyUnicode_Check(object) || PyBytes_Check(object); }

}  // namespace vodra
