// Scene drawing of the Direct3D renderer: the render queue and the frame.
// What is here so far: the render mode and a frame that clears the screen
// and keeps the gamma fade running. GPU meshes and the scene release are in
// D3DRendererMeshes.cpp, effects in D3DRendererEffects.cpp.
#include "app/Globals.h"
#include "render/D3DRenderer.h"

namespace vodra {

void D3DRenderer::SetRenderMode(uint32_t mode) { renderMode_ = mode; }

void D3DRenderer::RenderFrame(bool square) {
  (void)square;
  if (!device_ || minimised_) return;
  StepGamma(ApplicationGameTime());
  device_->Clear(d3d::kClearTarget | d3d::kClearZBuffer | d3d::kClearStencil, 0xFFA5B2BF, 1.0f, 0);
}

void D3DRenderer::RenderToTexture() {}
int32_t D3DRenderer::AddRenderItem(int32_t, const Matrix4&, uint32_t, Frame*, MirrorPlane*, const float*) {
  return -1;
}
int32_t D3DRenderer::SetItemMatrix(int32_t, const Matrix4&, uint32_t) { return -1; }

}  // namespace vodra
