// What the tests ask of the removal pool and set in it, which a run never does.
#pragma once

namespace platform {

// Whether the pool's counts of its threads agree with each other.
bool WorkPoolSound();

// At most this many threads work at a time, from the start; 0 decides from what the work shows,
// as in a run, from a new window of removals.
void SetWorkThreads(unsigned threads);

}  // namespace platform
