// Vector, matrix and quaternion helpers, the matrix array and the log.
#include "core/Maths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/Config.h"
#include "core/Logger.h"

namespace vodra {
namespace {

constexpr float kPi = 3.14159265358979f;

Quaternion AxisAngle(float x, float y, float z, float angle) {
  const float s = std::sin(angle / 2);
  return Quaternion{x * s, y * s, z * s, std::cos(angle / 2)};
}

// q and -q are the same rotation.
void ExpectSameRotation(const Quaternion& a, const Quaternion& b, const char* what) {
  const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  const float sign = dot < 0 ? -1.0f : 1.0f;
  EXPECT_NEAR(a.x, sign * b.x, 1e-5) << what;
  EXPECT_NEAR(a.y, sign * b.y, 1e-5) << what;
  EXPECT_NEAR(a.z, sign * b.z, 1e-5) << what;
  EXPECT_NEAR(a.w, sign * b.w, 1e-5) << what;
}

TEST(Quaternions, MatrixRoundTripsIncludingHalfTurns) {
  const float r = 1.0f / std::sqrt(3.0f);
  struct Case {
    const char* what;
    Quaternion q;
  } cases[] = {
      {"identity", {0, 0, 0, 1}},
      {"90 about x", AxisAngle(1, 0, 0, kPi / 2)},
      {"-90 about y", AxisAngle(0, 1, 0, -kPi / 2)},
      {"30 about z", AxisAngle(0, 0, 1, kPi / 6)},
      {"170 about (1,1,1)", AxisAngle(r, r, r, 170.0f * kPi / 180.0f)},
      {"180 about x", {1, 0, 0, 0}},
      {"180 about y", {0, 1, 0, 0}},
      {"180 about z", {0, 0, 1, 0}},
      {"180 about (1,1,1)", {r, r, r, 0}},
  };
  for (const Case& c : cases) {
    Matrix4 m;
    m.FromQuaternion(c.q.x, c.q.y, c.q.z, c.q.w, 1.0f, -2.0f, 3.0f);
    Vec3 t;
    Quaternion back;
    m.ToQuaternion(&t, &back);
    ExpectSameRotation(back, c.q, c.what);
    EXPECT_EQ(t.x, 1.0f);
    EXPECT_EQ(t.y, -2.0f);
    EXPECT_EQ(t.z, 3.0f);
    EXPECT_EQ(m(0, 3), 0.0f);
    EXPECT_EQ(m(3, 3), 1.0f);
    // RotationQuaternion has the same rotation and no translation.
    Matrix4 rot;
    rot.RotationQuaternion(c.q.x, c.q.y, c.q.z, c.q.w);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) EXPECT_EQ(rot(i, j), m(i, j)) << c.what;
    }
    EXPECT_EQ(rot(3, 0), 0.0f);
  }
  // A half turn about z maps x to -x and y to -y (row vectors: p' = p M).
  Matrix4 half;
  half.FromQuaternion(0, 0, 1, 0, 0, 0, 0);
  const Vec3 p{1, 2, 3};
  Vec3 q;
  Matrix4::TransformPoint(&q, &half, &p);
  EXPECT_NEAR(q.x, -1, 1e-6);
  EXPECT_NEAR(q.y, -2, 1e-6);
  EXPECT_NEAR(q.z, 3, 1e-6);
}

TEST(Matrices, RigidInverseUndoesRotationAndTranslation) {
  Matrix4 m;
  const Quaternion q = AxisAngle(0.6f, 0.0f, 0.8f, 1.1f);
  m.FromQuaternion(q.x, q.y, q.z, q.w, 10.0f, -4.0f, 2.5f);
  Matrix4 inv = m;
  EXPECT_TRUE(inv.RigidInverse());
  Matrix4 product;
  Matrix4::Multiply(&product, &m, &inv);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(product(i, j), i == j ? 1.0f : 0.0f, 1e-5) << i << "," << j;
  }
  const Vec3 p{3, 4, 5};
  Vec3 there, back;
  Matrix4::TransformPoint(&there, &m, &p);
  Matrix4::TransformPoint(&back, &inv, &there);
  EXPECT_NEAR(back.x, 3, 1e-4);
  EXPECT_NEAR(back.y, 4, 1e-4);
  EXPECT_NEAR(back.z, 5, 1e-4);
  // Multiply may write over its own operand.
  Matrix4 a = m;
  Matrix4::Multiply(&a, &a, &inv);
  EXPECT_NEAR(a(3, 0), 0.0f, 1e-5);
}

