#include "platform/posix/removal_windows_posix.h"

#include <algorithm>

namespace platform {

namespace {

// Each removal counts for no more than kLongest, so that a thread that lost its processor for a
// while in the midst of one sways nothing; and a window is kWindow removals.
constexpr auto kLongest = std::chrono::milliseconds(1);
constexpr long long kWindow = 512;

}  // namespace

bool RemovalWindows::Add(std::chrono::nanoseconds took, bool slept) {
  const long long counted = std::min<std::chrono::nanoseconds>(took, kLongest).count();
  total_ns_ += counted;
  if (slept) {
    slept_ns_ += counted;
    ++slept_;
  }
  return ++count_ >= kWindow;
}

RemovalWindow RemovalWindows::Take() {
  RemovalWindow window;
  window.count = count_.exchange(0);
  window.total_ns = total_ns_.exchange(0);
  window.slept = slept_.exchange(0);
  window.slept_ns = slept_ns_.exchange(0);
  if (window.count <= 0) return window;
  const auto now = std::chrono::steady_clock::now();
  window.seconds = std::chrono::duration<double>(now - start_).count();
  start_ = now;
  return window;
}

void RemovalWindows::Clear() {
  count_ = 0;
  total_ns_ = 0;
  slept_ = 0;
  slept_ns_ = 0;
}

}  // namespace platform
