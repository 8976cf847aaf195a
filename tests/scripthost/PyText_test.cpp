// The engine's own code page 1251 conversion against the interpreter's codec
// with the surrogateescape handler: the same strings, the same bytes, the
// same errors.
#include "scripthost/PyText.h"

#include <gtest/gtest.h>

#include <string>

#include "scripthost/ScriptManager.h"

namespace vodra {
namespace {

std::string Repr(PyObject* object) {
  PyObject* r = PyObject_Repr(object);
  std::string out = r ? PyUnicode_AsUTF8(r) : "<no repr>";
  Py_XDECREF(r);
  return out;
}

// The error raised, as "Type: str(value)" with its start and end.
std::string TakeError() {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  std::string out = type ? reinterpret_cast<PyTypeObject*>(type)->tp_name : "?";
  if (PyObject* text = value ? PyObject_Str(value) : nullptr) {
    out += std::string(": ") + PyUnicode_AsUTF8(text);
    Py_DECREF(text);
  }
  if (value && PyErr_GivenExceptionMatches(type, PyExc_UnicodeEncodeError)) {
    Py_ssize_t start = -1, end = -1;
    PyUnicodeEncodeError_GetStart(value, &start);
    PyUnicodeEncodeError_GetEnd(value, &end);
    out += " [" + std::to_string(start) + ", " + std::to_string(end) + ")";
  }
  PyErr_Clear();
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);
  return out;
}

TEST(PyText, DecodesEveryByteAsTheCodecDoes) {
  ScriptLock lock;
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string cases[] = {all, "", "plain ascii", "\xC3\xE5\xF0\xEE\xE9", "\x98", "a\x98z", "\xA0\xA4\xBB",
                               "\xA0\x98", "\x80\x88\xB9\x99", std::string("nul\0inside", 10)};
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    PyObject* ours = NewText(one);
    PyObject* codec = PyUnicode_Decode(one.data(), 1, "cp1251", "surrogateescape");
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(codec, nullptr);
    // Equality also needs the same width: CPython never finds strings of
    // different widths equal.
    EXPECT_EQ(PyObject_RichCompareBool(ours, codec, Py_EQ), 1) << b << " " << Repr(ours) << " " << Repr(codec);
    Py_DECREF(ours);
    Py_DECREF(codec);
  }
  for (const std::string& bytes : cases) {
    PyObject* ours = NewText(bytes);
    PyObject* codec = PyUnicode_Decode(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "cp1251",
                                       "surrogateescape");
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(PyObject_RichCompareBool(ours, codec, Py_EQ), 1) << Repr(codec);
    // And back to the same bytes.
    std::string back;
    const bool hasNul = bytes.find('\0') != std::string::npos;
    EXPECT_EQ(TextFromPython(ours, &back), !hasNul);
    if (!hasNul) {
      EXPECT_EQ(back, bytes);
    }
    PyErr_Clear();
    Py_DECREF(ours);
    Py_DECREF(codec);
  }
}

TEST(PyText, EncodesAndFailsAsTheCodecDoes) {
  ScriptLock lock;
  const char* const cases[] = {
      "''",
      "'plain'",
      "'\\u0413\\u0435\\u0440\\u043e\\u0439 \\u0401\\u0451 \\u0490\\u0491'",  // Cyrillic
      "'\\u00a0\\u00a4\\u00bb \\u20ac\\u2116\\u2122\\u2026'",                  // the rest of the upper half
      "'\\udc98'",                                                           // the escape of the undefined byte
      "'\\udcc0\\udcff\\udc80'",                                             // escapes of defined bytes
      "'\\u00ff'",                                                           // Latin-1, not in the code page
      "'\\u4e2d'",
      "'ab\\u4e2d\\u4e2ecd'",      // a run of two
      "'\\u4e2d\\udc98'",          // a run mixing an escape with a stranger
      "'\\udc98\\u4e2d'",
      "'\\udc7f'",                 // below the escapes
      "'x\\U0001F600'",            // outside 16 bits
      "'\\u0410\\u4e2d\\u0411\\u4e2e'",  // the first run is reported
      "'a\\x00b'",                 // encodable, with an embedded NUL
      "'\\u4e2d\\x00'",            // the encoding error comes first
      "str.__new__(type('Sub', (str,), {}), '\\u0416')",  // a str subtype
  };
  PyObject* main = PyImport_AddModule("__main__");
  PyObject* globals = PyModule_GetDict(main);
  for (const char* expression : cases) {
    SCOPED_TRACE(expression);
    PyObject* text = PyRun_String(expression, Py_eval_input, globals, globals);
    ASSERT_NE(text, nullptr);
    std::string ours;
    const bool ok = TextFromPython(text, &ours);
    const std::string ourError = ok ? "" : TakeError();

    std::string expected, expectedError;
    PyObject* encoded = PyUnicode_AsEncodedString(text, "cp1251", "surrogateescape");
    if (encoded == nullptr) {
      expectedError = TakeError();
    } else {
      expected.assign(PyBytes_AS_STRING(encoded), static_cast<size_t>(PyBytes_GET_SIZE(encoded)));
      Py_DECREF(encoded);
      if (expected.find('\0') != std::string::npos) expectedError = "ValueError: embedded null character";
    }
    EXPECT_EQ(ok, expectedError.empty());
    EXPECT_EQ(ourError, expectedError);
    if (ok) {
      EXPECT_EQ(ours, expected);
    }
    Py_DECREF(text);
  }
  // Bytes pass as they are; other types are refused.
  PyObject* bytes = PyBytes_FromStringAndSize("\x98\xff", 2);
  std::string out;
  EXPECT_TRUE(TextFromPython(bytes, &out));
  EXPECT_EQ(out, "\x98\xff");
  Py_DECREF(bytes);
  PyObject* number = PyLong_FromLong(5);
  EXPECT_FALSE(TextFromPython(number, &out));
  EXPECT_EQ(TakeError(), "TypeError: str expected, not int");
  EXPECT_FALSE(TextFromPython(number, &out, "GetPos", 2));
  EXPECT_EQ(TakeError(), "TypeError: GetPos() argument 2: str expected, not int");
  Py_DECREF(number);
}

TEST(PyText, TableAgreesWithItsInverse) {
  int defined = 0;
  for (int b = 0; b < 256; ++b) {
    const char16_t c = Cp1251ToUnicode(static_cast<unsigned char>(b));
    if (b == 0x98) {
      EXPECT_EQ(c, 0);
      continue;
    }
    ++defined;
    EXPECT_EQ(UnicodeToCp1251(c), b) << b;
  }
  EXPECT_EQ(defined, 255);
  for (uint32_t c : {0x98u, 0xFFu, 0x4E2Du, 0xDC98u, 0x2123u, 0x1F600u}) EXPECT_EQ(UnicodeToCp1251(c), -1) << c;
}

}  // namespace
}  // namespace vodra
