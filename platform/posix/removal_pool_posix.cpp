#include "platform/posix/removal_pool_posix.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/posix/descriptor_wait_posix.h"
#include "platform/posix/removal_pool_for_tests_posix.h"
#include "platform/posix/thread_limit_posix.h"
#include "platform/posix/worker_thread_posix.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kMostThreads = kMostWorkThreads;

// How long a thread that runs out of work stays awake for more before it sleeps: about what a
// sleeping thread takes to wake on a virtual machine.
constexpr auto kSpin = std::chrono::microseconds(200);

// Spins until done() holds or a short while has passed.
template <typename Done>
void SpinUntil(Done done) {
  const Clock::time_point until = Clock::now() + kSpin;
  for (unsigned spins = 1; !done(); ++spins) {
    if (spins % 64 == 0 && Clock::now() >= until) return;
  }
}

class Pool {
 public:
  Pool() {
    // Made room for now, so that a helper started later needs no memory here.
    helpers_.reserve(kMostThreads);
  }

  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (pthread_t helper : helpers_) JoinWorker(helper);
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

  void Run(const Work& first, const std::function<bool()>& over) {
    limits_.Begin();
    std::unique_lock<std::mutex> lock(mutex_);
    ++working_;
    lock.unlock();
    first();
    lock.lock();
    while (!over()) {
      if (queue_.empty()) {
        --working_;
        SignalWorkersChanged();
        // The end, or more work, is often a few microseconds away: waiting for it awake costs
        // less than a sleep and a wake-up.
        // Not where the threads wait on the device: there a waiting thread would take a
        // processor from those whose removals have just come back.
        if (Limit() <= limits_.Floor()) {
          caller_spinning_ = true;
          lock.unlock();
          SpinUntil([&] { return queued_.load() > 0 || over(); });
          lock.lock();
          caller_spinning_ = false;
        }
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
      work();
      lock.lock();
    }
    --working_;
    SignalWorkersChanged();
    lock.unlock();
    limits_.End();
  }

  void Over() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (caller_waiting_) caller_.notify_one();
  }

  bool WaitsOnDevice() const { return Limit() > limits_.Floor(); }

  unsigned Threads() const { return Limit(); }

  unsigned AtWork() const { return working_.load(); }

  unsigned AwakeIdle() const { return spinning_.load() + (caller_spinning_.load() ? 1 : 0); }

  // Read without the lock: a hint, which the next look corrects.
  unsigned PlacesFree() const {
    if (queued_.load() > 0) return 0;
    unsigned taken = working_.load() + signaled_.load() + starting_.load();
    unsigned limit = Limit();
    return taken < limit ? limit - taken : 0;
  }

  // The counts agree: no more idle helpers woken than there are idle ones, no more new ones
  // starting than there are helpers.
  bool Sound() {
    std::lock_guard<std::mutex> lock(mutex_);
    return signaled_ <= idle_ && starting_ <= helpers_.size() && working_ <= helpers_.size() + 1;
  }

  void Cap(unsigned threads) { limits_.Cap(threads); }

  void Begin() { limits_.Begin(); }
  void End() { limits_.End(); }

  void Force(unsigned threads) { limits_.Force(threads); }

