// The RLA reader (see RlaReader.h for the file layout).
#include "render/RlaReader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/Logger.h"

namespace vodra {

// The header swap unconditionally reverses byte order. It turns big-endian file numbers into host
// numbers only when the host is little-endian; on a big-endian host it would scramble numbers that
// were already correct.
static_assert(std::endian::native == std::endian::little, "the header swap assumes a little-endian host");

namespace {

// Reverses the two bytes of a 16-bit field in place, so one call converts either direction.
void Swap16(uint8_t* p) { std::swap(p[0], p[1]); }
void Swap32(uint8_t* p) {
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
}

// Assembles the value from bytes, so the result is big-endian on any host. It returns false and
// leaves *v untouched when fewer than two bytes remain.
bool ReadU16BE(BinaryReader& r, uint16_t* v) {
  uint8_t b[2];
  if (!r.ReadBytes(b, 2)) return false;
  *v = static_cast<uint16_t>((b[0] << 8) | b[1]);
  return true;
}

bool ReadU32BE(BinaryReader& r, uint32_t* v) {
  uint8_t b[4];
  if (!r.ReadBytes(b, 4)) return false;
  *v = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
       (static_cast<uint32_t>(b[2]) << 8) | b[3];
  return true;
}

}  // namespace

// [Header]

int16_t RlaHeader::Short(size_t offset) const {
  int16_t v = 0;
  // An offset whose field would pass the 740-byte header reads as 0. memcpy avoids an unaligned or
  // aliasing read of the byte array.
  if (offset + 2 <= kSize) std::memcpy(&v, bytes.data() + offset, 2);
  return v;
}

int32_t RlaHeader::Long(size_t offset) const {
  int32_t v = 0;
  if (offset + 4 <= kSize) std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

std::string RlaHeader::Program() const {
  const char* p = reinterpret_cast<const char*>(bytes.data() + kProgram);
  // strnlen stops at 64 bytes, so a program field with no zero byte still ends at the field's
  // edge.
  return std::string(p, strnlen(p, kProgramSize));
}

void SwapHdrBytes(RlaHeader* header) {
  if (!header) return;
  uint8_t* b = header->bytes.data();
  // Converts fourteen shorts, at byte offsets 0, 2, and so on up to 26, which include the active
  // window and the matte count.
  for (size_t offset = 0; offset <= 26; offset += 2) Swap16(b + offset);
  Swap32(b + RlaHeader::kJobNumber);
  for (size_t offset : {RlaHeader::kField, RlaHeader::kChanBits, RlaHeader::kMatteType, RlaHeader::kMatteBits,
                        RlaHeader::kAuxType, RlaHeader::kAuxBits}) {
    Swap16(b + offset);
  }
  Swap32(b + RlaHeader::kNext);
}

// Fills a fresh block and hands ownership to the caller. A short read discards the partial block
// and returns null.
std::unique_ptr<RenderInfo> CreateReadRendInfo(BinaryReader& reader) {
  auto info = std::make_unique<RenderInfo>();
  if (!ReadU16BE(reader, &info->version)) return nullptr;
  // Version 1000 carries a whole block after its version word; the older
  // block is 228 bytes counted from the version word.
  const size_t bodyBytes = info->version == 1000 ? RenderInfo::kBlockSize : 228 - 2;
  info->body.resize(bodyBytes);
  if (!reader.ReadBytes(info->body.data(), bodyBytes)) return nullptr;
  return info;
}

// As an example, take the bytes FE 'a' 'b' 02 'c' with a width of 5. k=-2 copies "ab" and k=2
// repeats 'c' three times, giving "abccc", produced 5 and a return value of 5.
size_t DecodeRlaRuns(const uint8_t* data, size_t size, uint8_t* out, size_t width, size_t* produced) {
  size_t in = 0, done = 0;
  while (done < width && in < size) {
    const int8_t k = static_cast<int8_t>(data[in++]);
    if (k < 0) {
      // -k literal bytes, bounded by the pixels still wanted and the data.
      const size_t count = static_cast<size_t>(-static_cast<int32_t>(k));
      const size_t available = std::min(count, size - in);
      const size_t copied = std::min(available, width - done);
      std::memcpy(out + done, data + in, copied);
      done += copied;
      in += available;
    } else {
      // A repeat count with no value byte after it ends the plane early.
      if (in >= size) break;
      const uint8_t value = data[in++];
      const size_t count = std::min(static_cast<size_t>(k) + 1, width - done);
      std::memset(out + done, value, count);
      done += count;
    }
  }
  if (produced) *produced = done;
  return in;
}

// [Reader]

RlaReader::RlaReader(std::string fileName) : fileName_(std::move(fileName)) {}
RlaReader::~RlaReader() = default;

bool RlaReader::Open() {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(fileName_, &bytes)) {
    VODRA_LOG_WARNING("RLA: cannot read \"%s\"", fileName_.c_str());
    return false;
  }
  return OpenBytes(std::move(bytes));
}

bool RlaReader::OpenBytes(std::vector<uint8_t> bytes) {
  // Every result of a previous file is cleared before parsing. Because of this, a failed re-open
  // leaves no stale window, offsets or depth.
  file_ = std::move(bytes);
  renderInfo_.reset();
  offsets_.clear();
  depth_.clear();
  width_ = height_ = 0;
  if (!Parse()) {
    file_.clear();
    offsets_.clear();
    renderInfo_.reset();
    width_ = height_ = 0;
    return false;
  }
  return true;
}

bool RlaReader::Parse() {
  BinaryReader r(file_);
  if (!r.ReadBytes(header_.bytes.data(), RlaHeader::kSize)) {
    VODRA_LOG_WARNING("RLA: \"%s\" is shorter than its header", fileName_.c_str());
    return false;
  }
  SwapHdrBytes(&header_);

  // The channel letters: the program text between '(' and ')'.
  channels_.clear();
  const std::string program = header_.Program();
  const size_t open = program.find('(');
  if (open != std::string::npos) {
    channels_ = program.substr(open + 1);
    const size_t close = channels_.find(')');
    if (close != std::string::npos) channels_.resize(close);
  }

  // The window is inclusive. For example, left 0 and right 639 give a width of 640, and bottom 0
  // and top 479 give a height of 480.
  const int32_t width =
      static_cast<int32_t>(header_.Short(RlaHeader::kActiveRight)) - header_.Short(RlaHeader::kActiveLeft) + 1;
  const int32_t height =
      static_cast<int32_t>(header_.Short(RlaHeader::kActiveTop)) - header_.Short(RlaHeader::kActiveBottom) + 1;
  // Each side may reach 8192, but the area must not pass 4096×4096. So 8192×2048 is accepted and
  // 8192×4096 is refused.
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
      static_cast<int64_t>(width) * height > kMaxPixels) {
    VODRA_LOG_WARNING("RLA: \"%s\" has an active window of %d x %d", fileName_.c_str(), width, height);
    return false;
  }
  // Checks that height × 4 bytes remain before sizing the table, so each ReadU32BE in the loop
  // below has its four bytes.
  if (!r.Fits(static_cast<uint64_t>(height), 4)) {
    VODRA_LOG_WARNING("RLA: \"%s\" ends inside its scan-line table", fileName_.c_str());
    return false;
  }
  offsets_.resize(static_cast<size_t>(height));
  for (uint32_t& offset : offsets_) ReadU32BE(r, &offset);

