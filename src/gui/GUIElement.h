// Interface controls: a retained tree of screen rectangles drawn over the
// 3-D view. GUIElement (the tree, coordinates, input, events) -> GUIImage
// (a picture) -> GUIScroller (dragged along a track) and GUIPanel (text
// lines) -> GUIButton (three picture rectangles) -> GUIPushButton (toggles).
//
// Coordinates: a control's x, y, w, h are pixels relative to its parent;
// values given by scripts are in the parent's rect (the part of the parent's
// picture shown, which is also the coordinate system of its children) and
// are turned into pixels by the parent's scales at creation.
//
// Events go to the script object "GUI" with the control's id ("i"), as
// listed with each handler. Controls belong to the GUI manager and live to
// the end of the program; deleting only marks and hides them. Main thread
// only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene/SceneObject.h"

namespace vodra {

class BinaryReader;
class BinaryWriter;

class GUIElement : public SceneObject {
 public:
  // State bits.
  static constexpr uint32_t kMouseOver = 1;
  static constexpr uint32_t kRightHeld = 2;
  static constexpr uint32_t kLeftHeld = 4;
  // Bytes of the element part of a saved record.
  static constexpr size_t kElementPartSize = 52;

  // A control without parent gets id 0 and restarts the id counter at 1;
  // with a parent it takes the next id and becomes the parent's first child.
  GUIElement(GUIElement* parent, float x, float y, float w, float h);
  ~GUIElement() override;

  // The saved record after the id: the active byte, the class's data, the
  // element part. Load reads the same after the id and the active byte
  // (which the manager reads); false on a short record.
  bool Save(BinaryWriter& out, uint32_t argument) override;
  bool Load(BinaryReader& in) override;

  virtual void ProcessInput();
  virtual void SetActiveTree(bool value, bool recursive, bool loadTextures);
  virtual void RefreshTree();
  virtual bool HitTest();
  // A pickable, active control of this subtree is under the mouse.
  virtual bool HitTestTree();
  virtual void OnMouseOver();
  virtual void OnMouseOut();
  virtual void OnMouseMove();
  virtual void OnRightDown();
  virtual void OnLeftDown();
  virtual void OnRightUp();
  virtual void OnLeftUp();
  virtual void Render();
  virtual void ReloadTexture();
  virtual void SetBright(uint32_t value);
  virtual bool IsInteractive() const { return false; }

  // Depth first: this control, then each child subtree in sibling order.
  GUIElement* FindById(uint32_t id);
  void CollectTree(std::vector<GUIElement*>* out);

  // Script back ends.
  void SetPos(float x, float y);
  void SetWidth(float w);
  void SetHeight(float h);
  void SetRectLeftTop(float left, float top);
  void SetRectRightBottom(float right, float bottom);

  float AbsoluteX() const;
  float AbsoluteY() const;
  bool MouseOver() const;

  uint32_t Id() const { return tag; }
  GUIElement* Parent() const { return parent_; }
  GUIElement* FirstChild() const { return firstChild_; }
  GUIElement* NextSibling() const { return nextSibling_; }

  float x = 0, y = 0, w = 0, h = 0;
  float imageWidth = 0, imageHeight = 0;
  uint32_t state = 0;
  float rect[4] = {0, 0, 0, 0};  // left, top, right, bottom
  float xScale = 1.0f, yScale = 1.0f;
  bool dynamic = false;
  bool deleted = false;
  bool pickable = true;

 protected:
  // Sends `event` ("i", the id) to the script object "GUI".
  void Send(const char* event);
  void SaveElementPart(BinaryWriter& out) const;
  bool LoadElementPart(BinaryReader& in);

 private:
  GUIElement* parent_ = nullptr;
  GUIElement* nextSibling_ = nullptr;
  GUIElement* firstChild_ = nullptr;
};

class GUIImage : public GUIElement {
 public:
  // Reads "<data>Images\<file>" (or the file itself) for the picture's size:
  // any picture the image layer reads (DDS, PNG, JPEG, BMP, TGA), or the
  // thumbnail appended to a ".sav" file; an unreadable picture, or no file,
  // sizes the picture as the control.
  GUIImage(GUIElement* parent, float x, float y, float w, float h, const std::string& file, float left, float top,
           float right, float bottom);

  bool Save(BinaryWriter& out, uint32_t argument) override;
  bool Load(BinaryReader& in) override;
  void SetActiveTree(bool value, bool recursive, bool loadTextures) override;
  void RefreshTree() override;
  bool HitTest() override;
  void Render() override;
  void ReloadTexture() override;
  void SetBright(uint32_t value) override;

