// The object manager: the singleton behind the object commands of the module
// `engine`, with its pools of effect objects. Reached through
// GetObjectManager(); main thread only.
//
// This is the interface the application uses. Until the engine has the
// command set's object manager, GetObjectManager() gives null and the frame
// skips it.
#pragma once

namespace vodra {

class ObjectManager {
 public:
  virtual ~ObjectManager() = default;

  // Per-frame update of the effect pools; true.
  virtual bool UpdateAll() = 0;
};

// The object manager (created on first use), or null when the engine has no
// object manager.
ObjectManager* GetObjectManager();

}  // namespace vodra
