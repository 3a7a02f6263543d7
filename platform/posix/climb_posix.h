// Reading what is above a directory by climbing from its descriptor, ".." after "..": the
// system calls that a check of a place is made of (placement_posix.h decides which to make).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "platform/posix/mount_point_posix.h"
#include "platform/posix/placement_posix.h"

namespace platform {

// "..", "../.." and so on, for 0 to kLevelsChecked levels.
const char* Climb(std::size_t levels);

// Status of the directory levels ".." above the directory open as fd. False, errno set, where the
// climb cannot be made.
bool StatAbove(int fd, std::size_t levels, struct statx& info);

// Whether levels ".." above the directory open as fd is the directory id, in same. False, errno
// set, where the climb cannot be made.
bool ClimbsTo(int fd, std::size_t levels, const DirectoryId& id, bool& same);

// Whether the folder levels ".." above the directory open as fd (1 to kLevelsChecked) still holds
// id as name. False, errno set, where the climb cannot be made (ENOENT where the directory named
// so was removed); where the name is not found, or names another, same is false.
bool NamesAbove(int fd, std::size_t levels, const std::string& name, const DirectoryId& id,
                bool& same);

// The identity of the directory open as fd, which may be a path (O_PATH).
bool IdentityAt(int fd, DirectoryId& id);

}  // namespace platform
