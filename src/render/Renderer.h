// The scene-facing renderer: the one interface through which every other
// subsystem draws, loads textures and effects, and asks about the display.
//
// Ownership and lifetime: the application object owns exactly one renderer,
// created by Application::CreateRenderer (mode 1: NullRenderer, mode 2: the
// Direct3D renderer), initialised with Init, and deleted by the application's
// destructor after the sound manager and before the world. Reach it through
// GetRenderer() (src/app/Application.h). Main thread only.
//
// Conventions used by every operation:
// - Matrices are row-vector matrices with the translation in the last row
//   (see src/app/Maths.h); they are passed by const reference and copied.
// - A "texture slot" indexes the renderer's texture table (5,000 slots);
//   a "mesh index" indexes its mesh record table (10,000 records, filled by
//   CreateMesh); an "item" indexes this frame's render queue (10,000 items).
//   -1 means "none" or "failed" for all three.
// - Pointers handed in (meshes, frames, mirrors, texts, buffers) are borrowed
//   for the duration of the call unless an operation says otherwise; the
//   renderer never deletes them. Pointers handed out (effect records, the
//   two slots of the video presenter) stay owned by the renderer.
// - Texts are zero-terminated byte strings in code page 1251.
// - Yes/no arguments and results are bool.
//
// The base class keeps the state every renderer shares (fog, ambient, map
// range, clip distances, status text, highlight colours, render parameters,
// the mirror list), with the defaults listed below.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/Maths.h"
#include "scene/FramePlace.h"

namespace vodra {

class MeshObject;     // a built model mesh (src/model/MeshObject.h)
class Frame;          // a node of the scene's frame tree (src/scene/Frame.h)
struct EffectRecord;  // one loaded effect file with its parameter handles

// One entry of the mirror list: the reflection through a plane, the value
// handed to the reflected items' effects as the first float of "AddParam",
// and the frames reflected in it (borrowed; cleared with the scene).
struct MirrorPlane {
  // `normal`: the plane's normal (3 floats, made unit length; a zero one
  // gives the identity); `point`: a point on the plane (3 floats). Builds
  // the reflection matrix through that plane.
  MirrorPlane(const float* normal, const float* point, float value);

  Matrix4 reflection;
  float value = 0.0f;
  std::vector<Frame*> frames;
  // Where those frames stood when a load began: the scene binds the mirror
  // to the frames at these places once the load has read them anew.
  std::vector<FramePlace> places;
};

class Renderer {
 public:
  // Capacities shared by every renderer.
  static constexpr int32_t kMaxTextures = 5000;
  static constexpr int32_t kMaxMeshes = 10000;
  static constexpr int32_t kMaxRenderItems = 10000;
  static constexpr int32_t kStatusTextSize = 256;  // 255 characters and the terminator
  static constexpr int32_t kRenderParamCount = 5;

  Renderer();
  // Releases everything the renderer owns; the base destroys the mirror list
  // and the render parameters.
  virtual ~Renderer();

  // ---- the 60 operations, in slot order (the destructor is the first) ----