// The general inverse: M times its inverse is the identity, both ways, to
// float precision, for a well-conditioned matrix and where the elimination
// must take its pivot from a row below: a zero on the diagonal (with a
// candidate of either sign), or a tiny one whose use would leave errors far
// above float precision. A singular matrix has no inverse.
TEST(Matrices, InverseChoosesItsPivotsWhereTheDiagonalHasNone) {
  struct Case {
    const char* what;
    float m[16];
    bool invertible;
  };
  const Case cases[] = {
      {"a scaled rotation with a translation",
       {2, 0.5f, 0, 0, -0.5f, 2, 0, 0, 0, 0, 3, 0, 10, -20, 30, 1},
       true},
      {"a zero first pivot and a positive one below it",
       {0, 2, 1, 0, 3, 1, 0, 0, 1, 0, 1, 0, 5, 6, 7, 1},
       true},
      {"a zero first pivot whose only candidate is negative",
       {0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 1, 0, 0, 6, 7, 1},
       true},
      {"zero pivots in every column but the last",
       {0, 0, 0, 1, 0, 0, 4, 0, 0, -2, 0, 0, 8, 0, 0, 0},
       true},
      {"a tiny first pivot above larger ones",
       {1e-11f, 0.7f, 0.3f, 0, 0.9f, 0.2f, 0.6f, 0, 0.4f, 0.8f, 0.1f, 0, 1, 2, 3, 1},
       true},
      {"a zero pivot once the first column is eliminated",
       {1, 1, 0, 0, 2, 2, 1, 0, 0, 1, 1, 0, 3, 4, 5, 1},
       true},
      {"two equal rows", {1, 2, 3, 4, 2, 0, 1, 0, 1, 2, 3, 4, 0, 0, 0, 1}, false},
      {"a zero column", {1, 0, 3, 4, 2, 0, 1, 0, 5, 0, 3, 4, 0, 0, 0, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Matrix4 m;
    std::copy(c.m, c.m + 16, m.m);
    Matrix4 inv;
    const bool inverted = m.Inverse(&inv);
    EXPECT_EQ(inverted, c.invertible);
    if (!inverted || !c.invertible) continue;
    Matrix4 left, right;
    Matrix4::Multiply(&left, &m, &inv);
    Matrix4::Multiply(&right, &inv, &m);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        EXPECT_NEAR(left(i, j), i == j ? 1.0f : 0.0f, 4e-6f) << "M inv at " << i << "," << j;
        EXPECT_NEAR(right(i, j), i == j ? 1.0f : 0.0f, 4e-6f) << "inv M at " << i << "," << j;
      }
    }
  }
}

