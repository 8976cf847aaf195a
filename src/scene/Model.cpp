/*
 * Model's constructor, and a destructor that unregisters the model from its scene.
 */
#include "scene/Model.h"

#include "scene/Scene.h"

namespace vodra {

Model::Model() = default;

Model::~Model() {
  if (registeredIn) registeredIn->Unregister(this);
}

}  // namespace vodra
