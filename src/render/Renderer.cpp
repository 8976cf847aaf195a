/*
 * Implements the parts of the renderer base that carry code: a mirror plane's reflection matrix,
 * the fog flag, the fixed-size status text and the lazily allocated render parameters.
 * Construction and destruction are defaulted, and the unique_ptr members release the mirror planes
 * and parameter arrays.
 */
#include "render/Renderer.h"

#include <cmath>
#include <cstring>

namespace vodra {

MirrorPlane::MirrorPlane(const float* normal, const float* point, float v) : value(v) {
  // The normal is made unit length here: a longer one would scale the
  // reflected copies. A zero (or non-finite) normal reflects nothing.
  float x = normal[0], y = normal[1], z = normal[2];
  const float length = std::sqrt(x * x + y * y + z * z);
  if (length > 0.0f && std::isfinite(length)) {
    x /= length, y /= length, z /= length;
  } else {
    x = y = z = 0.0f;
  }
  // d is the plane offset, chosen so that n·p + d = 0 for every point p on the plane.
  const float d = -(x * point[0] + y * point[1] + z * point[2]);
  Matrix4& r = reflection;
  // This is I − 2nnᵀ in the upper 3x3, with the translation −2dn in the last row for row vectors.
  // For example, normal (0,2,0) becomes (0,1,0); with point (0,5,0), d = −5, r(1,1) = −1 and
  // r(3,1) = 10, so y = 7 maps to −7 + 10 = 3, the mirror image across y = 5.
  r(0, 0) = 1.0f - 2.0f * x * x; r(0, 1) = -2.0f * x * y;        r(0, 2) = -2.0f * x * z;        r(0, 3) = 0.0f;
  r(1, 0) = -2.0f * x * y;        r(1, 1) = 1.0f - 2.0f * y * y; r(1, 2) = -2.0f * y * z;        r(1, 3) = 0.0f;
  r(2, 0) = -2.0f * x * z;        r(2, 1) = -2.0f * y * z;        r(2, 2) = 1.0f - 2.0f * z * z; r(2, 3) = 0.0f;
  r(3, 0) = -2.0f * d * x;        r(3, 1) = -2.0f * d * y;        r(3, 2) = -2.0f * d * z;        r(3, 3) = 1.0f;
}

Renderer::Renderer() = default;

Renderer::~Renderer() = default;

void Renderer::SetFog(bool on) { fogEnabled = on; }

void Renderer::SetStatusText(const char* text) {
  if (!text) text = "";
  // strnlen stops at 255 bytes, so longer texts are cut off and the terminator at index n always
  // fits in the 256-byte buffer.
  const size_t n = strnlen(text, kStatusTextSize - 1);
  memcpy(statusText_, text, n);
  statusText_[n] = '\0';
}

bool Renderer::SetRenderParam(int32_t index, const float* v) {
  if (index < 0 || index >= kRenderParamCount || !v) return false;
  // The storage is allocated on first use only; later sets overwrite the same four floats, so a
  // pointer from GetRenderParam keeps seeing the newest values.
  if (!renderParams_[index]) renderParams_[index] = std::make_unique<float[]>(4);
  memcpy(renderParams_[index].get(), v, 4 * sizeof(float));
  return true;
}

const float* Renderer::GetRenderParam(int32_t index) const {
  if (index < 0 || index >= kRenderParamCount) return nullptr;
  // Null until SetRenderParam has stored that index.
  return renderParams_[index].get();
}

}  // namespace vodra
