// The directories of one removal: how many pieces of work each still awaits, and their
// descriptors. A removal may hold more directories than the limit on open files lets it keep
// open, so a directory that no thread uses at the moment may be closed, and is opened again when
// it is needed: through ".." of an open subdirectory, or from the nearest open directory above
// it, one name at a time. Each time it is checked to be the directory it was, so that a tree
// moved meanwhile leads nowhere else.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/posix/entries_posix.h"
#include "platform/posix/mount_point_posix.h"
#include "platform/posix/placement_posix.h"

namespace platform {

// One directory of the tree being removed.
struct Dir {
  Dir* parent = nullptr;  // null for the directory named by the command
  std::string name;
  DirectoryId id;
  Placement place;             // where it was reached below the root
  long long checked_tick = 0;  // where it was checked on opening, the tick (Recheck::Tick()),
                               // until its first files are removed
  // The tick read before it was last found in place: on opening it, or at a check since.
  std::atomic<long long> in_place_tick{0};
  std::unique_ptr<EntryStream> entries;      // while its listing goes on
  std::atomic<bool> something_stays{false};  // something in it stays, and has been named
  std::atomic<bool> moved{false};            // it is no longer where it was, and has been named
  // A large directory is read by ranges of entries in the order of (inode, name): those before
  // from are done.
  bool by_ranges = false;
  Entry from;
  // Guarded by the table's lock.
  long pending = 1;   // pieces of work on it not yet over (its listing first); at 0 it is removed
  int fd = -1;        // -1 while closed
  long holds = 0;     // threads that use its descriptor now; its listing holds it to the end
  bool idle = false;  // open, and used by no thread: on the table's idle list
  Dir* idle_older = nullptr;  // its neighbours there, linked through the directories
  Dir* idle_newer = nullptr;  // themselves, so that a release allocates nothing
  bool live = false;          // adopted and not yet forgotten: on the table's live list
  Dir* live_older = nullptr;
  Dir* live_newer = nullptr;
};

class DirectoryTable {
 public:
  // parent_fd is the folder that holds the directory named by the command, open throughout.
  // keep_open is how many descriptors of directories that no thread uses may stay open, so that
  // they need not be found again.
  DirectoryTable(int parent_fd, std::size_t keep_open);
  // Closes and lets go of every directory still adopted and not forgotten: those of a removal
  // left unfinished, where memory ran out.
  ~DirectoryTable();
  DirectoryTable(const DirectoryTable&) = delete;
  DirectoryTable& operator=(const DirectoryTable&) = delete;

  // New pieces of work on dir.
  void AddWork(Dir* dir, std::size_t count);

  // Ends a piece of work on dir; holding tells whether the caller holds dir's descriptor. True
  // when it was the last piece: the caller then removes dir, and still holds the descriptor if it
  // did. Otherwise the hold is given back.
  bool Finish(Dir* dir, bool holding);

  // A directory just opened as fd: its listing holds it.
  void Adopt(Dir* dir, int fd);

  // Holds dir's descriptor for the caller until Release, and returns it; a null dir is the folder
  // that holds the top. A closed descriptor is opened again: through ".." of child, where the
  // caller holds child's, else from the nearest open directory above. -1 where it cannot be,
  // errno set: ENOENT where a directory on the way is gone, ESTALE where one is no longer what it
  // was (then *moved is that directory), EMFILE where descriptors ran out for good.
  int Acquire(Dir* dir, Dir* child, Dir** moved);

  // dir's descriptor, held for the caller, if it is open now; else -1. Never opens it again.
  int AcquireIfOpen(Dir* dir);

  void Release(Dir* dir);

  // Closes dir's descriptor for good, held by the caller or idle: dir was removed, or is left. The
  // caller lets go of dir then.
  void Forget(Dir* dir);

  // Opens the directory name in the directory open as dir_fd, never following a link. Where
  // descriptors run out, closes idle ones, oldest first, and then waits for another thread at
  // work to give one back (descriptor_wait_posix.h); gives up with EMFILE where every thread at
  // work waits for one.
  int OpenDirectoryAt(int dir_fd, const char* name);

  // Opens the directory name, reached at place in the directory open as parent_fd, as OpenPlaced
  // does (placement_posix.h); where descriptors run out, as OpenDirectoryAt.
  int OpenPlacedAt(const Placement& place, int parent_fd, const std::string& name,
                   bool parent_in_place);

  // Opens the directory at place by its path from the root alone, as OpenFromRoot does; where
  // descriptors run out, as OpenDirectoryAt.
  int OpenFromRootAt(const Placement& place);

 private:
  void LinkIdle(Dir* dir);
  void UnlinkIdle(Dir* dir);
  void UnlinkLive(Dir* dir);
  int TakeLocked(Dir* dir);
  void ReleaseLocked(Dir* dir);
  void CloseIdleLocked(std::size_t keep);
  int Install(Dir* dir, int fd);
  template <typename Open>
  int OpenWaiting(Open open);
  int Reopen(Dir* dir, Dir** moved);
  bool CloseOneIdle();

  // Guards the few counts and descriptors of the directories: held for a handful of instructions,
  // by two or three threads at a time where the work is bound by the processors, so that spinning
  // a little costs less than a sleep and a wake-up in the kernel.
  class SpinLock {
   public:
    void lock();
    void unlock() { locked_.store(false, std::memory_order_release); }

   private:
    std::atomic<bool> locked_{false};
  };

  const int parent_fd_;
  const std::size_t keep_open_;
  SpinLock lock_;
  Dir* oldest_idle_ = nullptr;
  Dir* newest_idle_ = nullptr;
  Dir* newest_live_ = nullptr;
  std::size_t open_ = 0;
};

}  // namespace platform
