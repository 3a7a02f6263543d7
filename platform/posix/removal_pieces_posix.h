// The pieces of work of one removal in the pool: how many are queued or running, and whether one
// of them ran out of memory. After that the rest are dropped unrun, so that the removal ends once
// none runs, and what it holds can be let go and what stays named: memory that runs out stops the
// removal of one match, never the program.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

namespace platform {

class RemovalPieces {
 public:
  RemovalPieces() = default;
  RemovalPieces(const RemovalPieces&) = delete;
  RemovalPieces& operator=(const RemovalPieces&) = delete;

  // Queues body as a piece of this removal; with later, after everything else
  // (removal_pool_posix.h).
  void Queue(std::function<void()> body, bool later = false);
  void QueueAll(std::vector<std::function<void()>> bodies);

  // Queues body as the first piece and returns: the removal goes on over the pool's threads, and
  // ended is called once no piece of it is left, queued or running, by the thread that ran the
  // last. ended may let go of the removal and of these pieces with it: nothing here is touched
  // after it.
  // With here, body runs on the caller before this returns, as a thread of the pool, and only the
  // pieces it queued go on after.
  void Start(std::function<void()> body, std::function<void()> ended, bool here);

  // Whether a piece ran out of memory: then the removal was left unfinished.
  bool RanOutOfMemory() const { return failed_.load(); }

  // How long its pieces have taken so far, all told, in nanoseconds: the work of the removal,
  // whatever it waited for a thread.
  long long Worked() const { return worked_ns_.load(); }

 private:
  std::function<void()> Counted(std::function<void()> body);

  std::atomic<long> in_flight_{0};  // pieces queued or running
  std::function<void()> ended_;     // for a removal started, not run
  std::atomic<bool> failed_{false};
  std::atomic<long long> worked_ns_{0};  // how long its pieces took, all told
};

}  // namespace platform
