// The stand-by renderer (display mode 1): a real Renderer that draws nothing.
//
// Every operation is safe to call at any time: queries answer false, -1 or
// null, drawing does nothing. Init succeeds and records the screen size, so
// code that reads the renderer's base state sees sensible values. Used when
// no display is wanted and as the base of test doubles. Main thread only.
#pragma once

#include "render/Renderer.h"

namespace vodra {

// The non-pure base operations are not overridden, so GetBackgroundDepthAtScreen, the three
// terrain edits and MeasureText keep their base behaviour. For example, GetBackgroundDepthAtScreen
// forwards to GetBackgroundDepth, which here returns false.
class NullRenderer : public Renderer {
 public:
  NullRenderer();
  ~NullRenderer() override;

  // Because no GPU resources exist, a call with true only empties the inherited mirror list.
  void ReleaseScene(bool clearMirrors) override;
  bool SetSubsetValue(int32_t mesh, uint32_t value) override;
  // The mesh object is not read or kept, and the call always answers -1.
  int32_t CreateMesh(MeshObject* mesh) override;
  void DeleteMesh(int32_t mesh) override;
  void RenderFrame(bool square) override;
  void RenderToTexture() override;
  // Only width and height are read; the other parameter names document the interface.
  bool Init(void* window, bool fullScreen, int32_t width, int32_t height, int32_t bitsPerPixel,
            bool cursorVisible) override;
  int32_t CreateTextureFromMemory(const void* data, int32_t size, uint32_t managed,
                                  int32_t slot) override;
  int32_t LoadTexture(const char* path, bool managed, int32_t slot) override;
  int32_t CreateFont(const char* description, void* glyphTable, uint32_t bytes) override;
  bool ReleaseTexture(int32_t slot) override;
  int32_t ReplaceTextureFromMemory(const void* data, int32_t size, uint32_t managed,
                                   int32_t slot) override;
  int32_t ReloadTexture(const char* path, bool managed, int32_t slot) override;
  // Always -1, so no item index exists for SetItemMatrix to receive; that call answers -1 as well.
  int32_t AddRenderItem(int32_t mesh, const Matrix4& world, uint32_t matrixSlot, Frame* frame,
                        MirrorPlane* mirror, const float* extra) override;
  int32_t SetItemMatrix(int32_t item, const Matrix4& matrix, uint32_t matrixSlot) override;
  void DrawText(int32_t x, int32_t y, const char* text, int32_t unused1, int32_t unused2,
                int32_t unused3) override;
  void Present(uint32_t phase) override;
  void DrawLineStrip(const MeshObject* mesh, const Matrix4& world) override;
  void DrawLines(const MeshObject* mesh, const Matrix4& world) override;
  void DrawWireBox(const Matrix4& world, const Vec3& boxMin, const Vec3& boxMax, float red,
                   float green, float blue) override;
  void ShowPicture(const char* fileName) override;
  void SetMultisample(bool on) override;
  // No effect is ever loaded, so GetMeshEffect and GetMeshEffectParam report nothing afterwards
  // too.
  bool FindOrLoadEffect(int32_t mesh, const char* path) override;
  bool SetEffectValue(int32_t mesh, const char* name, const void* data, uint32_t bytes) override;
  void DrawActionerHelper(const Vec3* points, int32_t count) override;
  bool FinishLevelGeometry() override;
  bool IsTextureA4R4G4B4(int32_t slot) override;
  bool IsTextureAlpha(int32_t slot) override;
  void SetRenderMode(uint32_t mode) override;
  void DrawBoundingBox(float x0, float y0, float z0, float x1, float y1, float z1) override;
  void DrawSprite(float x, float y, float width, float height, int32_t textureRecord,
                  const float* rect, const float* colour, float brightness) override;
  void DrawText2(int32_t x, int32_t y, int32_t font, float red, float green, float blue,
                 const char* text, bool bold, int32_t unused) override;
  // Either pointer may be null; each non-null one receives 0.
  void GetTextureSize(int32_t slot, float* width, float* height) override;
  void SetViewport(float x, float y, float width, float height) override;
  bool IsShadowMesh(const Frame* frame) override;
  int32_t ResetStatCounter() override;
  bool LoadStandardEffects() override;
  int32_t ProbeTextureAlpha(int32_t slot, const float* point) override;
  void EnableScissor(float left, float top, float right, float bottom) override;
  void DisableScissor() override;
  // With no background picture, it is false for every pixel and *depth is left untouched.
  bool GetBackgroundDepth(int32_t column, int32_t row, float* depth) override;
  bool GetMeshEffectParam(int32_t mesh, const char* name, void* value, uint32_t* bytes) override;
  EffectRecord* GetMeshEffect(int32_t mesh) override;
  void ToggleFullScreen(bool fullScreen) override;
  Matrix4 GetMatrixA() override;
  Matrix4 GetMatrixB() override;
  bool SetBackgroundPicture(const char* name, float nearClip, float farClip) override;
  bool RenderShadowmap(bool on) override;
  // The override calls the base, which stores fogEnabled; the fog colour, start and end fields are
  // left as they are.
  void SetFog(bool on) override;
  void UpdateMeshVertices(int32_t mesh, int32_t positionCount, const float* positions,
                          int32_t uvCount, const float* uvs) override;
  bool CaptureScreen() override;
  bool WriteSaveThumbnail(const char* fileName) override;
  void FadeGamma(float factor, int32_t duration) override;
  void MinimizeWindow(bool restore) override;
  bool CheckDevice() override;
  void** GetBackBufferSlot() override;
  void** GetDeviceWindowSlot() override;
  // Each non-null out-pointer receives an empty or zero value, so callers can print the adapter
  // name without checking the result.
  bool GetVideoInfo(const char** adapter, uint32_t* videoMemoryMb, bool* shaders) override;
  bool IsDeviceLost() override;
};

}  // namespace vodra
