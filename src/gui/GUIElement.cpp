// Sections: [element] [image] [scroller] [panel] [buttons]
#include "gui/GUIElement.h"

#include <algorithm>
#include <cmath>

#include "core/BinaryReader.h"
#include "core/Config.h"
#include "core/InputState.h"
#include "core/Paths.h"
#include "platform/image/Image.h"
#include "render/Renderer.h"
#include "render/Thumbnail.h"
#include "scene/Scene.h"
#include "scripthost/ScriptManager.h"

namespace vodra {

namespace {

// Ids for child elements, handed out in creation order; building a root resets the counter, so
// each tree numbers its children from 1.
uint32_t g_nextId = 1;
// Per-pass input set by the SetGUI* calls before ProcessInput and read by every control during
// that pass.
bool g_mouseMoved = false;
bool g_leftButton = false, g_rightButton = false;
bool g_leftBegan = false, g_rightBegan = false;
// While set, controls use g_pointerX/Y as the pointer instead of the mouse position from the input
// state.
bool g_pointerSet = false;
int32_t g_pointerX = 0, g_pointerY = 0;

// Where the controls take the mouse to be: the pass's pointer, else the mouse.
int32_t PointerX() { return g_pointerSet ? g_pointerX : GetInputState().mouseX; }
int32_t PointerY() { return g_pointerSet ? g_pointerY : GetInputState().mouseY; }

Scene* CurrentScene() { return Scene::Current(); }

Renderer* CurrentRenderer() {
  Scene* scene = CurrentScene();
  return scene ? scene->GetRenderer() : nullptr;
}

// The size of the picture in `bytes` (any file kind the image layer reads),
// or of the thumbnail appended to a saved game (a ".sav" name). False when
// the bytes hold no readable picture.
bool ReadPictureSize(const std::vector<uint8_t>& bytes, const std::string& name, float* width, float* height) {
  const uint8_t* picture = bytes.data();
  size_t size = bytes.size();
  // For a saved game, FindThumbnail narrows picture and size to the appended thumbnail, so only
  // that part goes to the image reader.
  if (EqualsNoCase(PathExtension(name), "sav") && !FindThumbnail(bytes.data(), bytes.size(), &picture, &size)) {
    return false;
  }
  image::ImageInfo info;
  if (size == 0 || !image::ReadImageInfo(picture, size, &info, nullptr)) return false;
  if (info.width == 0 || info.height == 0) return false;
  *width = static_cast<float>(info.width);
  *height = static_cast<float>(info.height);
  return true;
}

}  // namespace

void ResetGUIIds() { g_nextId = 1; }

void SetGUIMouseMoved(bool moved) { g_mouseMoved = moved; }

void SetGUIButtons(bool left, bool right, bool leftBegan, bool rightBegan) {
  g_leftButton = left;
  g_rightButton = right;
  // A "began" flag counts only while its button is down, so a press and release in the same pass
  // never starts a press.
  g_leftBegan = left && leftBegan;
  g_rightBegan = right && rightBegan;
}

void SetGUIPointer(int32_t x, int32_t y) {
  g_pointerSet = true;
  g_pointerX = x;
  g_pointerY = y;
}

void ClearGUIPointer() { g_pointerSet = false; }

// ---------------------------------------------------------------------------
// [element]

GUIElement::GUIElement(GUIElement* parent, float x0, float y0, float w0, float h0) : parent_(parent) {
  // Elements start inactive and handle no input until SetActiveTree turns them on.
  active_ = false;
  if (!parent) {
    tag = 0;
    // A new root restarts the id counter, so the children of each tree are numbered from 1.
    g_nextId = 1;
    x = x0, y = y0, w = w0, h = h0;
    return;
  }
  tag = g_nextId++;
  // Each child is put at the front of its parent's list, so sibling walks visit the newest child
  // first.
  nextSibling_ = parent->firstChild_;
  parent->firstChild_ = this;
  // Positions given in the parent's rect units are scaled to the parent's size. For example, a
  // rect 800 wide and w 400 give xScale 0.5, so x0 100 becomes x 50. A rect of zero width keeps
  // the scale at 1.
  const float rw = parent->rect[2] - parent->rect[0], rh = parent->rect[3] - parent->rect[1];
  xScale = rw != 0.0f ? parent->w / rw : 1.0f;
  yScale = rh != 0.0f ? parent->h / rh : 1.0f;
  x = (x0 - parent->rect[0]) * xScale;
  y = (y0 - parent->rect[1]) * yScale;
  w = w0 * xScale;
  h = h0 * yScale;
}

// Each child's destructor frees its own children, so deleting a root frees the whole tree.
GUIElement::~GUIElement() {
  GUIElement* c = firstChild_;
  while (c) {
    GUIElement* next = c->nextSibling_;
    delete c;
    c = next;
  }
}

// Searches depth-first and returns the first element whose id matches, this one included.
GUIElement* GUIElement::FindById(uint32_t id) {
  if (Id() == id) return this;
  for (GUIElement* c = firstChild_; c; c = c->nextSibling_)
    if (GUIElement* found = c->FindById(id)) return found;
  return nullptr;
}

// Appends all descendants in pre-order; this element itself is not added.
void GUIElement::CollectTree(std::vector<GUIElement*>* out) {
  for (GUIElement* c = firstChild_; c; c = c->nextSibling_) {
    out->push_back(c);
    c->CollectTree(out);
  }
}

// The sum of the offsets up to the root, because x and y are relative to the parent.
float GUIElement::AbsoluteX() const { return x + (parent_ ? parent_->AbsoluteX() : 0.0f); }
float GUIElement::AbsoluteY() const { return y + (parent_ ? parent_->AbsoluteY() : 0.0f); }

bool GUIElement::MouseOver() const { return (state & kMouseOver) != 0; }

void GUIElement::Send(const char* event) {
  GetScriptManager().CallHandler("GUI", event, "i", static_cast<int>(Id()));
}

void GUIElement::SetPos(float px, float py) {
  // The root has no parent to convert from: its values are pixels.
  if (!parent_) {
    x = px, y = py;
    return;
  }
  // Uses the scale fixed at construction, so these are the same rect units the constructor takes.
  x = (px - parent_->rect[0]) * xScale;
  y = (py - parent_->rect[1]) * yScale;
}

void GUIElement::SetWidth(float value) { w = value * xScale; }
void GUIElement::SetHeight(float value) { h = value * yScale; }

void GUIElement::SetRectLeftTop(float left, float top) {
  rect[0] = left;
  rect[1] = top;
}

void GUIElement::SetRectRightBottom(float right, float bottom) {
  rect[2] = right;
  rect[3] = bottom;
}

void GUIElement::ProcessInput() {
  // The root passes input on even while inactive.
  if (!active_) {
    // Only the root passes input on while inactive; an inactive child blocks input to its whole
    // subtree.
    if (Id() == 0)
      for (GUIElement* c = firstChild_; c; c = c->nextSibling_) c->ProcessInput();
    return;
  }
  const bool hit = HitTest();
  if (hit && !(state & kMouseOver)) {
    state |= kMouseOver;
    OnMouseOver();
  } else if (!hit && (state & kMouseOver)) {
    state &= ~kMouseOver;
    OnMouseOut();
  }
  // A press is the control's only when it began over it: a button held
  // down elsewhere and brought over the control presses nothing.
  if ((state & kMouseOver) && g_rightBegan && !(state & kRightHeld)) {
    state |= kRightHeld;
    OnRightDown();
  } else if ((state & kRightHeld) && !g_rightButton) {
    state &= ~kRightHeld;
    OnRightUp();
  }
  if ((state & kMouseOver) && g_leftBegan && !(state & kLeftHeld)) {
    state |= kLeftHeld;
    OnLeftDown();
  } else if ((state & kLeftHeld) && !g_leftButton) {
    state &= ~kLeftHeld;
    OnLeftUp();
  }
  // Every active control gets a move notice on each pass in which the mouse moved, whether or not
  // the pointer is over it.
  if (g_mouseMoved) OnMouseMove();
  // Children are handled after their parent, so the parent's handlers run first in each pass.
  for (GUIElement* c = firstChild_; c; c = c->nextSibling_) c->ProcessInput();
}

void GUIElement::SetActiveTree(bool value, bool recursive, bool loadTextures) {
  // A deleted element never becomes active. loadTextures is used only by overrides; children
  // always get it as true.
  active_ = value && !deleted;
  if (recursive)
    for (GUIElement* c = firstChild_; c; c = c->nextSibling_) c->SetActiveTree(value, true, true);
}

void GUIElement::RefreshTree() {
  for (GUIElement* c = firstChild_; c; c = c->nextSibling_) c->RefreshTree();
}

bool GUIElement::HitTest() {
  if (!active_) return false;
  const float ax = AbsoluteX(), ay = AbsoluteY();
  const float mx = static_cast<float>(PointerX()), my = static_cast<float>(PointerY());
  // Strict comparisons, so a pointer exactly on an edge does not hit.
  return ax < mx && mx < ax + w && ay < my && my < ay + h;
}

// Children are tried first and need not lie inside their parent: any active, pickable element of
// the subtree under the pointer counts.
bool GUIElement::HitTestTree() {
  for (GUIElement* c = firstChild_; c; c = c->nextSibling_)
    if (c->HitTestTree()) return true;
  return active_ && pickable && HitTest();
}

void GUIElement::OnMouseOver() { Send("MouseOver"); }
void GUIElement::OnMouseOut() { Send("MouseOut"); }
void GUIElement::OnMouseMove() {}
void GUIElement::OnRightDown() { Send("MouseRDowd"); }
void GUIElement::OnLeftDown() { Send("MouseLDowd"); }
void GUIElement::OnRightUp() {
  // The up event is sent only when the button is released over the control.
  if (HitTest()) Send("MouseRUp");
}
void GUIElement::OnLeftUp() {
  if (HitTest()) Send("MouseLUp");
}

// The base element draws nothing of its own; it draws only its active children.
void GUIElement::Render() {
  for (GUIElement* c = firstChild_; c; c = c->nextSibling_)
    if (c->IsActive()) c->Render();
}

void GUIElement::ReloadTexture() {}
void GUIElement::SetBright(uint32_t) {}

// Layout shared by every saved control: x, y, w, h, imageWidth, imageHeight, state, the four rect
// values and both scales, each four bytes (13 values in all).
void GUIElement::SaveElementPart(BinaryWriter& out) const {
  for (float v : {x, y, w, h, imageWidth, imageHeight}) out.WriteF32(v);
  out.WriteU32(state);
  for (float v : rect) out.WriteF32(v);
  out.WriteF32(xScale);
  out.WriteF32(yScale);
}

bool GUIElement::LoadElementPart(BinaryReader& in) {
  float v[6];
  uint32_t s = 0;
  // Values are read into locals so that a short record leaves the element unchanged.
  float r[4], sx = 0, sy = 0;
  for (float& f : v)
    if (!in.ReadF32(&f)) return false;
  if (!in.ReadU32(&s)) return false;
  for (float& f : r)
    if (!in.ReadF32(&f)) return false;
  if (!in.ReadF32(&sx) || !in.ReadF32(&sy)) return false;
  x = v[0], y = v[1], w = v[2], h = v[3], imageWidth = v[4], imageHeight = v[5];
  state = s;
  std::copy(r, r + 4, rect);
  xScale = sx, yScale = sy;
  return true;
}

bool GUIElement::Save(BinaryWriter& out, uint32_t) {
  out.WriteU32(Id());
  out.WriteU8(active_ ? 1 : 0);
  SaveElementPart(out);
  return true;
}

bool GUIElement::Load(BinaryReader& in) {
  // Reads only the element part, and the record must be exactly that size. The id and active byte
  // written by Save are not read here.
  if (in.remaining() != kElementPartSize) return false;
  return LoadElementPart(in);
}

// ---------------------------------------------------------------------------
// [image]

namespace {

// A control made without a picture name ("Images\" alone) loads no texture.
bool HasPicture(const std::string& imagePath) { return !imagePath.empty() && imagePath.back() != '\\'; }

}  // namespace

GUIImage::GUIImage(GUIElement* parent, float x0, float y0, float w0, float h0, const std::string& file, float left,
                   float top, float right, float bottom)
    : GUIElement(parent, x0, y0, w0, h0) {
  // The name is tried under the data directory's Images folder first, then as given.
  imagePath = GetConfig().dataDir + "Images\\" + file;
  std::string opened = imagePath;
  std::vector<uint8_t> bytes;
  bool read = ReadWholeFile(ResolvePath(imagePath), &bytes);
  if (!read && !file.empty()) {
    opened = file;
    read = ReadWholeFile(ResolvePath(file), &bytes);
  }
  // With no readable picture, the picture size falls back to the control's size, so RenderImage
  // still draws it.
  imageWidth = w;
  imageHeight = h;
  float pw = 0, ph = 0;
  if (read && ReadPictureSize(bytes, opened, &pw, &ph)) {
    imageWidth = pw;
    imageHeight = ph;
  }
  // rect is set after the base constructor, so children built later scale their coordinates by
  // this control's rect.
  rect[0] = left, rect[1] = top, rect[2] = right, rect[3] = bottom;
}

void GUIImage::SetActiveTree(bool value, bool recursive, bool loadTextures) {
  const bool was = active_;
  GUIElement::SetActiveTree(value, false, loadTextures);
  if (loadTextures) {
    Scene* scene = CurrentScene();
    // A texture is loaded only when the control turns from inactive to active; staying active
    // keeps the current index.
    if (active_ && !was && scene && HasPicture(imagePath)) {
      texture = scene->LoadTexture(imagePath.c_str(), true);
    } else if (!active_ && texture >= 0) {
      // The index is forgotten unless another active control shows the same picture.
      texture = -1;
    }
  }
  // Children are visited here because the base call above was made non-recursive.
  if (recursive)
    for (GUIElement* c = FirstChild(); c; c = c->NextSibling()) c->SetActiveTree(value, true, true);
}

void GUIImage::RefreshTree() {
  Scene* scene = CurrentScene();
  // Active controls get a fresh texture index and inactive ones get -1.
  texture = active_ && scene && HasPicture(imagePath) ? scene->LoadTexture(imagePath.c_str(), true) : -1;
  GUIElement::RefreshTree();
}

void GUIImage::ReloadTexture() {
  Scene* scene = CurrentScene();
  if (!scene || !HasPicture(imagePath)) return;
  // A picture that is already loaded is read again from disk; then its index is fetched again.
  if (scene->FindTexture(imagePath.c_str()) >= 0) scene->ReloadTexture(imagePath.c_str());
  texture = scene->LoadTexture(imagePath.c_str(), true);
}

void GUIImage::SetBright(uint32_t value) { brightness = value; }

void GUIImage::SetScissor(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
  // Scissoring stays on for every later render once it has been set.
  scissor = true;
  scissorRect[0] = left, scissorRect[1] = top, scissorRect[2] = right, scissorRect[3] = bottom;
}

bool GUIImage::HitTestWithRect(const float* shown) {
  if (!GUIElement::HitTest()) return false;
  Scene* scene = CurrentScene();
  Renderer* renderer = CurrentRenderer();
  if (texture < 0 || !scene || !renderer) return true;
  const TextureRecord* record = scene->GetTexture(texture);
  if (!record) return true;
  // Maps the pointer into picture coordinates within `shown`. For example, w 100 and shown x from
  // 0 to 200: a pointer 25 pixels in gives 25 / 100 * 200 = 50.
  const float point[2] = {
      (static_cast<float>(PointerX()) - AbsoluteX()) / w * (shown[2] - shown[0]) + shown[0],
      (static_cast<float>(PointerY()) - AbsoluteY()) / h * (shown[3] - shown[1]) + shown[1]};
  const int32_t alpha = renderer->ProbeTextureAlpha(record->id, point);
  // Only fully opaque texels hit, so see-through parts of a picture let the pointer pass. A
  // negative probe result counts as a hit.
  return alpha == 255 || alpha < 0;
}

bool GUIImage::HitTest() { return HitTestWithRect(rect); }

void GUIImage::RenderImage(const float* shown) {
  Renderer* renderer = CurrentRenderer();
  if (!renderer) return;
  if (scissor) {
    renderer->EnableScissor(static_cast<float>(scissorRect[0]), static_cast<float>(scissorRect[1]),
                            static_cast<float>(scissorRect[2]), static_cast<float>(scissorRect[3]));
  }
  // A control without a picture (none named, or none loaded) still draws its
  // rectangle: with no texture the sprite reads black, so a panel of text
  // gets a dark ground of its own.
  if (imageWidth > 0 && imageHeight > 0) {
    // Offset and size of `shown`, as fractions of the picture. For example, imageWidth 256 and
    // shown x from 64 to 128 give u 0.25 and width 0.25.
    const float uv[4] = {shown[0] / imageWidth, shown[1] / imageHeight, (shown[2] - shown[0]) / imageWidth,
                         (shown[3] - shown[1]) / imageHeight};
    renderer->DrawSprite(AbsoluteX(), AbsoluteY(), w, h, texture, uv, colour, static_cast<float>(brightness));
  }
  // Children are drawn inside the same scissor, before it is turned off.
  GUIElement::Render();
  if (scissor) renderer->DisableScissor();
}

void GUIImage::Render() { RenderImage(rect); }

bool GUIImage::Save(BinaryWriter& out, uint32_t argument) { return GUIElement::Save(out, argument); }

bool GUIImage::Load(BinaryReader& in) { return GUIElement::Load(in); }

// ---------------------------------------------------------------------------
// [scroller]

GUIScroller::GUIScroller(GUIElement* parent, float x0, float y0, float w0, float h0, const std::string& file,
                         float left, float top, float right, float bottom, float endX, float endY)
    : GUIImage(parent, x0, y0, w0, h0, file, left, top, right, bottom) {
  // Track lengths run from the start to the end point, in this control's units. The origin is the
  // absolute position at construction, and positions are measured from it.
  trackX = std::fabs(endX - x0) * xScale;
  trackY = std::fabs(endY - y0) * yScale;
  originX = AbsoluteX();
  originY = AbsoluteY();
}

void GUIScroller::OnMouseOut() {
  // While dragging, the hover state is kept even when the pointer slips off the thumb.
  if (!dragging) GUIElement::OnMouseOut();
}

void GUIScroller::OnLeftDown() {
  dragging = true;
  // A last position of (0, 0) marks the first move after the press, which OnMouseMove only
  // records.
  lastMouseX = 0;
  lastMouseY = 0;
}

void GUIScroller::OnLeftUp() {
  dragging = false;
  // The mouse-out skipped during the drag is sent now, if the release happened away from the
  // thumb.
  if (!HitTest()) GUIElement::OnMouseOut();
}

void GUIScroller::OnMouseMove() {
  if (!dragging) return;
  const int32_t mx = PointerX(), my = PointerY();
  if (lastMouseX == 0 && lastMouseY == 0) {
    // The first move after the press only records the position.
    lastMouseX = mx;
    lastMouseY = my;
    return;
  }
  const float dx = static_cast<float>(mx - lastMouseX), dy = static_cast<float>(my - lastMouseY);
  lastMouseX = mx;
  lastMouseY = my;
  // A scroller without a track has no position to report.
  if (!(trackY > 0.0f) && !(trackX > 0.0f)) return;
  // When both tracks are set, only the vertical one is used.
  const bool vertical = trackY > 0.0f;
  const float before = vertical ? AbsoluteY() : AbsoluteX();
  const float origin = vertical ? originY : originX;
  const float track = vertical ? trackY : trackX;
  const float moved = before + (vertical ? dy : dx);
  // A move that would leave the track is dropped whole, not clamped, so the thumb stops short of
  // the end by up to one step.
  if (moved < origin || moved > origin + track) return;
  // The fraction comes from the position before the move. For example, origin 100, track 200 and
  // position 150 give 0.25. Values within 0.01 of an end snap to that end.
  float p = (before - origin) / track;
  if (p > 0.99f) p = 1.0f;
  if (p < 0.01f) p = 0.0f;
  if (vertical)
    y += dy;
  else
    x += dx;
  GetScriptManager().CallHandler("GUI", "Changed", "if", static_cast<int>(Id()), static_cast<double>(p));
}

bool GUIScroller::SetScrollPos(float p) {
  if (!(p >= 0.0f && p <= 1.0f)) return false;
  // The parent's absolute position, used to turn the absolute target into a parent-relative x or
  // y.
  const float parentX = AbsoluteX() - x, parentY = AbsoluteY() - y;
  // Without a vertical track the scroller runs along x; without any track it
  // goes back to its origin.
  if (!(trackY > 0.0f))
    x = originX + p * trackX - parentX;
  else
    y = originY + p * trackY - parentY;
  GetScriptManager().CallHandler("GUI", "Changed", "if", static_cast<int>(Id()), static_cast<double>(p));
  return true;
}

// Record layout: id, active, dragging, the last mouse x and y, x, y, and then the element part.
bool GUIScroller::Save(BinaryWriter& out, uint32_t) {
  out.WriteU32(Id());
  out.WriteU8(active_ ? 1 : 0);
  out.WriteU8(dragging ? 1 : 0);
  out.WriteU32(static_cast<uint32_t>(lastMouseX));
  out.WriteU32(static_cast<uint32_t>(lastMouseY));
  out.WriteF32(x);
  out.WriteF32(y);
  SaveElementPart(out);
  return true;
}

bool GUIScroller::Load(BinaryReader& in) {
  // The id and active byte are not read here. Of what remains, 17 bytes come before the element
  // part.
  if (in.remaining() != 1 + 4 + 4 + 4 + 4 + kElementPartSize) return false;
  const uint8_t drag = in.U8();
  const uint32_t mx = in.U32(), my = in.U32();
  in.F32();
  in.F32();  // x and y again: the element part holds them too
  // Drag state changes only after the element part has loaded.
  if (!LoadElementPart(in)) return false;
  dragging = drag != 0;
  lastMouseX = static_cast<int32_t>(mx);
  lastMouseY = static_cast<int32_t>(my);
  return true;
}

// ---------------------------------------------------------------------------
// [panel]

void GUIPanel::AddText(float tx, float ty, const std::string& text, int32_t size, float r, float g, float b,
                       uint8_t style) {
  std::vector<std::string> parts;
  std::string current;
  // Splits on "\n", skipping a "\r" that follows it. A "\r" before "\n" stays in the line, so
  // "a\r\nb" gives "a\r" and "b". Empty text gives one empty line.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      parts.push_back(current);
      current.clear();
      if (i + 1 < text.size() && text[i + 1] == '\r') ++i;
    } else {
      current += text[i];
    }
  }
  parts.push_back(current);
  for (size_t i = 0; i < parts.size(); ++i) {
    Line line;
    line.text = parts[i];
    // Lines are size + 3 apart: with size 12, the third line is at ty + 30.
    float lx = tx, ly = ty + static_cast<float>(i) * (static_cast<float>(size) + 3.0f);
    if (Parent()) {
      const float rw = rect[2] - rect[0], rh = rect[3] - rect[1];
      // Converts from the panel's own rect units to its size. For example, a rect 800 wide and w
      // 400 turn 200 into 100. A root panel keeps the values as given.
      lx = rw != 0.0f ? (lx - rect[0]) * w / rw : lx;
      ly = rh != 0.0f ? (ly - rect[1]) * h / rh : ly;
    }
    line.x = lx;
    line.y = ly;
    line.colour[0] = r, line.colour[1] = g, line.colour[2] = b;
    line.size = static_cast<float>(size);
    line.style = style;
    lines.push_back(std::move(line));
  }
}

