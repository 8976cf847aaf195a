// The Direct3D renderer (display mode 2), drawing through the device layer
// of src/platform/d3d.
//
// This file declares the whole renderer; its parts live in:
//   D3DRenderer.cpp          device: creation, multisampling, fonts, present,
//                            lost device and reset, viewport, scissor, fog,
//                            gamma, loading picture, text
//   D3DRendererTextures.cpp  the texture table and saved-game thumbnails
//   D3DRendererScene.cpp     the render queue, the frame, the scene pass
//                            and the depth pass into the shadow map
//   D3DRendererMeshes.cpp    GPU meshes: the mesh table, the shared vertex
//                            buffers, skinned drawing, vertex and terrain
//                            edits, scene release
//   D3DRendererEffects.cpp   effect records and parameters, the matrix
//                            set-up, subset and target drawing, the shadow
//                            projection fit, the standard effects
//   D3DRendererBackground.cpp the background picture with depth
//   D3DRendererDebug.cpp     debug lines, the path-grid view, the screen
//                            quad and interface sprites
//   D3DRendererShadow.cpp    the background's shadow coordinates and the
//                            shadow overlay
//
// Lifetime: created by Application::CreateRenderer, given its device by
// Init, destroyed by the application. Main thread only; the device's GL
// context belongs to the thread that called Init.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/d3d/D3D.h"
#include "render/EffectRecord.h"
#include "render/MeshRecord.h"
#include "render/Renderer.h"
#include "render/Thumbnail.h"

namespace vodra {

class PathGrid;
class TextureFont;
class Scene;

// Pure rules of the device set-up, kept apart for testing.
namespace d3drules {

// The multisampling choice: `flag` is the settings' option, cleared when
// pixel shaders 1.1 are missing. With the flag on, types 0..16 are tried in
// ascending order; each supported one becomes the choice (quality = levels - 1);
// below 100 MB of video memory the first supported type of 2 or more ends
// the search. Returns the flag as it stays.
struct MultisampleChoice {
  uint32_t type = 0;
  uint32_t quality = 0;
};
bool ChooseMultisample(bool flag, bool pixelShaders11, int32_t videoMemoryMb,
                       const std::function<bool(uint32_t type, uint32_t* qualityLevels)>& supported,
                       MultisampleChoice* out);

// Video memory in bytes rounded up as the renderer reports it: up to 16 MB
// to a multiple of 8 MB, up to 64 MB to a multiple of 32 MB, else to a
// multiple of 64 MB. Returns megabytes (-1 for 0 bytes).
int32_t RoundVideoMemory(uint64_t bytes);

// 0xFF000000 + each component x 255 truncated into red, green and blue;
// components are clamped to 0..1 first.
uint32_t PackOpaqueColour(float red, float green, float blue);

// The gamma ramp for a factor: entry i = i x 257 x factor truncated,
// clamped to 0..65535.
void GammaRampFor(float factor, d3d::GammaRamp* ramp);

// The present phase rule: returns whether to present, and updates `phase`
// (it alternates 1, 2) when presenting succeeded; `lost` makes it 1.
bool PresentPhaseAllows(uint32_t requested, uint32_t phase);
uint32_t NextPresentPhase(uint32_t phase, bool lost);

// The render states a subset is drawn with: its blend class from the
// material (alpha-tested, opaque or blended), then the effect's cull flags,
// then the winding flip of a mirror item. Culls use the device numbering
// (1 none, 2 clockwise, 3 counter-clockwise).
enum class BlendClass : uint8_t { AlphaTested, Opaque, Blended };
struct SubsetStates {
  BlendClass blend = BlendClass::Opaque;
  bool alphaTest = false;
  bool alphaBlend = false;
  uint32_t cull = 2;
};
SubsetStates ChooseSubsetStates(BlendClass blend, bool effectCullNone, bool effectCullClockwise, bool mirrored);

// The shadow fit: the eight corners of the unit volume through `m` (row
// vectors), giving "ShadowScale" (eight floats; the eighth is left as it
// is). False, `scale` unchanged, when the corners span nothing in x, y or z
// or a corner's divisor is zero (a degenerate light or camera).
bool FitShadowScale(const float m[16], float scale[8]);

// The background picture's depth codes. A depth value v (the depth-buffer
// value of a picture pixel) becomes an 11-bit code trunc(v x 2048) or an
// 8-bit code trunc(v x 256), clamped to [0, 1): v at or beyond 1 and not a
// number give the largest code, negative v (nearer than the near plane) 0.
uint32_t BackgroundDepthCode11(float v);
uint32_t BackgroundDepthCode8(float v);
// An 11-bit code in two texel bytes: its low 8 bits, and its bits 8 to 10 in
// the top three bits of the second byte.
void PackBackgroundDepthCode(uint32_t code11, uint8_t* low, uint8_t* high);
// The depth-buffer value of a picture pixel with eye-space depth d (negative
// in front of the camera): (1 + near / d) x far / (far - near).
float BackgroundPerspectiveDepth(float d, float nearClip, float farClip);
// The RLA file beside a picture path: the text after the last "." of the
// file name becomes "rla"; a name without "." gets ".rla" appended.
std::string BackgroundRlaPath(const std::string& picturePath);
// The picture pixel (along one axis) whose colour a screen pixel shows when
// a picture of `pictureSize` pixels is stretched over `screenSize`: the one
// under the screen pixel's centre, clamped to the picture. One to one when
// either size is unknown (0).
int32_t BackgroundSourcePixel(int32_t screen, int32_t screenSize, int32_t pictureSize);
// The device depth of a picture pixel with eye-space depth d under a
// projection (row-major, row vectors): z / w of the eye point (0, 0, d, 1),
// as the pipeline computes it for the 3-D items; 0 for what lies nearer
// than the near plane, 1 (far) for what lies beyond the far plane, behind
// the eye or is not a number.
float BackgroundDeviceDepth(float d, const float projection[16]);


// The render queue's comparison (near-first for the opaque pass, far-first
// for the transparent one): lower priority first, where priorities that
// differ by less than 1.0 compare equal and end the comparison; then the
// model key (the difference read as a signed 32-bit number); then the camera
// distance, differences below 1.0 again equal. The value is the truncated
// difference, as the queue has always compared (clamped to the int range;
// 0 for differences that are not numbers).
int32_t CompareRenderItems(const RenderItem& a, const RenderItem& b, bool farFirst);
// A stable merge sort of `count` item pointers with that comparison;
// `scratch` holds at least `count` pointers. Allocates nothing. (The
// comparison is not a strict weak ordering, so no library sort may be given
// it; a merge sort only ever asks "is b before a" and always ends.)
void SortRenderItems(RenderItem** items, RenderItem** scratch, int32_t count, bool farFirst);
// The right-handed look-at view and perspective projection of the frame
// (row vectors, clip depth 0..1).
Matrix4 LookAtRH(const Vec3& eye, const Vec3& at, const Vec3& up);
Matrix4 PerspectiveFovRH(float fovY, float aspect, float nearClip, float farClip);

}  // namespace d3drules

// The standard effects, by role, in the order LoadStandardEffects loads them.
enum class StandardEffect : int32_t {
  Shadow, ShadowPlane, SkinShadow, LightMirror, LightSkinMirror, Gui, ShadowMap, SkinShadowMap, Target,
  Count,
};

class D3DRenderer : public Renderer {
 public:
  static constexpr int32_t kShadowMapSize = 1024;
  static constexpr uint32_t kThumbnailMagic = vodra::kThumbnailMagic;
  static constexpr uint32_t kThumbnailSize = 256;

