// The GUI manager: the tree of interface controls under one root, the
// captured control, and their part of saved games. A process-wide singleton
// reached through GetGUIManager(); main thread only.
//
// This is the interface the application uses. Until the engine has interface
// controls, GetGUIManager() gives null and every caller skips it.
#pragma once

#include <cstdio>

namespace vodra {

class GUIManager {
 public:
  virtual ~GUIManager() = default;

  // Once per frame: mouse input for the captured control or the tree.
  virtual void ProcessInput() = 0;
  // True when the mouse is over a pickable, active control.
  virtual bool IsMouseOverControl() = 0;
  // The controls' part of a saved game, on the open file.
  virtual bool SaveAll(FILE* file) = 0;
  virtual bool LoadAll(FILE* file) = 0;
};

// The GUI manager (created on first use), or null when the engine has no
// interface controls.
GUIManager* GetGUIManager();

}  // namespace vodra