  // Releases the level's GPU meshes, textures and effect resources (before a
  // device reset, a minimise, or when the scene is cleared). `clearMirrors`
  // also empties the mirror list.
  virtual void ReleaseScene(bool clearMirrors) = 0;
  // Writes `value` into the second word of every subset record of the mesh.
  // True (also for an unknown mesh).
  virtual bool SetSubsetValue(int32_t mesh, uint32_t value) = 0;
  // Converts a built mesh object into a mesh record; returns its mesh index,
  // or -1 on failure. The mesh stays owned by its caller.
  virtual int32_t CreateMesh(MeshObject* mesh) = 0;
  // Frees the mesh record and clears its entry. Any index < 0 or beyond the
  // table is ignored.
  virtual void DeleteMesh(int32_t mesh) = 0;
  // Draws one whole frame. `square`: aspect ratio 1.0 and no on-screen text
  // (drawing into a square target); the frame loop passes false.
  virtual void RenderFrame(bool square) = 0;
  // Draws the depth pass into the shadow-map texture.
  virtual void RenderToTexture() = 0;
  // Creates the device and fonts for `window` (the platform window handle),
  // `width` x `height` pixels at `bitsPerPixel`. False when no device can be
  // created. Sets the screen width and height to the back buffer's size.
  virtual bool Init(void* window, bool fullScreen, int32_t width, int32_t height,
                    int32_t bitsPerPixel, bool cursorVisible) = 0;
  // A texture from an image file held in memory (`size` bytes), compressed
  // to DXT1, into `slot` or (slot -1) a free slot. Returns the slot or -1.
  virtual int32_t CreateTextureFromMemory(const void* data, int32_t size, uint32_t managed,
                                          int32_t slot) = 0;
  // A texture from a file (a Windows-style data path); ".sav" files give
  // their thumbnail, "env_" names cube and "vol_" names volume textures.
  // Into `slot` or (slot -1) a free slot. Returns the slot or -1.
  virtual int32_t LoadTexture(const char* path, bool managed, int32_t slot) = 0;
  // Rasterises the font described by "<face> <size>" ("bold" anywhere makes
  // it bold), copies its glyph table into `glyphTable` (at most `bytes`
  // bytes) and adds its atlas to the texture table. Returns the slot or -1.
  virtual int32_t CreateFont(const char* description, void* glyphTable, uint32_t bytes) = 0;
  // Releases the texture and empties the slot; false when the slot is out of
  // range or empty.
  virtual bool ReleaseTexture(int32_t slot) = 0;
  // Replaces the slot's texture by one made from an image file in memory.
  // Nothing happens when the slot is out of range or empty. Returns the slot.
  virtual int32_t ReplaceTextureFromMemory(const void* data, int32_t size, uint32_t managed,
                                           int32_t slot) = 0;
  // Replaces the slot's texture by the file. Nothing happens when the slot is
  // out of range or empty. Returns the slot.
  virtual int32_t ReloadTexture(const char* path, bool managed, int32_t slot) = 0;
  // Queues mesh `mesh` of `frame` for this frame's drawing under `world`,
  // stored in the item's matrix slot `matrixSlot`. `mirror` is the mirror that
  // queues a reflected copy (null for the main view); `extra` is 4 floats or
  // null. Returns the item, or -1 when the queue is full or the frame's draw
  // distance excludes it.
  virtual int32_t AddRenderItem(int32_t mesh, const Matrix4& world, uint32_t matrixSlot,
                                Frame* frame, MirrorPlane* mirror, const float* extra) = 0;
  // Stores a further matrix (a bone) for a queued item's frame. Returns the
  // matrix slot used, or -1.
  virtual int32_t SetItemMatrix(int32_t item, const Matrix4& matrix, uint32_t matrixSlot) = 0;
  // White text with the default font at pixel (x, y). The three trailing
  // values are ignored.
  virtual void DrawText(int32_t x, int32_t y, const char* text, int32_t unused1, int32_t unused2,
                        int32_t unused3) = 0;
  // Presents the back buffer; detects a lost device.
  virtual void Present(uint32_t phase) = 0;
  // Green outlines of the mesh's collision faces under `world`.
  virtual void DrawLineStrip(const MeshObject* mesh, const Matrix4& world) = 0;
  // Blue outlines of the mesh's bounding-box triangles under `world`.
  virtual void DrawLines(const MeshObject* mesh, const Matrix4& world) = 0;
  // A wire box from `boxMin` to `boxMax` (local coordinates) under `world`,
  // in colour (red, green, blue), each 0..1.
  virtual void DrawWireBox(const Matrix4& world, const Vec3& boxMin, const Vec3& boxMax,
                           float red, float green, float blue) = 0;
  // Loads "Images\<fileName>" and draws it full-screen, then presents.
  virtual void ShowPicture(const char* fileName) = 0;
  // Multisample antialiasing on or off.
  virtual void SetMultisample(bool on) = 0;
  // Gives the mesh the effect of `path`, shared with any mesh that already
  // uses it, else loaded. False when the effect cannot be loaded.
  virtual bool FindOrLoadEffect(int32_t mesh, const char* path) = 0;
  // Sets the named parameter of the mesh's effect from `bytes` bytes.
  virtual bool SetEffectValue(int32_t mesh, const char* name, const void* data,
                              uint32_t bytes) = 0;
  // Replaces the debug point list with a walking character's `count` points.
  virtual void DrawActionerHelper(const Vec3* points, int32_t count) = 0;
  // After a level is loaded: copies the meshes' vertex and index data into
  // the shared buffers.
  virtual bool FinishLevelGeometry() = 0;
  // Level 0 of the texture is A4R4G4B4; false for a negative or empty slot.
  virtual bool IsTextureA4R4G4B4(int32_t slot) = 0;
  // Level 0 of the texture is A8R8G8B8 or DXT5; false for a negative or
  // empty slot.
  virtual bool IsTextureAlpha(int32_t slot) = 0;
  // 0: normal drawing; 1: shadow-map depth drawing.
  virtual void SetRenderMode(uint32_t mode) = 0;
  // A red debug box between the corners (x0, y0, z0) and (x1, y1, z1).
  virtual void DrawBoundingBox(float x0, float y0, float z0, float x1, float y1, float z1) = 0;
  // A textured screen rectangle at pixel (x, y), `width` x `height` pixels,
  // showing scene texture record `textureRecord`; `rect` = u0, v0, du, dv in
  // texture coordinates; `colour` = red, green, blue, alpha (0..1). A record
  // with no texture (-1) draws the rectangle as a sampler without a texture
  // reads it: black, opaque, plus the brightness. Each pixel samples the
  // texture at its centre; where the rectangle is as wide (high) as the
  // texels it shows, x (y) is rounded to a whole pixel, so that a picture at
  // its own size shows each texel on exactly one pixel.
  virtual void DrawSprite(float x, float y, float width, float height, int32_t textureRecord,
                          const float* rect, const float* colour, float brightness) = 0;
  // Opaque text with font `font` of the renderer's font tables, colour 0..1.
  virtual void DrawText2(int32_t x, int32_t y, int32_t font, float red, float green, float blue,
                         const char* text, bool bold, int32_t unused) = 0;
  // Width and height of level 0 in pixels; both 0 for an empty slot.
  virtual void GetTextureSize(int32_t slot, float* width, float* height) = 0;
  // The device viewport rectangle in pixels, keeping its depth range.
  virtual void SetViewport(float x, float y, float width, float height) = 0;
  // The frame's mesh has an effect whose path contains "shadow" or "SHADOW".
  virtual bool IsShadowMesh(const Frame* frame) = 0;
  // Sets the statistics counter to 0 and returns 0.
  virtual int32_t ResetStatCounter() = 0;
  // Loads the renderer's fixed effects from "Fx\".
  virtual bool LoadStandardEffects() = 0;
  // Alpha 0..255 of a DXT5 texture near texel `point` (x, y in texture
  // coordinates), or -1.
  virtual int32_t ProbeTextureAlpha(int32_t slot, const float* point) = 0;
  // Scissor test on with that rectangle in pixels (values truncated).
  virtual void EnableScissor(float left, float top, float right, float bottom) = 0;
  virtual void DisableScissor() = 0;
  // The negated depth of the background picture at that pixel; false
  // without a background picture or outside it.
  virtual bool GetBackgroundDepth(int32_t column, int32_t row, float* depth) = 0;
  // The same under a screen pixel, as the picture is drawn there: a picture
  // of another size than the screen is stretched to it. A renderer that
  // shows pictures only at the screen's size reads the pixel itself.
  virtual bool GetBackgroundDepthAtScreen(int32_t x, int32_t y, float* depth) {
    return GetBackgroundDepth(x, y, depth);
  }
  // Reads the named parameter of the mesh's effect. On entry `*bytes` is the
  // capacity of `value`; on return it is the parameter's size. False when
  // the mesh, effect or parameter is missing or the buffer is too small.
  virtual bool GetMeshEffectParam(int32_t mesh, const char* name, void* value,
                                  uint32_t* bytes) = 0;
  // The mesh's effect record (owned by the renderer); null for a negative
  // index or a mesh without effect.
  virtual EffectRecord* GetMeshEffect(int32_t mesh) = 0;
  // Windowed or full-screen presentation, with a device reset.
  virtual void ToggleFullScreen(bool fullScreen) = 0;
  // A copy of the current projection matrix.
  virtual Matrix4 GetMatrixA() = 0;
  // A copy of the current view matrix.
  virtual Matrix4 GetMatrixB() = 0;
  // True once a frame has been drawn from a camera. Until then the two
  // matrices above describe no view, and no ray can be cast from the screen.
  bool HasCameraView() const { return cameraView_; }
  // Loads "Background\<name>" with its depth and sets the clip distances.
  virtual bool SetBackgroundPicture(const char* name, float nearClip, float farClip) = 0;
  // Creates (on) or releases (off) the shadow-map target.
  virtual bool RenderShadowmap(bool on) = 0;
  // Stores the fog flag. Derived renderers also apply the linear fog from the
  // base's fog colour, start and end, and call this.
  virtual void SetFog(bool on);
  // Rewrites the mesh's positions (`positionCount` x 3 floats) and texture
  // coordinates (`uvCount` x 2 floats) in the shared vertex buffer.
  virtual void UpdateMeshVertices(int32_t mesh, int32_t positionCount, const float* positions,
                                  int32_t uvCount, const float* uvs) = 0;
  // Copies the screen into memory for a saved game's thumbnail.
  virtual bool CaptureScreen() = 0;
  // Appends the captured thumbnail and its trailer to the saved game.
  virtual bool WriteSaveThumbnail(const char* fileName) = 0;
  // Sets (duration 0) or fades the gamma ramp; duration in 1/100 s.
  virtual void FadeGamma(float factor, int32_t duration) = 0;
  // Minimises the full-screen window (restore false) or restores it.
  virtual void MinimizeWindow(bool restore) = 0;
  // True while the device is lost or the window minimised: the frame pauses.
  virtual bool CheckDevice() = 0;
  // Address of the back-buffer surface pointer (for the video presenter);
  // null when there is none.
  virtual void** GetBackBufferSlot() = 0;
  // Address of the device window handle (for the video presenter).
  virtual void** GetDeviceWindowSlot() = 0;
  // Adapter description (owned by the renderer), video memory in megabytes
  // and whether pixel shaders 1.1 are available; returns the shader flag.
  virtual bool GetVideoInfo(const char** adapter, uint32_t* videoMemoryMb, bool* shaders) = 0;
  // Asks the device; true for a lost device or any failure.
  virtual bool IsDeviceLost() = 0;

