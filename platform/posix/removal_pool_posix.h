// The threads that a removal spreads over: each made the first time it is wanted and kept for the
// run, so that a sweep with thousands of matches starts them once. The caller of RunWork works
// too, and returns when its removal says it is over. Work is queued for others to take: what a
// thread will go on with itself, it keeps.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "platform/posix/thread_count_posix.h"
#include "platform/posix/work_shares_posix.h"

namespace platform {

using Work = std::function<void()>;

// Queues work. Work queued last is taken first, so that a removal goes depth first and keeps few
// directories open; work queued with later set is taken after everything else (the rest of a long
// listing, once the directories it has found are done).
void QueueWork(Work work, bool later = false);

// Queues several pieces of work at once.
void QueueWorks(std::vector<Work> works);

// Does first, then takes queued work until over() holds; over() is asked after each piece and
// whenever a helper calls SignalWorkOver(). The caller counts as at work throughout.
void RunWork(const Work& first, const std::function<bool()>& over);
void SignalWorkOver();

// A removal of a match begins and ends: the time in which one runs, or RunWork does, counts for
// the thread count; the walk between matches does not.
void RemovalBegins();
void RemovalEnds();

// Counts one removal (an unlink of a file or a directory). From how many removals the threads
// get through in a second, the pool decides how many threads work (thread_count_posix.h).
void NoteRemoval();

// Whether more threads work than there are processors, as where removals wait on the device:
// then every subdirectory is handed out on its own, and a large directory's files are shared out
// in chunks too.
bool WorkWaitsOnDevice();

// How many threads may work at a time now.
std::size_t WorkThreads();

// How many more threads could work now: none while work is queued for them to take.
std::size_t WorkPlacesFree();

// How many threads are at work now, the caller of RunWork among them.
std::size_t WorkersAtWork();

// How many threads are out of work and awake a moment for more: work queued now is taken at
// once, without waking a thread that sleeps.
std::size_t WorkersAwakeIdle();

// What the pool says of itself now, for the sharing of work.
PoolState PoolNow();

// At most this many threads work at a time until it is called again with 0: a removal that may
// open few descriptors says how many threads they go round.
void CapWorkThreads(unsigned threads);

}  // namespace platform
