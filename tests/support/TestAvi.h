// Small video files for the video tests, written with libavformat: pictures
// of one or two colours (left and right halves) and, when asked, a 16-bit
// PCM sine tone. An AVI file; an MPEG program stream when the name ends in
// ".mpg"; an MPEG transport stream whose timestamps start at 0.5 s when it
// ends in ".ts"; a Matroska file (which keeps gaps in the sound) when it ends
// in ".mkv"; a bare MPEG-1 video stream, pictures only, when it ends in
// ".m1v" (FFmpeg can only guess its duration, from the bit rate its header
// states, and the encoder states the largest: the guess is far too short).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vodra {

enum class TestAviCodec {
  RawBgr24,   // uncompressed BGR24
  RawYuv420,  // uncompressed planar YUV 4:2:0
  Mpeg4,      // MPEG-4 part 2, YUV 4:2:0
  Mjpeg,      // motion JPEG, full-range YUV 4:2:0
  Mpeg2,      // MPEG-2 video, YUV 4:2:0 (25 frames a second)
  Mpeg1,      // MPEG-1 video, YUV 4:2:0 (24, 25 or 30 frames a second, among others)
};

struct TestAviOptions {
  int frames = 10;
  int fps = 10;
  int width = 64;
  int height = 48;
  TestAviCodec codec = TestAviCodec::RawBgr24;
  uint32_t rgb = 0x3060C0;            // the pictures' colour (their left half's)
  uint32_t rightRgb = 0xFFFFFFFFu;    // their right half's (from width / 2 on); all ones: as the left
  uint32_t lastRgb = 0xFFFFFFFFu;     // the last picture's colour, all over; all ones: as the others
  // False: an MPEG-1 program stream (".mpg", MPEG-1 video, no sound) whose
  // packets carry no timestamps at all.
  bool timestamps = true;
  bool sound = true;                  // 44,100 Hz, a tone as long as the pictures
  double soundSeconds = 0.0;          // the tone's length when above 0 (shorter or longer than the pictures)
  double soundAgainAt = 0.0;          // when above 0, the tone plays a second time from this time
  int soundChannels = 1;              // 1 or 2 (the tone on both)
  double toneHz = 440.0;
  double toneLevel = 12000.0 / 32768.0;  // the tone's peak, as a fraction of full scale
};

// Writes the file; false when libavformat cannot.
bool WriteTestAvi(const std::string& path, const TestAviOptions& film);

// Films whose files misstate their length, one of each shape that was cut
// short: a bare MPEG-1 video stream ("bare.m1v", 50 pictures at 25 a
// second; FFmpeg guesses its duration from the bit rate, far too short), an
// MPEG-1 program stream whose pictures carry no timestamps ("untimed.mpg",
// 24 at 30 a second) and a motion-JPEG film ("mjpeg.avi", 15 at 25 a
// second). Pictures only, of `rgb`, the last of `lastRgb`.
struct NamedTestFilm {
  const char* file;
  TestAviOptions film;
};
std::vector<NamedTestFilm> MisstatedLengthFilms(uint32_t rgb, uint32_t lastRgb);

// A line of the log that quotes FFmpeg, without the address of the object
// that spoke (" @ 0x..."), and with every number as "#" when `numbers` is
// false: lines that differ only there say the same thing.
std::string PlainFfmpegLine(const std::string& line, bool numbers);

}  // namespace vodra
