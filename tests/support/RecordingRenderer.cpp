/*
 * Implements the test renderer. Every override formats its arguments into one line appended to
 * calls, and some also keep state that later calls and the test read back. Texture creators hand
 * out nextTexture slots (or the slot requested) and remember a path or description per slot.
 * CreateMesh numbers meshes the same way, and AddRenderItem and SetItemMatrix fill items until
 * ReleaseScene or ClearCalls empties it. Answers such as failTextures, itemCapacity,
 * excludedFrames and the device results are public fields that a test sets before the call.
 * ReleaseScene, Init and SetFog also forward to NullRenderer.
 */
#include "support/RecordingRenderer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vodra {

// vsnprintf cuts lines longer than 1023 characters. The "Name(" prefix survives the cut, so
// CallsOf still finds such lines.
void RecordingRenderer::Record(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  calls.emplace_back(line);
}

// textures, meshes and the nextTexture and nextMesh counters are kept, so slots handed out later
// continue the numbering.
void RecordingRenderer::ClearCalls() {
  calls.clear();
  items.clear();
}

int RecordingRenderer::Count(const std::string& name) const {
  return static_cast<int>(CallsOf(name).size());
}

// Matching "name(" rather than the bare name keeps DrawText from also counting DrawText2 lines.
std::vector<std::string> RecordingRenderer::CallsOf(const std::string& name) const {
  std::vector<std::string> out;
  const std::string prefix = name + "(";
  for (const std::string& c : calls) {
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  }
  return out;
}

// A null pointer may not be passed to %s, so null strings are recorded, and stored as texture
// names, as "(null)".
static const char* S(const char* s) { return s ? s : "(null)"; }

// Forwards to NullRenderer and then empties items, so the next accepted item gets index 0 again.
void RecordingRenderer::ReleaseScene(bool clearMirrors) {
  Record("ReleaseScene(%d)", clearMirrors);
  NullRenderer::ReleaseScene(clearMirrors);
  items.clear();
}

bool RecordingRenderer::SetSubsetValue(int32_t mesh, uint32_t value) {
  Record("SetSubsetValue(%d,%u)", mesh, value);
  return true;
}

int32_t RecordingRenderer::CreateMesh(MeshObject* mesh) {
  // A refused mesh uses no index: nextMesh is unchanged.
  if (failMeshes) {
    Record("CreateMesh(%p)=-1", static_cast<void*>(mesh));
    return -1;
  }
  // Indexes are never reused, even after DeleteMesh.
  const int32_t index = nextMesh++;
  meshes.insert(index);
  Record("CreateMesh(%p)=%d", static_cast<void*>(mesh), index);
  return index;
}

void RecordingRenderer::DeleteMesh(int32_t mesh) {
  Record("DeleteMesh(%d)", mesh);
  // Deleting an unknown index is recorded and otherwise has no effect.
  meshes.erase(mesh);
}

void RecordingRenderer::RenderFrame(bool square) {
  Record("RenderFrame(%d)", square);
  cameraView_ = true;  // the view and projection are the test's own
}
void RecordingRenderer::RenderToTexture() { Record("RenderToTexture()"); }

bool RecordingRenderer::Init(void* window, bool fullScreen, int32_t width, int32_t height,
                             int32_t bitsPerPixel, bool cursorVisible) {
  Record("Init(%d,%d,%d,%d,%d)", fullScreen, width, height, bitsPerPixel, cursorVisible);
  return NullRenderer::Init(window, fullScreen, width, height, bitsPerPixel, cursorVisible);
}

int32_t RecordingRenderer::CreateTextureFromMemory(const void* data, int32_t size, uint32_t managed,
                                                   int32_t slot) {
  // With failTextures set the result is -1. Otherwise a requested slot of 0 or more is used as
  // given, and any other request takes the counter. With nextTexture at 3, slot -1 gives 3 and
  // moves the counter to 4, while slot 7 gives 7 and leaves it at 3.
  const int32_t result = failTextures ? -1 : (slot >= 0 ? slot : nextTexture++);
  if (result >= 0) textures[result] = "(memory)";
  Record("CreateTextureFromMemory(%d,%u,%d)=%d", size, managed, slot, result);
  return result;
}

int32_t RecordingRenderer::LoadTexture(const char* path, bool managed, int32_t slot) {
  const int32_t result = failTextures ? -1 : (slot >= 0 ? slot : nextTexture++);
  if (result >= 0) textures[result] = S(path);
  Record("LoadTexture(%s,%d,%d)=%d", S(path), managed, slot, result);
  return result;
}

