// A renderer for tests: records every call as a line of text ("Name(args)")
// and keeps the queued render items, and answers with values the test sets.
//
// Textures and meshes get consecutive slots from 0; the texture paths loaded
// are kept by slot. Everything not listed behaves as NullRenderer.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "render/NullRenderer.h"

namespace vodra {

struct RecordedItem {
  int32_t mesh = -1;
  Matrix4 world;
  uint32_t matrixSlot = 0;
  Frame* frame = nullptr;
  MirrorPlane* mirror = nullptr;
  bool hasExtra = false;
  float extra[4] = {0, 0, 0, 0};
  // Further matrices stored with SetItemMatrix, by matrix slot.
  std::map<uint32_t, Matrix4> matrices;
};

class RecordingRenderer : public NullRenderer {
 public:
  // Forgets the calls and items (not the textures, meshes or answers).
  void ClearCalls();
  // Number of recorded calls of operation `name`.
  int Count(const std::string& name) const;
  // The recorded lines of operation `name`, in order.
  std::vector<std::string> CallsOf(const std::string& name) const;

  std::vector<std::string> calls;
  std::vector<RecordedItem> items;
  std::map<int32_t, std::string> textures;  // slot -> path or description
  std::set<int32_t> meshes;                 // live mesh indexes
  int32_t nextTexture = 0;
  int32_t nextMesh = 0;

  // Answers.
  bool checkDeviceResult = false;
  bool deviceLostResult = false;
  bool shadowMapResult = true;   // RenderShadowmap's answer
  bool failTextures = false;     // LoadTexture/CreateFont/CreateTextureFromMemory give -1
  bool failMeshes = false;       // CreateMesh gives -1
  int32_t itemCapacity = kMaxRenderItems;
  std::set<int32_t> alphaTextures;
  std::set<int32_t> a4r4g4b4Textures;
  std::set<const Frame*> excludedFrames;  // AddRenderItem gives -1 for these
  Matrix4 projection;                     // GetMatrixA
  Matrix4 view;                           // GetMatrixB
  // GetBackgroundDepth: this depth at every pixel of the screen when set.
  bool hasBackgroundDepth = false;
  float backgroundDepth = 0.0f;
  // GetMeshEffectParam: the value of the parameter of that name, for the
  // effect of every live mesh (none: no such parameter).
  std::map<std::string, std::vector<float>> effectParams;

  void ReleaseScene(bool clearMirrors) override;
  bool SetSubsetValue(int32_t mesh, uint32_t value) override;
  int32_t CreateMesh(MeshObject* mesh) override;
  void DeleteMesh(int32_t mesh) override;
  void RenderFrame(bool square) override;
  void RenderToTexture() override;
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
  bool FindOrLoadEffect(int32_t mesh, const char* path) override;
  bool GetBackgroundDepth(int32_t column, int32_t row, float* depth) override;
  bool SetEffectValue(int32_t mesh, const char* name, const void* data, uint32_t bytes) override;
  bool GetMeshEffectParam(int32_t mesh, const char* name, void* value, uint32_t* bytes) override;
  bool FinishLevelGeometry() override;
  bool IsTextureA4R4G4B4(int32_t slot) override;
  bool IsTextureAlpha(int32_t slot) override;
  void SetRenderMode(uint32_t mode) override;
  void DrawBoundingBox(float x0, float y0, float z0, float x1, float y1, float z1) override;
  void DrawSprite(float x, float y, float width, float height, int32_t textureRecord,
                  const float* rect, const float* colour, float brightness) override;
  void DrawText2(int32_t x, int32_t y, int32_t font, float red, float green, float blue,
                 const char* text, bool bold, int32_t unused) override;
  void SetViewport(float x, float y, float width, float height) override;
  void EnableScissor(float left, float top, float right, float bottom) override;
  void DisableScissor() override;
  void ToggleFullScreen(bool fullScreen) override;
  bool SetBackgroundPicture(const char* name, float nearClip, float farClip) override;
  bool RenderShadowmap(bool on) override;
  void SetFog(bool on) override;
  bool CaptureScreen() override;
  bool WriteSaveThumbnail(const char* fileName) override;
  void FadeGamma(float factor, int32_t duration) override;
  void MinimizeWindow(bool restore) override;
  Matrix4 GetMatrixA() override { return projection; }
  Matrix4 GetMatrixB() override { return view; }
  bool CheckDevice() override;
  bool IsDeviceLost() override;
  // A font below 0 has no size; any other measures 7 pixels a character
  // wide and 10 x `font` high, 1 more when bold.
  bool MeasureText(int32_t font, bool bold, const char* text, int32_t* width, int32_t* height) override;

 private:
  void Record(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

}  // namespace vodra
