// The walk on a thread of its own, whose stack is sized for the deepest walk that the limit on
// open files allows: every level of the walk holds one folder open.
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>

#include "platform/platform.h"
#include "platform/posix/console_posix.h"
#include "platform/walk_stack.h"

namespace platform {

namespace {

// Where the limit is unbounded or huge, the stack is not: past this the walk says where it stops.
constexpr std::size_t kLargestStack = sizeof(void*) >= 8 ? std::size_t{1} << 30 : 64u << 20;
// A stack that cannot be had is asked for again at half the size, down to this.
constexpr std::size_t kSmallestStack = 1 << 20;
// Assumed of the calling thread's stack where its limit does not say.
constexpr std::size_t kUsualStack = 8 << 20;

struct Start {
  const std::function<void()>* walk;
  std::size_t size;
};

// Where memory runs out in the walk itself, the sweep ends with a line that says so: what the
// walk had not come to is not swept.
void* RunOnThisStack(void* argument) {
  const Start* start = static_cast<const Start*>(argument);
  EnterWalkStack(start->size);
  try {
    (*start->walk)();
  } catch (const std::bad_alloc&) {
    WriteLinePieces(Console::kError,
                    {"Vantrim: the sweep ended early, for want of memory: not all of the tree was "
                     "swept"});
  }
  return nullptr;
}

// Under a limit on address space, the walk's stack takes at most a quarter of it: the removal's
// threads and its work need the rest.
std::size_t LargestStack() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kLargestStack;
  return std::min(kLargestStack, static_cast<std::size_t>(limit.rlim_cur / 4));
}

std::size_t LevelsTheLimitAllows() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return SIZE_MAX;
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

bool RunOnThread(const Start& start) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_t thread;
  bool made = pthread_attr_setstacksize(&attributes, start.size) == 0 &&
              pthread_create(&thread, &attributes, RunOnThisStack, const_cast<Start*>(&start)) == 0;
  pthread_attr_destroy(&attributes);
  if (made) pthread_join(thread, nullptr);
  return made;
}

}  // namespace

void RunWalk(std::function<void()> walk, std::size_t stack_bytes) {
  if (stack_bytes != 0) {
    if (RunOnThread(Start{&walk, stack_bytes})) return;
  } else {
    std::size_t size = std::min(LargestStack(), WalkStackBytes(LevelsTheLimitAllows()));
    for (; size >= kSmallestStack; size /= 2) {
      if (RunOnThread(Start{&walk, size})) return;
    }
  }
  // No thread could be had: the walk runs on this thread, in what is likely left of its stack.
  rlimit limit{};
  std::size_t own = kUsualStack;
  if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    own = std::min<std::size_t>(own, static_cast<std::size_t>(limit.rlim_cur));
  }
  Start start{&walk, own / 2};
  RunOnThisStack(&start);
}

}  // namespace platform
