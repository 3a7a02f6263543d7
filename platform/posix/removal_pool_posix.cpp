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

// How long a thread that runs out of work stays awake for more before it sleeps: about what a
// sleeping thread takes to wake on a virtual machine.
constexpr auto kSpin = std::chrono::microseconds(200);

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

  void Queue(std::vector<Work>& works, bool later) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (Work& work : works) {
      if (later) {
        queue_.push_front(std::move(work));
      } else {
        queue_.push_back(std::move(work));
      }
    }
    queued_ = queue_.size();
    unsigned wake = Signal();
    bool caller = caller_waiting_;
    lock.unlock();
    for (unsigned i = 0; i < wake; ++i) wake_.notify_one();
    if (caller) caller_.notify_one();
  }

  void Run(const std::function<bool()>& over) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++working_;
    while (!over()) {
      if (queue_.empty()) {
        --working_;
        // The end, or more work, is often a few microseconds away: waiting for it awake costs
        // less than a sleep and a wake-up.
        lock.unlock();
        SpinUntil([&] { return queued_.load() > 0 || over(); });
        lock.lock();
        if (queue_.empty() && !over()) {
          caller_waiting_ = true;
          caller_.wait(lock);
          caller_waiting_ = false;
        }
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
    if (caller_waiting_) caller_.notify_one();
  }

  bool WaitsOnDevice() const { return Limit() > floor_; }

  unsigned Threads() const { return Limit(); }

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

  // Work is queued for others to take (what a thread goes on with itself it keeps): a helper is
  // woken for each piece, but only as many as may work at a time; each one woken holds its place
  // until it runs. Returns how many to wake; the lock is held.
  // A helper is made the first time one is wanted and none is idle, and then kept: a run whose
  // work never pays for a second thread makes none.
  unsigned Signal() {
    unsigned wake = 0;
    unsigned started = 0;
    while (queue_.size() > wake + started && working_ + signaled_ < Limit()) {
      if (idle_ > signaled_) {
        ++signaled_;
        ++wake;
      } else if (helpers_.size() + 1 < kMostThreads && Start()) {
        ++signaled_;
        ++started;
      } else {
        break;
      }
    }
    return wake;
  }

  // A new helper, which starts as one woken. False when no thread can be had: then the caller
  // and those started do the work.
  bool Start() {
    try {
      helpers_.emplace_back([this] { Help(true); });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  Work Take() {
    Work work = std::move(queue_.back());
    queue_.pop_back();
    queued_ = queue_.size();
    return work;
  }

  // Spins until done() holds or a short while has passed.
  template <typename Done>
  static void SpinUntil(Done done) {
    const Clock::time_point until = Clock::now() + kSpin;
    for (unsigned spins = 1; !done(); ++spins) {
      if (spins % 64 == 0 && Clock::now() >= until) return;
    }
  }

  void Help(bool woken) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;; woken = false) {
      if (!woken) {
        ++idle_;
        // Awake a little while first: the next removal's work may be a moment away.
        lock.unlock();
        SpinUntil([this] { return signaled_.load() > 0; });
        lock.lock();
        wake_.wait(lock, [this] { return stop_ || signaled_ > 0; });
        --idle_;
      }
      if (stop_) return;
      --signaled_;
      ++working_;
      // Once running, it goes on while there is work and its place is still allowed.
      while (!queue_.empty() && working_ + signaled_ <= Limit()) {
        Work work = Take();
        lock.unlock();
        Do(work);
        lock.lock();
      }
      --working_;
      // Work left for want of a place goes to the caller, if it waits.
      if (!queue_.empty() && caller_waiting_) caller_.notify_one();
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
    std::unique_lock<std::mutex> lock(mutex_);
    if (limit == limit_.load()) return;
    limit_ = limit;
    unsigned wake = Signal();
    lock.unlock();
    for (unsigned i = 0; i < wake; ++i) wake_.notify_one();
  }

  std::mutex mutex_;
  std::condition_variable wake_;    // helpers: work to take
  std::condition_variable caller_;  // the caller: work to take, or its removal may be over
  std::deque<Work> queue_;
  unsigned idle_ = 0;
  std::atomic<unsigned> signaled_{0};   // helpers woken that have not started yet
  std::atomic<std::size_t> queued_{0};  // the length of the queue, to look at without the lock
  unsigned working_ = 0;
  bool caller_waiting_ = false;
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
  std::vector<Work> works;
  works.push_back(std::move(work));
  ThePool().Queue(works, later);
}

void QueueWorks(std::vector<Work> works) {
  ThePool().Queue(works, false);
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

std::size_t WorkThreads() {
  return ThePool().Threads();
}

void SetWorkThreads(unsigned threads) {
  ThePool().Force(threads);
}

}  // namespace platform
