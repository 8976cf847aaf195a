// The GUI manager: the tree of interface controls under one root, the
// captured control, and their part of saved games. A process-wide singleton
// reached through GetGUIManager(); main thread only.
//
// This is the interface the application uses. Until the engine has interface
// controls, GetGUIManager() gives null and every caller skips it.
#pragma once

namespace vodra {

class BinaryReader;
class BinaryWriter;

class GUIManager {
 public:
  virtual ~GUIManager() = default;

  // Once per frame: mouse input for the captured control or the tree.
  virtual void ProcessInput() = 0;
  // True when the mouse is over a pickable, active control.
  virtual bool IsMouseOverControl() = 0;
  // The controls' part of a saved game. LoadAll is false on a short or
  // malformed piece.
  virtual bool SaveAll(BinaryWriter& out) = 0;
  virtual bool LoadAll(BinaryReader& in) = 0;
};

// The GUI manager (created on first use), or null when the engine has no
// interface controls.
GUIManager* GetGUIManager();

}  // namespace vodra
