// Small AVI files for the video tests, written with libavformat: raw BGR24
// pictures of one colour and, when asked, a 16-bit PCM sine tone.
#pragma once

#include <cstdint>
#include <string>

namespace vodra {

struct TestAviOptions {
  int frames = 10;
  int fps = 10;
  int width = 64;
  int height = 48;
  uint32_t rgb = 0x3060C0;  // the pictures' colour
  bool sound = true;        // 44,100 Hz mono, a tone as long as the pictures
  double toneHz = 440.0;
};

// Writes the file; false when libavformat cannot.
bool WriteTestAvi(const std::string& path, const TestAviOptions& film);

}  // namespace vodra
