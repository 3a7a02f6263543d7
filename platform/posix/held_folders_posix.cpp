#include "platform/posix/held_folders_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/leaf_folder_posix.h"
#include "platform/posix/removal_hooks_for_tests_posix.h"

namespace platform {

namespace {

const char kLeftTheTree[] = "moved out of the tree while it was swept; left where it went";

struct Held {
  std::string prefix;  // with runs of separators made one, ending in one
  int fd;
  Reached reached;
  bool left = false;  // found to have left the tree, or below one that has
  // Whether a folder in it can be known to hold no folders without listing it: not on a file
  // system that shows every folder with one link, once one of them has shown it.
  bool tells_folders = true;
};

// Outermost first: the root, then a folder a level for each level of the walk. The walk is one
// thread, and so is everything that opens through this list.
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
Held* InnermostHolding(const std::string& wanted) {
  std::vector<Held>& held = HeldFolders();
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    if (wanted.compare(0, it->prefix.size(), it->prefix) == 0) return &*it;
  }
  return nullptr;
}

bool IsAnchor(const Placement& place) {
  return place.depth % kLevelsChecked == 0;
}

// The root, opened as the user wrote it.
int OpenRoot(const std::string& path, Reached& reached) {
  reached.checked_tick = Recheck::Tick();
  int fd = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (!Identify(fd, reached.id)) {
    int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  reached.place = RootPlacement(fd, reached.id);
  return fd;
}

// Opens name below the folder open as parent_fd, reached at parent.
int OpenBelow(int parent_fd, const Reached& parent, const std::string& name, Reached& reached) {
  if (name == "." || name == "..") {
    errno = EINVAL;
    return -1;
  }
  reached.place = PlacementBelow(parent.place, parent.id, name);
  reached.checked_tick = Recheck::Tick();
  int fd = OpenPlaced(reached.place, parent_fd, name, parent.checked_tick == reached.checked_tick);
  if (fd < 0 || !IsAnchor(reached.place)) return fd;
  if (!Identify(fd, reached.id)) {
    int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Whether an open that failed so may mean that the folder, or one above it, moved.
bool Changed(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ESTALE;
}

// Opens wanted (normalized), below the held folder base, each name from the one before (the held
// folder's descriptor stays the walk's). Where an open fails, failed is the path it was opening.
int OpenFromHeld(const Held& base, const std::string& wanted, Reached& reached,
                 std::string& failed) {
  int fd = base.fd;
  Reached at = base.reached;
  for (std::string::size_type start = base.prefix.size(); start < wanted.size();) {
    std::string::size_type end = wanted.find('/', start);
    std::string name = wanted.substr(start, end - start);
    if (HasRemovalHook(RemovalInstant::kFolderToOpen)) {
      RunRemovalHook(RemovalInstant::kFolderToOpen, wanted.substr(0, end));
    }
    int next = OpenBelow(fd, at, name, reached);
    int error = errno;
    if (fd != base.fd) close(fd);
    fd = next;
    if (fd < 0) {
      failed = wanted.substr(0, end);
      errno = error;
      return -1;
    }
    at = reached;
    start = end + 1;
  }
  return fd;
}

std::string Shown(const Held& folder) {
  return folder.prefix.size() > 1 ? folder.prefix.substr(0, folder.prefix.size() - 1)
                                  : folder.prefix;
}

}  // namespace

void HoldFolder(std::string prefix, int fd, const Reached& reached) {
  HeldFolders().push_back(Held{Normalize(prefix), fd, reached});
  std::vector<Held>& held = HeldFolders();
  // Below a folder that left, nothing is in the tree.
  if (held.size() > 1 && held[held.size() - 2].left) held.back().left = true;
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

bool HasLeft(int fd) {
  const std::vector<Held>& held = HeldFolders();
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    if (it->fd == fd) return it->left;
  }
  return false;
}

bool HeldFoldersInPlace() {
  // A removal's threads may ask while the walk waits for it.
  static std::mutex checking;
  std::lock_guard<std::mutex> lock(checking);
  std::vector<Held>& held = HeldFolders();
  for (std::size_t at = 1; at < held.size(); ++at) {
    if (held[at].left) return false;
    // A check that cannot be made says nothing of the folder: the next one will.
    if (StillInPlace(held[at].fd, held[at].reached.place) != Placed::kLeft) continue;
    WriteLine(Console::kError, "Vantrim: " + Shown(held[at]) + ": " + kLeftTheTree);
    for (std::size_t below = at; below < held.size(); ++below) held[below].left = true;
    return false;
  }
  return true;
}

int OpenFolder(std::string path, Reached& reached) {
  const std::string wanted = Normalize(path);
  Held* base = InnermostHolding(wanted);
  if (base == nullptr) return OpenRoot(path, reached);
  if (base->left) {
    errno = ESTALE;
    return -1;
  }
  // The held folder itself gets a descriptor of its own.
  if (wanted.size() == base->prefix.size()) {
    reached = base->reached;
    return fcntl(base->fd, F_DUPFD_CLOEXEC, 0);
  }
  std::string failed;
  int fd = OpenFromHeld(*base, wanted, reached, failed);
  if (fd >= 0 || !Changed(errno)) return fd;
  // A name listed a moment ago that is gone, or leads elsewhere, may mean that a folder above it
  // has left the tree: then that one is named, and nothing more is done below it.
  if (!HeldFoldersInPlace()) {
    errno = ESTALE;
    return -1;
  }
  // Every folder held is where it was: what was gone or out of its place a moment ago may have been
  // moved away and back, and is not taken for gone on one look.
  fd = OpenFromHeld(*base, wanted, reached, failed);
  if (fd >= 0 || !Changed(errno)) return fd;
  const int error = errno;
  if (!HeldFoldersInPlace()) {
    errno = ESTALE;
  } else if (error == ESTALE) {
    // Found, but not below the folders it was reached through: it left the tree since its folder
    // was listed, and is named as a held folder that leaves is.
    WriteLine(Console::kError, "Vantrim: " + failed + ": " + kLeftTheTree);
    errno = ESTALE;
  } else {
    errno = error;
  }
  return -1;
}

bool KnownToHoldNoFolders(std::string path) {
  const std::string wanted = Normalize(path);
  Held* base = InnermostHolding(wanted);
  if (base == nullptr || wanted.size() <= base->prefix.size()) return false;
  std::string name = wanted.substr(base->prefix.size(), wanted.size() - base->prefix.size() - 1);
  if (name.find('/') != std::string::npos || name == "." || name == "..") return false;
  if (!base->tells_folders) return false;
  return HoldsNoFolders(base->fd, name, base->tells_folders);
}

}  // namespace platform
