// The end of each directory of a removal: once the last piece of work on it is over, it is
// removed from its parent, and then perhaps its parent, and so on up; or it stays, and what stays
// is named on standard error, with the reason.
#pragma once

#include <atomic>
#include <string>

#include "platform/posix/directory_table_posix.h"

namespace platform {

// Said of a mount point, which a removal never enters or removes.
extern const char kMountPoint[];

// One line on standard error: "rd: PATH: REASON".
void Report(const std::string& path, const std::string& reason);
std::string Reason(int error);

// What stands at name, in the directory open as dir_fd, where a directory was: said instead of the
// system's "Not a directory" or "Is a directory", which would not tell what it has become.
std::string NoLongerADirectory(int dir_fd, const std::string& name);

class Finisher {
 public:
  // top_path names the directory that the command names; table holds the removal's directories.
  Finisher(std::string top_path, DirectoryTable& table);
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

  // A piece of work on dir is over; holding tells whether its caller holds dir's descriptor. The
  // last piece removes dir, and then perhaps its parent, and so on up. The last of all ends the
  // removal.
  void EndWork(Dir* dir, bool holding);

  bool Over() const { return over_.load(); }

 private:
  // How the removal of one directory ended.
  enum class Outcome {
    kRemoved,     // or gone already
    kStays,       // for what it holds, which has been named
    kStaysNamed,  // itself named, with the reason
    kAway,        // moved out of its place, and named
  };

  void Moved(Dir* dir);
  Outcome RemoveFromParent(Dir* dir, bool holding, bool& parent_held);
  bool RemoveAndClose(int parent_fd, Dir* dir);

  const std::string top_path_;
  DirectoryTable& table_;
  std::atomic<bool> over_{false};
};

}  // namespace platform
