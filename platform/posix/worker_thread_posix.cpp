#include "platform/posix/worker_thread_posix.h"

#include <memory>
#include <new>

namespace platform {

namespace {

// Far more than the deepest call of a removal's work, the reporting of a line included.
constexpr std::size_t kStackBytes = 256 * 1024;

void* Run(void* argument) {
  std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(argument));
  (*run)();
  return nullptr;
}

}  // namespace

bool StartWorker(std::function<void()> run, pthread_t& thread) {
  auto* owned = new (std::nothrow) std::function<void()>(std::move(run));
  if (owned == nullptr) return false;
  pthread_attr_t attributes;
  bool made = pthread_attr_init(&attributes) == 0;
  made = made && pthread_attr_setstacksize(&attributes, kStackBytes) == 0 &&
         pthread_create(&thread, &attributes, Run, owned) == 0;
  pthread_attr_destroy(&attributes);
  if (!made) delete owned;
  return made;
}

void JoinWorker(pthread_t thread) {
  pthread_join(thread, nullptr);
}

}  // namespace platform
