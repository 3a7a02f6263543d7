#include "platform/posix/held_folders_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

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

int OpenFolder(std::string path) {
  if (path.empty()) return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::vector<Held>& held = HeldFolders();
  const std::string wanted = Normalize(path);
  const Held* base = nullptr;
  for (auto it = held.rbegin(); it != held.rend() && base == nullptr; ++it) {
    if (wanted.compare(0, it->prefix.size(), it->prefix) == 0) base = &*it;
  }
  if (base == nullptr) return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

  std::string::size_type start = base->prefix.size();
  // One name below a held folder, as the walk asks for every folder it lists: opened straight
  // from it.
  std::string::size_type slash = wanted.find('/', start);
  if (slash + 1 == wanted.size() && slash > start) {
    std::string name = wanted.substr(start, slash - start);
    if (name == "." || name == "..") {
      errno = EINVAL;
      return -1;
    }
    return openat(base->fd, name.c_str(), kOpenDirectory);
  }
  int fd = fcntl(base->fd, F_DUPFD_CLOEXEC, 0);
  while (fd >= 0 && start < wanted.size()) {
    std::string::size_type end = wanted.find('/', start);
    std::string name = wanted.substr(start, end - start);
    start = end + 1;
    int next = -1;
    if (name == "." || name == "..") {
      errno = EINVAL;
    } else {
      next = openat(fd, name.c_str(), kOpenDirectory);
    }
    int saved = errno;
    close(fd);
    errno = saved;
    fd = next;
  }
  return fd;
}

}  // namespace platform
