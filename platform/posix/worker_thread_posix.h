// A thread of the removal pool, on a small stack of its own: the removal's work makes no
// recursion, and under a limit on address space a thread's default stack (8 MiB) would take what
// the work itself needs.
#pragma once

#include <pthread.h>

#include <functional>

namespace platform {

// Starts run on a new thread. False, with nothing started, where the system cannot make one (no
// memory, no address space, a limit on threads): then the caller goes on with fewer.
bool StartWorker(std::function<void()> run, pthread_t& thread);

void JoinWorker(pthread_t thread);

}  // namespace platform
