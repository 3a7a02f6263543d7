#include "platform/posix/thread_count_posix.h"

#include <algorithm>

namespace platform {

namespace {

// A search keeps the fewest threads that remove at least kKept of the most any count removed:
// a window's rate varies a little from one to the next, and fewer threads cost less. More are
// tried for as long as each doubling removes at least kGain times as many as the count below it;
// fewer, for as long as they remove at least kKept of the most.
constexpr double kKept = 0.9;
constexpr double kGain = 1.05;

// A rate that has grown or fallen this much since the search settled, kChangedWindows windows in
// a row, means that the work has changed (a new match, a large directory, another file system):
// the search begins again. One window alone may be a file system's own work (a journal written
// out, freed inodes let go) that falls within it.
constexpr double kChange = 2.0;
constexpr unsigned kChangedWindows = 2;

// Some file systems make more threads look faster at first: their removals hand work to the file
// system's own threads (inodes freed in the background, a journal filled), and only some windows
// later do the removals wait for it; fewer threads then pay for that backlog in their first window.
// Against this:
// - the settled count is checked once kCheckAfter windows have run with it: where they removed
//   less than kKept of what its one search window did, the search begins again from the mean of
//   those windows, trying fewer threads first;
// - the first window after the count went down is not measured;
// - a search made only to check that the count still holds tries at most one doubling more: more
//   than that are reached one check at a time, each confirmed by kCheckAfter windows;
// - a check that found the count no longer held makes the next search wait twice as long, as one
//   that ended where it began does.
constexpr unsigned kCheckAfter = 4;

// Windows settled before the count is searched for again: kFirstSearchAfter, twice as many each
// time a search ends where the one before did, up to kLongestSearchAfter.
constexpr unsigned kFirstSearchAfter = 8;
constexpr unsigned kLongestSearchAfter = 64;

int LevelOf(unsigned threads) {
  int level = 0;
  while (level + 1 < kThreadLevels && (2u << level) <= threads) ++level;
  return level;
}

}  // namespace

ThreadCount::ThreadCount(unsigned processors)
    : start_(LevelOf(processors)), level_(start_), search_after_(kFirstSearchAfter) {
  tried_[level_] = true;
}

void ThreadCount::Reset() {
  *this = ThreadCount(1u << start_);
}

double ThreadCount::Most() const {
  double most = 0;
  for (int level = 0; level < kThreadLevels; ++level) {
    if (tried_[level]) most = std::max(most, rate_[level]);
  }
  return most;
}

int ThreadCount::NextToTry() const {
  const double most = Most();
  int lowest = level_;
  int highest = level_;
  for (int level = 0; level < kThreadLevels; ++level) {
    if (!tried_[level]) continue;
    lowest = std::min(lowest, level);
    highest = std::max(highest, level);
  }
  // More threads first, one doubling a window, for as long as each doubling pays: where they pay,
  // they are reached soonest. Then fewer, for as long as they remove about as many as the most.
  const bool may_climb = !checking_ || highest == begun_;
  if (going_up_ && may_climb && highest + 1 < kThreadLevels &&
      (highest == lowest || rate_[highest] >= rate_[highest - 1] * kGain)) {
    return highest + 1;
  }
  if (lowest > 0 && rate_[lowest] >= most * kKept) return lowest - 1;
  return -1;
}

int ThreadCount::Fewest() const {
  const double most = Most();
  for (int level = 0; level < kThreadLevels; ++level) {
    if (tried_[level] && rate_[level] >= most * kKept) return level;
  }
  return level_;
}

unsigned ThreadCount::Decide(const RemovalWindow& window) {
  if (window.count <= 0 || window.seconds <= 0) return Threads();
  if (unmeasured_) {
    unmeasured_ = false;
    return Threads();
  }
  double rate = static_cast<double>(window.count) / window.seconds;
  if (!searching_) {
    ++settled_for_;
    settled_count_ += window.count;
    settled_seconds_ += window.seconds;
    const double mean = static_cast<double>(settled_count_) / settled_seconds_;
    const bool apart = rate > settled_rate_ * kChange || rate * kChange < settled_rate_;
    changed_for_ = apart ? changed_for_ + 1 : 0;
    const bool changed = changed_for_ >= kChangedWindows;
    const bool fell = settled_for_ == kCheckAfter && mean < settled_rate_ * kKept;
    if (!changed && !fell && settled_for_ < search_after_) return Threads();
    changed_for_ = 0;
    // Search again from here: what was measured at other counts may no longer hold. The count
    // that runs is measured by all its settled windows, unless the work has changed under it.
    for (int level = 0; level < kThreadLevels; ++level) tried_[level] = level == level_;
    searching_ = true;
    checking_ = !changed && !fell;
    begun_ = level_;
    going_up_ = changed ? rate > settled_rate_ : !fell;
    if (changed) search_after_ = kFirstSearchAfter;
    if (fell) search_after_ = std::min(kLongestSearchAfter, search_after_ * 2);
    if (!changed) rate = mean;
  }
  rate_[level_] = rate;
  tried_[level_] = true;
  const int next = NextToTry();
  if (next >= 0) {
    going_up_ = going_up_ && next > level_;
    Move(next);
    return Threads();
  }
  const int best = Fewest();
  if (best == settled_level_) search_after_ = std::min(kLongestSearchAfter, search_after_ * 2);
  settled_level_ = best;
  searching_ = false;
  settled_for_ = 0;
  settled_count_ = 0;
  settled_seconds_ = 0;
  settled_rate_ = rate_[best];
  Move(best);
  return Threads();
}

void ThreadCount::Move(int level) {
  unmeasured_ = level < level_;
  level_ = level;
}

}  // namespace platform
