// What the object manager's files share: the steps that need the animation
// objects (ObjectManagerAnim.cpp). Main thread only.
#pragma once

#include "core/Maths.h"

namespace vodra {

class AttachableObject;
class Frame;

// Starts a pooled effect object at `point` (a sprite sheet's impact start).
void StartPooledEffect(AttachableObject* object, const Vec3& point, const Vec3& direction, const Vec3& normal);
// A walking character's own placing (SetPos mode 0); false when the frame
// has no walking character.
bool ActionerSetPos(Frame* frame, float x, float y, float z);

}  // namespace vodra
