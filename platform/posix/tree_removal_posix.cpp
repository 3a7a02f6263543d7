#include "platform/posix/tree_removal_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/posix/directory_table_posix.h"
#include "platform/posix/entries_posix.h"
#include "platform/posix/file_system_posix.h"
#include "platform/posix/finisher_posix.h"
#include "platform/posix/removal_pool_posix.h"
#include "platform/posix/removal_timing_posix.h"

namespace platform {

namespace {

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

// A name that turns from a directory into a file or a link and back is opened this many times
// before it is left.
constexpr int kMostKindChanges = 3;

class TreeRemoval {
 public:
  TreeRemoval(int parent_fd, std::string path, std::size_t keep_open)
      : table_(parent_fd, keep_open), finisher_(std::move(path), table_) {}
  TreeRemoval(const TreeRemoval&) = delete;
  TreeRemoval& operator=(const TreeRemoval&) = delete;

  void Run(std::string name, int fd, const DirectoryId& id) {
    Dir* top = new Dir;
    top->name = std::move(name);
    top->id = id;
    top->entries = OpenEntries(fd);
    table_.Adopt(top, fd);
    Descend(top);
    RunWork([this] { return finisher_.Over(); });
  }

 private:
  std::string PathOf(const Dir* dir) const { return finisher_.PathOf(dir); }

  void Keep(Dir* dir, const std::string& path, const std::string& reason) {
    finisher_.Keep(dir, path, reason);
  }

  void Done(Dir* dir, bool holding) { finisher_.Done(dir, holding); }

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
  // mine. What is left of a long listing comes after the subdirectories found so far. The listing
  // holds dir's descriptor to its end.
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
        more = ReadRange(*dir->entries, dir->from, batch, kLargeBatch, kLargeBatchBytes, kBatch);
      }
      // A directory that another process has just removed reads as gone: so is all in it.
      if (more < 0) {
        if (errno != ENOENT) Keep(dir, PathOf(dir), Reason(errno));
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
    Unlink(dir, dir->fd, files);
    if (ranging.owns_lock()) ranging.unlock();
    if (more > 0) {
      QueueWork([this, dir] { Descend(dir); }, true);
      return;
    }
    dir->entries.reset();
    // The listing is over; the subdirectories and files not yet done still hold dir.
    Done(dir, true);
  }

  // Shares out the opening of subdirectories of dir. Where the work is bound by the processors,
  // they go in as many shares as there are processors, the first one this thread's own: a share
  // is worth waking a thread for, a small directory is not. Where unlinks wait on the device,
  // every subdirectory is a share of its own, so that as many as pay are in flight.
  void HandOut(Dir* dir, std::vector<std::string> names, std::vector<Next>& mine) {
    if (names.empty()) return;
    table_.AddWork(dir, names.size());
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
    table_.AddWork(dir, 1);
    QueueWork([this, dir, files = std::move(files)] {
      Dir* moved = nullptr;
      int fd = table_.Acquire(dir, nullptr, &moved);
      if (fd < 0) {
        finisher_.Unreachable(dir, errno, moved, PathOf(dir));
        Done(dir, false);
        return;
      }
      Unlink(dir, fd, files);
      Done(dir, true);
    });
  }

  // Unlinks files in dir, open as fd. A file that someone else removed meanwhile is no matter.
  void Unlink(Dir* dir, int fd, const std::vector<std::string>& files) {
    for (const std::string& name : files) {
      if (TimedUnlink(fd, name, 0) == 0 || errno == ENOENT) continue;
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

  // Opens the subdirectory name of parent, never following a link, and holds it for its listing.
  // Null when there is nothing to list there: then this piece of parent's work is over.
  Dir* Open(Dir* parent, const std::string& name) {
    Dir* moved = nullptr;
    int parent_fd = table_.Acquire(parent, nullptr, &moved);
    if (parent_fd < 0) {
      finisher_.Unreachable(parent, errno, moved, PathOf(parent) + "/" + name);
      Done(parent, false);
      return nullptr;
    }
    int fd = -1;
    for (int attempt = 1; fd < 0; ++attempt) {
      fd = table_.OpenDirectoryAt(parent_fd, name.c_str());
      // Gone: another process removed it.
      if (fd >= 0 || errno == ENOENT) break;
      if (errno != ELOOP && errno != ENOTDIR) {
        Keep(parent, PathOf(parent) + "/" + name, Reason(errno));
        break;
      }
      // Replaced by a link or a file since it was listed: removed as what it is now, and never
      // followed; where it has become a directory again, opened again.
      if (unlinkat(parent_fd, name.c_str(), 0) == 0 || errno == ENOENT) break;
      if (errno != EISDIR || attempt == kMostKindChanges) {
        Keep(parent, PathOf(parent) + "/" + name,
             errno == EISDIR ? NoLongerADirectory(parent_fd, name) : Reason(errno));
        break;
      }
    }
    if (fd < 0) {
      Done(parent, true);
      return nullptr;
    }
    DirectoryId id;
    bool identified = Identify(fd, id);
    if (!identified || IsMountPoint(parent->id, id)) {
      Keep(parent, PathOf(parent) + "/" + name, identified ? kMountPoint : Reason(errno));
      close(fd);
      Done(parent, true);
      return nullptr;
    }
    Dir* dir = new Dir;
    dir->parent = parent;
    dir->name = name;
    dir->id = id;
    dir->entries = OpenEntries(fd);
    table_.Adopt(dir, fd);
    table_.Release(parent);
    return dir;
  }

  DirectoryTable table_;
  Finisher finisher_;
  std::mutex ranges_;  // held by the thread that reads and unlinks a range of a large directory
};

}  // namespace

void RemoveSubtree(int parent_fd, std::string path, std::string name, int fd, const DirectoryId& id,
                   std::size_t keep_open) {
  TreeRemoval removal(parent_fd, std::move(path), keep_open);
  removal.Run(std::move(name), fd, id);
}

}  // namespace platform
