/*
 * Decodes little-endian values from a byte range and encodes them into a growing byte vector, and
 * moves whole byte vectors to and from disk. The reader keeps a position and a sticky ok_ flag.
 * Any read that runs past the end clears the flag; from then on every read fails and yields zeros
 * or empty text, so a caller can chain many reads and test once at the end. The writer only
 * appends, except PatchU32, which overwrites bytes already written.
 */
#include "core/BinaryReader.h"

#include <sys/stat.h>

#include <cstdio>
#include <unistd.h>

namespace vodra {

// The bound is checked as n > size_ - pos_ rather than pos_ + n > size_, so a huge n cannot wrap
// around; this relies on pos_ never passing size_. With a size of 10 and a position of 8, a read
// of 4 fails. A failed read zeroes the output, so a caller that ignores the return value gets
// zeros, not stale bytes.
bool BinaryReader::ReadBytes(void* out, size_t n) {
  if (!ok_ || n > size_ - pos_) {
    ok_ = false;
    if (out && n) std::memset(out, 0, n);
    return false;
  }
  if (n) std::memcpy(out, data_ + pos_, n);
  pos_ += n;
  return true;
}

bool BinaryReader::Skip(size_t n) {
  if (!ok_ || n > size_ - pos_) {
    ok_ = false;
    return false;
  }
  pos_ += n;
  return true;
}

// Seeking to exactly size_ is allowed and leaves nothing to read; one byte further fails the
// reader.
bool BinaryReader::Seek(size_t absolute) {
  if (!ok_ || absolute > size_) {
    ok_ = false;
    return false;
  }
  pos_ = absolute;
  return true;
}

// The low byte comes first: the bytes 0x34, 0x12 decode to 0x1234.
bool BinaryReader::ReadU16(uint16_t* v) {
  uint8_t b[2];
  if (!ReadBytes(b, 2)) { *v = 0; return false; }
  *v = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return true;
}

bool BinaryReader::ReadI16(int16_t* v) {
  uint16_t u;
  const bool r = ReadU16(&u);
  *v = static_cast<int16_t>(u);
  return r;
}

bool BinaryReader::ReadU32(uint32_t* v) {
  uint8_t b[4];
  if (!ReadBytes(b, 4)) { *v = 0; return false; }
  *v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
       (static_cast<uint32_t>(b[3]) << 24);
  return true;
}

bool BinaryReader::ReadI32(int32_t* v) {
  uint32_t u;
  const bool r = ReadU32(&u);
  *v = static_cast<int32_t>(u);
  return r;
}

// The low word comes first. If either half fails, the result is 0, even when the low half was
// read.
bool BinaryReader::ReadU64(uint64_t* v) {
  uint32_t lo, hi;
  const bool r = ReadU32(&lo) && ReadU32(&hi);
  *v = r ? (static_cast<uint64_t>(hi) << 32) | lo : 0;
  return r;
}

bool BinaryReader::ReadI64(int64_t* v) {
  uint64_t u;
  const bool r = ReadU64(&u);
  *v = static_cast<int64_t>(u);
  return r;
}

// The bits are moved with memcpy; after a failure they are all zero, which reads as 0.0.
bool BinaryReader::ReadF32(float* v) {
  uint32_t u;
  const bool r = ReadU32(&u);
  std::memcpy(v, &u, 4);
  return r;
}

bool BinaryReader::ReadF64(double* v) {
  uint64_t u;
  const bool r = ReadU64(&u);
  std::memcpy(v, &u, 8);
  return r;
}

// Checks, without moving pos_, that count records of recordSize bytes fit in what is left. It
// divides instead of multiplying so the product cannot overflow: with 100 bytes left and 12-byte
// records, 8 fit and 9 fail. A recordSize of 0 always fits.
bool BinaryReader::Fits(uint64_t count, size_t recordSize) {
  if (!ok_) return false;
  const uint64_t left = size_ - pos_;
  if (recordSize != 0 && count > left / recordSize) {
    ok_ = false;
    return false;
  }
  return true;
}

// A negative count fails like one that does not fit. The count is reset to 0, so a loop over it
// runs no times.
bool BinaryReader::ReadCount(int32_t* count, size_t recordSize) {
  if (!ReadI32(count)) return false;
  if (*count < 0 || !Fits(static_cast<uint64_t>(*count), recordSize)) {
    ok_ = false;
    *count = 0;
    return false;
  }
  return true;
}

// All length bytes are consumed, but only the first maxKeep are kept; zero bytes inside the text
// are kept too.
bool BinaryReader::ReadFixedString(std::string* out, size_t length, size_t maxKeep) {
  out->clear();
  if (!ok_ || length > size_ - pos_) {
    ok_ = false;
    return false;
  }
  const size_t keep = length < maxKeep ? length : maxKeep;
  out->assign(reinterpret_cast<const char*>(data_ + pos_), keep);
  pos_ += length;
  return true;
}

bool BinaryReader::ReadString32(std::string* out, size_t maxKeep) {
  uint32_t len;
  if (!ReadU32(&len)) {
    out->clear();
    return false;
  }
  return ReadFixedString(out, len, maxKeep);
}

// Consumes the terminator as well. Text with no zero byte before the end fails the reader.
bool BinaryReader::ReadCString(std::string* out, size_t maxKeep) {
  out->clear();
  if (!ok_) return false;
  const void* zero = std::memchr(data_ + pos_, 0, size_ - pos_);
  if (!zero) {
    ok_ = false;
    return false;
  }
  const size_t len = static_cast<const uint8_t*>(zero) - (data_ + pos_);
  out->assign(reinterpret_cast<const char*>(data_ + pos_), len < maxKeep ? len : maxKeep);
  pos_ += len + 1;
  return true;
}

// The sub-reader covers the next n bytes and the parent moves past them. On failure, both the
// parent and the returned reader are marked failed.
BinaryReader BinaryReader::SubReader(size_t n) {
  if (!ok_ || n > size_ - pos_) {
    ok_ = false;
    BinaryReader failed;
    failed.ok_ = false;
    return failed;
  }
  BinaryReader sub(data_ + pos_, n);
  pos_ += n;
  return sub;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) {
  out->clear();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  // A directory opens too, and measures as a huge size: only regular files.
  struct stat info;
  if (fstat(fileno(f), &info) != 0 || !S_ISREG(info.st_mode)) {
    std::fclose(f);
    return false;
  }
  bool good = std::fseek(f, 0, SEEK_END) == 0;
  const long size = good ? std::ftell(f) : -1;
  good = good && size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
  if (good) {
    out->resize(static_cast<size_t>(size));
    good = size == 0 || std::fread(out->data(), 1, out->size(), f) == out->size();
  }
  std::fclose(f);
  if (!good) out->clear();
  return good;
}

void BinaryWriter::WriteBytes(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  bytes_.insert(bytes_.end(), b, b + n);
}

void BinaryWriter::WriteU16(uint16_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  WriteBytes(b, 2);
}

void BinaryWriter::WriteU32(uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  WriteBytes(b, 4);
}

void BinaryWriter::WriteU64(uint64_t v) {
  WriteU32(static_cast<uint32_t>(v));
  WriteU32(static_cast<uint32_t>(v >> 32));
}

void BinaryWriter::WriteF32(float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  WriteU32(u);
}

void BinaryWriter::WriteF64(double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  WriteU64(u);
}

void BinaryWriter::WriteString32(const std::string& s) {
  WriteU32(static_cast<uint32_t>(s.size()));
  WriteBytes(s.data(), s.size());
}

void BinaryWriter::WriteCString(const std::string& s) { WriteBytes(s.c_str(), s.size() + 1); }

// An offset whose four bytes have not all been written yet is ignored without notice.
void BinaryWriter::PatchU32(size_t offset, uint32_t v) {
  if (offset + 4 > bytes_.size()) return;
  bytes_[offset] = static_cast<uint8_t>(v);
  bytes_[offset + 1] = static_cast<uint8_t>(v >> 8);
  bytes_[offset + 2] = static_cast<uint8_t>(v >> 16);
  bytes_[offset + 3] = static_cast<uint8_t>(v >> 24);
}

// Each step is written as call && good, so the call still runs after an earlier failure and the
// file is always closed. The target is replaced only by the rename that follows fsync. On any
// failure the temporary file is removed and the target is left as it was.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string temp = path + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool good = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  good = std::fflush(f) == 0 && good;
  good = fsync(fileno(f)) == 0 && good;
  good = std::fclose(f) == 0 && good;
  if (!good || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace vodra
