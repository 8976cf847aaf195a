// Code page 1251 in both directions without the codec machinery: the upper
// half through one table, its inverse built from it at compile time.
#include "scripthost/PyText.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace vodra {

namespace {

// Bytes 0x80..0xFF; 0 where the code page has no character (0x98).
constexpr char16_t kUpperHalf[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

// The inverse for characters 0x80..0x2122 (the highest the code page has):
// the byte, or 0 for none.
constexpr uint32_t kInverseEnd = 0x2123;
constexpr std::array<uint8_t, kInverseEnd> MakeInverse() {
  std::array<uint8_t, kInverseEnd> inverse{};
  for (int b = 0; b < 128; ++b) {
    if (kUpperHalf[b] != 0) inverse[kUpperHalf[b]] = static_cast<uint8_t>(0x80 + b);
  }
  return inverse;
}
constexpr std::array<uint8_t, kInverseEnd> kInverse = MakeInverse();

// Escapes of surrogateescape: U+DC80..U+DCFF stand for the bytes 0x80..0xFF.
constexpr bool IsEscape(uint32_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// The largest character the bytes decode to.
Py_UCS4 MaxCharOf(const unsigned char* p, size_t n) {
  Py_UCS4 top = 0;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] < 0x80) {
      top = top < p[i] ? p[i] : top;
      continue;
    }
    const Py_UCS4 c = kUpperHalf[p[i] - 0x80] ? kUpperHalf[p[i] - 0x80] : 0xDC00 + p[i];
    top = top < c ? c : top;
  }
  return top;
}

template <typename Char>
void DecodeInto(const unsigned char* p, size_t n, Char* out) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] < 0x80) {
      out[i] = p[i];
    } else {
      const char16_t c = kUpperHalf[p[i] - 0x80];
      out[i] = static_cast<Char>(c ? c : 0xDC00 + p[i]);
    }
  }
}

// Encodes the characters of a str of one kind. Returns the index of the
// first character that neither the code page nor the escape rule covers
// (and in *end the end of the run of characters the code page lacks, as the
// codec reports it), or -1 when every character was written.
template <typename Char>
Py_ssize_t EncodeFrom(const Char* chars, Py_ssize_t n, char* out, Py_ssize_t* end) {
  for (Py_ssize_t i = 0; i < n; ++i) {
    const uint32_t c = chars[i];
    if (c < 0x80) {
      out[i] = static_cast<char>(c);
      continue;
    }
    const uint8_t b = c < kInverseEnd ? kInverse[c] : 0;
    if (b != 0) {
      out[i] = static_cast<char>(b);
      continue;
    }
    // The codec hands the whole run of characters it cannot map to the
    // handler, which escapes it only when every one is an escape.
    Py_ssize_t stop = i;
    bool escapes = true;
    while (stop < n) {
      const uint32_t d = chars[stop];
      if (d < 0x80 || (d < kInverseEnd && kInverse[d] != 0)) break;
      escapes = escapes && IsEscape(d);
      ++stop;
    }
    if (!escapes) {
      *end = stop;
      return i;
    }
    for (; i < stop; ++i) out[i] = static_cast<char>(chars[i] - 0xDC00);
    --i;
  }
  return -1;
}

// The engine's UnicodeEncodeError: the built-in one with the function and
// argument in front of its text (kept in the attribute "where").
PyObject* EngineEncodeErrorStr(PyObject*, PyObject* self) {
  PyObject* text = reinterpret_cast<PyTypeObject*>(PyExc_UnicodeEncodeError)->tp_str(self);
  if (text == nullptr) return nullptr;
  PyObject* where = PyObject_GetAttrString(self, "where");
  if (where == nullptr || !PyUnicode_Check(where)) {
    PyErr_Clear();
    Py_XDECREF(where);
    return text;
  }
  PyObject* joined = PyUnicode_Concat(where, text);
  Py_DECREF(where);
  Py_DECREF(text);
  return joined;
}

PyMethodDef g_strMethod = {"__str__", EngineEncodeErrorStr, METH_O, nullptr};