  void SetScissor(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom);
  void ClearScissor() { scissor = false; }

  std::string imagePath;
  int32_t texture = -1;  // the scene's texture record, -1 when not loaded
  float colour[4] = {1, 1, 1, 1};
  uint32_t brightness = 0;
  bool scissor = false;
  uint32_t scissorRect[4] = {0, 0, 0, 0};

 protected:
  // The image test with `shown` as the picture rectangle.
  bool HitTestWithRect(const float* shown);
  void RenderImage(const float* shown);
};

class GUIScroller : public GUIImage {
 public:
  // The track runs from the scroller's position to (endX, endY) in the
  // parent's coordinates.
  GUIScroller(GUIElement* parent, float x, float y, float w, float h, const std::string& file, float left, float top,
              float right, float bottom, float endX, float endY);

  bool Save(BinaryWriter& out, uint32_t argument) override;
  bool Load(BinaryReader& in) override;
  void OnMouseOut() override;
  void OnMouseMove() override;
  void OnLeftDown() override;
  void OnLeftUp() override;
  bool IsInteractive() const override { return true; }

  // Puts the scroller at p (0..1) along its track and sends "Changed"; a
  // scroller without a track goes to its origin. False outside 0..1.
  bool SetScrollPos(float p);

  bool dragging = false;
  int32_t lastMouseX = 0, lastMouseY = 0;
  float originX = 0, originY = 0;
  float trackX = 0, trackY = 0;
};

class GUIPanel : public GUIImage {
 public:
  struct Line {
    std::string text;
    float x = 0, y = 0;
    float colour[3] = {1, 1, 1};
    float size = 8;
    uint8_t style = 0;
  };
  // Lines of a saved panel, at most; longer records are refused.
  static constexpr uint32_t kMaxLines = 4096;

  using GUIImage::GUIImage;

  bool Save(BinaryWriter& out, uint32_t argument) override;
  bool Load(BinaryReader& in) override;
  void Render() override;

  // Splits `text` at line feeds into lines (size + 3) apart.
  void AddText(float x, float y, const std::string& text, int32_t size, float r, float g, float b, uint8_t style);
  // Replaces line `index`'s text, and its colour unless all three are negative.
  bool UpdateText(int32_t index, const std::string& text, float r, float g, float b);
  void ClearText() { lines.clear(); }

  std::vector<Line> lines;
};

class GUIButton : public GUIPanel {
 public:
  GUIButton(GUIElement* parent, float x, float y, float w, float h, const std::string& file, const float normal[4],
            const float hover[4], const float pressed[4]);

  bool Save(BinaryWriter& out, uint32_t argument) override;
  bool Load(BinaryReader& in) override;
  bool HitTest() override;
  void OnMouseOver() override;
  void OnMouseOut() override;
  void OnLeftDown() override;
  void OnLeftUp() override;
  bool IsInteractive() const override { return true; }

  float normalRect[4];
  float hoverRect[4];
  float pressedRect[4];

 protected:
  void ShowRect(const float* r);
};

class GUIPushButton : public GUIButton {
 public:
  using GUIButton::GUIButton;

  bool Save(BinaryWriter& out, uint32_t argument) override;
  bool Load(BinaryReader& in) override;
  void OnMouseOver() override;
  void OnMouseOut() override;
  void OnLeftDown() override;
  void OnLeftUp() override { GUIElement::OnLeftUp(); }
  bool IsInteractive() const override { return true; }

  void SetPressed(bool value);

  bool pressed = false;
};

// The id counter shared by every control (tests).
void ResetGUIIds();
// Whether the mouse moved since the last input pass; the GUI manager sets it
// at the start of each pass, and `ProcessInput` calls `OnMouseMove` only then.
void SetGUIMouseMoved(bool moved);
// The button states of this input pass (the GUI manager's, which hands every
// press and release on in order), and whether each button went down in this
// pass; `ProcessInput` compares them with each control's held bits. A control
// under the pointer takes a press only in the pass where it began.
void SetGUIButtons(bool left, bool right, bool leftBegan, bool rightBegan);
// The place the controls judge the mouse at during an input pass: where the
// press or release the pass hands on happened. Outside a pass (and after
// ClearGUIPointer) the hit tests use the mouse's own position.
void SetGUIPointer(int32_t x, int32_t y);
void ClearGUIPointer();

}  // namespace vodra
