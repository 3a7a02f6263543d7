// The end of each directory of a removal: once the last piece of work on it is over, it is
// removed from its parent, and then perhaps its parent, and so on up; or it stays, and what stays
// is named on standard error, with the reason.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/posix/directory_table_posix.h"

namespace platform {

// Said of a mount point, which a removal never enters or removes.
extern const char kMountPoint[];

// Said of a directory that is no longer where the removal reached it.
extern const char kMoved[];

// Said of the match where something in it stays.
extern const char kStaysForWhatItHolds[];

// One line on standard error: "rd: PATH: REASON".
void Report(const std::string& path, const std::string& reason);
std::string Reason(int error);

// What stands at name, in the directory open as dir_fd, where a directory was: said instead of the
// system's "Not a directory" or "Is a directory", which would not tell what it has become.
std::string NoLongerADirectory(int dir_fd, const std::string& name);

class Finisher {
 public:
  // top_path names the directory that the command names, parent_place where the folder that holds
  // it was reached and parent_checked_tick when it was found in place; above_in_place, where there
  // is one, checks the folders above and names the one that left, if one did (where there is none,
  // the match that left is named whatever left with it); table holds the removal's directories.
  Finisher(std::string top_path, Placement parent_place, long long parent_checked_tick,
           std::function<bool()> above_in_place, DirectoryTable& table);
  Finisher(const Finisher&) = delete;
  Finisher& operator=(const Finisher&) = delete;

  // The path of dir, for lines on standard error; built without recursion, as a tree may be
  // deeper than any stack.
  std::string PathOf(const Dir* dir) const;

  // Names what stays (path, in dir), and keeps dir for it.
  void NameWhatStays(Dir* dir, const std::string& path, const std::string& reason);

  // Where dir's descriptor could not be had again (DirectoryTable::Acquire): with ENOENT, dir is
  // gone with all in it, which another process removed; with ESTALE, the directory that moved is
  // named once, and what stays in dir is left; anything else names what stays (a path in dir).
  void Unreachable(Dir* dir, int error, Dir* moved, const std::string& stays);

  // Whether dir, open as fd, is still where it was reached, before what is in it is removed. Where
  // it is not, the directory that left is named once (dir itself, or one above it), and dir is
  // kept; what another process removed counts as removed, unsaid; a check that cannot be made
  // names dir, with the reason.
  bool InPlace(Dir* dir, int fd);

  // Said of a directory that is no longer where it was reached, named once; not of the match
  // where a folder above it left the tree, which is named instead.
  void Moved(Dir* dir);

  // A piece of work on dir is over; holding tells whether its caller holds dir's descriptor. The
  // last piece removes dir, and then perhaps its parent, and so on up. The last of all ends the
  // removal.
  void EndWork(Dir* dir, bool holding);

 private:
  // How the removal of one directory ended.
  enum class Outcome {
    kRemoved,     // or gone already
    kStays,       // for what it holds, which has been named
    kStaysNamed,  // itself named, with the reason
    kAway,        // moved out of its place, and named
  };

  Dir* WhatLeft(Dir* dir, int fd) const;
  // Whether the parent that dir is removed from, open as parent_fd, is still in the tree.
  Placed ParentPlaced(Dir* dir, int parent_fd, bool parent_held, bool holding);
  Outcome RemoveFromParent(Dir* dir, bool holding, bool& parent_held);
  bool StillNamed(Dir* dir, int parent_fd, bool holding);
  bool RemoveAndClose(int parent_fd, Dir* dir);

  const std::string top_path_;
  const Placement parent_place_;
  const long long parent_checked_tick_;
  const std::function<bool()> above_in_place_;
  DirectoryTable& table_;
};

}  // namespace platform
