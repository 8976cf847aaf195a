// Whole files written by the writer: the demo game's level and the large
// generated level of the loading benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ercwriter/ErcWriter.h"

namespace vodra::ercw {

// The demo level's file name inside its data directory.
constexpr const char* kDemoLevelFile = "demo.erc";

// The animated objects of a level: mesh nodes and their tracks.
//   x~animation~windmill  an animated object: its tower "windmill_tower" and
//                         its cross of sails "windmill_sail", which turns
//                         once about y over the track's 31 keys; the
//                         property `marker` (a "marker=<frame>,<event>" line)
//                         gives its animation a marker, none when empty
//   x~actioner~walker     a walking character at `walker`, with its body
//                         "walker_body" (which bobs over the keys) and head
//   x~trigger~gate        a trigger box (60 x 60 x 120 units) centred on
//                         `gate`, reaching 60 below it (below the ground
//                         for a gate at z 30), between the posts and under
//                         the beam of a gate (plain meshes)
// The drawn nodes use the demo level's materials 1 (wood), 2 (sail) and 3
// (character); the trigger uses material 0.
struct ActorSet {
  std::vector<MeshNode> nodes;
  uint32_t framesPerTrack = 0;
  std::vector<Track> tracks;
};
ActorSet MakeActors(const std::string& marker, const Float3& walker, const Float3& gate);
// Appends the actors to a level: the frames-per-track and track chunks.
// (Their nodes go into the level's mesh chunk by the caller.)
void WriteActorTracks(ErcWriter* level, const ActorSet& actors);

// The demo's music (Sounds/music.ogg): 16-bit mono samples at kDemoMusicRate.
constexpr int kDemoMusicRate = 22050;
std::vector<int16_t> DemoMusic();

// Writes the demo level into the data directory `dir` (a plain path):
//   demo.erc              ground mesh with material and texture, camera
//                         "main_camera", light "sun", two references to the
//                         model class "crate", and the actors above (the
//                         windmill's marker "WindmillTurn" at frame 15, the
//                         walker at (0, -300), the gate at (0, 300))
//   Images/ground.dds     the ground's texture (uncompressed DDS), and
//                         sail.dds and character.dds for the actors
//   Images/crate.tga      the crate's texture (named "crate.bmp" in the model
//                         file, so it is found by the extension fallback)
//   Models/Common/crate.erc  the crate template "t~crate~box"
//   Images/menu.dds, Sounds/music.ogg  the menu's picture and music
// Returns false when a file cannot be written.
bool WriteDemoLevel(const std::string& dir);

// A level of `meshes` flat grid meshes of `facesPerMesh` faces each (rounded
// down to an even number of faces), one material, no textures.
ErcWriter MakeLargeLevel(int meshes, int facesPerMesh);

}  // namespace vodra::ercw
