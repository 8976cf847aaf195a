/*
 * Implements the light-record work declared in Light.h: distance attenuation of colour 1, and the
 * saved-game record. Save writes the record field by field and Load reads the fields back in the
 * same order. SortLightsByBrightness orders lights for the per-frame light choice.
 */
#include "scene/Light.h"

#include <algorithm>

#include "core/BinaryReader.h"
#include "core/Logger.h"
#include "scene/Frame.h"

namespace vodra {

void LightRec::Attenuate(float d) {
  // Nothing changes inside the inner radius. Nothing changes either when the radii leave no span,
  // which also keeps span above zero for the division.
  if (d < innerRadius || outerRadius <= innerRadius) return;
  const float span = outerRadius - innerRadius;
  for (int i = 0; i < 3; ++i) {
    const float v = colour1[i];
    // Example: inner 10, outer 30, d 20 and red 0.8 give 0.8 - 10 x 0.8 / 20 = 0.4. Only red,
    // green and blue change; alpha is left alone.
    colour1[i] = v - (d - innerRadius) * v / span;
  }
}

void LightRec::Save(BinaryWriter& out) const {
  out.WriteU32(type);
  out.WriteString32(name);
  out.WriteU8(enabled ? 1 : 0);
  for (float f : colour1) out.WriteF32(f);
  for (float f : colour2) out.WriteF32(f);
  for (float f : colour3) out.WriteF32(f);
  out.WriteF32(intensity);
  out.WriteF32(position.x);
  out.WriteF32(position.y);
  out.WriteF32(position.z);
  out.WriteF32(direction.x);
  out.WriteF32(direction.y);
  out.WriteF32(direction.z);
  out.WriteF32(value);
  out.WriteF32(innerRadius);
  out.WriteF32(outerRadius);
  // An owner without a saved identifier, or no owner at all, is written as 0xFFFFFFFF.
  out.WriteU32(owner && owner->identifier >= 0 ? static_cast<uint32_t>(owner->identifier) : 0xFFFFFFFFu);
}

bool LightRec::Load(BinaryReader& in, const std::vector<Frame*>& saveOrder) {
  LightRec r;
  uint32_t nameLength = 0;
  in.ReadU32(&r.type);
  in.ReadU32(&nameLength);
  // A name that is too long puts the reader in its failed state, so the load ends false at the
  // ok() check below.
  if (in.ok() && nameLength > kNameMax) {
    VODRA_LOG_ERROR("Saved light name of %u characters is longer than %zu", nameLength, kNameMax);
    in.Fail();
  }
  in.ReadFixedString(&r.name, nameLength);
  uint8_t enabledByte = 0;
  in.ReadU8(&enabledByte);
  r.enabled = enabledByte != 0;
  for (float& f : r.colour1) in.ReadF32(&f);
  for (float& f : r.colour2) in.ReadF32(&f);
  for (float& f : r.colour3) in.ReadF32(&f);
  in.ReadF32(&r.intensity);
  in.ReadF32(&r.position.x);
  in.ReadF32(&r.position.y);
  in.ReadF32(&r.position.z);
  in.ReadF32(&r.direction.x);
  in.ReadF32(&r.direction.y);
  in.ReadF32(&r.direction.z);
  in.ReadF32(&r.value);
  in.ReadF32(&r.innerRadius);
  in.ReadF32(&r.outerRadius);
  uint32_t ownerId = 0;
  in.ReadU32(&ownerId);
  // Every field is read into the local record first, so this record is overwritten only after all
  // reads succeeded.
  if (!in.ok()) return false;
  r.owner = ownerId < saveOrder.size() ? saveOrder[ownerId] : nullptr;
  *this = r;
  return true;
}

void SortLightsByBrightness(LightRec* lights, int32_t count) {
  if (count <= 1) return;
  std::stable_sort(lights, lights + count,
                   [](const LightRec& a, const LightRec& b) { return a.Brightness() > b.Brightness(); });
}

}  // namespace vodra
