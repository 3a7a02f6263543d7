// How much stack the walk has used, and whether another level fits.
#include "platform/walk_stack.h"

#include <cstdint>

namespace platform {

namespace {

// A level of the walk is given several times the stack it takes in an optimised build, so that
// the limit on open folders, not the stack, is what ends a deep walk (docs/depth.md).
constexpr std::size_t kBytesPerLevel = 2048;

// Below the deepest level: a removal, a line on the console, the system's own calls.
constexpr std::size_t kBelowLastLevel = 1024 * 1024;

thread_local std::uintptr_t stack_top = 0;
thread_local std::size_t stack_size = 0;

std::uintptr_t Here() {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

}  // namespace

const char kTooDeep[] = "too deep for the walk's stack";

void EnterWalkStack(std::size_t size) {
  stack_top = Here();
  stack_size = size;
}

bool WalkStackHasRoom() {
  if (stack_size == 0) return true;
  const std::uintptr_t here = Here();
  // Stacks grow down on every system this is built for; either way, the distance is what counts.
  const std::size_t used = here < stack_top ? stack_top - here : here - stack_top;
  return used + kBelowLastLevel <= stack_size;
}

std::size_t WalkStackBytes(std::size_t levels) {
  if (levels > (SIZE_MAX - kBelowLastLevel) / kBytesPerLevel) return SIZE_MAX;
  return levels * kBytesPerLevel + kBelowLastLevel;
}

}  // namespace platform
