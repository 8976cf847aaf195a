// The animation subsystem's services for the world: the objects that
// GameWorld::Populate makes for "ANIMATION" and "ACTIONER" frames, the player
// object, and the new objects of kinds 1, 2 and 4 that saved games restore.
//
// InstallAnimServices() fills those WorldClasses entries (scene/World.h) and
// keeps any other kinds' makers already installed. The program entry calls
// it once before the first level; tests call it as they need.
//
// Level markers: an "ANIMATION" frame's property text may hold lines
//   marker=<frame>,<event>[,<target>]
// each adding an AnimationMarker to the frame's animation (the target "" is
// the game's start-up module, whose Handler then receives the event).
#pragma once

namespace vodra {

class Animation;
class Frame;

void InstallAnimServices();
// The animation the world makes for an "ANIMATION" frame: bound to the
// frame's model, with the level's markers, playing all its frames looped.
Animation* MakeLevelAnimation(Frame* frame);

}  // namespace vodra