  D3DRenderer();
  ~D3DRenderer() override;

  // ---- Renderer ----
  void ReleaseScene(bool clearMirrors) override;
  bool SetSubsetValue(int32_t mesh, uint32_t value) override;
  int32_t CreateMesh(MeshObject* mesh) override;
  void DeleteMesh(int32_t mesh) override;
  void RenderFrame(bool square) override;
  void RenderToTexture() override;
  bool Init(void* window, bool fullScreen, int32_t width, int32_t height, int32_t bitsPerPixel,
            bool cursorVisible) override;
  int32_t CreateTextureFromMemory(const void* data, int32_t size, uint32_t managed, int32_t slot) override;
  int32_t LoadTexture(const char* path, bool managed, int32_t slot) override;
  int32_t CreateFont(const char* description, void* glyphTable, uint32_t bytes) override;
  bool ReleaseTexture(int32_t slot) override;
  int32_t ReplaceTextureFromMemory(const void* data, int32_t size, uint32_t managed, int32_t slot) override;
  int32_t ReloadTexture(const char* path, bool managed, int32_t slot) override;
  int32_t AddRenderItem(int32_t mesh, const Matrix4& world, uint32_t matrixSlot, Frame* frame, MirrorPlane* mirror,
                        const float* extra) override;
  int32_t SetItemMatrix(int32_t item, const Matrix4& matrix, uint32_t matrixSlot) override;
  void DrawText(int32_t x, int32_t y, const char* text, int32_t unused1, int32_t unused2, int32_t unused3) override;
  void Present(uint32_t phase) override;
  void DrawLineStrip(const MeshObject* mesh, const Matrix4& world) override;
  void DrawLines(const MeshObject* mesh, const Matrix4& world) override;
  void DrawWireBox(const Matrix4& world, const Vec3& boxMin, const Vec3& boxMax, float red, float green,
                   float blue) override;
  void ShowPicture(const char* fileName) override;
  void SetMultisample(bool on) override;
  bool FindOrLoadEffect(int32_t mesh, const char* path) override;
  bool SetEffectValue(int32_t mesh, const char* name, const void* data, uint32_t bytes) override;
  void DrawActionerHelper(const Vec3* points, int32_t count) override;
  bool FinishLevelGeometry() override;
  bool IsTextureA4R4G4B4(int32_t slot) override;
  bool IsTextureAlpha(int32_t slot) override;
  void SetRenderMode(uint32_t mode) override;
  void DrawBoundingBox(float x0, float y0, float z0, float x1, float y1, float z1) override;
  void DrawSprite(float x, float y, float width, float height, int32_t textureRecord, const float* rect,
                  const float* colour, float brightness) override;
  void DrawText2(int32_t x, int32_t y, int32_t font, float red, float green, float blue, const char* text, bool bold,
                 int32_t unused) override;
  void GetTextureSize(int32_t slot, float* width, float* height) override;
  void SetViewport(float x, float y, float width, float height) override;
  bool IsShadowMesh(const Frame* frame) override;
  int32_t ResetStatCounter() override;
  bool LoadStandardEffects() override;
  int32_t ProbeTextureAlpha(int32_t slot, const float* point) override;
  void EnableScissor(float left, float top, float right, float bottom) override;
  void DisableScissor() override;
  bool GetBackgroundDepth(int32_t column, int32_t row, float* depth) override;
  bool GetBackgroundDepthAtScreen(int32_t x, int32_t y, float* depth) override;
  bool GetMeshEffectParam(int32_t mesh, const char* name, void* value, uint32_t* bytes) override;
  EffectRecord* GetMeshEffect(int32_t mesh) override;
  void ToggleFullScreen(bool fullScreen) override;
  Matrix4 GetMatrixA() override;
  Matrix4 GetMatrixB() override;
  bool SetBackgroundPicture(const char* name, float nearClip, float farClip) override;
  bool RenderShadowmap(bool on) override;
  void SetFog(bool on) override;
  void UpdateMeshVertices(int32_t mesh, int32_t positionCount, const float* positions, int32_t uvCount,
                          const float* uvs) override;
  bool CaptureScreen() override;
  bool WriteSaveThumbnail(const char* fileName) override;
  void FadeGamma(float factor, int32_t duration) override;
  void MinimizeWindow(bool restore) override;
  bool CheckDevice() override;
  void** GetBackBufferSlot() override;
  void** GetDeviceWindowSlot() override;
  bool GetVideoInfo(const char** adapter, uint32_t* videoMemoryMb, bool* shaders) override;
  bool IsDeviceLost() override;

