// How the removal pool's threads hold their places: at most so many work at a time (the limit),
// the caller of RunWork among them. A helper woken, or a new one starting, holds its place until it
// runs, so that no more are woken than may work; an idle helper never takes a new one's place.
// Plain counts, kept under the pool's lock (a few are read without it, as hints); the threads, the
// queue and the waits are the pool's own.
#pragma once

#include <atomic>
#include <cstddef>

namespace platform {

class PoolPlaces {
 public:
  // Places for queued pieces of work under limit: how many idle helpers to wake, each counted as
  // woken from now on.
  unsigned WakeIdle(std::size_t queued, unsigned limit);
  // How many new helpers are wanted beside the woken ones just woken: each one that can be
  // started is counted by Starting().
  unsigned NewWanted(std::size_t queued, unsigned woken, unsigned limit) const;
  void Starting() { ++starting_; }

  // A helper runs out of work and waits; it is woken (or its wait ends for the pool's end).
  void Idle() { ++idle_; }
  void Awake() { --idle_; }
  // Whether an idle helper may stay awake a moment before it sleeps: only as many as there are
  // processors (floor) beside the caller's, and not where threads wait on the device.
  bool MaySpin(unsigned floor, unsigned limit) const {
    return spinning_ + 1 < floor && limit <= floor;
  }
  void Spins() { ++spinning_; }
  void Sleeps() { --spinning_; }
  bool AnyWoken() const { return signaled_.load() > 0; }

  // A helper woken (or a new one) runs: its place is now a working one.
  void Runs(bool new_helper);
  // Whether a running helper may go on taking work: its place is still allowed.
  bool MayGoOn(unsigned limit) const { return working_ + signaled_ + starting_ <= limit; }
  // The caller of RunWork, or a helper, starts or stops working.
  void Works() { ++working_; }
  void Stops() { --working_; }
  void CallerSpins(bool spinning) { caller_spinning_ = spinning; }

  // Read without the lock.
  unsigned Free(std::size_t queued_seen, unsigned limit) const;
  unsigned AtWork() const { return working_.load(); }
  unsigned AwakeIdle() const { return spinning_.load() + (caller_spinning_.load() ? 1 : 0); }

  // The counts agree, with helpers started.
  bool Sound(std::size_t helpers) const {
    return signaled_ <= idle_ && starting_ <= helpers && working_ <= helpers + 1;
  }

 private:
  unsigned Taken() const { return working_ + signaled_ + starting_; }

  unsigned idle_ = 0;
  std::atomic<unsigned> spinning_{0};  // idle helpers awake for a moment before they sleep
  std::atomic<unsigned> signaled_{0};  // idle helpers woken that have not started yet
  std::atomic<unsigned> starting_{0};  // new helpers that have not started yet
  std::atomic<unsigned> working_{0};
  std::atomic<bool> caller_spinning_{false};
};

}  // namespace platform
