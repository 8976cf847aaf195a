// Checked little-endian reading of binary files.
//
// Every binary file the engine reads goes through BinaryReader: each read is
// checked against the bytes left, counts and lengths can be bounded by the
// bytes left before anything is allocated, and a failed read leaves the
// reader failed (every later read fails too), so a loader can read a whole
// record and test ok() once. Nothing is ever read as a whole struct.
//
// Chunked formats: SubReader(n) gives a reader over the next n bytes and
// skips them here, so a child never reads past its parent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vodra {

class BinaryReader {
 public:
  BinaryReader() = default;
  BinaryReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit BinaryReader(const std::vector<uint8_t>& bytes) : data_(bytes.data()), size_(bytes.size()) {}

  bool ok() const { return ok_; }
  size_t size() const { return size_; }
  size_t pos() const { return pos_; }
  size_t remaining() const { return ok_ ? size_ - pos_ : 0; }
  bool AtEnd() const { return pos_ >= size_; }
  const uint8_t* data() const { return data_; }
  // Marks the reader failed (a loader found a bad value).
  void Fail() { ok_ = false; }

  bool ReadBytes(void* out, size_t n);
  bool Skip(size_t n);
  bool Seek(size_t absolute);

  bool ReadU8(uint8_t* v) { return ReadBytes(v, 1); }
  bool ReadU16(uint16_t* v);
  bool ReadI16(int16_t* v);
  bool ReadU32(uint32_t* v);
  bool ReadI32(int32_t* v);
  bool ReadU64(uint64_t* v);
  bool ReadI64(int64_t* v);
  bool ReadF32(float* v);
  bool ReadF64(double* v);

  // Value-returning forms: 0 on failure (check ok()).
  uint8_t U8() { uint8_t v = 0; ReadU8(&v); return v; }
  uint16_t U16() { uint16_t v = 0; ReadU16(&v); return v; }
  uint32_t U32() { uint32_t v = 0; ReadU32(&v); return v; }
  int32_t I32() { int32_t v = 0; ReadI32(&v); return v; }
  float F32() { float v = 0; ReadF32(&v); return v; }

  // A count of records of `recordSize` bytes each that must still fit in the
  // bytes left; fails (and returns false) when negative or too large.
  bool ReadCount(int32_t* count, size_t recordSize);
  // Checks that `count` records of `recordSize` bytes fit in the bytes left.
  bool Fits(uint64_t count, size_t recordSize);

  // A string of `length` bytes. The whole length is always consumed, so the
  // reader stays in step; at most `maxKeep` bytes are kept.
  bool ReadFixedString(std::string* out, size_t length, size_t maxKeep = SIZE_MAX);
  // A u32 length followed by that many bytes (no terminator).
  bool ReadString32(std::string* out, size_t maxKeep = SIZE_MAX);
  // Bytes up to and including a zero byte; the zero is not kept.
  bool ReadCString(std::string* out, size_t maxKeep = SIZE_MAX);

  // A reader over the next n bytes; this reader skips them. A failed reader
  // is returned (and this one fails) when n does not fit.
  BinaryReader SubReader(size_t n);

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Reads a whole file. False (with `out` empty) when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out);

// Little-endian writing into memory or a file.
class BinaryWriter {
 public:
  void WriteBytes(const void* p, size_t n);
  void WriteU8(uint8_t v) { WriteBytes(&v, 1); }
  void WriteU16(uint16_t v);
  void WriteU32(uint32_t v);
  void WriteI32(int32_t v) { WriteU32(static_cast<uint32_t>(v)); }
  void WriteU64(uint64_t v);
  void WriteF32(float v);
  void WriteF64(double v);
  // u32 length, then the bytes without a terminator.
  void WriteString32(const std::string& s);
  void WriteCString(const std::string& s);
  // Overwrites 4 bytes at `offset` (which must already be written).
  void PatchU32(size_t offset, uint32_t v);

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t>& bytes() { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

// Writes `bytes` to `path` through a temporary file beside it that is renamed
// over the target when complete, so a failed write never destroys the old file.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace vodra
