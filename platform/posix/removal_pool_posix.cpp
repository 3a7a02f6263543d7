#include "platform/posix/removal_pool_posix.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Where unlinks wait on the device (a file system that discards each freed block before the
// unlink returns), many in flight keep it busy: here 32 served about twice as many as 2.
constexpr unsigned kMostThreads = 32;

// How often a thread reads its own processor time (a system call), and how much busy time the
// threads together gather before the number of threads is decided again.
constexpr auto kSampleEvery = std::chrono::milliseconds(2);
constexpr auto kDecideEvery = std::chrono::milliseconds(20);

std::chrono::nanoseconds ThreadCpuTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

class Pool {
 public:
  Pool() {
    unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    floor_ = std::min(processors, kMostThreads);
    limit_ = floor_;
    try {
      for (unsigned i = 1; i < kMostThreads; ++i) helpers_.emplace_back([this] { Help(); });
    } catch (const std::system_error&) {
      // No more threads to be had: the caller and those started do the work.
    }
  }

  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
  }

  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void Queue(Work work, bool later) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (later) {
      queue_.push_front(std::move(work));
    } else {
      queue_.push_back(std::move(work));
    }
    // A helper is woken only when there is more than the pusher itself will take next, and only
    // as many as may work at a time.
    bool wake = queue_.size() >= 2 && idle_ > 0 && working_ < Limit();
    lock.unlock();
    if (wake) wake_.notify_one();
    caller_.notify_one();
  }

  void Run(const std::function<bool()>& over) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++working_;
    while (!over()) {
      if (queue_.empty()) {
        --working_;
        caller_.wait(lock);
        ++working_;
        continue;
      }
      Work work = Take();
      lock.unlock();
      Do(work);
      lock.lock();
    }
    --working_;
  }

  void Over() {
    std::lock_guard<std::mutex> lock(mutex_);
    caller_.notify_all();
  }

  bool WaitsOnDevice() const { return Limit() > floor_; }

  void Force(unsigned threads) {
    std::lock_guard<std::mutex> lock(mutex_);
    forced_ = std::min(threads, kMostThreads);
    limit_ = floor_;
  }

 private:
  unsigned Limit() const {
    unsigned forced = forced_.load();
    return forced != 0 ? forced : limit_.load();
  }

  Work Take() {
    Work work = std::move(queue_.back());
    queue_.pop_back();
    return work;
  }

  void Help() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [this] { return stop_ || (!queue_.empty() && working_ < Limit()); });
      --idle_;
      if (stop_) return;
      ++working_;
      Work work = Take();
      lock.unlock();
      Do(work);
      lock.lock();
      --working_;
      // Whoever waits for the removal to end asks again.
      caller_.notify_one();
    }
  }

  // Runs one piece of work and, now and then, weighs the processor time the threads spent
  // against the time they were busy: where they mostly waited on the device, more of them pay.
  void Do(Work& work) {
    thread_local Clock::time_point sampled = Clock::now();
    thread_local std::chrono::nanoseconds cpu_sampled = ThreadCpuTime();
    thread_local std::chrono::nanoseconds busy{0};
    Clock::time_point start = Clock::now();
    work();
    Clock::time_point end = Clock::now();
    busy += end - start;
    if (end - sampled < kSampleEvery) return;
    std::chrono::nanoseconds cpu = ThreadCpuTime();
    busy_ns_ += busy.count();
    cpu_ns_ += (cpu - cpu_sampled).count();
    busy = std::chrono::nanoseconds(0);
    sampled = end;
    cpu_sampled = cpu;
    Decide();
  }

  void Decide() {
    long long busy = busy_ns_.load();
    if (busy < std::chrono::nanoseconds(kDecideEvery).count()) return;
    if (!busy_ns_.compare_exchange_strong(busy, 0)) return;
    long long cpu = cpu_ns_.exchange(0);
    unsigned limit = limit_.load();
    // Under half the busy time on a processor: the threads wait on the device. Most of it: more
    // threads than processors would only contend.
    if (cpu * 2 < busy) {
      limit = std::min(kMostThreads, limit * 2);
    } else if (cpu * 5 > busy * 4) {
      limit = std::max(floor_, limit / 2);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (limit != limit_.load()) {
      limit_ = limit;
      wake_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;    // helpers: work to take
  std::condition_variable caller_;  // the caller: work to take, or its removal may be over
  std::deque<Work> queue_;
  unsigned idle_ = 0;
  unsigned working_ = 0;
  unsigned floor_ = 1;
  std::atomic<unsigned> forced_{0};
  std::atomic<unsigned> limit_{1};
  std::atomic<long long> busy_ns_{0};
  std::atomic<long long> cpu_ns_{0};
  bool stop_ = false;
  std::vector<std::thread> helpers_;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

void QueueWork(Work work, bool later) {
  ThePool().Queue(std::move(work), later);
}

void RunWork(const std::function<bool()>& over) {
  ThePool().Run(over);
}

void WorkOver() {
  ThePool().Over();
}

bool WorkWaitsOnDevice() {
  return ThePool().WaitsOnDevice();
}

void SetWorkThreads(unsigned threads) {
  ThePool().Force(threads);
}

}  // namespace platform
