// The path finder's cell record and its bucketed priority queue.
//
// PathQueue keeps one bucket per key; within a bucket the newest record comes
// out first (last in, first out), and the lowest non-empty bucket is the head.
// Push and pop are constant time apart from the scan to the next non-empty
// bucket. The bucket array and the record store grow on demand (the store up
// to kMaxQueueRecords), so keys and search sizes have no fixed ceiling; a
// push beyond the store's ceiling fails and the search gives up cleanly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vodra {

// A cell of the grid on one layer, with the queue key of the search.
struct PPoint {
  int32_t x = 0;      // column
  int32_t y = 0;      // row
  int32_t layer = 0;  // 0 or 1
  uint32_t key = 0;   // priority in the queue

  bool SameCell(const PPoint& o) const { return x == o.x && y == o.y && layer == o.layer; }
};

// Most records one search may hold (16 bytes each plus a 4-byte link).
constexpr size_t kMaxQueueRecords = size_t(1) << 24;

// Sizes the record store and its links for n records, keeping what they
// hold. False (and both unchanged) when n is above kMaxQueueRecords or the
// memory cannot be had.
bool AllocateQueue(std::vector<PPoint>* records, std::vector<uint32_t>* links, size_t n);

class PathQueue {
 public:
  explicit PathQueue(int32_t bucketCount);

  // Empties the queue; the first reset sizes the store for `capacity`.
  void Reset(int32_t capacity);
  // False when the store cannot grow: the record is not queued.
  bool Push(const PPoint& record);
  // The newest record of the lowest bucket. Only when !Empty().
  const PPoint& Head() const { return records_[buckets_[lowest_].newest]; }
  void PopMin();

  bool Empty() const { return count_ == 0; }
  int32_t Count() const { return count_; }
  size_t Capacity() const { return records_.size(); }
  size_t BucketCount() const { return buckets_.size(); }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  struct Bucket {
    uint32_t oldest = kNone;
    uint32_t newest = kNone;
  };

  int32_t count_ = 0;
  uint32_t next_ = 0;
  int64_t lowest_ = -1;
  int64_t highest_ = -1;
  size_t touched_ = 0;  // buckets below this index may be non-empty
  std::vector<Bucket> buckets_;
  std::vector<uint32_t> links_;
  std::vector<PPoint> records_;
};

// The process-wide queue of the path finder (5000 buckets to start with).
PathQueue& GetPathQueue();

}  // namespace vodra
