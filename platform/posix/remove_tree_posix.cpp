#include "platform/posix/remove_tree_posix.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <new>

#include "platform/posix/descriptor_share_posix.h"
#include "platform/posix/finisher_posix.h"
#include "platform/posix/held_folders_posix.h"
#include "platform/posix/mount_point_posix.h"
#include "platform/posix/open_descriptors_posix.h"
#include "platform/posix/owned_fd_posix.h"
#include "platform/posix/removal_pool_posix.h"
#include "platform/posix/removals_in_flight_posix.h"
#include "platform/posix/tree_removal_posix.h"

namespace platform {

namespace {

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

// Says why the directory last, listed in the folder open as parent_fd, could not be opened, where
// that is to be said: not where it is gone (another process removed it since the walk listed
// it), nor where a folder above it has left the tree, which is named so. An empty directory that
// this process may not list is removed, as rm -rf removes it.
void Unopened(const std::string& path, int parent_fd, const Reached& parent,
              const std::string& last, bool subtree, int error) {
  if (!HeldFoldersInPlace()) return;
  if (error == ELOOP || error == ENOTDIR) {
    Report(path, NoLongerADirectory(parent_fd, last));
  } else if (error == ESTALE) {
    Report(path, kMoved);
  } else if (error == EACCES && subtree &&
             StillInPlace(parent_fd, parent.place) == Placed::kInPlace &&
             (unlinkat(parent_fd, last.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)) {
    return;
  } else if (error != ENOENT) {
    Report(path, Reason(error));
  }
}

// Hands the removal of the match open as fd, everything in it, over to the pool's threads, with
// the descriptors that the limit leaves it, and goes on while as many others may be in removal
// beside it as those descriptors go round; where none may, waits for it, as it does where memory
// ran out to start it.
void RemoveWhole(const std::string& path, OwnedFd& parent_fd, const Reached& parent,
                 const std::string& last, OwnedFd& fd, const DirectoryId& id,
                 const Placement& place, long long checked_tick) {
  rlimit limit{};
  std::size_t most = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                         ? static_cast<std::size_t>(limit.rlim_cur)
                         : static_cast<std::size_t>(-1);
  // Besides the removals': those the process was started with, the walk's folders, and the
  // descriptor of the folder that holds the match.
  DescriptorShare share = ShareDescriptors(most, InheritedDescriptors() + HeldFolderCount() + 1);
  // Before another starts, at most that many in flight, this one among them.
  WaitForRemovals(share.beside);
  // The folders the walk holds are the walk's: they are looked at from the removal's threads only
  // where the walk waits for it.
  std::function<bool()> above_in_place;
  if (share.beside == 0) above_in_place = HeldFoldersInPlace;
  RemovalStarted(share.threads);
  try {
    StartRemoval(parent_fd.Release(), parent.place, parent.checked_tick, above_in_place, path, last,
                 fd.Release(), id, place, checked_tick, share.keep_open, RemovalEnded,
                 share.beside == 0 || !HandMatchOn(PoolNow(), LastRemovalTook()));
  } catch (const std::bad_alloc&) {
    RemovalEnded(0);
    throw;
  }
  WaitForRemovals(share.beside);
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
  OwnedFd parent_fd(OpenMakingRoom([&] { return OpenFolder(folder, parent); }));
  if (parent_fd.get() < 0) {
    // A folder that has left the tree is named already.
    if (errno != ESTALE) Report(path, errno == ELOOP ? "a link stands in its path" : Reason(errno));
    return;
  }
  const Placement place = PlacementBelow(parent.place, parent.id, last);
  long long checked_tick = 0;
  OwnedFd fd(OpenMakingRoom([&] {
    // Read before the open, which checks it: a moment that passes after it is a tick later.
    checked_tick = Recheck::Tick();
    return OpenPlaced(place, parent_fd.get(), last);
  }));
  DirectoryId parent_id;
  DirectoryId id;
  if (fd.get() < 0) {
    Unopened(path, parent_fd.get(), parent, last, subtree, errno);
  } else if (!Identify(fd.get(), id) ||
             (NeedsParentToTellMountPoint(id) && !Identify(parent_fd.get(), parent_id))) {
    Report(path, Reason(errno));
  } else if (IsMountPoint(parent_id, id)) {
    Report(path, kMountPoint);
  } else if (!subtree) {
    close(fd.Release());
    if (StillInPlace(parent_fd.get(), parent.place) == Placed::kLeft) {
      if (HeldFoldersInPlace()) Report(path, kMoved);
    } else if (unlinkat(parent_fd.get(), last.c_str(), AT_REMOVEDIR) != 0) {
      Report(path, Reason(errno));
    }
  } else {
    RemoveWhole(path, parent_fd, parent, last, fd, id, place, checked_tick);
  }
}

}  // namespace platform