  // ---- non-virtual operations ----

  // The font of table entry `index` (normal 0..16, bold 0..15); null outside
  // those ranges, before the fonts exist, or when the font cannot be made.
  // A standard font's atlas is painted on the first call that asks for it.
  TextureFont* GetFont(int32_t index, bool bold);
  bool MeasureText(int32_t font, bool bold, const char* text, int32_t* width, int32_t* height) override;
  // Sets the gamma ramp from a factor at once (clamped entries).
  void ApplyGamma(float factor);
  // One step of a running gamma fade at game time `now` (seconds).
  void StepGamma(float now);
  // The full device reset: device, fonts, scene textures, standard effects,
  // background, level geometry; clears the lost flag. False (and nothing
  // else changed) when the device does not reset.
  bool ResetDevice();
  // What a reset gives back, in order: fonts, the scene's textures and the
  // effects' own, the standard effects, the background picture, the level
  // geometry. Also after a refused reset of a device that still works, so
  // that the game goes on drawing.
  void RestoreDeviceObjects();

  // ---- effects (D3DRendererEffects.cpp) ----

  // Loads an effect file (a Windows-style data path): compiles it, sets its
  // first valid technique, reads "cull_none", "cull_cw" and
  // "draw_priority", looks the engine's parameters up and gives its
  // "texname%d" parameters their textures ("env_" names a cube texture, whose
  // failure fails the load). The renderer owns the record. Null on failure,
  // with the reason in the log.
  EffectRecord* LoadEffect(const char* path);
  // Gives a record's "tex<i>" the textures its "texname<i>" name (LoadEffect,
  // and again after a device reset, once the scene's textures are back).
  void BindNamedTextures(EffectRecord* record);
  // Takes every texture off a record's texture parameters (before a device
  // reset: a default-pool texture still held would block it).
  static void UnbindEffectTextures(EffectRecord* record);
  // The record loaded for `path` (case ignored) or, when there is none,
  // LoadEffect(path). Meshes share records through this.
  EffectRecord* AcquireEffect(const char* path);
  // Sets a parameter of a record through its handle; false when the record,
  // its effect or the handle is null, or the effect refuses the value.
  static bool TrySetEffectValue(EffectRecord* record, fx::Handle handle, const void* data, uint32_t bytes);
  static bool TrySetEffectValue(EffectRecord* record, const char* name, const void* data, uint32_t bytes);
  // The mesh table's count of used slots (mesh part): mesh indices below it
  // may hold a record.
  int32_t MeshCount() const;
  // A mesh's effect slot: the mesh part clears it when it deletes a mesh.
  void SetMeshEffect(int32_t mesh, EffectRecord* record);
  // The standard effect of a role, or null when it did not load.
  EffectRecord* GetStandardEffect(StandardEffect role) const;
  // The lookup texture "Images\tab.dds" of the shadow-map effects.
  std::shared_ptr<d3d::Texture> LookupTexture() const { return lookupTexture_; }
  // Number of live effect records (tests).
  size_t EffectRecordCount() const { return effectRecords_.size(); }