PyObject* EngineEncodeErrorType() {
  static PyObject* type = [] {
    PyObject* dict = PyDict_New();
    PyObject* function = PyCFunction_New(&g_strMethod, nullptr);
    PyObject* method = function ? PyInstanceMethod_New(function) : nullptr;
    PyObject* made = nullptr;
    if (dict && method && PyDict_SetItemString(dict, "__str__", method) == 0) {
      // Named as the built-in, so that scripts and the error box see
      // "UnicodeEncodeError"; `except UnicodeEncodeError` catches it.
      made = PyErr_NewException("builtins.UnicodeEncodeError", PyExc_UnicodeEncodeError, dict);
    }
    Py_XDECREF(method);
    Py_XDECREF(function);
    Py_XDECREF(dict);
    return made;
  }();
  return type;
}

void RaiseEncodeError(PyObject* text, Py_ssize_t start, Py_ssize_t end, const char* function, size_t argument) {
  PyObject* type = function ? EngineEncodeErrorType() : PyExc_UnicodeEncodeError;
  if (type == nullptr) type = PyExc_UnicodeEncodeError;  // (an error is set; replaced below)
  PyErr_Clear();
  PyObject* error = PyObject_CallFunction(type, "sOnns", "charmap", text, start, end, "character maps to <undefined>");
  if (error == nullptr) return;
  if (function != nullptr && type != PyExc_UnicodeEncodeError) {
    PyObject* where = PyUnicode_FromFormat("%s() argument %zu: ", function, argument);
    if (where == nullptr || PyObject_SetAttrString(error, "where", where) != 0) {
      Py_XDECREF(where);
      Py_DECREF(error);
      return;
    }
    Py_DECREF(where);
  }
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error)), error);
  Py_DECREF(error);
}

}  // namespace

char16_t Cp1251ToUnicode(unsigned char byte) { return byte < 0x80 ? byte : kUpperHalf[byte - 0x80]; }

int UnicodeToCp1251(uint32_t codePoint) {
  if (codePoint < 0x80) return static_cast<int>(codePoint);
  const uint8_t b = codePoint < kInverseEnd ? kInverse[codePoint] : 0;
  return b ? b : -1;
}

PyObject* NewText(const char* bytes, size_t length) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  const Py_ssize_t n = static_cast<Py_ssize_t>(length);
  // The str must be made with its exact widest character: CPython compares
  // strings of different widths as unequal.
  const Py_UCS4 top = MaxCharOf(p, length);
  PyObject* text = PyUnicode_New(n, top);
  if (text == nullptr) return nullptr;
  switch (PyUnicode_KIND(text)) {
    case PyUnicode_1BYTE_KIND:
      DecodeInto(p, length, PyUnicode_1BYTE_DATA(text));
      break;
    default:  // every character of the code page and its escapes fits 16 bits
      DecodeInto(p, length, PyUnicode_2BYTE_DATA(text));
      break;
  }
  return text;
}

bool TextFromPython(PyObject* object, std::string* out, const char* function, size_t argument) {
  if (PyUnicode_Check(object)) {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(object);
    if (PyUnicode_IS_ASCII(object)) {
      out->assign(static_cast<const char*>(PyUnicode_DATA(object)), static_cast<size_t>(n));
    } else {
      out->resize(static_cast<size_t>(n));
      char* dst = out->data();
      Py_ssize_t bad = -1, end = 0;
      switch (PyUnicode_KIND(object)) {
        case PyUnicode_1BYTE_KIND:
          bad = EncodeFrom(PyUnicode_1BYTE_DATA(object), n, dst, &end);
          break;
        case PyUnicode_2BYTE_KIND:
          bad = EncodeFrom(PyUnicode_2BYTE_DATA(object), n, dst, &end);
          break;
        default:
          bad = EncodeFrom(PyUnicode_4BYTE_DATA(object), n, dst, &end);
          break;
      }
      if (bad >= 0) {
        out->clear();
        RaiseEncodeError(object, bad, end, function, argument);
        return false;
      }
    }
  } else if (PyBytes_Check(object)) {
    out->assign(PyBytes_AS_STRING(object), static_cast<size_t>(PyBytes_GET_SIZE(object)));
  } else {
    if (function != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() argument %zu: str expected, not %.50s", function, argument,
                   Py_TYPE(object)->tp_name);
    } else {
      PyErr_Format(PyExc_TypeError, "str expected, not %.50s", Py_TYPE(object)->tp_name);
    }
    return false;
  }
  if (std::memchr(out->data(), 0, out->size()) != nullptr) {
    if (function != nullptr) {
      PyErr_Format(PyExc_ValueError, "%s() argument %zu: embedded null character", function, argument);
    } else {
      PyErr_SetString(PyExc_ValueError, "embedded null character");
    }
    return false;
  }
  return true;
}

}  // namespace vodra
