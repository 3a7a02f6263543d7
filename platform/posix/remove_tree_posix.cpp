#include "platform/posix/remove_tree_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/entries_posix.h"
#include "platform/posix/file_system_posix.h"
#include "platform/posix/held_folders_posix.h"
#include "platform/posix/mount_point_posix.h"
#include "platform/posix/removal_pool_posix.h"
#include "platform/posix/thread_sleeps_posix.h"

namespace platform {

namespace {

constexpr int kOpenDirectory = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Entries read from one directory before its subdirectories are seen to: the names held in work
// for any one directory.
constexpr std::size_t kBatch = 1024;

// A large directory's files go faster the more of them are unlinked in the order of their inodes,
// which is not the order they are listed in: on ext4, 1,024 at a time, the 100,000 files of one
// directory took half as long again as in one sorted run. So a large directory is read whole
// once for each range of inodes, kLargeBatch entries (or names of kLargeBatchBytes) at a time,
// by one thread at a time, so that the memory held stays bounded; others read kBatch.
constexpr std::size_t kLargeBatch = 32768;
constexpr std::size_t kLargeBatchBytes = 1 << 20;

// Files unlinked as one piece of work, where unlinks wait on the device and a directory's files
// are shared out. Where they do not, only a batch of at least kShareFiles is shared out, in one
// share for each thread: even in one directory, what an unlink frees is freed outside the
// directory's lock, and on tmpfs two threads took a fifth less time over 100,000 files than one.
constexpr std::size_t kChunk = 128;
constexpr std::size_t kShareFiles = 512;

// Directories a thread must still have to open before it lends half of them to an idle thread
// where the processors bound the work (see Lend).
constexpr std::size_t kLendAtLeast = 8;

std::size_t FilesChunk(std::size_t files) {
  if (WorkWaitsOnDevice()) return kChunk;
  if (files < kShareFiles) return std::max<std::size_t>(files, 1);
  const std::size_t threads = std::max<std::size_t>(WorkThreads(), 1);
  return (files + threads - 1) / threads;
}

// Directories kept open once nothing but their own removal needs them: a quarter of the limit on
// open files, at least kFewestIdleOpen, at most kMostIdleOpen. Past that, the oldest are closed,
// and found again through ".." of a subdirectory, checked against what they were, which costs
// three calls a level. So neither the depth of a tree nor a low limit on descriptors stops a
// removal, and where descriptors are plenty a deep chain costs no more.
constexpr std::size_t kFewestIdleOpen = 64;
constexpr std::size_t kMostIdleOpen = 4096;

std::size_t IdleOpenLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return kFewestIdleOpen;
  if (limit.rlim_cur == RLIM_INFINITY) return kMostIdleOpen;
  return std::max(kFewestIdleOpen,
                  std::min(kMostIdleOpen, static_cast<std::size_t>(limit.rlim_cur / 4)));
}

const char kMountPoint[] = "a mount point; left in place with all that is mounted there";

void Report(const std::string& path, const std::string& reason) {
  WriteLine(Console::kError, "rd: " + path + ": " + reason);
}

std::string Reason(int error) {
  return std::strerror(error);
}

// unlinkat, timed for the pool, which decides from such times how many threads pay.
int TimedUnlink(int dir_fd, const std::string& name, int flags) {
  auto start = std::chrono::steady_clock::now();
  int result = unlinkat(dir_fd, name.c_str(), flags);
  int error = errno;
  NoteRemoval(std::chrono::steady_clock::now() - start);
  errno = error;
  return result;
}

// Whether the thread slept in a directory's removal (and close), to tell the pool. Asking costs
// two calls, which a directory on tmpfs, removed in a few microseconds, would feel: so each thread
// asks for every directory only while its last one took long, and else for one in
// kSleepSampleEvery.
constexpr auto kLongDirectoryRemoval = std::chrono::microseconds(20);
constexpr unsigned kSleepSampleEvery = 16;

class SleepWatch {
 public:
  SleepWatch() {
    if (last_was_long_ || ++unasked_ >= kSleepSampleEvery) {
      unasked_ = 0;
      before_ = ThreadSleeps();
    }
  }