  // Per drawn item: "View", "ShadowProject", "ShadowScale", "Project",
  // "WorldView", "ViewProject", "WorldViewProject", "SWorldViewProject" and,
  // for frames with one matrix, "World", from the frame's first matrix (times
  // the mirror's reflection for mirror items).
  void SetupItemMatrices(const RenderItem& item, EffectRecord* record);
  // Draws `count` primitives of a subset from index `first` with the current
  // effect record (the open one): blend class, cull flags and mirror swap,
  // textures, "mtlColor", commit, indexed draw with `baseVertex`. The caller
  // has bound the stream and the mesh's index buffer. False when nothing was
  // drawn (material out of range or empty).
  bool DrawSubset(int32_t baseVertex, const SubsetRecord& subset, int32_t first, int32_t count,
                  const RenderItem& item);
  // The highlight drawing of pass `pass` with the "target" effect: each item
  // whose frame (or its parent) has a controller attached to a frame of
  // target group `pass` gets that frame's extents as "Ambient" (each at
  // least 0.7 of the other) and the game time; items without one are drawn
  // only when their own frame's target group is `pass`, with extents 50 x 50.
  // Every pass of the effect draws the mesh's whole triangle list.
  void DrawTargets(const RenderItem* const* items, int32_t count, int32_t pass);
  // The effect record the subset drawing and matrix set-up use.
  void SetCurrentEffect(EffectRecord* record) { currentEffect_ = record; }
  EffectRecord* CurrentEffect() const { return currentEffect_; }
  // Whether a scene material needs alpha blending (opacity exactly 1.0 never
  // does; a set transparency byte or an opacity above 0 does; else its first
  // texture's alpha channel decides).
  bool NeedsAlphaBlend(int32_t material) const;
  // The shadow projection from the light and the current view and
  // projection: fills the shadow matrix and scale the matrix set-up sends.
  void SetupShadowProjection(float nearDistance, float farDistance);
  const Matrix4& ShadowProjection() const { return shadowProject_; }
  const float* ShadowScale() const { return shadowScale_; }
  // The view and projection the matrix set-up uses (also kept by the frame).
  void SetViewProjection(const Matrix4& view, const Matrix4& projection);
  void SetShadowViewProjection(const Matrix4& view, const Matrix4& projection);
  // The statistics of the subset drawing ("Ib": subsets drawn, "Faces":
  // their primitives) since the last reset.
  int32_t DrawnSubsets() const { return drawnIb_; }
  int32_t DrawnFaces() const { return drawnFaces_; }
  void ResetDrawCounters() { drawnIb_ = drawnFaces_ = 0; }
  // The background depth texture tex3 receives on shader devices (set by
  // the background picture).
  void SetBackgroundDepthTexture(std::shared_ptr<d3d::Texture> texture) { backgroundDepthTexture_ = std::move(texture); }

  // ---- state read by the other renderer parts and tests ----
  d3d::Device* GetDevice() { return device_.get(); }
  bool Lost() const { return lost_; }
  bool Minimised() const { return minimised_; }
  float CurrentGamma() const { return gammaCurrent_; }
  uint32_t PresentPhase() const { return presentPhase_; }
  int32_t TextureCount() const { return textureCount_; }
  // The texture in a slot, or null.
  std::shared_ptr<d3d::Texture> TextureAt(int32_t slot) const;
  int32_t VideoMemoryMb() const { return videoMemoryMb_; }
  const d3drules::MultisampleChoice& Multisample() const { return multisample_; }