  // ---- terrain edits on a mesh's vertices in the renderer's buffers ----
  // (after the 60 slots; renderers without vertex buffers do nothing). The
  // vertex lists hold the mesh's source vertex indices; lists of unequal
  // length use their common length.
  // Flatten: each vertex's height h (kept in `source` first) becomes
  // h + (target - h) x (1 - weight). Restore: the kept heights back and/or
  // the blend values reset. Brush: each height raised by its amount and,
  // when `normals` is given, its normal replaced by the vertex's entry.
  virtual void FlattenTerrainHeights(int32_t mesh, std::span<const uint32_t> vertices,
                                     std::span<const float> weights, float target, MeshObject* source) {}
  virtual void RestoreTerrainHeights(int32_t mesh, std::span<const uint32_t> vertices, MeshObject* source,
                                     bool resetBlend, bool restoreHeight) {}
  virtual void ApplyTerrainBrush(int32_t mesh, std::span<const uint32_t> vertices, std::span<const float> amounts,
                                 std::span<const Vec3> normals) {}

  // Width and height in pixels of `text` in font `font` of the normal or the
  // bold table (after the 60 slots); false when that font does not exist.
  virtual bool MeasureText(int32_t font, bool bold, const char* text, int32_t* width, int32_t* height) {
    return false;
  }

