// The GUI manager: the tree of interface controls under one root image, the
// captured control, the script back ends by control id, and the controls'
// part of saved games.
//
// A process-wide singleton created on first use by GetGUIManager() (the
// application makes it at InitConfig); the root takes the renderer's screen
// size (1024 x 768 without one). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gui/GUIElement.h"

namespace vodra {

class BinaryReader;
class BinaryWriter;

class GUIManager {
 public:
  GUIManager();
  ~GUIManager();

  // Once per frame: the captured control (or the root) takes the mouse;
  // the capture ends when the left button is up and begins, on a press,
  // with the first interactive, active control under the mouse. A press
  // belongs to the controls under the mouse where it began: a button held
  // down elsewhere and then brought over a control presses, activates and
  // captures nothing, wherever it is released. Every press
  // and release kept since the last frame is handed on first, in order, each
  // judged at the place it happened; then the mouse is taken where it is
  // now. The mouse has moved when it is elsewhere than at the last pass (the
  // input's previous position belongs to the mouse look and stands still
  // while the mouse look is off).
  void ProcessInput();
  // True when the mouse is over a pickable, active control.
  bool IsMouseOverControl();
  // Draws the active controls.
  void Render();
  // The controls' part of a saved game: every control but the dynamic ones.
  bool SaveAll(BinaryWriter& out);
  // Deactivates every control, then reads the records: a record whose id
  // names no control, or whose size does not fit that control, is skipped.
  // Dynamic controls end deleted. False on a short or damaged piece, which
  // changes no control.
  bool LoadAll(BinaryReader& in);

  GUIImage* Root() const { return root_.get(); }
  GUIElement* Captured() const { return captured_; }
  // The control of that id (the root is 0); null when none.
  GUIElement* Find(int32_t id) const;

  // ---- script back ends: -1 / false when the control or parent is missing ----
  // A negative parent id means the root (not for scrollers).
  int32_t CreatePanel(int32_t parent, float x, float y, float w, float h, const std::string& file, const float rect[4]);
  int32_t CreateScroller(int32_t parent, float x, float y, float w, float h, const std::string& file,
                         const float rect[4], float endX, float endY);
  int32_t CreateButton(int32_t parent, float x, float y, float w, float h, const std::string& file,
                       const float normal[4], const float hover[4], const float pressed[4]);
  int32_t CreatePushButton(int32_t parent, float x, float y, float w, float h, const std::string& file,
                           const float normal[4], const float hover[4], const float pressed[4], bool down);

 private:
  GUIElement* Parent(int32_t id, bool negativeIsRoot) const;
  GUIElement* FindCapture(GUIElement* e);
  // One input pass with the mouse taken at (x, y) and the buttons as seen.
  void Pass(int32_t x, int32_t y);

  std::unique_ptr<GUIImage> root_;
  GUIElement* captured_ = nullptr;
  int32_t lastMouseX_ = 0, lastMouseY_ = 0;
  // The button states the controls have seen, and those of the last pass
  // (a press begins in the pass where its button goes down).
  bool left_ = false, right_ = false;
  bool passLeft_ = false, passRight_ = false;
};

// The GUI manager, created on first use.
GUIManager* GetGUIManager();
// Destroys the manager and its controls (tests).
void ResetGUIManager();

}  // namespace vodra