TEST(Vectors, NormalizeEdgeCases) {
  struct Case {
    Vec3 in, out;
  } cases[] = {
      {{0, 0, 0}, {0, 0, 0}},
      {{3, 0, 4}, {0.6f, 0, 0.8f}},
      {{0.00005f, 0, 0}, {0.00005f, 0, 0}},  // length 0.0001 or less: unchanged
      {{0, -0.0002f, 0}, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    Vec3 v = c.in;
    EXPECT_EQ(Vec3Normalize(&v), &v);
    EXPECT_NEAR(v.x, c.out.x, 1e-6);
    EXPECT_NEAR(v.y, c.out.y, 1e-6);
    EXPECT_NEAR(v.z, c.out.z, 1e-6);
  }
}

// Script and file numbers become integers without the undefined cast:
// truncated toward zero inside the range, its ends outside, the low end for
// NaN.
TEST(Vectors, TruncateClampedAndFiniteChecks) {
  const double inf = INFINITY, nan = NAN;
  struct Case {
    double v;
    int32_t lo, hi, out;
  } cases[] = {
      {2.9, 0, 10, 2},
      {-2.9, -10, 10, -2},
      {-0.5, 0, 10, 0},
      {10.0, 0, 10, 10},
      {1e300, 0, 10, 10},
      {-1e300, -5, 10, -5},
      {inf, INT32_MIN, INT32_MAX, INT32_MAX},
      {-inf, INT32_MIN, INT32_MAX, INT32_MIN},
      {nan, 3, 10, 3},
      {2147483647.9, INT32_MIN, INT32_MAX, INT32_MAX},
      {-2147483648.9, INT32_MIN, INT32_MAX, INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(TruncateClamped(c.v, c.lo, c.hi), c.out) << c.v;

  EXPECT_TRUE(Vec3IsFinite(Vec3{1e38f, -1e38f, 0}));
  for (int axis = 0; axis < 3; ++axis) {
    for (float bad : {INFINITY, -INFINITY, NAN}) {
      Vec3 v{1, 2, 3};
      (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = bad;
      EXPECT_FALSE(Vec3IsFinite(v)) << axis << " " << bad;
    }
  }
}

TEST(MatrixArrays, AddStopsAtCapacity) {
  MatrixArray a;
  ASSERT_TRUE(a.Allocate(2));
  Matrix4 m;
  m(3, 0) = 7.0f;
  EXPECT_EQ(a.Add(m), 0);
  EXPECT_EQ(a.Add(m), 1);
  EXPECT_EQ(a.Add(m), -1);
  EXPECT_EQ(a.Count(), 2);
  EXPECT_EQ(a.Data()[1](3, 0), 7.0f);
  ASSERT_TRUE(a.Allocate(1));
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(a.Data()[0](3, 0), 0.0f);
}

TEST(Log, LinesAfterTheHeaderWithTheirPrefixes) {
  const auto old = std::filesystem::current_path();
  const auto dir = std::filesystem::temp_directory_path() / ("vodra-log-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  ResetConfig();
  ResetLogger();
  EXPECT_TRUE(GetLogger().Write("first", LogLevel::Info));
  EXPECT_TRUE(GetLogger().Write("second", LogLevel::Error));
  EXPECT_FALSE(GetLogger().Write(nullptr, LogLevel::Info));
  // A long line (a traceback) is written whole.
  const std::string traceback(5000, 'x');
  EXPECT_TRUE(GetLogger().Printf(LogLevel::Error, "Python error:\n%s!", traceback.c_str()));
  GetConfig().log = false;
  EXPECT_FALSE(GetLogger().Write("hidden", LogLevel::Warning));
  std::ifstream in("game.log");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "Start logging:---\n\nINFO: first\nERROR: second\nERROR: Python error:\n" + traceback + "!\n");
  ResetLogger();
  ResetConfig();
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
}

// With the echo on, error lines reach stderr too, whether or not the log
// file is kept; other levels, and texts already shown there, do not.
TEST(Log, ErrorLinesAreEchoedOnStderr) {
  const auto old = std::filesystem::current_path();
  const auto dir = std::filesystem::temp_directory_path() / ("vodra-log-echo-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  ResetConfig();
  ResetLogger();
  testing::internal::CaptureStderr();
  VODRA_LOG_ERROR("quiet %d", 1);  // echo off: the log only
  SetErrorEcho(true);
  VODRA_LOG_ERROR("loud %d", 2);
  VODRA_LOG_WARNING("a warning");
  VODRA_LOG_INFO("a note");
  GetLogger().Write("shown already", LogLevel::Error, false);
  GetConfig().log = false;
  VODRA_LOG_ERROR("without the log file");
  SetErrorEcho(false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: loud 2\nERROR: without the log file\n");
  std::ifstream in("game.log");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "Start logging:---\n\nERROR: quiet 1\nERROR: loud 2\nWARNING: a warning\nINFO: a note\n"
            "ERROR: shown already\n");
  ResetLogger();
  ResetConfig();
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vodra
