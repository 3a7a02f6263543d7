// The removal of one match, spread over the pool's threads a directory at a time: each is listed
// a batch of entries at a time (batch_reading_posix.h), its files unlinked, its subdirectories
// shared out (work_shares_posix.h), and it is removed by whoever finishes its last piece of work
// (finisher_posix.h).
//
// What it defends against, and how:
// - A link, or a tree moved or swapped while it is removed, leading outside the match: everything
//   below the match is reached through open directory descriptors, never a path, and opened never
//   following a link; a directory opened again is checked to be the one it was
//   (directory_table_posix.h), else it is named and left where it went.
// - A mount point inside the match: never entered or removed (mount_point_posix.h).
// - A tree deeper than any stack: no recursion, here or where paths are named.
// - A tree wider or deeper than the limit on open files: directories no thread uses are closed and
//   found again; a thread out of descriptors waits for others to release theirs.
// - Another process removing the same tree: what is gone counts as removed, unsaid.
// Whatever stays is named on standard error, one line each, with the reason.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/posix/mount_point_posix.h"
#include "platform/posix/placement_posix.h"

namespace platform {

// Removes everything in the directory open as fd, then the directory itself, name in the folder
// open as parent_fd; path names it in lines on standard error; id is what it is, place and
// parent_place where it and its folder were reached (placement_posix.h), checked_tick when it was
// checked, on opening it (Recheck::Tick() read before the open), parent_checked_tick when its
// folder was. above_in_place checks the
// folders above, and names the one that left the tree, if one did: then the match, which left
// with it, is not named again. Takes fd over; parent_fd stays the caller's. keep_open: how many
// directories no thread uses may stay open (descriptor_share_posix.h). Returns when all of it is
// done: true; false where memory ran out, so that the match was left unfinished (what is named of
// it then is the caller's to say).
bool RemoveSubtree(int parent_fd, const Placement& parent_place, long long parent_checked_tick,
                   std::function<bool()> above_in_place, std::string path, std::string name, int fd,
                   const DirectoryId& id, const Placement& place, long long checked_tick,
                   std::size_t keep_open);

}  // namespace platform
