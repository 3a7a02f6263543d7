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

// Opens the subdirectory name of parent for its listing, as OpenSubdirectory does, from parent's
// descriptor found again in table; where it is what it was listed as and no mount point, makes its
// Dir and adopts it into table, held by this thread. Null where there is nothing to list there:
// then this piece of parent's work is over, ended with finisher. Throws bad_alloc, with the
// descriptor closed, where its Dir cannot be made.
Dir* OpenForListing(DirectoryTable& table, Finisher& finisher, Dir* parent,
                    const std::string& name);

}  // namespace platform
