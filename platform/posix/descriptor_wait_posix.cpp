#include "platform/posix/descriptor_wait_posix.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/posix/removal_pool_posix.h"

namespace platform {

namespace {

std::mutex wait_mutex;
std::condition_variable changed;
std::atomic<long> waiting{0};  // threads with a DescriptorWait made
unsigned long releases = 0;    // releases signalled while some thread waited

}  // namespace

void SignalDescriptorReleased() {
  if (waiting.load() == 0) return;
  std::lock_guard<std::mutex> lock(wait_mutex);
  ++releases;
  changed.notify_all();
}

void SignalWorkersChanged() {
  if (waiting.load() == 0) return;
  std::lock_guard<std::mutex> lock(wait_mutex);
  changed.notify_all();
}

DescriptorWait::DescriptorWait() {
  std::lock_guard<std::mutex> lock(wait_mutex);
  ++waiting;
  seen_ = releases;
}

DescriptorWait::~DescriptorWait() {
  if (!registered_) return;
  std::lock_guard<std::mutex> lock(wait_mutex);
  --waiting;
}

bool DescriptorWait::Wait() {
  std::unique_lock<std::mutex> lock(wait_mutex);
  for (;;) {
    if (releases != seen_) return true;
    // The count drops under the lock, before any other waiter looks again: of threads that all
    // wait, only one gives up at a time.
    if (waiting.load() >= static_cast<long>(WorkersAtWork())) {
      --waiting;
      registered_ = false;
      return false;
    }
    changed.wait(lock);
  }
}

}  // namespace platform
