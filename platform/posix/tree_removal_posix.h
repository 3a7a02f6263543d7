// The removal of one match, spread over the pool's threads a directory at a time: each is listed
// a batch of entries at a time, its files unlinked, its subdirectories handed out, and it is
// removed by whoever finishes its last subdirectory (finisher_posix.h). Everything below the
// match is reached through open directory descriptors, never a path, never following a link,
// never entering a mount point.
#pragma once

#include <cstddef>
#include <string>

#include "platform/posix/mount_point_posix.h"

namespace platform {

// Removes everything in the directory open as fd, then the directory itself, name in the folder
// open as parent_fd; path names it in lines on standard error. Takes fd over; parent_fd stays the
// caller's. keep_open: how many directories no thread uses may stay open
// (descriptor_share_posix.h). Returns when all of it is done.
void RemoveSubtree(int parent_fd, std::string path, std::string name, int fd, const DirectoryId& id,
                   std::size_t keep_open);

}  // namespace platform