  // ---- plain operations of the base ----

  // Copies at most 255 bytes of `text` (null gives "") into the status text.
  void SetStatusText(const char* text);
  const char* GetStatusText() const { return statusText_; }
  // Render parameter `index` (0..4) becomes a copy of the 4 floats; false for
  // an index out of range.
  bool SetRenderParam(int32_t index, const float* values);
  // The 4 floats of render parameter `index`, or null when unset or out of range.
  const float* GetRenderParam(int32_t index) const;
  std::vector<std::unique_ptr<MirrorPlane>>& Mirrors() { return mirrors_; }
  // Empties the mirror list.
  void ClearMirrors() { mirrors_.clear(); }

  // ---- shared state (defaults as listed) ----
  float ambient[3] = {0.0f, 0.0f, 0.0f};        // Init zeroes it again
  float fogColour[3] = {0.0f, 0.0f, 0.0f};      // red, green, blue, 0..1
  float fogStart = 0.0f;                        // world units
  float fogEnd = 0.0f;                          // world units
  float mapRange[4] = {0.0f, 6000.0f, 13000.0f, 14000.0f};
  float fogFourth = 2000.0f;
  bool fogEnabled = false;
  int32_t screenWidth = 1;   // pixels; Init and every reset set the back buffer's size
  int32_t screenHeight = 1;
  uint8_t settingsByte = 0;  // copied from the settings by the application after Init
  uint8_t flagA = 1;
  uint8_t flagB = 0;
  float nearClip = 1000.0f;  // world units; the Direct3D renderer uses 10 and 100000
  float farClip = 100000.0f;
  float values[5] = {0.0f, 50.0f, 300.0f, 256.0f, 256.0f};
  float highlightColours[4][4] = {
      {1.0f, 0.0f, 0.0f, 0.3f}, {0.0f, 1.0f, 0.0f, 0.3f}, {0.0f, 0.0f, 1.0f, 0.3f},
      {0.0f, 1.0f, 1.0f, 0.3f}};
  // The target-window rectangle of the script command SetTargetWindow
  // (its two corner points as given).
  float targetWindow[4] = {0.0f, 0.0f, 0.0f, 0.0f};

 protected:
  bool cameraView_ = false;  // set by the first frame drawn from a camera
  char statusText_[kStatusTextSize] = "Test add string";
  std::unique_ptr<float[]> renderParams_[kRenderParamCount];
  std::vector<std::unique_ptr<MirrorPlane>> mirrors_;
};

}  // namespace vodra
