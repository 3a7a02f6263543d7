#include "platform/posix/held_folders_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/posix/leaf_folder_posix.h"

namespace platform {

namespace {

constexpr int kOpenDirectory = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Held {
  std::string prefix;  // with runs of separators made one, ending in one
  int fd;
};

// Outermost first. The walk is one thread, and so is everything that opens through this list.
std::vector<Held>& HeldFolders() {
  static std::vector<Held> held;
  return held;
}

// "a//b" and "a/b/" name the same folder; compared this way, a prefix ends at a component's end.
std::string Normalize(const std::string& path) {
  std::string result;
  for (char c : path) {
    if (c == '/' && !result.empty() && result.back() == '/') continue;
    result += c;
  }
  if (result.empty() || result.back() != '/') result += '/';
  return result;
}

// The innermost held folder that wanted (normalized) lies in, or null.
const Held* InnermostHolding(const std::string& wanted) {
  const std::vector<Held>& held = HeldFolders();
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    if (wanted.compare(0, it->prefix.size(), it->prefix) == 0) return &*it;
  }
  return nullptr;
}

}  // namespace

void HoldFolder(std::string prefix, int fd) {
  HeldFolders().push_back(Held{Normalize(prefix), fd});
}

void ReleaseFolder(int fd) {
  std::vector<Held>& held = HeldFolders();
  for (auto it = held.end(); it != held.begin();) {
    --it;
    if (it->fd == fd) {
      held.erase(it);
      return;
    }
  }
}

std::size_t HeldFolderCount() {
  return HeldFolders().size();
}

int OpenFolder(std::string path) {
  if (path.empty()) return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string wanted = Normalize(path);
  const Held* base = InnermostHolding(wanted);
  if (base == nullptr) return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

  // The held folder itself gets a descriptor of its own; below it, each name is opened from the
  // one before (the held folder's descriptor stays the walk's).
  if (wanted.size() == base->prefix.size()) return fcntl(base->fd, F_DUPFD_CLOEXEC, 0);
  int fd = base->fd;
  for (std::string::size_type start = base->prefix.size(); start < wanted.size();) {
    std::string::size_type end = wanted.find('/', start);
    std::string name = wanted.substr(start, end - start);
    start = end + 1;
    int next = -1;
    if (name == "." || name == "..") {
      errno = EINVAL;
    } else {
      next = openat(fd, name.c_str(), kOpenDirectory);
    }
    if (fd != base->fd) {
      int saved = errno;
      close(fd);
      errno = saved;
    }
    fd = next;
    if (fd < 0) return -1;
  }
  return fd;
}

bool KnownToHoldNoFolders(std::string path) {
  const std::string wanted = Normalize(path);
  const Held* base = InnermostHolding(wanted);
  if (base == nullptr || wanted.size() <= base->prefix.size()) return false;
  std::string name = wanted.substr(base->prefix.size(), wanted.size() - base->prefix.size() - 1);
  if (name.find('/') != std::string::npos || name == "." || name == "..") return false;
  return HoldsNoFolders(base->fd, name);
}

}  // namespace platform
