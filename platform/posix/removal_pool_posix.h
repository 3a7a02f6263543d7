// The threads that a removal spreads over: each made the first time it is wanted and kept for the
// run, so that a sweep with thousands of matches starts them once. The caller of RunWork works
// too, and returns when its removal says it is over. Work is queued for others to take: what a
// thread will go on with itself, it keeps.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "platform/posix/thread_count_posix.h"
#include "platform/posix/work_queue_posix.h"
#include "platform/posix/work_shares_posix.h"

namespace platform {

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

// How many threads are at work now, the caller of RunWork among them.
std::size_t WorkersAtWork();

// What the pool says of itself now, for the sharing of work (work_shares_posix.h): whether more
// threads may work than there are processors, as where removals wait on the device; how many may
// work; how many more could work now (none while work is queued for them to take); and how many
// are out of work and awake a moment for more, so that work queued now is taken at once.
PoolState PoolNow();

// At most this many threads work at a time until it is called again with 0: a removal that may
// open few descriptors says how many threads they go round.
void CapWorkThreads(unsigned threads);

}  // namespace platform
