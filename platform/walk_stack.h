// How deep the walk may go on the stack it runs on. The walk is a recursion, a level for each
// folder it is in, so a tree deep enough would overflow any stack: the walk runs on a stack of a
// size it knows, and a listing that would leave too little of it for the levels and the removal
// below is refused instead.
#pragma once

#include <cstddef>

namespace platform {

// Marks the caller's frame as the top of the walk's stack, which holds size bytes, for the
// calling thread.
void EnterWalkStack(std::size_t size);

// Whether the calling thread's walk has room for another level here. True on a thread that runs
// no walk of a known stack.
bool WalkStackHasRoom();

// The stack that a walk of so many levels takes, with room below the last for a removal.
std::size_t WalkStackBytes(std::size_t levels);

// Said of a folder that the walk does not list for want of stack.
extern const char kTooDeep[];

}  // namespace platform
