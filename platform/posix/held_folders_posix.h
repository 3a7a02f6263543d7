// The folders the walk holds open, so that whatever is opened below them is reached through their
// descriptors, one name at a time, and never again through a path string that another process
// could redirect with a link.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Registers fd as the open folder that the walk names prefix (a path that ends in a separator),
// until ReleaseFolder. The caller keeps ownership of fd.
void HoldFolder(std::string prefix, int fd);
void ReleaseFolder(int fd);

// How many folders the walk holds open now.
std::size_t HeldFolderCount();

// Opens the directory that path names and returns a descriptor of its own, or -1 with errno set.
// Below the innermost held folder that path lies in, each further component is opened relative to
// the one before, never following a link (ELOOP or ENOTDIR where one stands); "." and ".." are
// refused there (EINVAL). A path below no held folder is opened as it is written, links and all:
// that is only ever the folder the user named.
int OpenFolder(std::string path);

// Whether path names a folder one name below the innermost held folder it lies in that is known to
// hold no folders (see HoldsNoFolders): the walk need not open it to know that nothing it looks for
// is in there.
bool KnownToHoldNoFolders(std::string path);

}  // namespace platform