  width_ = width;
  height_ = height;
  // A plane length is refused at width × 30 bytes or more. For example, a width of 640 gives a
  // limit of 19200.
  bufferLimit_ = static_cast<size_t>(width) * kBytesPerPixelLimit;
  // The one-row decode buffer is sized once here and reused by every ReadRow.
  plane_.assign(static_cast<size_t>(width), 0);

  if (channels_.find('P') != std::string::npos) {
    renderInfo_ = CreateReadRendInfo(r);
    if (!renderInfo_) VODRA_LOG_WARNING("RLA: \"%s\" has a short render-information block", fileName_.c_str());
  }
  // The 'D' block is skipped only while the reader is still good, so it is not read after a short
  // 'P' block. Short optional blocks are only logged: Parse still succeeds.
  if (channels_.find('D') != std::string::npos && r.ok()) {
    uint32_t tag = 0, length = 0;
    if (!ReadU32BE(r, &tag) || !ReadU32BE(r, &length) || !r.Skip(length)) {
      VODRA_LOG_WARNING("RLA: \"%s\" has a short tagged block", fileName_.c_str());
    }
  }
  return true;
}

bool RlaReader::ReadImage() {
  depth_.clear();
  if (width_ <= 0 || height_ <= 0) return false;
  const bool withDepth = AnnouncesDepth();
  if (withDepth) {
    // The plane starts at -infinity, so any row or plane that is refused rather than decoded reads
    // as far.
    depth_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_),
                  -std::numeric_limits<float>::infinity());
  }
  // A damaged scan line (outside the file, or cut short) is far; the rows
  // that decode keep their depth.
  int32_t damaged = 0;
  for (int32_t row = 0; row < height_; ++row) {
    // Only the first kDamagedRowsLogged damaged rows log a line each; the total is logged once
    // after the loop.
    if (ReadRow(row, damaged < kDamagedRowsLogged)) continue;
    ++damaged;
    if (!depth_.empty()) {
      float* out = depth_.data() + static_cast<size_t>(row) * static_cast<size_t>(width_);
      // Sets the damaged row to far, whatever ReadRow did with it.
      std::fill(out, out + width_, -std::numeric_limits<float>::infinity());
    }
  }
  if (damaged > 0) {
    VODRA_LOG_WARNING("RLA: \"%s\": %d of %d scan lines are damaged and read as far", fileName_.c_str(), damaged,
                      height_);
  }
  // Any damaged line makes the result false, even though the depth of the intact rows is kept.
  return damaged == 0;
}

