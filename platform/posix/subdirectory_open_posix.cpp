#include "platform/posix/subdirectory_open_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "platform/posix/entries_posix.h"
#include "platform/posix/mount_point_posix.h"
#include "platform/posix/removal_hooks_for_tests_posix.h"
#include "platform/posix/removal_pool_posix.h"

namespace platform {

namespace {

// A name that turns from a directory into a file or a link and back is opened this many times
// before it is left.
constexpr int kMostKindChanges = 3;

// Removes the directory name, in the directory open as parent_fd, where it is empty.
bool RemovedAsEmpty(int parent_fd, const std::string& name) {
  const bool removed = unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
  if (removed) NoteRemoval();
  return removed;
}

}  // namespace

int OpenSubdirectory(DirectoryTable& table, Finisher& finisher, Dir* parent, int parent_fd,
                     const std::string& name, const Placement& place, long long checked_tick,
                     bool& parent_held) {
  // Made only where something is said: a path costs a step a level.
  auto path = [&] { return finisher.PathOf(parent) + "/" + name; };
  int fd = -1;
  for (int attempt = 1; fd < 0; ++attempt) {
    fd = table.OpenPlacedAt(place, parent_fd, name, parent->in_place_tick == checked_tick);
    if (fd < 0 && errno == EMFILE) {
      // Out of descriptors: the parent's is given back, and the directory opened by its path
      // from the root, one descriptor at a time.
      table.Release(parent);
      parent_held = false;
      fd = table.OpenFromRootAt(place);
      if (fd < 0) {
        // Not found in the match by its path: something on the way left, or took another's place.
        finisher.NameWhatStays(parent, path(), errno == ESTALE ? kMoved : Reason(EMFILE));
        return -1;
      }
    }
    if (fd >= 0) return fd;
    const int error = errno;
    // Gone, or not where it was: another process removed it, or moved it or a directory above
    // it out of the tree. Whatever left is named once.
    if (error == ENOENT || error == ESTALE || error == ELOOP || error == ENOTDIR) {
      if (!finisher.InPlace(parent, parent_fd)) return -1;
      if (error == ESTALE) Report(path(), kMoved);
      if (error == ENOENT || error == ESTALE) return -1;
    } else {
      // One that this process may not list may hold nothing: then it goes, as rm -rf takes it.
      if (error == EACCES &&
          (!finisher.InPlace(parent, parent_fd) || RemovedAsEmpty(parent_fd, name))) {
        return -1;
      }
      finisher.NameWhatStays(parent, path(), Reason(error));
      return -1;
    }
    // Replaced by a link or a file since it was listed: removed as what it is now, and never
    // followed; where it has become a directory again, opened again.
    if (unlinkat(parent_fd, name.c_str(), 0) == 0 || errno == ENOENT) return -1;
    if (errno != EISDIR || attempt == kMostKindChanges) {
      finisher.NameWhatStays(parent, path(),
                             errno == EISDIR ? NoLongerADirectory(parent_fd, name) : Reason(errno));
      return -1;
    }
  }
  return fd;
}

Dir* OpenForListing(DirectoryTable& table, Finisher& finisher, Dir* parent,
                    const std::string& name) {
  Dir* moved = nullptr;
  int parent_fd = table.Acquire(parent, nullptr, &moved);
  if (parent_fd < 0) {
    finisher.Unreachable(parent, errno, moved, finisher.PathOf(parent) + "/" + name);
    finisher.EndWork(parent, false);
    return nullptr;
  }
  const Placement place = PlacementBelow(parent->place, parent->id, name);
  bool parent_held = true;
  // Read before the open, which checks it: a moment that passes after it is a tick later.
  const long long checked_tick = Recheck::Tick();
  const int fd =
      OpenSubdirectory(table, finisher, parent, parent_fd, name, place, checked_tick, parent_held);
  if (fd < 0) {
    finisher.EndWork(parent, parent_held);
    return nullptr;
  }
  DirectoryId id;
  bool identified = Identify(fd, id);
  if (!identified || IsMountPoint(parent->id, id)) {
    finisher.NameWhatStays(parent, finisher.PathOf(parent) + "/" + name,
                           identified ? kMountPoint : Reason(errno));
    close(fd);
    finisher.EndWork(parent, parent_held);
    return nullptr;
  }
  Dir* dir = nullptr;
  try {
    std::unique_ptr<Dir> made(new Dir);
    made->parent = parent;
    made->name = name;
    made->id = id;
    made->place = place;
    made->checked_tick = checked_tick;
    made->in_place_tick = checked_tick;
    made->entries = OpenEntries(fd);
    if (HasRemovalHook(RemovalInstant::kOpened)) {
      RunRemovalHook(RemovalInstant::kOpened, finisher.PathOf(parent) + "/" + name);
    }
    dir = made.release();
  } catch (const std::bad_alloc&) {
    close(fd);
    throw;
  }
  table.Adopt(dir, fd);
  if (parent_held) table.Release(parent);
  return dir;
}

}  // namespace platform
