// Where a folder of the walk or a directory of a removal was reached below the root of the tree
// (mainfolder, opened by its path), and whether it is still there: another process may move a
// folder out of the tree while the walk or a removal is in it, and whatever is open there moves
// with it. A place is checked when it is acted on:
// - what is opened below the root is opened by its path from the root, never leaving it and never
//   through a link, so that it is below the root when it is opened;
// - before the entries of a directory are removed, and before a directory is removed from its
//   parent, the one acted on is checked by climbing from its open descriptor, ".." after "..",
//   back to the folder it was reached from: where that is no longer so many levels above it, it
//   has left.
// - a directory of a removal is checked against the match as well: one moved elsewhere in the
//   tree, to the same depth, still climbs to the root, but no longer to the match, and what is
//   opened by its path from the root may be a namesake that took the match's place. And the match
//   must still be named as it was found: renamed or swapped with a folder beside it, even at the
//   same depth, it is no longer what the sweep was asked to remove.
// A path from the root is resolved, and a climb made, over at most kLevelsChecked levels: deeper
// down, a place is checked from the folder kLevelsChecked levels or fewer above it (its anchor).
// That the anchor is still below the root, where a folder above it may have moved too, is checked
// by a climb on to the root, or to an anchor at or above its own that the same thread found below
// the root (and in the same match) a moment before (VouchedUntil), so that a check costs about the
// same at any depth; a climb on which the thread paused, stopped or not run, is made again.
// What stays open is the instant between a check and the system call that follows it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/posix/mount_point_posix.h"

namespace platform {

constexpr std::size_t kLevelsChecked = 16;

// The depth of the anchor of a place at depth (the root is at 0): the deepest multiple of
// kLevelsChecked above it.
constexpr std::size_t AnchorDepth(std::size_t depth) {
  return depth == 0 ? 0 : (depth - 1) / kLevelsChecked * kLevelsChecked;
}

struct Placement {
  int root_fd = -1;             // the root of the tree, open while anything below it is worked on
  std::size_t depth = 0;        // names below the root
  std::string relative;         // its path from the root, names joined by '/', where its anchor is
                                // the root; else empty
  DirectoryId anchor;           // the folder that a check climbs to: at AnchorDepth(depth)
  DirectoryId root;             // the root's identity
  DirectoryId match;            // the match it is in, or is, where it is one of a removal
  std::size_t match_depth = 0;  // the match's depth; 0 for a folder of the walk
  std::string match_name;       // the match's name in the folder it was found in
};

// The root itself, open as root_fd, which is id.
Placement RootPlacement(int root_fd, const DirectoryId& id);

// The place of name, in the folder at parent, which is parent_id: in the same match as parent.
Placement PlacementBelow(const Placement& parent, const DirectoryId& parent_id,
                         const std::string& name);

// The place of a match named name, reached at place, which is id: every place below it is checked
// to be in it, and it to be named so still.
Placement MatchPlacement(Placement place, const DirectoryId& id, const std::string& name);

// Opens the directory name, in the folder at parent_place open as parent_fd, for listing, never
// following a link: by its path from the root, never leaving the root, where its anchor is the
// root; else from its parent, and then checked by a climb to its anchor. -1 with errno set where
// it cannot be: ELOOP or ENOTDIR where a link or a file stands in its place or on its way, ENOENT
// where its name or a name on its way is gone, ESTALE where it is not below its anchor or its
// match.
// parent_in_place: the parent was found in place at this tick of the clock; then what is opened
// from it now is in place too, and is opened from it alone.
int OpenPlaced(const Placement& place, int parent_fd, const std::string& name,
               bool parent_in_place = false);

// Opens the directory at place for listing by its path from the root alone, beneath the root and
// through no link: one descriptor, and no other held meanwhile. -1 with errno set; ENOSYS where
// it cannot be opened so (its anchor is not the root, or the system cannot).
int OpenFromRoot(const Placement& place);

enum class Placed { kInPlace, kLeft, kUnknown };

// Whether the directory open as fd is in the directory id now: one step up from it.
bool ParentIs(int fd, const DirectoryId& id);

// Whether the folder or directory open as fd, reached at place, is still there: a climb of as many
// levels as it is below its anchor must reach the anchor, and one of as many as it is below its
// match, the match. kUnknown, with errno set, where the climb could not be made.
Placed StillInPlace(int fd, const Placement& place);

// How many levels above the directory open as fd are still the directories it was reached
// through: way_up holds their identities, its parent's first. Where it is as many as way_up holds,
// the way is whole that far; where it is fewer, the directory that many levels above fd is the one
// that left its parent. Made where something has left: it costs a climb a level.
std::size_t LevelsInPlace(int fd, const std::vector<DirectoryId>& way_up);

// When a directory whose entries are being removed is checked again: before the first removal,
// unless it was checked at this tick of the clock (a few milliseconds); then after
// kRemovalsBetweenChecks removals in it, or at once where the clock has ticked since its last
// check, as after the process was stopped and continued, or a removal that waited on the device.
class Recheck {
 public:
  // checked_tick: the tick (Tick()) at which the directory was last checked, 0 for none.
  explicit Recheck(long long checked_tick);
  // Counts a removal about to be made; true where the directory is to be checked before it.
  bool Due();

  // The clock's tick now: read without a system call.
  static long long Tick();

 private:
  std::size_t removals_ = 0;
  long long tick_;
};

constexpr std::size_t kRemovalsBetweenChecks = 128;

// The last tick for which a climb to the root, begun at tick start and ended at tick end, vouches
// that the anchor it began from is below the root: the tick it ended in, and where it took longer
// than a tick, as long again. A climb sees each level at another instant, so it tells no more than
// that anyway; and a place as deep as that (a chain of hundreds of thousands of levels) is then
// checked at most half of the time, not again before each step of the removal, which would take
// the time of a climb for every one of its levels.
constexpr long long VouchedUntil(long long start, long long end) {
  return end + (end - start);
}

// For the tests: whether the path from the root is resolved by the system at once (openat2), or
// as where the system cannot (before Linux 5.6, or where a sandbox forbids it), from the parent and
// checked by a climb.
void SetResolvingBeneath(bool on);

}  // namespace platform
