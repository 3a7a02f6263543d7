#include "platform/posix/subdirectory_open_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace platform
