// The checked reader's bound on counts: a count of records is taken only
// when all of them fit in the bytes left after it, to the byte.
#include "core/BinaryReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vodra {
namespace {

std::vector<uint8_t> CountThenBytes(int32_t count, size_t bytes) {
  BinaryWriter out;
  out.WriteI32(count);
  for (size_t i = 0; i < bytes; ++i) out.WriteU8(static_cast<uint8_t>(i + 1));
  return out.bytes();
}

TEST(BinaryReaderCounts, ACountIsTakenOnlyWhenItsRecordsFitInTheBytesLeft) {
  struct Case {
    const char* what;
    int32_t count;
    size_t recordSize;
    size_t bytesLeft;
    bool taken;
  };
  const Case cases[] = {
      {"an array that exactly fits", 3, 4, 12, true},
      {"one byte short", 3, 4, 11, false},
      {"one byte to spare", 3, 4, 13, true},
      {"records of odd size that exactly fit", 5, 7, 35, true},
      {"records of odd size, one byte short", 5, 7, 34, false},
      {"a single byte that is there", 1, 1, 1, true},
      {"a single byte that is not", 1, 1, 0, false},
      {"no records at the end of the data", 0, 16, 0, true},
      {"a negative count", -1, 4, 64, false},
      {"a count whose bytes pass the 32-bit range", 0x7FFFFFFF, 8, 64, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> data = CountThenBytes(c.count, c.bytesLeft);
    BinaryReader in(data);
    int32_t count = -7;
    EXPECT_EQ(in.ReadCount(&count, c.recordSize), c.taken);
    EXPECT_EQ(in.ok(), c.taken);
    if (c.taken) {
      EXPECT_EQ(count, c.count);
      // Every record can then be read, and the reader stays sound.
      std::vector<uint8_t> records(static_cast<size_t>(count) * c.recordSize);
      EXPECT_TRUE(in.ReadBytes(records.data(), records.size()));
      EXPECT_EQ(in.remaining(), c.bytesLeft - records.size());
    } else {
      EXPECT_EQ(count, 0);  // nothing for a loader to allocate
      uint8_t byte = 0;
      EXPECT_FALSE(in.ReadU8(&byte));  // a refused count fails the reader
    }
  }
}

TEST(BinaryReaderCounts, FitsChecksTheBytesLeftFromTheCurrentPlace) {
  struct Case {
    const char* what;
    uint64_t count;
    size_t recordSize;
    bool fits;
  };
  // 20 bytes, 6 of them read: 14 left.
  const Case cases[] = {
      {"exactly the bytes left", 7, 2, true},
      {"one byte more than is left", 3, 5, false},
      {"fewer than are left", 4, 3, true},
      {"a count that would overflow when multiplied", uint64_t{1} << 62, 8, false},
      {"zero records of any size", 0, 1000, true},
  };
  const std::vector<uint8_t> data(20, 0xAB);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BinaryReader in(data);
    ASSERT_TRUE(in.Skip(6));
    EXPECT_EQ(in.Fits(c.count, c.recordSize), c.fits);
    EXPECT_EQ(in.ok(), c.fits);
    EXPECT_EQ(in.pos(), 6u);  // a check reads nothing
  }
}

}  // namespace
}  // namespace vodra
