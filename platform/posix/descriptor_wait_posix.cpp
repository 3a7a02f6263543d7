#include "platform/posix/descriptor_wait_posix.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace platform {

namespace {

std::mutex wait_mutex;
std::condition_variable released;
std::atomic<long> waiting{0};
unsigned long releases = 0;

}  // namespace

void SignalDescriptorReleased() {
  if (waiting.load() == 0) return;
  std::lock_guard<std::mutex> lock(wait_mutex);
  ++releases;
  released.notify_all();
}

unsigned long DescriptorReleases() {
  std::lock_guard<std::mutex> lock(wait_mutex);
  return releases;
}

unsigned long WaitForDescriptorRelease(unsigned long seen, std::chrono::milliseconds most) {
  std::unique_lock<std::mutex> lock(wait_mutex);
  ++waiting;
  released.wait_for(lock, most, [&] { return releases != seen; });
  --waiting;
  return releases;
}

}  // namespace platform
