// How a removal opens a subdirectory it has listed: by its place below the root, as descriptors
// allow, and what it does where the name no longer leads to that directory.
#pragma once

#include <string>

#include "platform/posix/directory_table_posix.h"
#include "platform/posix/finisher_posix.h"
#include "platform/posix/placement_posix.h"

namespace platform {

// Opens the subdirectory name of parent, open as parent_fd and held by this thread, reached at
// place, never following a link; checked_tick is the tick read before the open. Returns its
// descriptor, or -1 where there is nothing to list there: gone, moved out of the tree (named
// once), removed as the file or link it has become or as an empty directory this process may
// not list, or left and named. Clears parent_held where the parent's descriptor was given back
// for want of descriptors.
int OpenSubdirectory(DirectoryTable& table, Finisher& finisher, Dir* parent, int parent_fd,
                     const std::string& name, const Placement& place, long long checked_tick,
                     bool& parent_held);

}  // namespace platform
