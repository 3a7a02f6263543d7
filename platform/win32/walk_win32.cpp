// The walk on a thread of its own, whose stack is sized for the deepest walk that the longest
// path Windows takes allows: every level of the walk adds a name and a separator to the path.
#include <windows.h>

#include <functional>

#include "platform/platform.h"
#include "platform/walk_stack.h"

namespace platform {

namespace {

// A \\?\ path holds up to 32,767 characters, a level at least two of them.
constexpr std::size_t kDeepestWalk = 32767 / 2;
// Assumed of the calling thread's stack, where no thread could be had: the least a program's
// main thread is given.
constexpr std::size_t kUsualStack = 1 << 20;

struct Start {
  const std::function<void()>* walk;
  std::size_t size;
};

DWORD WINAPI RunOnThisStack(void* argument) {
  const Start* start = static_cast<const Start*>(argument);
  EnterWalkStack(start->size);
  (*start->walk)();
  return 0;
}

}  // namespace

void RunWalk(std::function<void()> walk, std::size_t stack_bytes) {
  Start start{&walk, stack_bytes != 0 ? stack_bytes : WalkStackBytes(kDeepestWalk)};
  HANDLE thread = CreateThread(nullptr, start.size, RunOnThisStack, &start,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread != nullptr) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return;
  }
  // No thread could be had: the walk runs on this thread, in what is likely left of its stack.
  start.size = kUsualStack / 2;
  RunOnThisStack(&start);
}

}  // namespace platform
