// The path finder's cell record and its bucketed priority queue.
//
// A bucket queue keeps one bucket per key; within a bucket the newest record
// comes out first (last in, first out), and the lowest non-empty bucket is
// the head. Push and pop are constant time apart from the scan to the next
// non-empty bucket. The bucket array and the record store grow on demand
// (the store up to kMaxQueueRecords), so keys and search sizes have no fixed
// ceiling; a push beyond the store's ceiling fails and the search gives up
// cleanly. Emptying the queue costs the range of keys it held, not its size.
//
// BucketQueue<Record> holds any record beside its key (the wave search
// queues packed cells); PathQueue is the same queue over PPoint records,
// keyed by the record's own key.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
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

// Most records one search may hold.
constexpr size_t kMaxQueueRecords = size_t(1) << 24;

// A queued record and the record pushed into its bucket before it (the
// link), side by side so that a pop touches one place.
template <typename Record>
struct QueueNode {
  Record record;
  uint32_t link;
};

// Sizes a record store for n records, keeping what it holds. False (and
// the store unchanged) when n is above kMaxQueueRecords or the memory cannot
// be had.
template <typename Record>
bool AllocateQueue(std::vector<QueueNode<Record>>* nodes, size_t n) {
  if (n > kMaxQueueRecords) return false;
  try {
    nodes->resize(n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

template <typename Record>
class BucketQueue {
 public:
  explicit BucketQueue(size_t bucketCount) : heads_(bucketCount > 0 ? bucketCount : 1, kNone) {}

  // Empties the queue; the store keeps its size.
  void Clear() {
    if (low_ <= high_) std::fill(heads_.begin() + low_, heads_.begin() + high_ + 1, kNone);
    low_ = kNoKey;
    high_ = 0;
    count_ = 0;
    next_ = 0;
    free_ = kNone;
  }
  // Sizes the store for n records (never shrinks it).
  bool Reserve(size_t n) { return n <= nodes_.size() || AllocateQueue(&nodes_, n); }

  // False when the store or the bucket array cannot grow: nothing is queued.
  bool Push(uint32_t key, const Record& record) {
    if (free_ == kNone && next_ == nodes_.size() && !Grow()) return false;
    if (key >= heads_.size() && !GrowBuckets(key)) return false;
    if (count_ == 0 || key < lowest_) lowest_ = key;
    if (key < low_) low_ = key;
    if (key > high_) high_ = key;
    // Slots of popped records are used again first, which keeps the store
    // as small as the queue and the records near in memory.
    uint32_t i = free_;
    if (i != kNone) {
      free_ = nodes_[i].link;
    } else {
      i = next_++;
    }
    nodes_[i] = QueueNode<Record>{record, heads_[key]};
    heads_[key] = i;
    ++count_;
    return true;
  }
  // The newest record of the lowest bucket, and its key. Only when !Empty().
  const Record& Head() const { return nodes_[heads_[lowest_]].record; }
  uint32_t HeadKey() const { return lowest_; }
  void PopMin() {
    if (count_ == 0) return;
    const uint32_t i = heads_[lowest_];
    heads_[lowest_] = nodes_[i].link;
    nodes_[i].link = free_;
    free_ = i;
    if (--count_ == 0) return;
    // Another record lies at or above the lowest key: the scan ends.
    while (heads_[lowest_] == kNone) ++lowest_;
  }

  bool Empty() const { return count_ == 0; }
  size_t Count() const { return count_; }
  size_t Capacity() const { return nodes_.size(); }
  size_t BucketCount() const { return heads_.size(); }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  static constexpr uint32_t kNoKey = 0xFFFFFFFFu;

  bool Grow() {
    size_t grown = nodes_.empty() ? 1024 : nodes_.size() * 2;
    if (grown > kMaxQueueRecords) grown = kMaxQueueRecords;
    return grown > nodes_.size() && AllocateQueue(&nodes_, grown);
  }
  bool GrowBuckets(uint32_t key) {
    try {
      heads_.resize(std::max(static_cast<size_t>(key) + 1, heads_.size() * 2), kNone);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  size_t count_ = 0;
  uint32_t next_ = 0;      // slots below it have been used since the last Clear
  uint32_t free_ = kNone;  // the popped slots, linked through their link
  uint32_t lowest_ = 0;   // lowest non-empty bucket while count_ > 0
  uint32_t low_ = kNoKey;  // buckets low_ .. high_ may hold records
  uint32_t high_ = 0;
  std::vector<uint32_t> heads_;  // per key: the newest record, kNone when empty
  std::vector<QueueNode<Record>> nodes_;
};

// The same order (lowest key first, newest first within a key) for a
// search whose queued keys stay within a window that moves with it, as the
// wave's keys do: one stack of records per key in a ring of buckets, which
// grows when the window widens. A push and a pop touch one stack; a pop
// that empties the lowest bucket scans up to the next non-empty one. As
// BucketQueue, it holds at most kMaxQueueRecords records.
template <typename Record>
class RingBucketQueue {
 public:
  RingBucketQueue() : ring_(64) {}

  void Clear() {
    if (count_ > 0) {
      if (high_ - low_ >= ring_.size()) {
        for (auto& bucket : ring_) bucket.clear();
      } else {
        for (uint32_t k = low_; k != high_ + 1; ++k) ring_[k & Mask()].clear();
      }
    }
    count_ = 0;
  }

  // False when the queue holds kMaxQueueRecords records or cannot grow:
  // nothing is queued.
  bool Push(uint32_t key, const Record& record) {
    if (count_ >= kMaxQueueRecords) return false;
    if (count_ == 0) {
      low_ = high_ = key;
    } else {
      const uint32_t low = std::min(low_, key), high = std::max(high_, key);
      if (high - low >= ring_.size() && !Grow(low, high)) return false;
      low_ = low;
      high_ = high;
    }
    try {
      ring_[key & Mask()].push_back(record);
    } catch (const std::bad_alloc&) {
      return false;
    }
    ++count_;
    return true;
  }
  // The newest record of the lowest bucket, and its key. Only when !Empty().
  const Record& Head() const { return ring_[low_ & Mask()].back(); }
  uint32_t HeadKey() const { return low_; }
  void PopMin() {
    if (count_ == 0) return;
    ring_[low_ & Mask()].pop_back();
    if (--count_ == 0) return;
    while (ring_[low_ & Mask()].empty()) ++low_;
  }

  bool Empty() const { return count_ == 0; }
  size_t Count() const { return count_; }

 private:
  size_t Mask() const { return ring_.size() - 1; }
  // A ring wide enough for keys low .. high, the queued buckets moved over.
  bool Grow(uint32_t low, uint32_t high) {
    size_t size = ring_.size();
    while (size <= static_cast<size_t>(high - low) + 1) size *= 2;
    try {
      std::vector<std::vector<Record>> ring(size);
      for (uint32_t k = low_; k != high_ + 1; ++k) ring[k & (size - 1)].swap(ring_[k & Mask()]);
      ring_.swap(ring);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  std::vector<std::vector<Record>> ring_;  // size a power of two
  size_t count_ = 0;
  uint32_t low_ = 0;   // the lowest non-empty key while count_ > 0
  uint32_t high_ = 0;  // no queued key lies above it
};

class PathQueue {
 public:
  explicit PathQueue(int32_t bucketCount) : queue_(bucketCount > 0 ? static_cast<size_t>(bucketCount) : 1) {}

  // Empties the queue; the first reset sizes the store for `capacity`.
  void Reset(int32_t capacity);
  // False when the store cannot grow: the record is not queued.
  bool Push(const PPoint& record) { return queue_.Push(record.key, record); }
  // The newest record of the lowest bucket. Only when !Empty().
  const PPoint& Head() const { return queue_.Head(); }
  void PopMin() { queue_.PopMin(); }

  bool Empty() const { return queue_.Empty(); }
  int32_t Count() const { return static_cast<int32_t>(queue_.Count()); }
  size_t Capacity() const { return queue_.Capacity(); }
  size_t BucketCount() const { return queue_.BucketCount(); }

 private:
  BucketQueue<PPoint> queue_;
};

}  // namespace vodra