bool GUIPanel::UpdateText(int32_t index, const std::string& text, float r, float g, float b) {
  if (index < 0 || index >= static_cast<int32_t>(lines.size())) return false;
  Line& line = lines[static_cast<size_t>(index)];
  line.text = text;
  // Passing all three channels negative changes the text and keeps the colour.
  if (!(r < 0.0f && g < 0.0f && b < 0.0f)) line.colour[0] = r, line.colour[1] = g, line.colour[2] = b;
  return true;
}

void GUIPanel::Render() {
  // The text goes on top of the picture and the children.
  GUIImage::Render();
  Renderer* renderer = CurrentRenderer();
  if (!renderer) return;
  const float ax = AbsoluteX(), ay = AbsoluteY();
  for (const Line& line : lines) {
    // TruncateClamped keeps an out-of-range or NaN position from becoming undefined in the
    // conversion to int.
    renderer->DrawText2(TruncateClamped(ax + line.x, INT32_MIN, INT32_MAX),
                        TruncateClamped(ay + line.y, INT32_MIN, INT32_MAX), TruncateClamped(line.size, 0, INT32_MAX),
                        line.colour[0], line.colour[1], line.colour[2], line.text.c_str(), line.style != 0, 0);
  }
}

// Record layout: id, active, line count, then for each line its text, style, three colour floats,
// size, x and y, and then the element part.
bool GUIPanel::Save(BinaryWriter& out, uint32_t) {
  out.WriteU32(Id());
  out.WriteU8(active_ ? 1 : 0);
  out.WriteU32(static_cast<uint32_t>(lines.size()));
  for (const Line& line : lines) {
    out.WriteString32(line.text);
    out.WriteU8(line.style);
    for (float c : line.colour) out.WriteF32(c);
    out.WriteF32(line.size);
    out.WriteF32(line.x);
    out.WriteF32(line.y);
  }
  SaveElementPart(out);
  return true;
}

