// How many threads the removal pool lets work, decided again after every window of removals from
// how many removals a second the threads got through. Policy alone: the pool measures the
// windows, this decides, with no clock and no thread of its own.
//
// More threads pay only where the file system serves removals side by side: on a disk that waits
// for each discard, or a FUSE server, many in flight keep it busy; on a file system whose removals
// take turns at its locks or its journal, more threads only lengthen the turns, and one thread is
// fastest. How long a removal takes does not tell the two apart, so the count is found by trying:
// the rate at one count is compared with the rate at half of it and at twice it, and the count
// that removes the most is kept, the fewer where they remove about as many.
#pragma once

namespace platform {

// As many threads as ever work at a time. The counts tried are the powers of two up to it.
constexpr unsigned kMostWorkThreads = 32;
constexpr int kThreadLevels = 6;
static_assert(1u << (kThreadLevels - 1) == kMostWorkThreads, "one level a doubling");

// What one window of removals came to.
struct RemovalWindow {
  long long count = 0;  // removals
  double seconds = 0;   // how long the window lasted
};

class ThreadCount {
 public:
  // As many threads as processors to begin with (a power of two, at most kMostWorkThreads).
  explicit ThreadCount(unsigned processors);

  unsigned Threads() const { return 1u << level_; }

  // The number of threads for the next window, after window was removed with Threads().
  unsigned Decide(const RemovalWindow& window);

  // Back to the start.
  void Reset();

 private:
  // The most removals a second of the counts measured in this search.
  double Most() const;
  // The level to measure next in this search, or -1 where it is over: more threads first, one
  // doubling a window, for as long as each removes more; then fewer, for as long as they remove
  // about as many as the most.
  int NextToTry() const;
  // The fewest threads measured in this search that remove about as many as the most.
  int Fewest() const;
  // Runs the next windows at level; a window after the count went down is not measured.
  void Move(int level);

  int start_;
  int level_;
  double rate_[kThreadLevels] = {};  // removals a second last measured at each level, 0 unknown
  bool tried_[kThreadLevels] = {};   // measured since the last search began
  unsigned settled_for_ = 0;         // windows since the search settled
  unsigned changed_for_ = 0;         // of those, the last ones whose rate was far from it
  long long settled_count_ = 0;      // removals in the windows since the search settled
  double settled_seconds_ = 0;       // and how long they lasted
  unsigned search_after_;            // windows settled before the next search
  double settled_rate_ = 0;          // the rate the search settled on
  int settled_level_ = -1;           // and the level
  bool searching_ = true;
  bool checking_ = false;    // the search checks that the settled count still holds
  int begun_ = 0;            // the level the search began at
  bool going_up_ = true;     // the search still tries more threads
  bool unmeasured_ = false;  // the next window is not measured
};

}  // namespace platform
