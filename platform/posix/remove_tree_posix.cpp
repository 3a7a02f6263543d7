#include "platform/posix/remove_tree_posix.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/descriptor_share_posix.h"
#include "platform/posix/finisher_posix.h"
#include "platform/posix/held_folders_posix.h"
#include "platform/posix/mount_point_posix.h"
#include "platform/posix/open_descriptors_posix.h"
#include "platform/posix/removal_pool_posix.h"
#include "platform/posix/tree_removal_posix.h"

namespace platform {

namespace {

// At most so many threads work while the caps stands.
class ThreadsCap {
 public:
  explicit ThreadsCap(std::size_t threads) { CapWorkThreads(static_cast<unsigned>(threads)); }
  ~ThreadsCap() { CapWorkThreads(0); }
  ThreadsCap(const ThreadsCap&) = delete;
  ThreadsCap& operator=(const ThreadsCap&) = delete;
};

// Splits a path into the folder that holds its last component and that component, ignoring
// separators at the end.
void SplitLast(std::string path, std::string& folder, std::string& last) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    last = path;
  } else {
    folder = slash == 0 ? "/" : path.substr(0, slash);
    last = path.substr(slash + 1);
  }
}

}  // namespace

void RemoveDirectoryAt(std::string path, bool subtree) {
  std::string folder;
  std::string last;
  SplitLast(path, folder, last);
  if (last.empty() || last == "." || last == ".." || path == "/") {
    Report(path, "refusing to remove this directory");
    return;
  }

  // The folder part is found from the folder the walk holds open, one name at a time, links never
  // followed; only the folder the user named is opened as the path reads.
  Reached parent;
  int parent_fd = OpenFolder(folder, parent);
  if (parent_fd < 0) {
    // A folder that has left the tree is named already.
    if (errno != ESTALE) Report(path, errno == ELOOP ? "a link stands in its path" : Reason(errno));
    return;
  }
  const Placement place = PlacementBelow(parent.place, parent.id, last);
  // Read before the open, which checks it: a moment that passes after it is a tick later.
  const long long checked_tick = Recheck::Tick();
  int fd = OpenPlaced(place, parent_fd, last);
  DirectoryId parent_id;
  DirectoryId id;
  if (fd < 0) {
    const int error = errno;
    // Not where the walk listed it: the folder that holds it, or one above, may have left the
    // tree, and is then named.
    if (HeldFoldersInPlace()) {
      if (error == ELOOP || error == ENOTDIR) {
        Report(path, NoLongerADirectory(parent_fd, last));
      } else if (error == ESTALE) {
        Report(path, kMoved);
      } else if (error == EACCES && subtree &&
                 StillInPlace(parent_fd, parent.place) == Placed::kInPlace &&
                 (unlinkat(parent_fd, last.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)) {
        // One that this process may not list may hold nothing: then it goes, as rm -rf takes it.
      } else if (error != ENOENT) {
        // Gone: another process removed it since the walk listed it.
        Report(path, Reason(error));
      }
    }
  } else if (!Identify(fd, id) ||
             (NeedsParentToTellMountPoint(id) && !Identify(parent_fd, parent_id))) {
    Report(path, Reason(errno));
    close(fd);
  } else if (IsMountPoint(parent_id, id)) {
    Report(path, kMountPoint);
    close(fd);
  } else if (!subtree) {
    close(fd);
    if (StillInPlace(parent_fd, parent.place) == Placed::kLeft) {
      if (HeldFoldersInPlace()) Report(path, kMoved);
    } else if (unlinkat(parent_fd, last.c_str(), AT_REMOVEDIR) != 0) {
      Report(path, Reason(errno));
    }
  } else {
    rlimit limit{};
    std::size_t most = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                           ? static_cast<std::size_t>(limit.rlim_cur)
                           : static_cast<std::size_t>(-1);
    // Besides the removal's own: those the process was started with, the walk's folders, and the
    // descriptor of the folder that holds the match.
    DescriptorShare share = ShareDescriptors(most, InheritedDescriptors() + HeldFolderCount() + 1);
    ThreadsCap cap(share.threads);
    RemoveSubtree(parent_fd, parent.place, HeldFoldersInPlace, path, last, fd, id, place,
                  checked_tick, share.keep_open);
  }
  close(parent_fd);
}

}  // namespace platform