bool GUIPanel::Load(BinaryReader& in) {
  // The lines are read in full before anything changes; counts and lengths
  // are bounded by the record.
  uint32_t count = 0;
  // Each line takes at least 33 bytes (a 4-byte length, the style byte and six floats), so a count
  // too large for the record is rejected before the allocation.
  if (!in.ReadU32(&count) || count > kMaxLines || !in.Fits(count, 4 + 1 + 24)) return false;
  std::vector<Line> loaded(count);
  for (Line& line : loaded) {
    if (!in.ReadString32(&line.text) || !in.ReadU8(&line.style)) return false;
    for (float& c : line.colour)
      if (!in.ReadF32(&c)) return false;
    if (!in.ReadF32(&line.size) || !in.ReadF32(&line.x) || !in.ReadF32(&line.y)) return false;
  }
  // The lines must be followed by exactly the element part.
  if (in.remaining() != kElementPartSize || !LoadElementPart(in)) return false;
  lines = std::move(loaded);
  return true;
}

// ---------------------------------------------------------------------------
// [buttons]

GUIButton::GUIButton(GUIElement* parent, float x0, float y0, float w0, float h0, const std::string& file,
                     const float normal[4], const float hover[4], const float pressed[4])
    : GUIPanel(parent, x0, y0, w0, h0, file, normal[0], normal[1], normal[2], normal[3]) {
  // The constructor shows the normal rect first; the three rects are kept so that ShowRect can
  // swap among them.
  std::copy(normal, normal + 4, normalRect);
  std::copy(hover, hover + 4, hoverRect);
  std::copy(pressed, pressed + 4, pressedRect);
}

