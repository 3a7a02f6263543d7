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

// Starts removing everything in the directory open as fd, then the directory itself, name in the
// folder open as parent_fd, and returns: the removal goes on over the pool's threads. path names
// it in lines on standard error; id is what it is, place and parent_place where it and its folder
// were reached (placement_posix.h), checked_tick when it was checked, on opening it
// (Recheck::Tick() read before the open), parent_checked_tick when its folder was.
// above_in_place checks the folders above, and names the one that left the tree, if one did:
// then the match, which left with it, is not named again; it is called from the removal's threads,
// so only while the walk waits for the removal. keep_open: how many directories no thread uses
// may stay open (descriptor_share_posix.h). The root of the tree that the places name must stay
// open until ended is called. Takes both descriptors over. With here, the caller does the first
// piece of the removal before this returns. Once all of it is done, what stays named (the match too
// where memory ran out), and its descriptors closed, ended is called with how long it took, in
// nanoseconds, on whichever thread did the last of it. Throws bad_alloc, with the descriptors
// closed and ended not called, where it could not be started.
void StartRemoval(int parent_fd, Placement parent_place, long long parent_checked_tick,
                  std::function<bool()> above_in_place, std::string path, std::string name, int fd,
                  const DirectoryId& id, Placement place, long long checked_tick,
                  std::size_t keep_open, std::function<void(long long)> ended, bool here);

}  // namespace platform
