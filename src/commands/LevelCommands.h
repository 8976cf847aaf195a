// Back ends of the level commands of the module `engine`.
//
// LoadLevel: the application keeps the value, the settings keep the level
// name, the physics world is reset, every sound is released and the
// application loads the level (creating the world on the first call).
// FlushLoadLevel: the world creates the level's objects from the frames
// read. Both report failure by their result only. Main thread only.
#pragma once

namespace vodra {

bool ApiLoadLevel(const char* name, float value);
bool ApiFlushLoadLevel(bool buildCollision);

}  // namespace vodra
