// The instants of a removal, and of a check, where the tests act (removal_hooks_for_tests_posix.h).
#include <atomic>

#include "platform/posix/removal_hooks_for_tests_posix.h"

namespace platform {

namespace {

// A test's function, and whether one is set, read without a lock by the threads that pass the
// instant: it is set only while none does.
template <typename Argument>
struct Hook {
  std::atomic<bool> set{false};
  std::function<void(Argument)> call;

  void Set(std::function<void(Argument)> hook) {
    set = false;
    call = std::move(hook);
    set = static_cast<bool>(call);
  }
  bool Has() const { return set.load(std::memory_order_relaxed); }
};

Hook<const std::string&>& HookAt(RemovalInstant instant) {
  static Hook<const std::string&> hooks[3];
  return hooks[static_cast<int>(instant)];
}

Hook<std::size_t>& TheClimbHook() {
  static Hook<std::size_t> hook;
  return hook;
}

}  // namespace

void SetRemovalHook(RemovalInstant instant, std::function<void(const std::string&)> hook) {
  HookAt(instant).Set(std::move(hook));
}

bool HasRemovalHook(RemovalInstant instant) {
  return HookAt(instant).Has();
}

void RunRemovalHook(RemovalInstant instant, const std::string& path) {
  HookAt(instant).call(path);
}

void SetClimbHook(std::function<void(std::size_t depth)> hook) {
  TheClimbHook().Set(std::move(hook));
}

bool HasClimbHook() {
  return TheClimbHook().Has();
}

void RunClimbHook(std::size_t depth) {
  TheClimbHook().call(depth);
}

}  // namespace platform
