#include "platform/posix/removal_pieces_posix.h"

#include <chrono>
#include <new>

#include "platform/posix/removal_pool_posix.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// A piece that runs out of memory is cut short where it stood; its removal's counts of work are
// then no longer whole, and the removal is over once no piece of it is left. Its descriptors and
// directories are let go by the removal then.
std::function<void()> RemovalPieces::Counted(std::function<void()> body) {
  return [this, body = std::move(body)] {
    if (!failed_.load()) {
      const Clock::time_point start = Clock::now();
      try {
        body();
      } catch (const std::bad_alloc&) {
        failed_ = true;
      }
      worked_ns_ +=
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    }
    // The last that this piece touches of the removal, which may end as soon as no piece is
    // left: then the caller is told to look, or a removal started is ended here.
    if (--in_flight_ != 0) return;
    if (ended_) {
      std::function<void()> ended = std::move(ended_);
      ended();
      return;
    }
    SignalWorkOver();
  };
}

void RemovalPieces::Queue(std::function<void()> body, bool later) {
  Work work = Counted(std::move(body));
  ++in_flight_;
  try {
    QueueWork(std::move(work), later);
  } catch (const std::bad_alloc&) {
    --in_flight_;
    throw;
  }
}

void RemovalPieces::QueueAll(std::vector<std::function<void()>> bodies) {
  std::vector<Work> works;
  works.reserve(bodies.size());
  for (std::function<void()>& body : bodies) works.push_back(Counted(std::move(body)));
  in_flight_ += static_cast<long>(works.size());
  try {
    QueueWorks(std::move(works));
  } catch (const std::bad_alloc&) {
    in_flight_ -= static_cast<long>(bodies.size());
    throw;
  }
}

void RemovalPieces::Start(std::function<void()> body, std::function<void()> ended, bool here) {
  ended_ = std::move(ended);
  Work first;
  try {
    if (!here) {
      Queue(std::move(body));
      return;
    }
    first = Counted(std::move(body));
  } catch (const std::bad_alloc&) {
    ended_ = nullptr;
    throw;
  }
  ++in_flight_;
  RunWork(first, [] { return true; });
}

}  // namespace platform