// The shown rect is what Render and the alpha hit test read, so this swaps the picture within the
// same texture.
void GUIButton::ShowRect(const float* r) { std::copy(r, r + 4, rect); }

// Hits are tested against the normal picture, so the clickable area does not change as the picture
// swaps.
bool GUIButton::HitTest() { return HitTestWithRect(normalRect); }

// Buttons keep no lines in saved games: their record is an image's.
bool GUIButton::Save(BinaryWriter& out, uint32_t argument) { return GUIImage::Save(out, argument); }
bool GUIButton::Load(BinaryReader& in) { return GUIImage::Load(in); }

void GUIButton::OnMouseOver() {
  Send("MouseOver");
  ShowRect(hoverRect);
}

void GUIButton::OnMouseOut() {
  Send("MouseOut");
  ShowRect(normalRect);
}

void GUIButton::OnLeftDown() {
  Send("MouseLDowd");
  ShowRect(pressedRect);
  // PreActivate is sent after the pressed picture is shown.
  Send("PreActivate");
}

void GUIButton::OnLeftUp() {
  // A release away from the button sends nothing. The mouse-out handled earlier in the same pass
  // has already shown the normal picture.
  if (!HitTest()) return;
  Send("MouseLUp");
  ShowRect(hoverRect);
  Send("Activate");
}

