// Whole files written by the writer: the demo game's level and the large
// generated level of the loading benchmark.
#pragma once

#include <string>

#include "ercwriter/ErcWriter.h"

namespace vodra::ercw {

// The demo level's file name inside its data directory.
constexpr const char* kDemoLevelFile = "demo.erc";

// Writes the demo level into the data directory `dir` (a plain path):
//   demo.erc              ground mesh with material and texture, camera
//                         "main_camera", light "sun", two references to the
//                         model class "crate"
//   Images/ground.dds     the ground's texture (uncompressed DDS)
//   Images/crate.tga      the crate's texture (named "crate.bmp" in the model
//                         file, so it is found by the extension fallback)
//   Models/Common/crate.erc  the crate template "t~crate~box"
// Returns false when a file cannot be written.
bool WriteDemoLevel(const std::string& dir);

// A level of `meshes` flat grid meshes of `facesPerMesh` faces each (rounded
// down to an even number of faces), one material, no textures.
ErcWriter MakeLargeLevel(int meshes, int facesPerMesh);

}  // namespace vodra::ercw
