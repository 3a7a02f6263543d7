// The removal pool's queue of work: taken last in, first out, so that a removal goes depth first
// and keeps few directories open; work queued for later is taken after everything else. Used under
// the pool's lock; its length can be read without it, as a hint that the next look corrects.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <utility>

namespace platform {

using Work = std::function<void()>;

class WorkQueue {
 public:
  void Add(Work work, bool later) {
    if (later) {
      works_.push_front(std::move(work));
    } else {
      works_.push_back(std::move(work));
    }
    size_ = works_.size();
  }

  Work Take() {
    Work work = std::move(works_.back());
    works_.pop_back();
    size_ = works_.size();
    return work;
  }

  bool Empty() const { return works_.empty(); }
  std::size_t Size() const { return works_.size(); }
  // Read without the lock.
  std::size_t SizeSeen() const { return size_.load(); }

 private:
  std::deque<Work> works_;
  std::atomic<std::size_t> size_{0};
};

}  // namespace platform