void GUIPushButton::SetPressed(bool value) {
  pressed = value;
  // A pressed button shows the pressed picture; otherwise it shows hover or normal, depending on
  // where the pointer is.
  if (pressed)
    ShowRect(pressedRect);
  else if (MouseOver())
    ShowRect(hoverRect);
  else
    ShowRect(normalRect);
}

void GUIPushButton::OnMouseOver() {
  Send("MouseOver");
  // A pressed button keeps its pressed picture while the pointer comes and goes.
  if (!pressed) ShowRect(hoverRect);
}

void GUIPushButton::OnMouseOut() {
  Send("MouseOut");
  if (!pressed) ShowRect(normalRect);
}

void GUIPushButton::OnLeftDown() {
  Send("MouseLDowd");
  // Each press toggles the state; a second press shows the hover picture, since the pointer is
  // over the button.
  if (!pressed) {
    pressed = true;
    ShowRect(pressedRect);
  } else {
    pressed = false;
    ShowRect(hoverRect);
  }
  // Scripts get the id and the new state, 1 for pressed.
  GetScriptManager().CallHandler("GUI", "Activate", "ii", static_cast<int>(Id()), pressed ? 1 : 0);
}

// Record layout: id, active, the pressed byte, and then the element part.
bool GUIPushButton::Save(BinaryWriter& out, uint32_t) {
  out.WriteU32(Id());
  out.WriteU8(active_ ? 1 : 0);
  out.WriteU8(pressed ? 1 : 0);
  SaveElementPart(out);
  return true;
}

bool GUIPushButton::Load(BinaryReader& in) {
  // The id and active byte are not read here; one byte, the pressed flag, comes before the element
  // part.
  if (in.remaining() != 1 + kElementPartSize) return false;
  const uint8_t p = in.U8();
  if (!LoadElementPart(in)) return false;
  pressed = p != 0;
  return true;
}

}  // namespace vodra
