// The removal pool (removal_pool_posix.h): its threads, how they wait for work and for the end,
// and their lives, from the first time one is wanted to the end of the process.
#include "platform/posix/removal_pool_posix.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/posix/descriptor_wait_posix.h"
#include "platform/posix/pool_places_posix.h"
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

// The threads, their waits and their lives; the queue (work_queue_posix.h) and the places the
// threads hold (pool_places_posix.h), each under the one lock.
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
    for (Work& work : works) queue_.Add(std::move(work), later);
    unsigned wake = Signal();
    bool caller = caller_waiting_;
    lock.unlock();
    for (unsigned i = 0; i < wake; ++i) wake_.notify_one();
    if (caller) caller_.notify_one();
  }

  void Run(const Work& first, const std::function<bool()>& over) {
    limits_.Begin();
    std::unique_lock<std::mutex> lock(mutex_);
    places_.Works();
    lock.unlock();
    first();
    lock.lock();
    while (!over()) {
      if (queue_.Empty()) {
        places_.Stops();
        SignalWorkersChanged();
        // The end, or more work, is often a few microseconds away: waiting for it awake costs
        // less than a sleep and a wake-up.
        // Not where the threads wait on the device: there a waiting thread would take a
        // processor from those whose removals have just come back.
        if (Limit() <= limits_.Floor()) {
          places_.CallerSpins(true);
          lock.unlock();
          SpinUntil([&] { return queue_.SizeSeen() > 0 || over(); });
          lock.lock();
          places_.CallerSpins(false);
        }
        if (queue_.Empty() && !over()) {
          caller_waiting_ = true;
          caller_.wait(lock);
          caller_waiting_ = false;
        }
        places_.Works();
        continue;
      }
      Work work = queue_.Take();
      lock.unlock();
      work();
      lock.lock();
    }
    places_.Stops();
    SignalWorkersChanged();
    lock.unlock();
    limits_.End();
  }

  void Over() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (caller_waiting_) caller_.notify_one();
  }

  // How many threads may work: safe to use without the lock.
  ThreadLimit& Limits() { return limits_; }
  // What the threads hold: read without the lock, as hints.
  const PoolPlaces& Places() const { return places_; }

  // Read without the lock: a hint, which the next look corrects.
  unsigned PlacesFree() const { return places_.Free(queue_.SizeSeen(), Limit()); }

  bool Sound() {
    std::lock_guard<std::mutex> lock(mutex_);
    return places_.Sound(helpers_.size());
  }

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
  // woken for each piece, but only as many as may work at a time. A helper is made the first time
  // one is wanted and none is idle, and then kept: a run whose work never pays for a second thread
  // makes none. Returns how many to wake; the lock is held.
  unsigned Signal() {
    const unsigned wake = places_.WakeIdle(queue_.Size(), Limit());
    for (unsigned more = places_.NewWanted(queue_.Size(), wake, Limit()); more > 0; --more) {
      if (helpers_.size() + 1 >= kMostThreads || !Start()) break;
      places_.Starting();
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

  void Help(bool new_helper) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;; new_helper = false) {
      if (!new_helper) {
        places_.Idle();
        // Awake a little while first: the next removal's work may be a moment away.
        if (places_.MaySpin(limits_.Floor(), Limit())) {
          places_.Spins();
          lock.unlock();
          SpinUntil([this] { return places_.AnyWoken(); });
          lock.lock();
          places_.Sleeps();
        }
        wake_.wait(lock, [this] { return stop_ || places_.AnyWoken(); });
        places_.Awake();
      }
      if (stop_) return;
      places_.Runs(new_helper);
      // Once running, it goes on while there is work and its place is still allowed.
      while (!queue_.Empty() && places_.MayGoOn(Limit())) {
        Work work = queue_.Take();
        lock.unlock();
        work();
        lock.lock();
      }
      places_.Stops();
      SignalWorkersChanged();
      // Work left for want of a place goes to the caller, if it waits.
      if (!queue_.Empty() && caller_waiting_) caller_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;    // helpers: work to take
  std::condition_variable caller_;  // the caller: work to take, or its removal may be over
  WorkQueue queue_;
  PoolPlaces places_;
  bool caller_waiting_ = false;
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
  ThePool().Limits().Begin();
}

void RemovalEnds() {
  ThePool().Limits().End();
}

void NoteRemoval() {
  ThePool().Note();
}

bool WorkPoolSound() {
  return ThePool().Sound();
}

std::size_t WorkersAtWork() {
  return ThePool().Places().AtWork();
}

PoolState PoolNow() {
  Pool& pool = ThePool();
  PoolState state;
  state.threads = pool.Limits().Now();
  state.waits_on_device = state.threads > pool.Limits().Floor();
  state.places_free = pool.PlacesFree();
  state.awake_idle = pool.Places().AwakeIdle();
  return state;
}

void CapWorkThreads(unsigned threads) {
  ThePool().Limits().Cap(threads);
}

void SetWorkThreads(unsigned threads) {
  ThePool().Limits().Force(threads);
}

}  // namespace platform
