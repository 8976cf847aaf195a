#include "nav/PathQueue.h"

#include <algorithm>
#include <new>

#include "core/Logger.h"

namespace vodra {

bool AllocateQueue(std::vector<PPoint>* records, std::vector<uint32_t>* links, size_t n) {
  if (n > kMaxQueueRecords) return false;
  try {
    records->resize(n);
    links->resize(n, 0xFFFFFFFFu);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

PathQueue::PathQueue(int32_t bucketCount) : buckets_(bucketCount > 0 ? bucketCount : 1) {}

void PathQueue::Reset(int32_t capacity) {
  count_ = 0;
  next_ = 0;
  lowest_ = highest_ = -1;
  for (size_t i = 0; i < touched_ && i < buckets_.size(); ++i) buckets_[i] = Bucket{};
  touched_ = 0;
  if (records_.empty() && capacity > 0 && !AllocateQueue(&records_, &links_, static_cast<size_t>(capacity))) {
    VODRA_LOG_ERROR("PathQueue: cannot allocate %d records", capacity);
  }
}

bool PathQueue::Push(const PPoint& record) {
  if (next_ >= records_.size()) {
    size_t grown = records_.empty() ? 1024 : records_.size() * 2;
    if (grown > kMaxQueueRecords) grown = kMaxQueueRecords;
    if (grown <= records_.size() || !AllocateQueue(&records_, &links_, grown)) return false;
  }
  const size_t k = record.key;
  if (k >= buckets_.size()) {
    try {
      buckets_.resize(std::max(k + 1, buckets_.size() * 2));
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  if (lowest_ < 0 || static_cast<int64_t>(k) < lowest_) lowest_ = static_cast<int64_t>(k);
  if (static_cast<int64_t>(k) > highest_) highest_ = static_cast<int64_t>(k);
  if (k + 1 > touched_) touched_ = k + 1;

  const uint32_t i = next_;
  records_[i] = record;
  Bucket& b = buckets_[k];
  if (b.newest == kNone) {
    b.oldest = b.newest = i;
    links_[i] = kNone;
  } else {
    links_[i] = b.newest;
    b.newest = i;
  }
  ++next_;
  ++count_;
  return true;
}

void PathQueue::PopMin() {
  if (count_ == 0 || lowest_ < 0) return;
  Bucket& b = buckets_[static_cast<size_t>(lowest_)];
  if (b.newest != b.oldest) {
    b.newest = links_[b.newest];
  } else {
    b = Bucket{};
    int64_t k = lowest_ + 1;
    while (k <= highest_ && buckets_[static_cast<size_t>(k)].newest == kNone) ++k;
    if (k <= highest_) {
      lowest_ = k;
    } else {
      lowest_ = highest_ = -1;
    }
  }
  --count_;
}

PathQueue& GetPathQueue() {
  static PathQueue queue(5000);
  return queue;
}

}  // namespace vodra
