// Threads of a removal that ran out of descriptors wait here for others to give theirs back: only
// while another thread at work could, so that no two threads ever wait for each other, and for a
// release, never for a clock, so that a process stopped and continued gives up on nothing. Kept
// for the process, not for one removal: a thread may give back its last hold just as another
// thread ends the removal, and must not touch what that removal leaves behind.
#pragma once

namespace platform {

// A descriptor was closed or given back. Costs one atomic load where no thread waits.
void SignalDescriptorReleased();

// A thread has stopped working (the pool's count of threads at work fell): those that wait look
// again at whether another could still give one back. One atomic load where none waits.
void SignalWorkersChanged();

// One thread's wait for a descriptor, registered from its making, so that a release after that
// is never missed: the caller tries to open once more, and then waits.
class DescriptorWait {
 public:
  DescriptorWait();
  ~DescriptorWait();
  DescriptorWait(const DescriptorWait&) = delete;
  DescriptorWait& operator=(const DescriptorWait&) = delete;

  // Waits until a descriptor has been given back since the wait was made: true. False at once, or
  // as soon as it comes to that, where every thread at work waits for one (this one among them):
  // then none would give one back, and this one gives up, naming what it cannot do, so that the
  // others go on with what it gives back.
  bool Wait();

 private:
  unsigned long seen_;
  bool registered_ = true;
};

}  // namespace platform
