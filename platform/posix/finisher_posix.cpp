#include "platform/posix/finisher_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/console_posix.h"
#include "platform/posix/removal_hooks_for_tests_posix.h"
#include "platform/posix/removal_pool_posix.h"

namespace platform {

namespace {}  // namespace

const char kMountPoint[] = "a mount point; left in place with all that is mounted there";
const char kMoved[] = "moved out of its place while it was removed; left where it went";
const char kStaysForWhatItHolds[] = "left in place, as not everything in it could be removed";

// Written without a string made of the pieces: where memory has run out, the line still goes.
void Report(const std::string& path, const std::string& reason) {
  WriteLinePieces(Console::kError, {"rd: ", path, ": ", reason});
}

std::string Reason(int error) {
  return std::strerror(error);
}

std::string NoLongerADirectory(int dir_fd, const std::string& name) {
  struct stat info {};
  if (fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return Reason(errno);
  if (S_ISLNK(info.st_mode)) return "a link, not a directory; left in place";
  if (S_ISDIR(info.st_mode)) {
    return "changed between a directory and a file or link while it was removed; left in place";
  }
  return "a file, not a directory; left in place";
}

Finisher::Finisher(std::string top_path, Placement parent_place, long long parent_checked_tick,
                   std::function<bool()> above_in_place, DirectoryTable& table)
    : top_path_(std::move(top_path)),
      parent_place_(std::move(parent_place)),
      parent_checked_tick_(parent_checked_tick),
      above_in_place_(std::move(above_in_place)),
      table_(table) {}

std::string Finisher::PathOf(const Dir* dir) const {
  std::vector<const std::string*> names;
  std::size_t length = top_path_.size();
  for (; dir->parent != nullptr; dir = dir->parent) {
    names.push_back(&dir->name);
    length += dir->name.size() + 1;
  }
  std::string path;
  path.reserve(length);
  path += top_path_;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    path += '/';
    path += **it;
  }
  return path;
}

void Finisher::NameWhatStays(Dir* dir, const std::string& path, const std::string& reason) {
  Report(path, reason);
  dir->something_stays = true;
}

void Finisher::Moved(Dir* dir) {
  if (dir->moved.exchange(true)) return;
  if (dir->parent == nullptr && above_in_place_ && !above_in_place_()) return;
  Report(PathOf(dir), kMoved);
}

// Climbs from dir, one level at a time, against the directories it was reached through: the first
// that is no longer in its parent is the one that left. Where the way is whole up to the match,
// the match itself is named: the folder above it has left, or the match has.
Dir* Finisher::WhatLeft(Dir* dir, int fd) const {
  std::vector<DirectoryId> way_up;
  std::vector<Dir*> dirs;
  for (Dir* up = dir->parent; up != nullptr; up = up->parent) {
    way_up.push_back(up->id);
    dirs.push_back(up);
  }
  const std::size_t levels = LevelsInPlace(fd, way_up);
  if (levels == 0) return dir;
  return levels < dirs.size() ? dirs[levels - 1] : dirs.back();
}

bool Finisher::InPlace(Dir* dir, int fd) {
  const long long tick = Recheck::Tick();
  const Placed placed = StillInPlace(fd, dir->place);
  if (placed == Placed::kInPlace) {
    dir->in_place_tick = tick;
    return true;
  }
  if (placed == Placed::kLeft) {
    Moved(WhatLeft(dir, fd));
  } else if (errno != ENOENT) {
    Report(PathOf(dir), Reason(errno));
  }
  // Gone: another process removed it, with what was in it.
  if (placed == Placed::kLeft || errno != ENOENT) dir->something_stays = true;
  return false;
}

void Finisher::Unreachable(Dir* dir, int error, Dir* moved, const std::string& stays) {
  if (error == ENOENT) return;
  if (error == ESTALE && moved != nullptr) {
    Moved(moved);
    dir->something_stays = true;
    return;
  }
  NameWhatStays(dir, stays, Reason(error));
}

void Finisher::EndWork(Dir* dir, bool holding) {
  if (!table_.Finish(dir, holding)) return;
  for (;;) {
    Dir* parent = dir->parent;
    bool parent_held = false;
    Outcome outcome = dir->moved             ? Outcome::kAway
                      : dir->something_stays ? Outcome::kStays
                                             : RemoveFromParent(dir, holding, parent_held);
    table_.Forget(dir);
    if (parent == nullptr) {
      // The match itself is named where it stays for what is left in it.
      if (outcome == Outcome::kStays) Report(top_path_, kStaysForWhatItHolds);
      delete dir;
      return;
    }
    delete dir;
    if (outcome == Outcome::kStays || outcome == Outcome::kStaysNamed)
      parent->something_stays = true;
    if (!table_.Finish(parent, parent_held)) return;
    dir = parent;
    holding = parent_held;
  }
}

// The directory dir is removed from must still be in the tree: checked, as a directory is before
// its entries are removed, unless it was found in place at this tick of the clock. Where dir
// itself was found in place at this tick, its parent is, while it holds dir still: one step up
// from dir tells.
Placed Finisher::ParentPlaced(Dir* dir, int parent_fd, bool parent_held, bool holding) {
  const long long tick = Recheck::Tick();
  if ((parent_held ? dir->parent->in_place_tick.load() : parent_checked_tick_) == tick) {
    return Placed::kInPlace;
  }
  if (parent_held && holding && dir->in_place_tick == tick && ParentIs(dir->fd, dir->parent->id)) {
    dir->parent->in_place_tick = tick;
    return Placed::kInPlace;
  }
  const Placed placed = StillInPlace(parent_fd, parent_held ? dir->parent->place : parent_place_);
  if (placed == Placed::kInPlace && parent_held) dir->parent->in_place_tick = tick;
  return placed;
}

// Removes dir, with nothing left in it, from its parent. Sets parent_held where this thread holds
// the parent's descriptor afterwards.
Finisher::Outcome Finisher::RemoveFromParent(Dir* dir, bool holding, bool& parent_held) {
  if (!holding) holding = table_.AcquireIfOpen(dir) >= 0;
  Dir* moved = nullptr;
  int parent_fd = table_.Acquire(dir->parent, holding ? dir : nullptr, &moved);
  if (parent_fd < 0 && errno == EMFILE && holding) {
    // Out of descriptors: its own, which it no longer needs once emptied, goes first.
    table_.Forget(dir);
    holding = false;
    parent_fd = table_.Acquire(dir->parent, nullptr, &moved);
  }
  if (parent_fd < 0) {
    const int error = errno;
    // Whatever held it is gone, and so is it.
    if (error == ENOENT) return Outcome::kRemoved;
    if (error == ESTALE) {
      Moved(moved);
      return moved == dir ? Outcome::kAway : Outcome::kStays;
    }
    Report(PathOf(dir), Reason(error));
    return Outcome::kStaysNamed;
  }
  parent_held = dir->parent != nullptr;
  if (HasRemovalHook(RemovalInstant::kBeforeRemoved)) {
    RunRemovalHook(RemovalInstant::kBeforeRemoved, PathOf(dir));
  }
  const Placed placed = ParentPlaced(dir, parent_fd, parent_held, holding);
  if (placed == Placed::kLeft) {
    Dir* left = parent_held ? WhatLeft(dir->parent, parent_fd) : dir;
    Moved(left);
    return left == dir ? Outcome::kAway : Outcome::kStays;
  }
  if (placed == Placed::kUnknown) {
    // Whatever held it is gone, and so is it.
    if (errno == ENOENT) return Outcome::kRemoved;
    Report(PathOf(dir), Reason(errno));
    return Outcome::kStaysNamed;
  }
  if (dir->parent == nullptr && !StillNamed(dir, parent_fd, holding)) {
    return dir->moved ? Outcome::kAway : Outcome::kRemoved;
  }
  if (RemoveAndClose(parent_fd, dir)) return Outcome::kRemoved;
  // Emptied, then replaced by a link or a file: removed as what it is now.
  if (errno == ENOTDIR && (unlinkat(parent_fd, dir->name.c_str(), 0) == 0 || errno == ENOENT)) {
    return Outcome::kRemoved;
  }
  Report(PathOf(dir), errno == ENOTDIR ? NoLongerADirectory(parent_fd, dir->name) : Reason(errno));
  return Outcome::kStaysNamed;
}

// The match is removed from its folder, open as parent_fd, by its name: where the name no longer
// names it, what bears the name now is not the sweep's to remove. Another process removed the match
// (it has no links left) and may have put a folder, a file or a link there since: the match is
// gone. Or the match was renamed: it has left, and is named. Asked unless the match was found in
// place, name and all, at this tick of the clock.
bool Finisher::StillNamed(Dir* dir, int parent_fd, bool holding) {
  if (dir->in_place_tick == Recheck::Tick()) return true;
  struct statx info {};
  if (statx(parent_fd, dir->name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO, &info) == 0 &&
      info.stx_ino == dir->id.inode &&
      makedev(info.stx_dev_major, info.stx_dev_minor) == dir->id.device) {
    return true;
  }
  struct statx self {};
  const bool gone =
      !holding || statx(dir->fd, "", AT_EMPTY_PATH, STATX_NLINK, &self) != 0 || self.stx_nlink == 0;
  if (!gone) Moved(dir);
  return false;
}

// Removes dir from the directory open as parent_fd, and then closes dir's descriptor. Only when its
// last descriptor is closed does the system let go of a removed directory: where freeing its
// blocks waits on the device, the wait falls in the close, and not in the removal, which holds the
// parent locked meanwhile and so would keep every other removal in that parent waiting. The two
// are counted together, as one removal. False, with errno set, when it could not be removed (one
// that is gone already was).
bool Finisher::RemoveAndClose(int parent_fd, Dir* dir) {
  bool removed = unlinkat(parent_fd, dir->name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
  int error = errno;
  table_.Forget(dir);
  NoteRemoval();
  errno = error;
  return removed;
}

}  // namespace platform
