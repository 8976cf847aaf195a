// Text between the engine and the interpreter.
//
// Engine strings are bytes in code page 1251; the scripts see str. Both
// directions go through the engine's own table (ASCII copied straight
// through, the upper 128 bytes mapped one by one) with the surrogateescape
// rule: a byte the code page leaves undefined (0x98) becomes the lone
// surrogate U+DC98 and back, and any U+DC80..U+DCFF in a str becomes the byte
// below it, so every byte string survives a round trip. The results and the
// errors are those of Python's cp1251 codec with that handler.
// Callers hold the script lock.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace vodra {

// A new str from cp1251 bytes; null (exception set) only when out of memory.
PyObject* NewText(const char* bytes, size_t length);
inline PyObject* NewText(const std::string& bytes) { return NewText(bytes.data(), bytes.size()); }

// The cp1251 bytes of a str (bytes objects are taken as they are) into
// `out`, reusing its storage. False, with TypeError, UnicodeEncodeError or
// ValueError (an embedded NUL) set, when `object` is not text or cannot be
// encoded. With `function` given, the message starts "<function>() argument
// <argument>: " and a character outside the code page raises the engine's
// UnicodeEncodeError, which carries that start in its text as well as the
// codec's fields (encoding, object, start, end, reason).
bool TextFromPython(PyObject* object, std::string* out, const char* function = nullptr, size_t argument = 0);

// True for str (or a subtype), the types that name objects.
inline bool IsText(PyObject* object) { return PyUnicode_Check(object) || PyBytes_Check(object); }

// The character a cp1251 byte stands for (0 for 0x98, which has none).
char16_t Cp1251ToUnicode(unsigned char byte);
// The cp1251 byte of a character, or -1 when the code page has none (lone
// surrogates included; the escape rule is the caller's).
int UnicodeToCp1251(uint32_t codePoint);

}  // namespace vodra