  // ---- GPU meshes (D3DRendererMeshes.cpp) ----

  // The record of a mesh index, or null.
  MeshRecord* GetMeshRecord(int32_t mesh) const;
  // A layout's shared CPU vertex list and its vertex buffer (null before
  // FinishLevelGeometry and after a release).
  const std::vector<uint8_t>& LayoutVertices(int32_t layout) const { return layoutVertices_[static_cast<size_t>(layout)]; }
  std::shared_ptr<d3d::VertexBuffer> LayoutBuffer(int32_t layout) const { return layoutBuffers_[static_cast<size_t>(layout)]; }
  // Bytes of index and vertex buffers created so far.
  size_t IndexBytesAllocated() const { return indexBytesAllocated_; }
  size_t VertexBytesAllocated() const { return vertexBytesAllocated_; }
  // Binds the shared vertex buffer of the mesh's own layout as stream 0
  // (uploading vertices not yet on the device) and its index buffer; each
  // only when it differs from the last bound. False without record or buffers.
  bool BindMeshStreams(int32_t mesh);
  // Forgets the bound stream and index buffer (after drawing that bypassed
  // BindMeshStreams).
  void ClearMeshBindings();
  // Draws one subset as an indexed triangle list with the mesh's base vertex.
  bool DrawSubsetPrimitives(int32_t mesh, const SubsetRecord& subset);

  // A skinned item: its mesh, the model with the bone palette, the frame's
  // matrices, and the mirror that queued it (or null).
  struct SkinnedDraw {
    int32_t mesh = -1;
    const MeshObject* model = nullptr;
    const Matrix4* matrices = nullptr;
    int32_t matrixCount = 0;
    const MirrorPlane* mirror = nullptr;
  };
  // Hands the 1,248-byte palette of a batch to the effect ("World").
  using PaletteSetter = std::function<void(const void* data, uint32_t bytes)>;
  // Draws one subset with its material (null: DrawSubsetPrimitives).
  using SubsetDrawer = std::function<void(int32_t mesh, const SubsetRecord& subset)>;
  // Batch by batch: the palette of batch b, then the opaque subsets of
  // group b from where the last batch stopped. False for an empty palette.
  bool DrawSkinnedMesh(const SkinnedDraw& draw, const PaletteSetter& setPalette, const SubsetDrawer& drawSubset);
  // A queued skinned item (its frame's model, matrices and mirror) with the
  // current effect record: each batch's palette as "World", then its
  // subsets through the subset drawing.
  bool DrawSkinnedMesh(const RenderItem& item);

  // Terrain edits (Renderer), on the mesh's own layout in the kept vertex
  // list and its buffer: every welded copy of a listed source vertex moves,
  // and the edits outlive device resets. The blend value is the first float
  // of the three-float set ((weight + 1) / 2 when flattened, 1 when reset);
  // the brush raises each height by its amount and, when normals are given,
  // writes the normal the mesh worked out for the vertex (the unit sum of its
  // faces' normals).
  void FlattenTerrainHeights(int32_t mesh, std::span<const uint32_t> vertices, std::span<const float> weights,
                             float target, MeshObject* source) override;
  void RestoreTerrainHeights(int32_t mesh, std::span<const uint32_t> vertices, MeshObject* source, bool resetBlend,
                             bool restoreHeight) override;
  void ApplyTerrainBrush(int32_t mesh, std::span<const uint32_t> vertices, std::span<const float> amounts,
                         std::span<const Vec3> normals) override;

  // The walking character's debug points (DrawActionerHelper).
  const std::vector<Vec3>& HelperPoints() const { return helperPoints_; }
  uint32_t RenderMode() const { return renderMode_; }

  // The background picture's depth values (row-major, width x height) as its
  // reader gives them; an empty vector drops them.
  void SetBackgroundDepthValues(int32_t width, int32_t height, std::vector<float> depth);

  // ---- background picture with depth (D3DRendererBackground.cpp) ----