int32_t RecordingRenderer::CreateFont(const char* description, void* glyphTable, uint32_t bytes) {
  // A font always takes the next counter slot. Its glyph table is zeroed, so callers read zero
  // metrics from it.
  const int32_t result = failTextures ? -1 : nextTexture++;
  if (result >= 0) textures[result] = S(description);
  if (glyphTable && bytes) memset(glyphTable, 0, bytes);
  Record("CreateFont(%s,%u)=%d", S(description), bytes, result);
  return result;
}

bool RecordingRenderer::ReleaseTexture(int32_t slot) {
  // Returns false for a slot that is unknown or already released, so a second release of the same
  // slot fails.
  const bool known = textures.erase(slot) > 0;
  Record("ReleaseTexture(%d)=%d", slot, known);
  return known;
}

int32_t RecordingRenderer::ReplaceTextureFromMemory(const void* data, int32_t size, uint32_t managed,
                                                    int32_t slot) {
  // Leaves textures untouched and returns the slot it was given.
  Record("ReplaceTextureFromMemory(%d,%u,%d)", size, managed, slot);
  return slot;
}

int32_t RecordingRenderer::ReloadTexture(const char* path, bool managed, int32_t slot) {
  // Updates the path of a known slot only; a reload never adds a slot.
  if (textures.count(slot)) textures[slot] = S(path);
  Record("ReloadTexture(%s,%d,%d)", S(path), managed, slot);
  return slot;
}

int32_t RecordingRenderer::AddRenderItem(int32_t mesh, const Matrix4& world, uint32_t matrixSlot,
                                         Frame* frame, MirrorPlane* mirror, const float* extra) {
  int32_t result = -1;
  // An item is refused with -1 once items holds itemCapacity entries or when its frame is
  // excluded, but the call is still recorded. An accepted item's index is its position, so the
  // third one accepted returns 2. When extra is given, exactly four floats are copied from it.
  if (static_cast<int32_t>(items.size()) < itemCapacity && !excludedFrames.count(frame)) {
    RecordedItem item;
    item.mesh = mesh;
    item.world = world;
    item.matrixSlot = matrixSlot;
    item.frame = frame;
    item.mirror = mirror;
    if (extra) {
      item.hasExtra = true;
      memcpy(item.extra, extra, sizeof item.extra);
    }
    items.push_back(item);
    result = static_cast<int32_t>(items.size()) - 1;
  }
  Record("AddRenderItem(%d,%u)=%d", mesh, matrixSlot, result);
  return result;
}

int32_t RecordingRenderer::SetItemMatrix(int32_t item, const Matrix4& matrix, uint32_t matrixSlot) {
  int32_t result = -1;
  // A valid item stores the matrix under matrixSlot, replacing any earlier one, and returns that
  // slot. An out-of-range item returns -1.
  if (item >= 0 && item < static_cast<int32_t>(items.size())) {
    items[item].matrices[matrixSlot] = matrix;
    result = static_cast<int32_t>(matrixSlot);
  }
  Record("SetItemMatrix(%d,%u)=%d", item, matrixSlot, result);
  return result;
}

void RecordingRenderer::DrawText(int32_t x, int32_t y, const char* text, int32_t, int32_t, int32_t) {
  Record("DrawText(%d,%d,%s)", x, y, S(text));
}

void RecordingRenderer::Present(uint32_t phase) { Record("Present(%u)", phase); }

void RecordingRenderer::DrawLineStrip(const MeshObject* mesh, const Matrix4&) {
  Record("DrawLineStrip(%p)", static_cast<const void*>(mesh));
}

void RecordingRenderer::DrawLines(const MeshObject* mesh, const Matrix4&) {
  Record("DrawLines(%p)", static_cast<const void*>(mesh));
}

void RecordingRenderer::DrawWireBox(const Matrix4&, const Vec3& a, const Vec3& b, float red,
                                    float green, float blue) {
  Record("DrawWireBox(%g,%g,%g,%g,%g,%g,%g,%g,%g)", a.x, a.y, a.z, b.x, b.y, b.z, red, green, blue);
}

void RecordingRenderer::ShowPicture(const char* fileName) { Record("ShowPicture(%s)", S(fileName)); }
void RecordingRenderer::SetMultisample(bool on) { Record("SetMultisample(%d)", on); }

bool RecordingRenderer::FindOrLoadEffect(int32_t mesh, const char* path) {
  Record("FindOrLoadEffect(%d,%s)", mesh, S(path));
  return true;
}

bool RecordingRenderer::GetBackgroundDepth(int32_t column, int32_t row, float* depth) {
  Record("GetBackgroundDepth(%d,%d)", column, row);
  // Without a set depth, or for a pixel outside screenWidth by screenHeight, the call returns
  // false and leaves *depth unchanged.
  if (!hasBackgroundDepth || column < 0 || row < 0 || column >= screenWidth || row >= screenHeight) return false;
  *depth = backgroundDepth;
  return true;
}

