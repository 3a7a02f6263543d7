// The removal behind the stand-in interpreter's rd: one path, its match opened from the folders
// the walk holds, its descriptors shared out, and the removal run.
#pragma once

#include <string>

namespace platform {

// Removes the directory at path; with subtree, everything in it too. The folder that holds it is
// found from the folders the walk holds open; the last component of path is never followed as a
// link, and nothing below it ever is: the work goes through open directory descriptors, not path
// strings, so a tree that changes meanwhile cannot lead it outside. A mount point is never
// entered or removed. Whatever stays is reported on standard error, one line each, naming the
// path and the reason.
//
// A subtree is removed by several threads (tree_removal_posix.h), as many as the descriptors it
// may open go round (descriptor_share_posix.h). Where they go round other matches too, this
// returns while it goes on, beside them; WaitForRemovals (removals_in_flight_posix.h) waits for it.
void RemoveDirectoryAt(std::string path, bool subtree);

}  // namespace platform