  // The background textures' height in texels.
  static constexpr int32_t kBackgroundTextureRows = 1024;
  // Builds the background depth texture (screen width x 1024, A8R8G8B8: the
  // 11-bit depth code of each screen pixel in red and green) from the
  // current picture's depth; a picture without depth, or no picture shown,
  // is far everywhere.
  // False (the texture as it was) when a texture cannot be made.
  bool BuildBackgroundTexture();
  // The frame's background step: copies the background picture onto the
  // back buffer. False (nothing drawn) without a picture.
  bool DrawBackgroundPicture();
  bool HasBackgroundPicture() const { return backgroundColour_ != nullptr; }
  // The frame's depth step: puts the shown picture's depth into the device
  // depth buffer, for the projection given, so that every item drawn after
  // it is hidden where the painted scenery is nearer. The depth is drawn
  // once (after a new picture, a device reset or a change of the
  // projection's depth terms) and kept in the background depth surface,
  // which later frames copy back. False (the buffer as it was) without a
  // shown picture with depth, or when the target is not the screen's size.
  bool PutBackgroundDepth(const Matrix4& projection);
  // Whether the next PutBackgroundDepth draws the depth anew.
  bool BackgroundDepthPending() const { return backgroundDepthPending_; }
  // The picture's depth value under a screen pixel, following the picture's
  // pixels as the stretched colour does (a depth plane smaller than the
  // picture repeats its last row and column). False without depth values.
  bool BackgroundDepthAtScreen(int32_t x, int32_t y, float* d) const;
  const std::string& BackgroundName() const { return backgroundName_; }
  // The background depth texture (null before a picture), for "tex3".
  std::shared_ptr<d3d::Texture> BackgroundDepthTexture() const { return backgroundDepthTexture_; }

  // ---- render queue and frame (D3DRendererScene.cpp) ----

  // Passes an effect may have before the scene pass stops asking for more.
  static constexpr int32_t kMaxEffectPasses = 64;
  // Items queued this frame and the item of an index (null outside).
  int32_t ItemCount() const { return itemCount_; }
  const RenderItem* Item(int32_t index) const {
    return index >= 0 && index < itemCount_ ? &items_[static_cast<size_t>(index)] : nullptr;
  }
  // The sort view: pointers to items 0..count-1, in the order of the last Sort.
  RenderItem* const* SortView() const { return sortView_.get(); }
  // Fills the sort view in queue order and sorts it (far-first for the
  // transparent pass).
  void SortQueue(bool farFirst);
  // Empties the queue (the frame and the depth pass do it themselves).
  void ClearQueue() { itemCount_ = 0; }
  // The scene pass over the sorted view: draws pass `pass` of every item
  // that belongs to `set` (0 opaque, 1 transparent) and whose effect has
  // more than `pass` passes. True when an effect drawn has a further pass,
  // so that the caller asks for pass + 1. The effect opened for the pass is
  // closed before returning.
  bool DrawScene(int32_t set, int32_t pass);
  // Both scene passes: sort, then DrawScene for pass 0, 1, ... while it asks
  // for more (never beyond kMaxEffectPasses).
  void DrawQueuedSet(int32_t set, bool farFirst);
  // The frame's statistics: items queued by the last frame, the scene passes
  // run by it (DrawScene calls) and the items of class "target" it found.
  int32_t LastFrameItems() const { return lastFrameItems_; }
  int32_t LastHighlightItems() const { return highlightCount_; }
  int32_t ShadowPassItems() const { return shadowPassItems_; }
  // Called for each highlight pass with the collected "target" items
  // (tests); the default draws them with the "target" effect.
  std::function<void(const RenderItem* const* items, int32_t count, int32_t pass)> onHighlightPass;

  // Each step of a device reset reports its name here when set ("device",
  // "fonts", "textures", "effects", "background", "geometry").
  std::function<void(const char* step)> onResetStep;
  // The scene's texture reload after a reset (wired by the scene).
  static void SetSceneTextureReloader(std::function<void(Renderer*)> reload);

  // ---- debug drawing, sprites and the screen quad (D3DRendererDebug.cpp) ----
  // The debug lines are drawn by the built-in pipeline (no effect) under the
  // device's view and projection; each call restores the states it changes.

  // The path grid's debug view: a red square outline at each layer (at
  // least one) of every occupied or blocked cell, 10 units above the
  // layer's height, inset from the cell's edges.
  void DrawPathGrid(const PathGrid& grid);
  // The frame's path-grid view: the current world's grid (nothing without a
  // world or grid), then the walking character's helper lines.
  void DrawPathGrid();
  // The walking character's helper points (DrawActionerHelper) as a yellow
  // line strip; nothing with fewer than two points.
  void DrawHelperLines();
  // Two triangles over the whole screen (the screen-quad buffer) through
  // every pass of "shadowplane". False without the effect or the quad.
  bool DrawScreenQuad();

  // ---- the background's shadow coordinates and the shadow overlay (D3DRendererShadow.cpp) ----

