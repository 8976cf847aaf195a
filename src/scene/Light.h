// Lights: one record per light of the scene's light table (200 at most), and
// the four records each frame carries (the lights chosen for it).
//
// A light of type 0 is global (directional); any other type is local, with
// an inner and an outer radius (world units): full colour inside the inner
// radius, falling linearly to zero at the outer one. Colour 1 is the colour
// that brightness and attenuation use. The owner is the frame that stands
// for the light in the scene (borrowed; cleared when that frame is deleted).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Maths.h"

namespace vodra {

class BinaryReader;
class BinaryWriter;
class Frame;

struct LightRec {
  static constexpr size_t kNameMax = 79;  // characters, without terminator

  uint32_t type = 0;  // 0 global, else local
  std::string name;   // at most 79 characters
  bool enabled = true;
  float colour1[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  float colour2[4] = {0, 0, 0, 0};
  float colour3[4] = {0, 0, 0, 0};
  float intensity = 1.0f;
  Vec3 position;
  Vec3 direction;
  float value = 0.0f;  // kept and saved
  float innerRadius = 0.0f;
  float outerRadius = 0.0f;
  Frame* owner = nullptr;

  // Sum of colour 1's red, green and blue.
  float Brightness() const { return colour1[0] + colour1[1] + colour1[2]; }
  void CopyFrom(const LightRec& other) { *this = other; }
  // Sets the name, cut to 79 characters.
  void SetName(const std::string& text) { name = text.substr(0, kNameMax); }
  // Scales colour 1 for a frame at distance d: no change inside the inner
  // radius, linear fall to zero at the outer radius. A light whose outer
  // radius is not beyond its inner one is not attenuated.
  void Attenuate(float d);

  // Saved-game record; the owner is written as its frame identifier.
  void Save(BinaryWriter& out) const;
  // Reads a record written by Save; the owner is resolved through
  // `saveOrder` (null for -1 or an identifier beyond it). False, with this
  // record unchanged, when the record is short or its name is too long.
  bool Load(BinaryReader& in, const std::vector<Frame*>& saveOrder);
};

// Sorts lights brightest first: a stable sort on the exact brightness, so
// lights of equal brightness keep their table order.
void SortLightsByBrightness(LightRec* lights, int32_t count);

}  // namespace vodra
