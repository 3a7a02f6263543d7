// The folders the walk holds open, so that whatever is opened below them is reached through their
// descriptors, one name at a time, and never again through a path string that another process
// could redirect with a link; and where each was reached below the root, so that a folder moved
// out of the tree meanwhile is found out before anything is done below it (placement_posix.h).
#pragma once

#include <cstddef>
#include <string>

#include "platform/posix/placement_posix.h"

namespace platform {

// What a folder is and where it was reached, as OpenFolder found it.
struct Reached {
  Placement place;
  DirectoryId id;  // known where it is an anchor: the root, and every kLevelsChecked levels
  long long checked_tick = 0;  // the tick (Recheck::Tick()) read before it was opened, and so found
                               // in place
};

// Registers fd as the open folder that the walk names prefix (a path that ends in a separator),
// reached as OpenFolder said, until ReleaseFolder. The caller keeps ownership of fd.
void HoldFolder(std::string prefix, int fd, const Reached& reached);
void ReleaseFolder(int fd);

// How many folders the walk holds open now.
std::size_t HeldFolderCount();

// Opens the directory that path names and returns a descriptor of its own, or -1 with errno set;
// sets reached. Below the innermost held folder that path lies in, each further component is
// opened as OpenPlaced opens it, never following a link (ELOOP or ENOTDIR where one stands), and
// "." and ".." are refused (EINVAL). Where what it finds there is not below the root, or a held
// folder has left the tree, the folder that left is named on standard error, once, and the error
// is ESTALE. A path below no held folder is opened as it is written, links and all: that is only
// ever the folder the user named, which becomes the root.
int OpenFolder(std::string path, Reached& reached);

// Whether the held folder open as fd has been found to have left the tree: nothing more is listed
// in it.
bool HasLeft(int fd);

// Checks the held folders from the root down, the innermost at most: the first that is no longer
// where it was reached is named on standard error, once, and it and those below it are marked as
// left. False where one has left (now or before).
bool HeldFoldersInPlace();

// Whether path names a folder one name below the innermost held folder it lies in that is known to
// hold no folders (see HoldsNoFolders): the walk need not open it to know that nothing it looks for
// is in there.
bool KnownToHoldNoFolders(std::string path);

}  // namespace platform
