// The command back ends that do not act on one named object: the current
// camera, fog and target highlights, the scene's lights, loading and cloning
// models, and the effect settings of frames (named data blocks and ".ufx"
// files).
//
// Each reaches the application's current scene and renderer (app/Globals.h)
// and reports only through its return value: false (or null, or an empty
// result) when the scene, renderer, frame or light is missing; none raises
// and none logs for a missing name. Main thread only, inside a script call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Maths.h"

namespace vodra {

class Frame;
struct NamedData;

// ---- camera ----
// The scene's camera of that name becomes the current camera.
bool ApiSetActiveCamera(const std::string& name);
// Places the current camera; true and nothing changes while it flies.
bool ApiSetCamera(const Vec3& point);
// Starts the current camera's flight to the point.
bool ApiCameraInterpolate(const Vec3& point, float speed, bool endLookingDown);
// The current camera's field of view in degrees.
bool ApiSetCameraFov(float degrees);

// ---- display ----
// Off: the renderer's fog is switched off. On: the settings' last fog end,
// the renderer's start, end and colour, and, when `five` is not null, its
// five fog parameters (the map range and the fourth fog value); then fog on.
bool ApiSetFog(bool on, float start, float end, const float colour[3], const float* five);
// The renderer's target highlight colour `index` (0..3); false out of range.
bool ApiSetTargetColor(int32_t index, const float rgba[4]);
// The renderer's target-window rectangle, as given.
bool ApiSetTargetWindow(const float rect[4]);

// ---- lights (looked up by name in the scene; setters relight the scene) ----
// The direction, normalised; a zero direction is refused (false).
bool ApiSetLightDirect(const std::string& name, const Vec3& direction);
// Colour 1 (red, green, blue, alpha).
bool ApiSetLightParams(const std::string& name, float r, float g, float b, float a);
// The light's inner and outer radius.
bool ApiSetLightRange(const std::string& name, float inner, float outer);
bool ApiGetLightRange(const std::string& name, float out[2]);
bool ApiGetLightDirect(const std::string& name, Vec3* out);
bool ApiGetLightColor(const std::string& name, float out[3]);
// The scene's shadow direction, as given.
bool ApiSetShadowDir(const Vec3& direction);

// ---- models ----
// Reads "<data dir><file>" into the scene with the model-file reader
// (every node inactive, collision meshes when `buildCollision`). `value`
// is passed on and not used by the reader.
bool ApiLoadModel(const std::string& file, bool buildCollision, float value);
// When the object exists (the level's root is none): its children are
// deleted, it leaves its parent and the name cache; then the file is read as
// by ApiLoadModel.
bool ApiReloadModel(const std::string& name, const std::string& file, bool buildCollision, float value);
// Clones the frame `source` (found from the root at any depth) into a new
// frame under `parent` (the root when no frame has that name). A frame
// "Sky" under the root stays the root's last child. Copies of class
// "actioner", "animation" and "physics" get their controller in the world.
// `value` is passed on and not used. False when the source is missing.
bool ApiCloneModel(const std::string& parent, const std::string& source, const std::string& value);
// Full names of every frame below the root (depth first, a frame before its
// children) whose full name contains `pattern` (case-sensitive).
std::vector<std::string> FindFrames(const std::string& pattern);

// ---- effects ----
// The frame of the effect commands: `name` is the root or one of its direct
// children (no case); a non-empty `child` is then found below it at any
// depth. Null when either is missing.
Frame* FindEffectFrame(const std::string& name, const std::string& child);
// The effect file of the frame's mesh without its directories (the text
// after the last backslash); "" without frame, mesh or effect.
std::string ApiGetFxName(const std::string& name, const std::string& child);
// The named data block `key` of the frame, or null.
const NamedData* ApiGetFxParameters(const std::string& name, const std::string& child, const std::string& key);
// Stores `count` floats (at most 4) as the block `key`.
bool ApiSetFxParameters(const std::string& name, const std::string& child, const std::string& key,
                        const float* values, size_t count);
// "<data dir><model dir><file>.ufx": writes the frame's blocks (the parent
// name recorded is the frame's top name when a child is given, else
// "main_frame"), or reads the file's blocks into the frame.
bool ApiSaveFx(const std::string& name, const std::string& child, const std::string& file);
bool ApiLoadFx(const std::string& name, const std::string& child, const std::string& file);
// Applies a ".ufx" file to every root child of its class: see the .cpp.
// Returns the number of frames that received the blocks.
int32_t ApiLoadDefaultFx(const std::string& file);

}  // namespace vodra
