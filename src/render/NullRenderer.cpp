/*
 * Gives every Renderer operation a body that holds no device and draws nothing. Creation and
 * lookup calls answer -1, false or null, and the two texture-replacing calls hand back the slot
 * they were given. Drawing, presenting and device calls return at once. Init, ReleaseScene and
 * SetFog touch the base's shared state: Init zeroes the ambient colour and records a screen size
 * of at least 1 x 1, ReleaseScene can empty the mirror list, and SetFog stores the flag. Queries
 * with out-parameters write zero or empty values through each non-null pointer, so a caller reads
 * defined values even after a false result.
 */
#include "render/NullRenderer.h"

namespace vodra {

NullRenderer::NullRenderer() = default;
NullRenderer::~NullRenderer() = default;

// The mirror list is the only scene state this renderer keeps, so clearing it is the whole
// release; with false the list is left as it is.
void NullRenderer::ReleaseScene(bool clearMirrors) {
  if (clearMirrors) ClearMirrors();
}
// True because the interface reports success even for an unknown mesh, and here no mesh ever
// exists.
bool NullRenderer::SetSubsetValue(int32_t, uint32_t) { return true; }
// No mesh record is ever made, so every mesh index this renderer hands out is -1.
int32_t NullRenderer::CreateMesh(MeshObject*) { return -1; }
void NullRenderer::DeleteMesh(int32_t) {}
void NullRenderer::RenderFrame(bool) {}
void NullRenderer::RenderToTexture() {}

// Never fails. The window, full-screen flag, colour depth and cursor flag are not read.
bool NullRenderer::Init(void*, bool, int32_t width, int32_t height, int32_t, bool) {
  ambient[0] = ambient[1] = ambient[2] = 0.0f;
  // A zero or negative size becomes 1, the base's default, so both sizes stay positive; for
  // example a width of 0 and a height of 480 give 1 x 480.
  screenWidth = width > 0 ? width : 1;
  screenHeight = height > 0 ? height : 1;
  return true;
}

int32_t NullRenderer::CreateTextureFromMemory(const void*, int32_t, uint32_t, int32_t) { return -1; }
int32_t NullRenderer::LoadTexture(const char*, bool, int32_t) { return -1; }
int32_t NullRenderer::CreateFont(const char*, void*, uint32_t) { return -1; }
bool NullRenderer::ReleaseTexture(int32_t) { return false; }
// Nothing is stored. The given slot comes back unchanged, as the interface's "Returns the slot"
// asks, even for -1.
int32_t NullRenderer::ReplaceTextureFromMemory(const void*, int32_t, uint32_t, int32_t slot) { return slot; }
int32_t NullRenderer::ReloadTexture(const char*, bool, int32_t slot) { return slot; }
int32_t NullRenderer::AddRenderItem(int32_t, const Matrix4&, uint32_t, Frame*, MirrorPlane*, const float*) {
  return -1;
}
int32_t NullRenderer::SetItemMatrix(int32_t, const Matrix4&, uint32_t) { return -1; }
void NullRenderer::DrawText(int32_t, int32_t, const char*, int32_t, int32_t, int32_t) {}
void NullRenderer::Present(uint32_t) {}
void NullRenderer::DrawLineStrip(const MeshObject*, const Matrix4&) {}
void NullRenderer::DrawLines(const MeshObject*, const Matrix4&) {}
void NullRenderer::DrawWireBox(const Matrix4&, const Vec3&, const Vec3&, float, float, float) {}
void NullRenderer::ShowPicture(const char*) {}
void NullRenderer::SetMultisample(bool) {}
bool NullRenderer::FindOrLoadEffect(int32_t, const char*) { return false; }
bool NullRenderer::SetEffectValue(int32_t, const char*, const void*, uint32_t) { return false; }
void NullRenderer::DrawActionerHelper(const Vec3*, int32_t) {}
bool NullRenderer::FinishLevelGeometry() { return false; }
bool NullRenderer::IsTextureA4R4G4B4(int32_t) { return false; }
bool NullRenderer::IsTextureAlpha(int32_t) { return false; }
void NullRenderer::SetRenderMode(uint32_t) {}
void NullRenderer::DrawBoundingBox(float, float, float, float, float, float) {}
void NullRenderer::DrawSprite(float, float, float, float, int32_t, const float*, const float*, float) {}
void NullRenderer::DrawText2(int32_t, int32_t, int32_t, float, float, float, const char*, bool, int32_t) {}

// Both sizes are 0, as for an empty slot; a null pointer is skipped.
void NullRenderer::GetTextureSize(int32_t, float* width, float* height) {
  if (width) *width = 0.0f;
  if (height) *height = 0.0f;
}

void NullRenderer::SetViewport(float, float, float, float) {}
bool NullRenderer::IsShadowMesh(const Frame*) { return false; }
int32_t NullRenderer::ResetStatCounter() { return 0; }
bool NullRenderer::LoadStandardEffects() { return false; }
int32_t NullRenderer::ProbeTextureAlpha(int32_t, const float*) { return -1; }
void NullRenderer::EnableScissor(float, float, float, float) {}
void NullRenderer::DisableScissor() {}
bool NullRenderer::GetBackgroundDepth(int32_t, int32_t, float*) { return false; }
bool NullRenderer::GetMeshEffectParam(int32_t, const char*, void*, uint32_t*) { return false; }
EffectRecord* NullRenderer::GetMeshEffect(int32_t) { return nullptr; }
void NullRenderer::ToggleFullScreen(bool) {}
// A default-constructed matrix. This renderer never sets cameraView_, so HasCameraView stays false
// and callers are told no view exists.
Matrix4 NullRenderer::GetMatrixA() { return Matrix4(); }
Matrix4 NullRenderer::GetMatrixB() { return Matrix4(); }
bool NullRenderer::SetBackgroundPicture(const char*, float, float) { return false; }
bool NullRenderer::RenderShadowmap(bool) { return false; }
// Only the flag is kept, through the base; there is no device fog to apply.
void NullRenderer::SetFog(bool on) { Renderer::SetFog(on); }
void NullRenderer::UpdateMeshVertices(int32_t, int32_t, const float*, int32_t, const float*) {}
bool NullRenderer::CaptureScreen() { return false; }
bool NullRenderer::WriteSaveThumbnail(const char*) { return false; }
void NullRenderer::FadeGamma(float, int32_t) {}
void NullRenderer::MinimizeWindow(bool) {}
bool NullRenderer::CheckDevice() { return false; }
// No back buffer exists, so there is no surface pointer to give the video presenter.
void** NullRenderer::GetBackBufferSlot() { return nullptr; }
void** NullRenderer::GetDeviceWindowSlot() { return nullptr; }

// An empty adapter name, 0 MB and no shaders. It returns false, which equals the shader flag, as
// the interface requires.
bool NullRenderer::GetVideoInfo(const char** adapter, uint32_t* videoMemoryMb, bool* shaders) {
  if (adapter) *adapter = "";
  if (videoMemoryMb) *videoMemoryMb = 0;
  if (shaders) *shaders = false;
  return false;
}

// Never lost, and CheckDevice answers false too, so a frame loop asking either one never pauses.
bool NullRenderer::IsDeviceLost() { return false; }

}  // namespace vodra
