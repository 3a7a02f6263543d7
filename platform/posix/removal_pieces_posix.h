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

  // Runs body as the first piece on the caller, and then queued work until over() holds, or a
  // piece ran out of memory, and no piece of this removal is left, queued or running: until then
  // the removal must stay, as its pieces touch it to their end.
  void Run(std::function<void()> body, const std::function<bool()>& over);

  // Whether a piece ran out of memory: then the removal was left unfinished.
  bool RanOutOfMemory() const { return failed_.load(); }

 private:
  std::function<void()> Counted(std::function<void()> body);

  std::atomic<long> in_flight_{0};  // pieces queued or running
  std::atomic<bool> failed_{false};
};

}  // namespace platform
