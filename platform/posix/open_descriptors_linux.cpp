// The descriptors open are listed in /proc/self/fd; without /proc, each possible one is asked for.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/posix/open_descriptors_posix.h"

namespace platform {

namespace {

// Past this, descriptors are not asked for one by one: a process is not started with so many.
constexpr int kMostAsked = 1 << 16;

std::atomic<long> counted{-1};

std::size_t Count() {
  if (DIR* listing = opendir("/proc/self/fd")) {
    std::size_t open = 0;
    while (dirent* entry = readdir(listing)) {
      if (entry->d_name[0] != '.') ++open;
    }
    closedir(listing);
    // The listing's own descriptor was among them.
    return open > 0 ? open - 1 : 0;
  }
  rlimit limit{};
  int highest = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < kMostAsked
                    ? static_cast<int>(limit.rlim_cur)
                    : kMostAsked;
  std::size_t open = 0;
  for (int fd = 0; fd < highest; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) ++open;
  }
  return open;
}

}  // namespace

void CountInheritedDescriptors() {
  counted = static_cast<long>(Count());
}

std::size_t InheritedDescriptors() {
  long known = counted.load();
  if (known < 0) {
    known = static_cast<long>(Count());
    counted = known;
  }
  return static_cast<std::size_t>(known);
}

}  // namespace platform
