// The instants of a removal, and of a check, where the tests act (removal_hooks_for_tests_posix.h).
#include <atomic>

#include "platform/posix/removal_hooks_for_tests_posix.h"

namespace platform {

namespace {

struct Hook {
  std::atomic<bool> set{false};
  std::function<void(const std::string&)> call;
};

Hook& HookAt(RemovalInstant instant) {
  static Hook hooks[3];
  return hooks[static_cast<int>(instant)];
}

struct ClimbHook {
  std::atomic<bool> set{false};
  std::function<void(std::size_t)> call;
};

ClimbHook& TheClimbHook() {
  static ClimbHook hook;
  return hook;
}

}  // namespace

void SetRemovalHook(RemovalInstant instant, std::function<void(const std::string&)> hook) {
  Hook& at = HookAt(instant);
  at.set = false;
  at.call = std::move(hook);
  at.set = static_cast<bool>(at.call);
}

bool HasRemovalHook(RemovalInstant instant) {
  return HookAt(instant).set.load(std::memory_order_relaxed);
}

void RunRemovalHook(RemovalInstant instant, const std::string& path) {
  HookAt(instant).call(path);
}

void SetClimbHook(std::function<void(std::size_t depth)> hook) {
  ClimbHook& at = TheClimbHook();
  at.set = false;
  at.call = std::move(hook);
  at.set = static_cast<bool>(at.call);
}

bool HasClimbHook() {
  return TheClimbHook().set.load(std::memory_order_relaxed);
}

void RunClimbHook(std::size_t depth) {
  TheClimbHook().call(depth);
}

}  // namespace platform
