// Where a place is below the root, and whether it is still there: openat2 resolves a path beneath
// a folder, through no link and never above it, in one call (Linux 5.6 and later), and a check is
// made of climbs (climb_posix.h).
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <new>
#include <vector>

#include "platform/posix/climb_posix.h"
#include "platform/posix/placement_posix.h"
#include "platform/posix/removal_hooks_for_tests_posix.h"

namespace platform {

namespace {

constexpr int kOpenDirectory = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Where openat2 is missing or forbidden, every place is opened from its parent and then checked.
std::atomic<bool> resolving_beneath{true};

int OpenBeneath(int root_fd, const std::string& relative) {
  open_how how{};
  how.flags = kOpenDirectory;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
  long fd = syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof(how));
  // A sandbox that does not know the call may forbid it rather than say it is missing.
  if (fd < 0 && (errno == ENOSYS || errno == EPERM)) {
    resolving_beneath = false;
    errno = ENOSYS;
  }
  return static_cast<int>(fd);
}

// Whether the directory open as fd, at from_depth on the way up from place, is still in place's
// match, and the match still named as it was, where the match is no deeper than it and less than
// kLevelsChecked levels above it: the climb from there to the next anchor up passes the match.
// kInPlace where it is, or where the match is not on that stretch.
Placed InMatch(int fd, std::size_t from_depth, const Placement& place) {
  const std::size_t match = place.match_depth;
  if (match == 0 || match > from_depth || match <= AnchorDepth(from_depth)) {
    return Placed::kInPlace;
  }
  bool same = false;
  if (!ClimbsTo(fd, from_depth - match, place.match, same)) return Placed::kUnknown;
  if (!same) return Placed::kLeft;
  if (!NamesAbove(fd, from_depth - match + 1, place.match_name, place.match, same)) {
    return Placed::kUnknown;
  }
  return same ? Placed::kInPlace : Placed::kLeft;
}

// The anchors a thread last found below the root, one a kLevelsChecked levels from the root
// (anchors[0]) down, and the last tick for which that finding vouches (VouchedUntil): a place is
// below the root too where its anchor is one of them, or where a climb from the place reaches the
// deepest of them. Where they were found in a removal, the climb passed its match, and those below
// the match were found in it: they vouch for places of that match alone.
struct RootReached {
  DirectoryId root;
  DirectoryId match;
  std::size_t match_depth = 0;
  std::vector<DirectoryId> anchors;
  long long until = 0;
};
thread_local RootReached root_reached;

// How many times a climb to the root that paused on its way is made before its finding is taken:
// a process stopped once, by a user's Ctrl-Z, is found on the climb made again; where that one
// pauses too (a machine so busy that the thread is not run for a millisecond at a time), what it
// found is taken as any climb's, and stands for as long again as it took.
constexpr int kClimbsWherePaused = 2;

// A step of a climb (one open of kLevelsChecked levels up, and a statx) takes microseconds: one
// that took longer than this was a pause, the process stopped or the thread not run.
using Clock = std::chrono::steady_clock;
constexpr auto kLongestStep = std::chrono::milliseconds(1);

// Where memory runs out, a deeper anchor is not kept, and the next check climbs further.
void AddAnchor(RootReached& known, const DirectoryId& anchor) {
  try {
    known.anchors.push_back(anchor);
  } catch (const std::bad_alloc&) {
  }
}

// The climb from the directory open as fd, at place, whose anchor it has reached, on to the root,
// an anchor's levels at a time: each anchor on the way is kept in known, which then vouches for
// them from start (the tick the check began) on. paused: set where a step took far longer than a
// step takes, as where the process was stopped on its way.
Placed ClimbToRoot(int fd, const Placement& place, long long start, RootReached& known,
                   bool& paused) {
  const std::size_t anchor_at = AnchorDepth(place.depth) / kLevelsChecked;
  known.until = 0;
  try {
    known.anchors.assign(anchor_at + 1, DirectoryId());
  } catch (const std::bad_alloc&) {
    known.anchors.clear();
    bool same = false;
    if (!ClimbsTo(fd, place.depth, place.root, same)) return Placed::kUnknown;
    if (!same) return Placed::kLeft;
    if (place.match_depth == 0) return Placed::kInPlace;
    if (!ClimbsTo(fd, place.depth - place.match_depth, place.match, same)) return Placed::kUnknown;
    if (!same) return Placed::kLeft;
    // Its name is checked where it is near enough for one call; where memory has run out, a
    // place deeper down is not checked so far.
    const std::size_t above_match = place.depth - place.match_depth + 1;
    if (above_match > kLevelsChecked) return Placed::kInPlace;
    if (!NamesAbove(fd, above_match, place.match_name, place.match, same)) return Placed::kUnknown;
    return same ? Placed::kInPlace : Placed::kLeft;
  }
  known.root = place.root;
  known.match = place.match;
  known.match_depth = place.match_depth;
  known.anchors[anchor_at] = place.anchor;
  Clock::time_point seen = Clock::now();
  int from = openat(fd, Climb(place.depth - anchor_at * kLevelsChecked),
                    O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  Placed placed = from >= 0 ? Placed::kInPlace : Placed::kUnknown;
  for (std::size_t at = anchor_at; placed == Placed::kInPlace && at > 0; --at) {
    placed = InMatch(from, at * kLevelsChecked, place);
    if (placed != Placed::kInPlace) break;
    const int up =
        openat(from, Climb(kLevelsChecked), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(from);
    from = up;
    if (from < 0 || !IdentityAt(from, known.anchors[at - 1])) placed = Placed::kUnknown;
    const Clock::time_point now = Clock::now();
    paused = paused || now - seen > kLongestStep;
    seen = now;
    if (HasClimbHook()) RunClimbHook((at - 1) * kLevelsChecked);
  }
  const int error = errno;
  if (from >= 0) close(from);
  if (placed == Placed::kInPlace && !SameDirectory(known.anchors[0], place.root)) {
    placed = Placed::kLeft;
  }
  if (placed != Placed::kInPlace) {
    known.anchors.clear();
    errno = error;
    return placed;
  }
  paused = paused || Clock::now() - seen > kLongestStep;
  const long long end = Recheck::Tick();
  known.until = VouchedUntil(start, end);
  return placed;
}

}  // namespace

Placement RootPlacement(int root_fd, const DirectoryId& id) {
  Placement place;
  place.root_fd = root_fd;
  place.anchor = id;
  place.root = id;
  return place;
}

Placement PlacementBelow(const Placement& parent, const DirectoryId& parent_id,
                         const std::string& name) {
  Placement place;
  place.root_fd = parent.root_fd;
  place.root = parent.root;
  place.match = parent.match;
  place.match_depth = parent.match_depth;
  place.match_name = parent.match_name;
  place.depth = parent.depth + 1;
  place.anchor = AnchorDepth(place.depth) == parent.depth ? parent_id : parent.anchor;
  if (AnchorDepth(place.depth) == 0) {
    place.relative = parent.relative.empty() ? name : parent.relative + "/" + name;
  }
  return place;
}

Placement MatchPlacement(Placement place, const DirectoryId& id, const std::string& name) {
  place.match = id;
  place.match_depth = place.depth;
  place.match_name = name;
  return place;
}

// Opens place by its path from the root. Where it is in a match, what is reached must be in the
// match still: a namesake may have taken the place of the match, or of a directory on the way.
int OpenBeneathInMatch(const Placement& place) {
  const int fd = OpenBeneath(place.root_fd, place.relative);
  if (fd < 0) return -1;
  const Placed placed = InMatch(fd, place.depth, place);
  if (placed == Placed::kInPlace) return fd;
  const int error = placed == Placed::kLeft ? ESTALE : errno;
  close(fd);
  errno = error;
  return -1;
}

int OpenFromRoot(const Placement& place) {
  if (place.relative.empty() || !resolving_beneath.load()) {
    errno = ENOSYS;
    return -1;
  }
  return OpenBeneathInMatch(place);
}

int OpenPlaced(const Placement& place, int parent_fd, const std::string& name,
               bool parent_in_place) {
  if (parent_in_place) return openat(parent_fd, name.c_str(), kOpenDirectory);
  if (!place.relative.empty() && resolving_beneath.load()) {
    int fd = OpenBeneathInMatch(place);
    // Where the path from the root does not lead to a directory, what it met on the way is not
    // known: the name itself is looked at, from its parent, and the parent's place checked.
    if (fd >= 0 || (errno != ENOSYS && errno != ENOENT && errno != ELOOP && errno != ENOTDIR &&
                    errno != EXDEV)) {
      return fd;
    }
  }
  int fd = openat(parent_fd, name.c_str(), kOpenDirectory);
  if (fd < 0) return -1;
  Placed placed = StillInPlace(fd, place);
  if (placed == Placed::kInPlace) return fd;
  int error = placed == Placed::kLeft ? ESTALE : errno;
  close(fd);
  errno = error;
  return -1;
}

bool ParentIs(int fd, const DirectoryId& id) {
  bool same = false;
  return ClimbsTo(fd, 1, id, same) && same;
}

Placed StillInPlace(int fd, const Placement& place) {
  const std::size_t levels = place.depth - AnchorDepth(place.depth);
  if (levels == 0) return Placed::kInPlace;
  bool same = false;
  if (!ClimbsTo(fd, levels, place.anchor, same)) return Placed::kUnknown;
  if (!same) return Placed::kLeft;
  const Placed in_match = InMatch(fd, place.depth, place);
  if (in_match != Placed::kInPlace || AnchorDepth(place.depth) == 0) return in_match;
  // A folder above the anchor may have moved, and the anchor with it: the climb goes on to the
  // root, or to an anchor that the thread found below the root for as long as that finding
  // vouches. A place below that anchor is vouched for no longer than it is.
  long long start = Recheck::Tick();
  const std::size_t anchor_at = AnchorDepth(place.depth) / kLevelsChecked;
  RootReached& known = root_reached;
  if (start <= known.until && !known.anchors.empty() && SameDirectory(known.root, place.root) &&
      known.match_depth == place.match_depth && SameDirectory(known.match, place.match)) {
    if (anchor_at < known.anchors.size() && SameDirectory(known.anchors[anchor_at], place.anchor)) {
      return Placed::kInPlace;
    }
    // A climb to the deepest anchor known tells of the match only where that anchor is in it.
    const std::size_t deepest = known.anchors.size() - 1;
    const bool match_above_deepest =
        place.match_depth < place.depth && place.match_depth > deepest * kLevelsChecked;
    if (anchor_at > deepest && !match_above_deepest &&
        ClimbsTo(fd, place.depth - deepest * kLevelsChecked, known.anchors[deepest], same) &&
        same) {
      if (anchor_at == deepest + 1) AddAnchor(known, place.anchor);
      return Placed::kInPlace;
    }
  }
  // A climb during which the thread paused saw the levels below the pause before it, and a folder
  // among them may have moved meanwhile: it is made again.
  for (int climbs = 1;; ++climbs) {
    bool paused = false;
    const Placed placed = ClimbToRoot(fd, place, start, known, paused);
    if (!paused || placed != Placed::kInPlace || climbs == kClimbsWherePaused) return placed;
    start = Recheck::Tick();
  }
}

std::size_t LevelsInPlace(int fd, const std::vector<DirectoryId>& way_up) {
  std::size_t levels = 0;
  bool same = true;
  while (levels < way_up.size() && ClimbsTo(fd, levels + 1, way_up[levels], same) && same) {
    ++levels;
  }
  return levels;
}

void SetResolvingBeneath(bool on) {
  resolving_beneath = on;
}

}  // namespace platform
