#include "platform/posix/removal_pieces_posix.h"

#include <new>

#include "platform/posix/removal_pool_posix.h"

namespace platform {

// A piece that runs out of memory is cut short where it stood; its removal's counts of work are
// then no longer whole, and the removal is over once no piece of it is left. Its descriptors and
// directories are let go by the removal then.
std::function<void()> RemovalPieces::Counted(std::function<void()> body) {
  return [this, body = std::move(body)] {
    if (!failed_.load()) {
      try {
        body();
      } catch (const std::bad_alloc&) {
        failed_ = true;
      }
    }
    // The last that this piece touches of the removal, which may end as soon as no piece is
    // left: then the caller is told to look.
    if (--in_flight_ == 0) SignalWorkOver();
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

void RemovalPieces::Run(std::function<void()> body, const std::function<bool()>& over) {
  ++in_flight_;
  RunWork(Counted(std::move(body)),
          [this, &over] { return (over() || failed_.load()) && in_flight_.load() == 0; });
}

}  // namespace platform