  bool Slept(std::chrono::nanoseconds took) {
    last_was_long_ = took >= kLongDirectoryRemoval;
    return before_ >= 0 && ThreadSleeps() > before_;
  }

 private:
  long before_ = -1;
  static thread_local bool last_was_long_;
  static thread_local unsigned unasked_;
};

thread_local bool SleepWatch::last_was_long_ = false;
thread_local unsigned SleepWatch::unasked_ = 0;

bool OutOfDescriptors(int error) {
  return error == EMFILE || error == ENFILE;
}

// Guards the few counts and descriptors of a removal's directories: held for a handful of
// instructions, by two or three threads at a time where the work is bound by the processors, so
// that spinning a little costs less than a sleep and a wake-up in the kernel.
class SpinLock {
 public:
  void lock() {
    for (unsigned spins = 0; locked_.exchange(true, std::memory_order_acquire); ++spins) {
      if (spins >= 64) std::this_thread::yield();
    }
  }
  void unlock() { locked_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> locked_{false};
};

// One directory of the tree being removed.
struct Dir {
  Dir* parent = nullptr;  // null for the directory named by the command
  std::string name;
  DirectoryId id;
  std::unique_ptr<EntryStream> entries;
  std::atomic<bool> kept{false};  // something below it stayed, and has been reported
  // A large directory is read by ranges of entries in the order of (inode, name): those before
  // from are done.
  bool by_ranges = false;
  Entry from;
  // Guarded by the removal's lock. The pieces of work on it not yet over (its listing, its
  // subdirectories not yet removed, its chunks of files): when none is left, it is removed. Its
  // descriptor, -1 while closed, and how many pieces of work need that open (its listing,
  // subdirectories not yet opened, chunks, borrowers).
  long pending = 1;
  int fd = -1;
  long users = 1;
  bool idle = false;
  std::list<Dir*>::iterator idle_at;
};

class TreeRemoval {
 public:
  TreeRemoval(int parent_fd, std::string path) : parent_fd_(parent_fd), path_(std::move(path)) {}
  TreeRemoval(const TreeRemoval&) = delete;
  TreeRemoval& operator=(const TreeRemoval&) = delete;

  // Removes everything in the directory open as fd, then the directory itself (name in the
  // folder open as parent_fd). Takes fd over.
  void Run(std::string name, int fd, const DirectoryId& id) {
    Dir* top = new Dir;
    top->name = std::move(name);
    top->fd = fd;
    top->id = id;
    top->entries = OpenEntries(fd);
    open_ = 1;
    Descend(top);
    RunWork([this] { return done_.load(); });
  }

 private:
  std::string PathOf(const Dir* dir) const {
    if (dir->parent == nullptr) return path_;
    return PathOf(dir->parent) + "/" + dir->name;
  }

  void Keep(Dir* dir, const std::string& path, const std::string& reason) {
    Report(path, reason);
    dir->kept = true;
  }

  // A subdirectory that this thread goes on with, once what it is doing is over.
  struct Next {
    Dir* parent;
    std::string name;
  };

  // Works down from dir: lists it, and goes on with its share of the subdirectories found while
  // other threads take the rest, and so on down. A loop over a stack of its own, not a
  // recursion, so that no shape of tree runs out of stack.
  void Descend(Dir* dir) {
    std::vector<Next> mine;
    Descend(dir, mine);
  }

  void Descend(Dir* dir, std::vector<Next>& mine) {
    for (;;) {
      if (dir != nullptr) List(dir, mine);
      if (mine.empty()) return;
      Lend(mine);
      Next next = std::move(mine.back());
      mine.pop_back();
      dir = Open(next.parent, next.name);
    }
  }

