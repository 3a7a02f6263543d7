#include "platform/posix/removal_windows_posix.h"

#include <chrono>

namespace platform {

namespace {

// A window holds at least kFewest removals and lasts at least kShortest of removal time: long
// enough that what a file system does now and then in its own time (a journal written out, freed
// inodes let go) sways its rate little, short enough that a search of the thread counts ends
// within a fraction of a second. The clock is read once every kFewest removals.
constexpr long long kFewest = 64;
constexpr auto kShortest = std::chrono::milliseconds(30);

long long Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void RemovalWindows::Begin() {
  std::lock_guard<std::mutex> lock(running_guard_);
  if (running_++ == 0) since_ns_ = Now();
}

void RemovalWindows::End() {
  std::lock_guard<std::mutex> lock(running_guard_);
  if (running_ == 0 || --running_ != 0) return;
  const long long since = since_ns_.exchange(0);
  if (since != 0) ended_ns_ += Now() - since;
}

long long RemovalWindows::Elapsed(long long now) const {
  const long long since = since_ns_.load();
  return ended_ns_.load() + (since != 0 ? now - since : 0);
}

bool RemovalWindows::Add() {
  const long long count = ++count_;
  if (count % kFewest != 0) return false;
  return Elapsed(Now()) >= std::chrono::nanoseconds(kShortest).count();
}

RemovalWindow RemovalWindows::Take() {
  RemovalWindow window;
  window.count = count_.exchange(0);
  if (window.count <= 0) return window;
  const long long now = Now();
  long long since = since_ns_.load();
  long long elapsed = ended_ns_.exchange(0);
  // The removal that runs goes on in the next window from now.
  if (since != 0 && since_ns_.compare_exchange_strong(since, now)) {
    elapsed += now - since;
  }
  window.seconds = static_cast<double>(elapsed) / 1e9;
  return window;
}

void RemovalWindows::Clear() {
  count_ = 0;
  ended_ns_ = 0;
  if (since_ns_.load() != 0) since_ns_ = Now();
}

}  // namespace platform
