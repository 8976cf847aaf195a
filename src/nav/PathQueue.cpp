/*
 * Reset empties the path queue and sizes its still-empty record store once, logging when that
 * allocation fails.
 */
#include "nav/PathQueue.h"

#include "core/Logger.h"

namespace vodra {

void PathQueue::Reset(int32_t capacity) {
  queue_.Clear();
  if (queue_.Capacity() == 0 && capacity > 0 && !queue_.Reserve(static_cast<size_t>(capacity))) {
    VODRA_LOG_ERROR("PathQueue: cannot allocate %d records", capacity);
  }
}

}  // namespace vodra