  // Lists the next batch of dir's entries: files are unlinked (or shared out in chunks where
  // unlinks wait on the device), subdirectories shared out, this thread's share of them added to
  // mine. What is left of a long listing comes after the subdirectories found so far.
  void List(Dir* dir, std::vector<Next>& mine) {
    std::vector<std::string> subdirectories;
    std::vector<std::string> files;
    int more = 0;
    std::unique_lock<std::mutex> ranging;
    {
      std::vector<Entry> batch;
      if (!dir->by_ranges) {
        more = dir->entries->Read(batch, kBatch, kLargeBatchBytes);
        if (more > 0 && InodeOrderPays(dir->fd)) {
          // A large directory: read again from the start, a range at a time.
          batch.clear();
          dir->by_ranges = true;
        }
      }
      if (dir->by_ranges) {
        // One range at a time, so that the memory held stays bounded; reading a range is not
        // short, and another large directory's thread waits meanwhile.
        ranging = std::unique_lock<std::mutex>(ranges_);
        more = ReadRange(dir, batch, kLargeBatch);
      }
      if (more < 0) {
        Keep(dir, PathOf(dir), Reason(errno));
        more = 0;
      }
      // Files in inode order, which the file system serves faster than listing order.
      std::sort(batch.begin(), batch.end(),
                [](const Entry& a, const Entry& b) { return a.inode < b.inode; });
      files.reserve(batch.size());
      for (Entry& entry : batch) {
        unsigned char type = entry.type;
        if (type == DT_UNKNOWN) {
          struct stat info {};
          if (fstatat(dir->fd, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            type = S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
          }
        }
        (type == DT_DIR ? subdirectories : files).push_back(std::move(entry.name));
      }
    }
    // Shared out first, so that others start on them while the files go.
    HandOut(dir, std::move(subdirectories), mine);
    const std::size_t chunk = FilesChunk(files.size());
    for (std::size_t at = chunk; at < files.size(); at += chunk) {
      std::size_t end = std::min(files.size(), at + chunk);
      ShareOut(dir, std::vector<std::string>(files.begin() + static_cast<std::ptrdiff_t>(at),
                                             files.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    if (files.size() > chunk) files.resize(chunk);
    Unlink(dir, files);
    if (ranging.owns_lock()) ranging.unlock();
    if (more > 0) {
      QueueWork([this, dir] { Descend(dir); }, true);
      return;
    }
    dir->entries.reset();
    // The listing is over; the subdirectories not yet done still hold dir.
    Done(dir);
  }

  // Shares out the opening of subdirectories of dir. Where the work is bound by the processors,
  // they go in as many shares as there are processors, the first one this thread's own: a share
  // is worth waking a thread for, a small directory is not. Where unlinks wait on the device,
  // every subdirectory is a share of its own, so that as many as pay are in flight.
  void HandOut(Dir* dir, std::vector<std::string> names, std::vector<Next>& mine) {
    if (names.empty()) return;
    AddWork(dir, names.size());
    const std::size_t count = names.size();
    for (std::size_t at = count; at > 0; --at) mine.push_back(Next{dir, std::move(names[at - 1])});
    GiveAway(mine, count, WorkWaitsOnDevice() ? count : std::min(count, WorkThreads()));
  }

  // Where threads that may work stand idle (more were allowed since this thread took its share,
  // or they ran out of their own), some of the directories this thread has yet to open go to
  // them. Where unlinks wait on the device, each of them but the next, as HandOut would share them
  // out now. Where the processors bound the work, half of them, and only to a thread still awake
  // for more and where kLendAtLeast are left: a thread slowed for a while (its processor taken by
  // the kernel's freeing of what was removed, say) left the other idle to the end of a large
  // match (tmpfs obj, 200 folders of 100 files: 0.74 of rm -rf, against 0.60 with lending, 31
  // runs a side), while lending a few small directories at a time, to threads that had to be
  // woken, woke them for little (twice the context switches over 80 small matches, and slower).
  void Lend(std::vector<Next>& mine) {
    if (mine.size() < 2 || WorkPlacesFree() == 0) return;
    if (WorkWaitsOnDevice()) {
      GiveAway(mine, mine.size(), mine.size());
    } else if (mine.size() >= kLendAtLeast && WorkersAwakeIdle() > 0) {
      GiveAway(mine, mine.size(), 2);
    }
  }

  // Of the last count directories of mine, queues shares for other threads, shares - 1 of them
  // of count / shares each, and leaves this thread the rest: those it would have come to first.
  void GiveAway(std::vector<Next>& mine, std::size_t count, std::size_t shares) {
    if (shares < 2) return;
    const std::size_t each = count / shares;
    const auto first = mine.end() - static_cast<std::ptrdiff_t>(count);
    const auto last = first + static_cast<std::ptrdiff_t>(each * (shares - 1));
    std::vector<Work> works;
    for (auto at = first; at != last; at += static_cast<std::ptrdiff_t>(each)) {
      std::vector<Next> share(std::make_move_iterator(at),
                              std::make_move_iterator(at + static_cast<std::ptrdiff_t>(each)));
      works.push_back([this, share = std::move(share)]() mutable { Descend(nullptr, share); });
    }
    mine.erase(first, last);
    QueueWorks(std::move(works));
  }

  void ShareOut(Dir* dir, std::vector<std::string> files) {
    AddWork(dir, 1);
    QueueWork([this, dir, files = std::move(files)] {
      Unlink(dir, files);
      Done(dir);
    });
  }

  void Unlink(Dir* dir, const std::vector<std::string>& files) {
    for (const std::string& name : files) {
      if (TimedUnlink(dir->fd, name, 0) == 0 || errno == ENOENT) continue;
      if (errno == EISDIR) {
        // It became a directory after it was listed.
        std::vector<Next> mine;
        HandOut(dir, {name}, mine);
        // Not this thread's to go on with here, in the midst of unlinking: queued like the rest.
        for (Next& next : mine) {
          QueueWork([this, next] { Descend(Open(next.parent, next.name)); });
        }
      } else {
        Keep(dir, PathOf(dir) + "/" + name, Reason(errno));
      }
    }
  }

  // Opens the subdirectory name of parent, never following a link. Null when there is nothing
  // to list there.
  Dir* Open(Dir* parent, const std::string& name) {
    int fd = OpenAt(parent->fd, name);
    DirectoryId id;
    if (fd < 0) {
      if (errno != ENOENT) {
        // Replaced by a link or a file since it was listed: removed as what it is now, and never
        // followed.
        bool gone = (errno == ELOOP || errno == ENOTDIR) &&
                    (unlinkat(parent->fd, name.c_str(), 0) == 0 || errno == ENOENT);
        if (!gone) Keep(parent, PathOf(parent) + "/" + name, Reason(errno));
      }
      Done(parent);
      return nullptr;
    }
    bool identified = Identify(fd, id);
    if (!identified || IsMountPoint(parent->id, id)) {
      Keep(parent, PathOf(parent) + "/" + name, identified ? kMountPoint : Reason(errno));
      close(fd);
      Done(parent);
      return nullptr;
    }
    Dir* dir = new Dir;
    dir->parent = parent;
    dir->name = name;
    dir->id = id;
    dir->fd = fd;
    dir->entries = OpenEntries(fd);
    Opened(parent);
    return dir;
  }

  // One piece of work on dir is over; the caller held one use of its descriptor. The last piece
  // removes it, and then perhaps its parent, and so on up.
  void Done(Dir* dir) {
    if (!Last(dir)) return;
    // dir's descriptor is open, and this thread holds it.
    for (;;) {
      Dir* parent = dir->parent;
      int parent_fd = Borrow(parent, dir);
      if (parent_fd < 0) {
        // The parent cannot be found again where it was: nothing more is removed up there.
        Report(PathOf(parent), "the tree was moved while it was removed; stopped here");
        parent->kept = true;
      } else if (dir->kept) {
        if (parent != nullptr) parent->kept = true;
      } else if (!RemoveAndClose(parent_fd, dir)) {
        Report(PathOf(dir), Reason(errno));
        if (parent != nullptr) parent->kept = true;
      }
      if (dir->fd >= 0) Close(dir);
      delete dir;
      if (parent == nullptr) {
        done_ = true;
        WorkOver();
        return;
      }
      if (!Last(parent)) return;
      dir = parent;
    }
  }

  // Reads all of dir's entries, and keeps in batch, in order, the first of them after dir->from
  // by (inode, name): at most limit of them, with names of at most kLargeBatchBytes. 1 when more
  // follow, and then dir->from is where they start; 0 when none do; -1 on an error, errno set.
  static int ReadRange(Dir* dir, std::vector<Entry>& batch, std::size_t limit) {
    if (!dir->entries->Rewind()) return -1;
    auto before = [](const Entry& a, const Entry& b) {
      return a.inode < b.inode || (a.inode == b.inode && a.name < b.name);
    };
    // A heap with the last kept on top: whatever is put past the limit is let go from there, and
    // then nothing after it is kept.
    batch.clear();
    batch.reserve(limit + 1);
    std::size_t bytes = 0;
    bool cut = false;
    Entry end;
    std::vector<Entry> read;
    for (int more = 1; more > 0;) {
      read.clear();
      more = dir->entries->Read(read, kBatch, kLargeBatchBytes);
      if (more < 0) return -1;
      for (Entry& entry : read) {
        if (before(entry, dir->from) || (cut && !before(entry, end))) continue;
        bytes += entry.name.size();
        batch.push_back(std::move(entry));
        std::push_heap(batch.begin(), batch.end(), before);
        while (batch.size() > limit || bytes > kLargeBatchBytes) {
          std::pop_heap(batch.begin(), batch.end(), before);
          bytes -= batch.back().name.size();
          end = std::move(batch.back());
          batch.pop_back();
          cut = true;
        }
      }
    }
    std::sort_heap(batch.begin(), batch.end(), before);
    if (!cut) return 0;
    dir->from = std::move(end);
    return 1;
  }

  int OpenAt(int dir_fd, const std::string& name) {
    for (;;) {
      int fd = openat(dir_fd, name.c_str(), kOpenDirectory);
      if (fd >= 0 || !OutOfDescriptors(errno) || !CloseIdle(0)) return fd;
    }
  }

  // New pieces of work on dir, each of which needs its descriptor.
  void AddWork(Dir* dir, std::size_t count) {
    std::lock_guard<SpinLock> lock(fds_);
    dir->pending += static_cast<long>(count);
    dir->users += static_cast<long>(count);
  }

  // A subdirectory of parent was opened: it no longer needs parent's descriptor for that.
  void Opened(Dir* parent) {
    std::lock_guard<SpinLock> lock(fds_);
    ++open_;
    ReleaseUserLocked(parent);
  }

  // Ends a piece of work on dir, whose descriptor it used. True when it was the last: the caller
  // then removes dir, and holds its descriptor for that. Both happen under one lock, so that no
  // other thread can end the removal (and this object) while this one still touches it.
  bool Last(Dir* dir) {
    std::lock_guard<SpinLock> lock(fds_);
    if (--dir->pending == 0) return true;
    ReleaseUserLocked(dir);
    return false;
  }

  void ReleaseUserLocked(Dir* dir) {
    if (--dir->users > 0) return;
    dir->idle = true;
    dir->idle_at = idle_.insert(idle_.end(), dir);
    CloseIdleLocked(idle_open_);
  }

  // The parent's descriptor, for removing child, held until released (the folder the command
  // named, for the top). The parent is opened again through ".." of child if it was closed, and
  // only if that is still the directory it was; -1 if not.
  int Borrow(Dir* parent, Dir* child) {
    if (parent == nullptr) return parent_fd_;
    std::lock_guard<SpinLock> lock(fds_);
    return BorrowLocked(parent, child);
  }

  // Removes dir, whose descriptor this thread holds, from the folder open as parent_fd, and then
  // closes that descriptor. Only when its last descriptor is closed does the system let go of a
  // removed directory: where freeing its blocks waits on the device, the wait falls in the
  // close, and not in the removal, which holds the parent locked meanwhile and so would keep
  // every other removal in that parent waiting. The two are timed together, as one removal.
  // False, with errno set, when it could not be removed.
  bool RemoveAndClose(int parent_fd, Dir* dir) {
    SleepWatch watch;
    auto start = std::chrono::steady_clock::now();
    bool removed = unlinkat(parent_fd, dir->name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
    int error = errno;
    Close(dir);
    auto took = std::chrono::steady_clock::now() - start;
    NoteRemoval(took, watch.Slept(took));
    errno = error;
    return removed;
  }

  void Close(Dir* dir) {
    close(dir->fd);
    dir->fd = -1;
    std::lock_guard<SpinLock> lock(fds_);
    --open_;
  }

  int BorrowLocked(Dir* parent, Dir* child) {
    if (parent->idle) {
      idle_.erase(parent->idle_at);
      parent->idle = false;
    }
    ++parent->users;
    if (parent->fd >= 0) return parent->fd;
    int fd = -1;
    for (;;) {
      fd = openat(child->fd, "..", kOpenDirectory);
      if (fd >= 0 || !OutOfDescriptors(errno) || !CloseIdleLocked(0)) break;
    }
    DirectoryId id;
    if (fd < 0 || !Identify(fd, id) || !SameDirectory(id, parent->id)) {
      if (fd >= 0) close(fd);
      return -1;
    }
    parent->fd = fd;
    ++open_;
    return fd;
  }

  bool CloseIdle(std::size_t keep) {
    std::lock_guard<SpinLock> lock(fds_);
    return CloseIdleLocked(keep);
  }

  // Closes idle descriptors, oldest first, until at most keep are open. False if none was.
  bool CloseIdleLocked(std::size_t keep) {
    bool closed = false;
    while (open_ > keep && !idle_.empty()) {
      Dir* dir = idle_.front();
      idle_.pop_front();
      dir->idle = false;
      if (dir->fd >= 0) {
        close(dir->fd);
        dir->fd = -1;
        --open_;
        closed = true;
      }
    }
    return closed;
  }

  const int parent_fd_;
  const std::string path_;
  const std::size_t idle_open_ = IdleOpenLimit();
  std::atomic<bool> done_{false};
  std::mutex ranges_;  // held by the thread that reads and unlinks a range of a large directory
  SpinLock fds_;
  std::list<Dir*> idle_;  // open, needed by no work; the oldest first
  std::size_t open_ = 0;
};

// Splits a path into the folder that holds its last component and that component, ignoring
// separators at the end.
void SplitLast(std::string path, std::string& folder, std::string& last) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    last = path;
  } else {
    folder = slash == 0 ? "/" : path.substr(0, slash);
    last = path.substr(slash + 1);
  }
}

}  // namespace

void RemoveDirectoryAt(std::string path, bool subtree) {
  std::string folder;
  std::string last;
  SplitLast(path, folder, last);
  if (last.empty() || last == "." || last == ".." || path == "/") {
    Report(path, "refusing to remove this directory");
    return;
  }

  // The folder part is found from the folder the walk holds open, one name at a time, links never
  // followed; only the folder the user named is opened as the path reads.
  int parent_fd = OpenFolder(folder);
  if (parent_fd < 0) {
    Report(path, errno == ELOOP ? "a link stands in its path" : Reason(errno));
    return;
  }
  int fd = openat(parent_fd, last.c_str(), kOpenDirectory);
  DirectoryId parent_id;
  DirectoryId id;
  if (fd < 0) {
    Report(path, errno == ELOOP ? "not a directory (a link)" : Reason(errno));
  } else if (!Identify(parent_fd, parent_id) || !Identify(fd, id)) {
    Report(path, Reason(errno));
    close(fd);
  } else if (IsMountPoint(parent_id, id)) {
    Report(path, kMountPoint);
    close(fd);
  } else if (!subtree) {
    close(fd);
    if (unlinkat(parent_fd, last.c_str(), AT_REMOVEDIR) != 0) Report(path, Reason(errno));
  } else {
    TreeRemoval removal(parent_fd, path);
    removal.Run(last, fd, id);
  }
  close(parent_fd);
}

}  // namespace platform