bool RlaReader::ReadRow(int32_t row, bool log) {
  // Row 0 is the top; the table starts with the bottom line.
  const uint32_t offset = offsets_[static_cast<size_t>(height_ - 1 - row)];
  // Each row gets a fresh reader that seeks to its own offset, so one bad line never shifts the
  // next.
  BinaryReader r(file_);
  if (!r.Seek(offset)) {
    if (log) {
      VODRA_LOG_WARNING("RLA: \"%s\": scan line %d lies outside the file", fileName_.c_str(), height_ - 1 - row);
    }
    return false;
  }
  auto truncated = [&] {
    if (log) VODRA_LOG_WARNING("RLA: \"%s\": scan line %d is cut short", fileName_.c_str(), height_ - 1 - row);
    return false;
  };
  // The colour channels (and the matte): not kept, only stepped over.
  const int32_t channels = header_.Short(RlaHeader::kNumMatte) >= 1 ? 4 : 3;
  for (int32_t c = 0; c < channels; ++c) {
    uint16_t length = 0;
    if (!ReadU16BE(r, &length)) return truncated();
    // Returning true here means the row is not damaged: its depth simply stays far.
    if (length >= bufferLimit_) return true;  // refused: the row ends here
    if (!r.Skip(length)) return truncated();
  }
  // Without a depth plane, stepping over the colour channels completes the row.
  if (depth_.empty()) return true;
  float* out = depth_.data() + static_cast<size_t>(row) * static_cast<size_t>(width_);
  // Four byte planes, the most significant byte first.
  std::vector<uint32_t> bits(static_cast<size_t>(width_), 0);
  for (int32_t k = 0; k < 4; ++k) {
    uint32_t length = 0;
    if (!ReadU32BE(r, &length)) return truncated();
    if (length >= bufferLimit_) break;  // refused: the row keeps what it has
    // Checking the length against the file before taking the pointer keeps DecodeRlaRuns inside
    // file_.
    if (!r.Fits(length, 1)) return truncated();
    const uint8_t* data = r.data() + r.pos();
    r.Skip(length);
    size_t produced = 0;
    std::fill(plane_.begin(), plane_.end(), 0);
    DecodeRlaRuns(data, length, plane_.data(), plane_.size(), &produced);
    // A plane that decodes fewer than width bytes marks the whole row as damaged.
    if (produced < plane_.size()) return truncated();
    // k=0 lands in bits 24–31 and k=3 in bits 0–7. The output is written only after the fourth
    // plane, so a row that stops early never holds a partial float.
    const int shift = 8 * (3 - k);
    for (size_t x = 0; x < plane_.size(); ++x) bits[x] |= static_cast<uint32_t>(plane_[x]) << shift;
    if (k == 3) {
      // The assembled bits are the float's bit pattern. For example, the bytes BF 80 00 00 give
      // 0xBF800000, which is -1.0f.
      for (size_t x = 0; x < plane_.size(); ++x) std::memcpy(&out[x], &bits[x], 4);
    }
  }
  return true;
}

}  // namespace vodra
