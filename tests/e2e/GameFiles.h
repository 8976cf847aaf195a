// Files that several end-to-end tests write into their game's copy or read
// back from it: the demo level, a flat path grid over its ground, and the
// sound the game mixed, captured by openal-soft's wave backend.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "ercwriter/DemoLevel.h"
#include "nav/PathGrid.h"
#include "sound/WavReader.h"
#include "support/GameRunner.h"

namespace vodra {

// The demo level (with its textures, model and music) written into the
// game's folder as "level.erc", the name the test games load. False when it
// cannot be written.
inline bool WriteLevel(const GameRunner& game) {
  if (!ercw::WriteDemoLevel(game.Dir().string())) return false;
  std::error_code error;
  std::filesystem::rename(game.Dir() / ercw::kDemoLevelFile, game.Dir() / "level.erc", error);
  return !error;
}

// A path grid of 20 x 20 walkable 100-unit cells over the demo level's
// ground (-1000 .. 1000 in x and y), every cell at `height`. False when the
// file cannot be written.
inline bool WriteFlatGrid(const std::filesystem::path& file, float height) {
  PathGrid grid;
  grid.Resize(20, 20, 100.0f, -1000.0f, -1000.0f, 0.0f);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      grid.Cell(x, y).layers = 1;
      grid.Cell(x, y).height[0] = height;
    }
  }
  grid.ComputeBlocked();
  return grid.SaveTo(file.string());
}

// Makes the game's next runs mix their sound into a file instead of a
// device: 16-bit stereo at 44,100 Hz. Returns the file's path (in the game
// directory).
inline std::filesystem::path CaptureSound(GameRunner& game) {
  const std::filesystem::path captured = game.Dir() / "captured.wav";
  std::ofstream(game.Dir() / "alsoft.conf") << "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\n"
                                            << "[wave]\nfile = " << captured.string() << "\n";
  game.SetEnv("ALSOFT_DRIVERS=wave");
  game.SetEnv("ALSOFT_CONF=" + (game.Dir() / "alsoft.conf").string());
  return captured;
}

// One channel (0 left, 1 right) of 16-bit stereo samples, as floats in -1..1.
inline std::vector<float> StereoChannel(const WavData& wav, int channel) {
  std::vector<float> out;
  for (size_t i = static_cast<size_t>(channel) * 2; i + 1 < wav.samples.size(); i += 4) {
    out.push_back(static_cast<int16_t>(wav.samples[i] | wav.samples[i + 1] << 8) / 32768.0f);
  }
  return out;
}

// The left channel of 16-bit stereo samples, as floats in -1..1.
inline std::vector<float> LeftChannel(const WavData& wav) { return StereoChannel(wav, 0); }

// The first and the last of `samples` louder than `threshold`; `*first` is
// samples.size() and `*last` 0 when none is.
inline void AudibleSpan(const std::vector<float>& samples, float threshold, size_t* first, size_t* last) {
  *first = samples.size();
  *last = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (std::fabs(samples[i]) > threshold) {
      *first = std::min(*first, i);
      *last = i;
    }
  }
}

}  // namespace vodra
