// What the scene graph needs of a frame's model.
//
// A frame's model is a mesh (MeshObject, src/model/MeshObject.h), shared by
// reference count between the frames that show it. The scene graph reaches
// it only through this small interface, so that frames, the scene and the
// culling and render passes do not depend on the mesh's tables. MeshObject
// derives from Model and overrides what it has; the defaults describe a
// model without geometry and without renderer mesh.
//
// Ownership: one rule. A model set on a frame (Frame::SetModel) is counted
// in refCount and, at its first use, registered in the frame's scene, which
// then owns it. It is deleted either when SetModel/ClearModel drops its count
// to 0 or by Scene::Clear (or the scene's destructor); either way its
// destructor unregisters it, so it is never freed twice. Deleting a frame
// does not drop the count: a reloaded frame finds its model again by name.
#pragma once

#include <cstdint>

#include "scene/SceneObject.h"

namespace vodra {

class MeshObject;
class Scene;

class Model : public SceneObject {
 public:
  Model();
  // Removes the model from the scene that registered it.
  ~Model() override;

  // The mesh behind the model (null for a model that is no MeshObject).
  virtual MeshObject* AsMesh() { return nullptr; }
  // The renderer's mesh index, or -1 when the model is not drawn.
  virtual int32_t GetRendererMesh() const { return -1; }
  // The box of the model's vertices transformed by `matrix`. False (and
  // min/max unchanged) when the model has no vertices.
  virtual bool GetTransformedBounds(const Matrix4& matrix, Vec3* min, Vec3* max) const { return false; }
  // Faces crossed by the segment a -> b (model space). Fills at most `maxHits`
  // distances from a (model units) and face flags (1: the face points along
  // a -> b, i.e. down for a downward probe carried into model space);
  // returns the number of hits.
  virtual int32_t SegmentQuery(const Vec3& a, const Vec3& b, int32_t maxHits, float* distances,
                               uint8_t* faceFlags) {
    return 0;
  }
  // After a device reset: re-create the renderer mesh and re-apply the effect.
  virtual bool RegisterEffect() { return false; }

  // Set by Scene::RegisterName; cleared by the scene when it forgets the model.
  Scene* registeredIn = nullptr;
};

}  // namespace vodra
