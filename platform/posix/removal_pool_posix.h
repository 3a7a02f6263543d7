// The threads that a removal spreads over: each made the first time it is wanted and kept for the
// run, so that a sweep with thousands of matches starts them once. The caller of RunWork works
// too, and returns when its removal says it is over. Work is queued for others to take: what a
// thread will go on with itself, it keeps.
#pragma once

#include <functional>
#include <vector>

namespace platform {

using Work = std::function<void()>;

// Queues work. Work queued last is taken first, so that a removal goes depth first and keeps few
// directories open; work queued with later set is taken after everything else (the rest of a long
// listing, once the directories it has found are done).
void QueueWork(Work work, bool later = false);

// Queues several pieces of work at once.
void QueueWorks(std::vector<Work> works);

// Takes queued work until over() holds; over() is asked after each piece and whenever a helper
// signals with WorkOver().
void RunWork(const std::function<bool()>& over);
void WorkOver();

// Whether unlinks wait on the device, so that more of them in flight than there are processors
// pays: then a large directory's files are shared out in chunks too. Decided from what the work
// has shown over many operations.
bool WorkWaitsOnDevice();

// How many threads may work at a time now.
std::size_t WorkThreads();

// For the tests: at most this many threads work at a time, from the start; 0 decides from what
// the work shows, as in a run.
void SetWorkThreads(unsigned threads);

}  // namespace platform