  // Fills the shadow-coordinate texture (screen width x 1024: the 11-bit
  // shadow-map column in red and green, the row in blue and alpha) and the
  // light-space depth code in blue and alpha of the background depth texels
  // at `depthTexels` (A8R8G8B8 rows of `pitch` bytes), from the current
  // camera and the shadow projection. Pixels at or beyond the far plane, or
  // without depth, get codes 0. False (textures as they were) when a
  // texture cannot be made.
  bool BuildShadowCoordinates(uint8_t* depthTexels, int32_t pitch);
  // The shadow overlay: with the shadow-map option on and a background
  // picture, "shadowplane" darkens the picture where the shadow map holds
  // something nearer the light (the coordinates are made here when the
  // picture came while the option was off). False when nothing was drawn.
  bool DrawShadowOverlay();
  std::shared_ptr<d3d::Texture> ShadowCoordinateTexture() const { return shadowCoordinates_; }
  std::shared_ptr<d3d::Texture> ShadowMapTexture() const { return shadowMap_; }

 private:
  // Debug lines: the states they change, kept and put back.
  struct DebugStates;
  void DrawDebugLines(const Matrix4& world, const void* vertices, uint32_t lineCount);
  std::shared_ptr<d3d::Texture> shadowCoordinates_;

 private:
  bool CreateDeviceWindowed(void* nativeWindow);
  bool CreateDeviceFullScreen(void* nativeWindow, int32_t width, int32_t height, int32_t bitsPerPixel);
  bool CreateDevice(d3d::PresentParams params, bool fullScreenRetry);
  void ReadCapabilities();
  bool SetupFonts(int32_t width, int32_t height);
  void ReleaseFonts();
  void ReleaseDeviceObjects(bool clearMirrors);
  void RestoreDefaultRenderStates();
  void NoteResetStep(const char* step);
  int32_t PlaceTexture(std::shared_ptr<d3d::Texture> texture, int32_t slot);
  std::shared_ptr<d3d::Texture> LoadThumbnail(const std::string& path, bool managed);
  // What a picture file becomes: a 2-D texture as the file has it, a cube,
  // a volume, or a 2-D texture at the loader's defaults (power-of-two size,
  // full mip chain).
  enum class TextureKind { Plain, Cube, Volume, Picture };
  std::shared_ptr<d3d::Texture> TextureFromImageFile(const std::string& path, TextureKind kind, bool managed);
  void ReleaseTextureTable();
  // Meshes: makes a layout's vertex buffer hold its whole list (creating or
  // growing it); copies edited list vertices into the buffer; drops the
  // buffers (the lists stay).
  bool UploadLayout(int32_t layout);
  void WriteVerticesThrough(int32_t layout, size_t first, size_t count);
  void ReleaseLevelGeometryBuffers();
  template <typename Edit>
  void EditSourceVertices(int32_t mesh, std::span<const uint32_t> vertices, Edit edit);

  // Device.
  void* window_ = nullptr;          // the engine's window handle given to Init
  void* nativeWindow_ = nullptr;    // what the device presents to
  bool lost_ = false;
  std::array<std::unique_ptr<TextureFont>, 33> fonts_;
  std::array<bool, 33> fontsBuilt_{};  // whether GetFont has painted the slot's atlas
  std::unique_ptr<d3d::Device> device_;
  d3d::PresentParams presentParams_;
  void* backBufferSlot_ = nullptr;  // the back buffer surface, for the video presenter
  std::shared_ptr<d3d::Surface> backBuffer_, depthSurface_;
  std::shared_ptr<d3d::Surface> screenshot_;
  float gammaCurrent_ = 1.0f, gammaStart_ = 1.0f, gammaTarget_ = 1.0f;
  float gammaStartTime_ = 0.0f, gammaEndTime_ = 0.0f;
  std::string adapterDescription_;
  int32_t videoMemoryMb_ = -1;
  int32_t statCounter_ = 0;
  bool pixelShaders11_ = false, pixelShaders14_ = false, shaderDepth_ = false;
  bool minimised_ = false;
  int32_t shadowMapSize_ = kShadowMapSize;
  std::shared_ptr<d3d::Texture> shadowMap_;
  std::shared_ptr<d3d::Surface> shadowDepth_;
  int32_t shadowMapWidth_ = 0, shadowMapHeight_ = 0;
  std::shared_ptr<d3d::VertexBuffer> screenQuad_;
  std::shared_ptr<d3d::Texture> blankShadow_;
  std::shared_ptr<d3d::VertexBuffer> spriteQuad_;
  d3drules::MultisampleChoice multisample_;
  uint32_t presentPhase_ = 0;
  Matrix4 view_, projection_;
  uint32_t renderMode_ = 0;