  // Counts one removal; where that changes how many threads may work, idle ones are woken for
  // the work queued.
  void Note() {
    if (!limits_.Note()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    unsigned wake = Signal();
    lock.unlock();
    for (unsigned i = 0; i < wake; ++i) wake_.notify_one();
  }

 private:
  unsigned Limit() const { return limits_.Now(); }

  // Work is queued for others to take (what a thread goes on with itself it keeps): a helper is
  // woken for each piece, but only as many as may work at a time; each one woken holds its place
  // until it runs. A helper is made the first time one is wanted and none is idle, and then
  // kept: a run whose work never pays for a second thread makes none. Returns how many to wake;
  // the lock is held.
  unsigned Signal() {
    unsigned wake = 0;
    unsigned started = 0;
    while (queue_.size() > wake + started && working_ + signaled_ + starting_ < Limit()) {
      if (idle_ > signaled_) {
        ++signaled_;
        ++wake;
      } else if (helpers_.size() + 1 < kMostThreads && Start()) {
        ++starting_;
        ++started;
      } else {
        break;
      }
    }
    return wake;
  }

  // A new helper, which starts as one woken. False when no thread can be had (no memory, no
  // address space, a limit on threads): then the caller and those started do the work.
  bool Start() {
    pthread_t helper;
    if (helpers_.size() == helpers_.capacity()) return false;
    if (!StartWorker([this] { Help(true); }, helper)) return false;
    helpers_.push_back(helper);
    return true;
  }

  Work Take() {
    Work work = std::move(queue_.back());
    queue_.pop_back();
    queued_ = queue_.size();
    return work;
  }

  void Help(bool woken) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;; woken = false) {
      if (!woken) {
        ++idle_;
        // Awake a little while first: the next removal's work may be a moment away. Only as
        // many stay awake as there are processors beside the caller's, so that a thread that
        // waits never takes a processor from one that works.
        if (spinning_ + 1 < limits_.Floor() && Limit() <= limits_.Floor()) {
          ++spinning_;
          lock.unlock();
          SpinUntil([this] { return signaled_.load() > 0; });
          lock.lock();
          --spinning_;
        }
        wake_.wait(lock, [this] { return stop_ || signaled_ > 0; });
        --idle_;
      }
      if (stop_) return;
      // A new helper holds a place of its own until it runs, apart from the signals that wake
      // idle ones: an idle helper must never take a new one's place, or the counts go wrong.
      if (woken) {
        --starting_;
      } else {
        --signaled_;
      }
      ++working_;
      // Once running, it goes on while there is work and its place is still allowed.
      while (!queue_.empty() && working_ + signaled_ + starting_ <= Limit()) {
        Work work = Take();
        lock.unlock();
        work();
        lock.lock();
      }
      --working_;
      SignalWorkersChanged();
      // Work left for want of a place goes to the caller, if it waits.
      if (!queue_.empty() && caller_waiting_) caller_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;    // helpers: work to take
  std::condition_variable caller_;  // the caller: work to take, or its removal may be over
  std::deque<Work> queue_;
  unsigned idle_ = 0;
  std::atomic<unsigned> spinning_{0};   // idle threads awake for a moment before they sleep
  std::atomic<unsigned> signaled_{0};   // idle helpers woken that have not started yet
  std::atomic<unsigned> starting_{0};   // new helpers that have not started yet
  std::atomic<std::size_t> queued_{0};  // the length of the queue, to look at without the lock
  std::atomic<unsigned> working_{0};
  bool caller_waiting_ = false;
  std::atomic<bool> caller_spinning_{false};
  ThreadLimit limits_;
  bool stop_ = false;
  std::vector<pthread_t> helpers_;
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

void RunWork(const Work& first, const std::function<bool()>& over) {
  ThePool().Run(first, over);
}

void SignalWorkOver() {
  ThePool().Over();
}

void RemovalBegins() {
  ThePool().Begin();
}

void RemovalEnds() {
  ThePool().End();
}

void NoteRemoval() {
  ThePool().Note();
}

bool WorkWaitsOnDevice() {
  return ThePool().WaitsOnDevice();
}

bool WorkPoolSound() {
  return ThePool().Sound();
}

std::size_t WorkThreads() {
  return ThePool().Threads();
}

std::size_t WorkPlacesFree() {
  return ThePool().PlacesFree();
}

std::size_t WorkersAtWork() {
  return ThePool().AtWork();
}

std::size_t WorkersAwakeIdle() {
  return ThePool().AwakeIdle();
}

PoolState PoolNow() {
  PoolState pool;
  pool.waits_on_device = WorkWaitsOnDevice();
  pool.threads = WorkThreads();
  pool.places_free = WorkPlacesFree();
  pool.awake_idle = WorkersAwakeIdle();
  return pool;
}

void CapWorkThreads(unsigned threads) {
  ThePool().Cap(threads);
}

void SetWorkThreads(unsigned threads) {
  ThePool().Force(threads);
}

}  // namespace platform