bool RecordingRenderer::SetEffectValue(int32_t mesh, const char* name, const void*, uint32_t bytes) {
  Record("SetEffectValue(%d,%s,%u)", mesh, S(name), bytes);
  return true;
}

bool RecordingRenderer::GetMeshEffectParam(int32_t mesh, const char* name, void* value, uint32_t* bytes) {
  // A null name counts as unknown. The mesh must still be live and the buffer large enough. Three
  // stored floats are 12 bytes: with *bytes at 16 they are copied and *bytes becomes 12, while
  // with *bytes at 8 the call fails and nothing is written.
  auto it = name ? effectParams.find(name) : effectParams.end();
  if (!meshes.count(mesh) || it == effectParams.end() || !value || !bytes) return false;
  const uint32_t size = static_cast<uint32_t>(it->second.size() * sizeof(float));
  if (size > *bytes) return false;
  std::memcpy(value, it->second.data(), size);
  *bytes = size;
  return true;
}

bool RecordingRenderer::FinishLevelGeometry() {
  Record("FinishLevelGeometry()");
  return true;
}

// Negative slots are never reported, whatever the sets hold.
bool RecordingRenderer::IsTextureA4R4G4B4(int32_t slot) {
  return slot >= 0 && a4r4g4b4Textures.count(slot) > 0;
}

bool RecordingRenderer::IsTextureAlpha(int32_t slot) { return slot >= 0 && alphaTextures.count(slot) > 0; }

void RecordingRenderer::SetRenderMode(uint32_t mode) { Record("SetRenderMode(%u)", mode); }

void RecordingRenderer::DrawBoundingBox(float x0, float y0, float z0, float x1, float y1, float z1) {
  Record("DrawBoundingBox(%g,%g,%g,%g,%g,%g)", x0, y0, z0, x1, y1, z1);
}

void RecordingRenderer::DrawSprite(float x, float y, float width, float height, int32_t textureRecord,
                                   const float*, const float*, float brightness) {
  Record("DrawSprite(%g,%g,%g,%g,%d,%g)", x, y, width, height, textureRecord, brightness);
}

void RecordingRenderer::DrawText2(int32_t x, int32_t y, int32_t font, float red, float green, float blue,
                                  const char* text, bool bold, int32_t) {
  Record("DrawText2(%d,%d,%d,%g,%g,%g,%s,%d)", x, y, font, red, green, blue, S(text), bold);
}

void RecordingRenderer::SetViewport(float x, float y, float width, float height) {
  Record("SetViewport(%g,%g,%g,%g)", x, y, width, height);
}

void RecordingRenderer::EnableScissor(float left, float top, float right, float bottom) {
  Record("EnableScissor(%g,%g,%g,%g)", left, top, right, bottom);
}

void RecordingRenderer::DisableScissor() { Record("DisableScissor()"); }
void RecordingRenderer::ToggleFullScreen(bool fullScreen) { Record("ToggleFullScreen(%d)", fullScreen); }

bool RecordingRenderer::SetBackgroundPicture(const char* name, float nearClip, float farClip) {
  Record("SetBackgroundPicture(%s,%g,%g)", S(name), nearClip, farClip);
  return true;
}

bool RecordingRenderer::RenderShadowmap(bool on) {
  Record("RenderShadowmap(%d)", on);
  return shadowMapResult;
}

void RecordingRenderer::SetFog(bool on) {
  Record("SetFog(%d)", on);
  NullRenderer::SetFog(on);
}

bool RecordingRenderer::MeasureText(int32_t font, bool bold, const char* text, int32_t* width, int32_t* height) {
  Record("MeasureText(%d,%d,%s)", font, bold, S(text));
  // On failure width and height are left untouched; the call is recorded either way.
  if (font < 0 || !text) return false;
  *width = 7 * static_cast<int32_t>(strlen(text));
  *height = 10 * font + (bold ? 1 : 0);
  return true;
}

bool RecordingRenderer::CaptureScreen() {
  Record("CaptureScreen()");
  return true;
}

bool RecordingRenderer::WriteSaveThumbnail(const char* fileName) {
  Record("WriteSaveThumbnail(%s)", S(fileName));
  return true;
}

void RecordingRenderer::FadeGamma(float factor, int32_t duration) {
  Record("FadeGamma(%g,%d)", factor, duration);
}

void RecordingRenderer::MinimizeWindow(bool restore) { Record("MinimizeWindow(%d)", restore); }

bool RecordingRenderer::CheckDevice() {
  Record("CheckDevice()");
  // Returns whatever the test set, false by default, so the caller sees the device check fail
  // unless the test says otherwise.
  return checkDeviceResult;
}

bool RecordingRenderer::IsDeviceLost() {
  Record("IsDeviceLost()");
  return deviceLostResult;
}

}  // namespace vodra