  // Texture table.
  std::vector<std::shared_ptr<d3d::Texture>> textures_;
  int32_t textureCount_ = 0;

  // Effects (D3DRendererEffects.cpp).
  void ReleaseEffects();
  void ReleaseStandardEffects();
  std::vector<std::unique_ptr<EffectRecord>> effectRecords_;
  std::vector<EffectRecord*> meshEffects_;  // per mesh index
  std::array<EffectRecord*, static_cast<size_t>(StandardEffect::Count)> standardEffects_{};
  std::vector<std::unique_ptr<EffectRecord>> standardRecords_;  // owners of the slots above
  std::shared_ptr<d3d::Texture> lookupTexture_;
  std::vector<std::shared_ptr<d3d::Texture>> effectCubes_;  // 100 at most
  // Missing effect files are named once each (lower-case paths), a missing
  // effects folder once for all of them; a file that fails is told once per
  // reason (path and error).
  void ReportMissingEffect(const std::string& path);
  std::set<std::string> missingEffects_;
  bool missingFxFolder_ = false;
  std::set<std::string> failedEffects_;
  EffectRecord* currentEffect_ = nullptr;
  Matrix4 shadowView_, shadowProjectionCamera_, shadowProject_;
  float shadowScale_[8] = {1, 1, 1, 0.9f, 0, 0, 0, 0};
  int32_t drawnIb_ = 0, drawnFaces_ = 0;
  std::shared_ptr<d3d::Texture> backgroundDepthTexture_;

  // GPU meshes: the table (a deleted mesh leaves a null slot), each layout's
  // CPU list, buffer and the number of list vertices already in the buffer.
  std::vector<std::unique_ptr<MeshRecord>> meshes_;
  bool meshTableFullLogged_ = false;
  std::array<std::vector<uint8_t>, kMeshLayoutCount> layoutVertices_;
  std::array<std::shared_ptr<d3d::VertexBuffer>, kMeshLayoutCount> layoutBuffers_;
  std::array<size_t, kMeshLayoutCount> layoutUploaded_{};
  std::shared_ptr<d3d::VertexBuffer> currentVertexBuffer_;
  int32_t currentMesh_ = -1;
  size_t indexBytesAllocated_ = 0, vertexBytesAllocated_ = 0;
  std::vector<Vec3> helperPoints_;

  // Render queue and frame (D3DRendererScene.cpp): the items, the sort
  // view, the merge sort's scratch and the highlight list, each
  // kMaxRenderItems long and allocated once with the renderer.
  void PrepareScene(Scene* scene);
  void QueueScene(Scene* scene, bool withMirrors);
  void SetItemParameters(const RenderItem& item, EffectRecord* record, const Frame& frame);
  void CloseOpenEffect();
  void DrawMapAndInterface(bool square);
  std::unique_ptr<RenderItem[]> items_ = std::make_unique<RenderItem[]>(kMaxRenderItems);
  std::unique_ptr<RenderItem*[]> sortView_ = std::make_unique<RenderItem*[]>(kMaxRenderItems);
  std::unique_ptr<RenderItem*[]> sortScratch_ = std::make_unique<RenderItem*[]>(kMaxRenderItems);
  std::unique_ptr<const RenderItem*[]> highlight_ = std::make_unique<const RenderItem*[]>(kMaxRenderItems);
  int32_t itemCount_ = 0;
  int32_t lastFrameItems_ = 0;
  int32_t highlightCount_ = 0;
  int32_t shadowPassItems_ = 0;
  bool queueFullLogged_ = false;
  fx::Effect* openEffect_ = nullptr;  // inside Begin and BeginPass

  // Background picture with depth: its depth values (row-major, width x height).
  std::vector<float> backgroundDepth_;
  int32_t backgroundWidth_ = 0, backgroundHeight_ = 0;
  std::string backgroundName_;
  void ReleaseBackgroundObjects();
  std::shared_ptr<d3d::Surface> backgroundColour_, backgroundDepthSurface_;
  // The picture's own size (before it is stretched to the screen).
  int32_t backgroundPictureWidth_ = 0, backgroundPictureHeight_ = 0;
  // Set when the depth surface must be drawn anew; the projection's depth
  // terms (z and w columns of its last two rows) it was drawn for.
  bool backgroundDepthPending_ = true;
  std::array<float, 4> backgroundDepthTerms_{};
  bool DrawBackgroundDepth(d3d::Surface* depth, const float projection[16]);
};

}  // namespace vodra
