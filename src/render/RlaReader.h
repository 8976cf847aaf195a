// The RLA reader: the depth plane of a pre-rendered background picture.
//
// An RLA file (all numbers big-endian) is a 740-byte header, a table of
// scan-line offsets (one u32 per row, the bottom row first), optional blocks
// announced by letters between the parentheses of the header's program text
// ('P' render information, 'D' a tagged block that is skipped, 'Z' a depth
// plane in every scan line), then the scan lines. A scan line holds, per
// colour channel (red, green, blue, and alpha when the file has a matte), a
// u16 length and that many bytes of run-length data; with 'Z' four more
// planes follow, each with a u32 length, giving the bytes of the depth floats
// from the most significant one down.
//
// Run-length data: a signed count byte k; k < 0 is followed by -k literal
// bytes, k >= 0 by one byte repeated k + 1 times. A plane ends when it has a
// pixel for each column.
//
// The reader keeps only the depth plane (floats, row-major from the top row;
// negative eye-space distances). The whole file is read into memory and every
// read is checked: a window larger than the limits below, an offset table or
// scan line outside the file, or a run that ends early is refused cleanly
// with a log line: a bad header or table leaves no depth, a damaged scan
// line is read as far.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/BinaryReader.h"

namespace vodra {

// The 740-byte header as stored. SwapHdrBytes turns its numbers into host
// order in place; the accessors read host-order numbers (after the swap).
struct RlaHeader {
  static constexpr size_t kSize = 740;
  // Byte offsets of the fields the reader uses.
  static constexpr size_t kActiveLeft = 8, kActiveRight = 10, kActiveBottom = 12, kActiveTop = 14;
  static constexpr size_t kNumMatte = 22;
  static constexpr size_t kJobNumber = 140;
  static constexpr size_t kProgram = 400, kProgramSize = 64;
  static constexpr size_t kField = 612;
  static constexpr size_t kChanBits = 658, kMatteType = 660, kMatteBits = 662, kAuxType = 664, kAuxBits = 666;
  static constexpr size_t kNext = 736;

  std::array<uint8_t, kSize> bytes{};

  int16_t Short(size_t offset) const;
  int32_t Long(size_t offset) const;
  // The program text (up to its first zero byte, at most 64 characters).
  std::string Program() const;
};

// Swaps the header's numbers between big-endian and host order in place: the
// shorts at bytes 0 to 26, the job number (long) at 140, the shorts at 612,
// 658, 660, 662, 664, 666 and the long at 736.
void SwapHdrBytes(RlaHeader* header);

// The render-information block ('P'): a u16 version, then for version 1000
// the 244 bytes after the version word, for any other version the rest of a
// 228-byte block counted from the version word.
struct RenderInfo {
  static constexpr size_t kBlockSize = 244;
  uint16_t version = 0;
  std::vector<uint8_t> body;  // the bytes after the version word
};
// Reads a render-information block at the reader's position; null (the
// reader failed) when the version word or the block is cut short.
std::unique_ptr<RenderInfo> CreateReadRendInfo(BinaryReader& reader);

// Decodes one plane of run-length data from `data` into `out` (`width`
// bytes): stops when `width` pixels are produced or the data ends. Returns
// the number of input bytes consumed; `produced` (when given) receives the
// pixels written. Runs that would pass `width` write only up to it; literals
// never read past the data.
size_t DecodeRlaRuns(const uint8_t* data, size_t size, uint8_t* out, size_t width, size_t* produced = nullptr);

class RlaReader {
 public:
  // Limits of the active window accepted (each side, and the picture).
  static constexpr int32_t kMaxSide = 8192;
  static constexpr int64_t kMaxPixels = 4096 * 4096;
  // A compressed plane of this many bytes per pixel or more is refused.
  static constexpr int32_t kBytesPerPixelLimit = 30;

  explicit RlaReader(std::string fileName);
  ~RlaReader();
  RlaReader(const RlaReader&) = delete;
  RlaReader& operator=(const RlaReader&) = delete;

  // Reads the file (a resolved path) and its header, offset table and
  // optional blocks. False, with a log line, when the file cannot be read,
  // its header or offset table is short, or its window is empty or too large.
  bool Open();
  // The same over bytes in memory (tests, fuzzing); the name is for the log.
  bool OpenBytes(std::vector<uint8_t> bytes);
  // Decodes every scan line. A scan line that lies outside the file or
  // whose data ends early is damaged: its row is far (-infinity), the other
  // rows keep their depth, and the result is false, with a log line (the
  // first few damaged lines each, then a count). A plane whose length
  // reaches the buffer limit ends its row's reading (the rest of the row
  // stays far); that is not a failure. False without a window (Open failed).
  bool ReadImage();

  const std::string& FileName() const { return fileName_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  const RlaHeader& Header() const { return header_; }
  // The letters between '(' and ')' of the program text.
  const std::string& Channels() const { return channels_; }
  const RenderInfo* GetRenderInfo() const { return renderInfo_.get(); }
  const std::vector<uint32_t>& Offsets() const { return offsets_; }
  // Whether the file announces a depth plane, and whether one was decoded.
  bool AnnouncesDepth() const { return channels_.find('Z') != std::string::npos; }
  bool HasDepth() const { return !depth_.empty(); }
  // The depth plane (width x height, row-major from the top row), empty
  // without one. Pixels a refused plane left undecoded are -infinity (far).
  const std::vector<float>& Depth() const { return depth_; }
  std::vector<float> TakeDepth() { return std::move(depth_); }

 private:
  bool Parse();
  // Damaged lines logged one by one before only the count is.
  static constexpr int32_t kDamagedRowsLogged = 8;
  bool ReadRow(int32_t row, bool log);

  std::string fileName_;
  std::vector<uint8_t> file_;
  RlaHeader header_;
  std::string channels_;
  std::vector<uint32_t> offsets_;
  std::unique_ptr<RenderInfo> renderInfo_;
  std::vector<uint8_t> plane_;  // one decoded byte plane
  int32_t width_ = 0, height_ = 0;
  size_t bufferLimit_ = 0;
  std::vector<float> depth_;
};

}  // namespace vodra
