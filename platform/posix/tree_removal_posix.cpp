#include "platform/posix/tree_removal_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/posix/batch_reading_posix.h"
#include "platform/posix/console_posix.h"
#include "platform/posix/directory_table_posix.h"
#include "platform/posix/entries_posix.h"
#include "platform/posix/finisher_posix.h"
#include "platform/posix/owned_fd_posix.h"
#include "platform/posix/removal_pieces_posix.h"
#include "platform/posix/removal_pool_posix.h"
#include "platform/posix/subdirectory_open_posix.h"
#include "platform/posix/work_shares_posix.h"

namespace platform {

namespace {

class TreeRemoval {
 public:
  TreeRemoval(int parent_fd, Placement parent_place, long long parent_checked_tick,
              std::function<bool()> above_in_place, std::string path, std::size_t keep_open,
              std::function<void(long long)> ended)
      : table_(parent_fd, keep_open),
        finisher_(path, std::move(parent_place), parent_checked_tick, std::move(above_in_place),
                  table_),
        path_(std::move(path)),
        ended_(std::move(ended)) {
    // Taken over only once nothing more can fail here: until then it is the caller's.
    parent_.Own(parent_fd);
  }
  TreeRemoval(const TreeRemoval&) = delete;
  TreeRemoval& operator=(const TreeRemoval&) = delete;

  // Starts removing the match, open as fd, and returns: the pieces of the removal go on over the
  // pool's threads, and the last of them ends it (End). With here, the first piece runs on the
  // caller before this returns. Where it cannot be started for want of
  // memory, it throws, and fd is closed with the removal.
  void Start(std::string name, int fd, const DirectoryId& id, Placement place,
             long long checked_tick, bool here) {
    Dir* adopted = nullptr;
    try {
      std::unique_ptr<Dir> top(new Dir);
      top->name = std::move(name);
      top->id = id;
      top->place = MatchPlacement(std::move(place), id, top->name);
      top->checked_tick = checked_tick;
      top->in_place_tick = checked_tick;
      top->entries = OpenEntries(fd);
      adopted = top.release();
    } catch (const std::bad_alloc&) {
      close(fd);
      throw;
    }
    table_.Adopt(adopted, fd);
    pieces_.Start([this, adopted] { Descend(adopted); }, [this] { End(); }, here);
  }

 private:
  // No piece is left: where memory ran out, the removal was left unfinished, and the match is
  // named. Then the removal and its descriptors are let go, and whoever waits for it is told.
  void End() {
    if (pieces_.RanOutOfMemory()) {
      // Written without a string made for it: memory has run out.
      WriteLinePieces(Console::kError, {"rd: ", path_, ": ", std::strerror(ENOMEM)});
      Report(path_, kStaysForWhatItHolds);
    }
    const long long took = pieces_.Worked();
    std::function<void(long long)> ended = std::move(ended_);
    delete this;
    ended(took);
  }

  std::string PathOf(const Dir* dir) const { return finisher_.PathOf(dir); }

  void NameWhatStays(Dir* dir, const std::string& path, const std::string& reason) {
    finisher_.NameWhatStays(dir, path, reason);
  }

  void EndWork(Dir* dir, bool holding) { finisher_.EndWork(dir, holding); }

  // A subdirectory not yet opened, which this thread goes on with once what it is doing is over.
  struct Unopened {
    Dir* parent;
    std::string name;
  };

  // Works down from dir: lists it, and goes on with its share of the subdirectories found while
  // other threads take the rest, and so on down. A loop over a stack of its own, not a
  // recursion, so that no shape of tree runs out of stack.
  void Descend(Dir* dir) {
    std::vector<Unopened> mine;
    Descend(dir, mine);
  }

  void Descend(Dir* dir, std::vector<Unopened>& mine) {
    for (;;) {
      if (dir != nullptr) List(dir, mine);
      if (mine.empty()) return;
      ShareWithIdleThreads(mine);
      Unopened next = std::move(mine.back());
      mine.pop_back();
      dir = Open(next.parent, next.name);
    }
  }

  // Lists the next batch of dir's entries: files are unlinked (or shared out in chunks),
  // subdirectories shared out, this thread's share of them added to mine. What is left of a long
  // listing comes after the subdirectories found so far. The listing holds dir's descriptor to
  // its end.
  void List(Dir* dir, std::vector<Unopened>& mine) {
    Batch batch = ReadBatch(*dir, ranges_);
    if (batch.error != 0) NameWhatStays(dir, PathOf(dir), Reason(batch.error));
    // Shared out first, so that others start on them while the files go.
    ShareSubdirectories(dir, std::move(batch.subdirectories), mine);
    std::vector<std::string>& files = batch.files;
    const std::size_t chunk = FilesChunk(files.size(), PoolNow());
    for (std::size_t at = chunk; at < files.size(); at += chunk) {
      std::size_t end = std::min(files.size(), at + chunk);
      QueueFiles(dir, std::vector<std::string>(files.begin() + static_cast<std::ptrdiff_t>(at),
                                               files.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    if (files.size() > chunk) files.resize(chunk);
    Unlink(dir, dir->fd, files, dir->checked_tick);
    dir->checked_tick = 0;
    if (batch.range.owns_lock()) batch.range.unlock();
    if (batch.more) {
      pieces_.Queue([this, dir] { Descend(dir); }, true);
      return;
    }
    dir->entries.reset();
    // The listing is over; the subdirectories and files not yet done still hold dir.
    EndWork(dir, true);
  }

  // Shares out the opening of subdirectories of dir (work_shares_posix.h).
  void ShareSubdirectories(Dir* dir, std::vector<std::string> names, std::vector<Unopened>& mine) {
    if (names.empty()) return;
    table_.AddWork(dir, names.size());
    const std::size_t count = names.size();
    for (std::size_t at = count; at > 0; --at)
      mine.push_back(Unopened{dir, std::move(names[at - 1])});
    QueueShares(mine, count, SubdirectoryShares(count, PoolNow()));
  }

  // Gives some of the directories this thread has yet to open to threads that stand idle
  // (work_shares_posix.h).
  void ShareWithIdleThreads(std::vector<Unopened>& mine) {
    if (mine.size() < 2) return;
    QueueShares(mine, mine.size(), SharesToLend(mine.size(), PoolNow()));
  }

  // Of the last count directories of mine, queues shares for other threads, shares - 1 of them
  // of count / shares each, and leaves this thread the rest: those it would have come to first.
  void QueueShares(std::vector<Unopened>& mine, std::size_t count, std::size_t shares) {
    if (shares < 2) return;
    const std::size_t each = count / shares;
    const auto first = mine.end() - static_cast<std::ptrdiff_t>(count);
    const auto last = first + static_cast<std::ptrdiff_t>(each * (shares - 1));
    std::vector<std::function<void()>> works;
    for (auto at = first; at != last; at += static_cast<std::ptrdiff_t>(each)) {
      std::vector<Unopened> share(std::make_move_iterator(at),
                                  std::make_move_iterator(at + static_cast<std::ptrdiff_t>(each)));
      works.push_back([this, share = std::move(share)]() mutable { Descend(nullptr, share); });
    }
    mine.erase(first, last);
    pieces_.QueueAll(std::move(works));
  }

  void QueueFiles(Dir* dir, std::vector<std::string> files) {
    table_.AddWork(dir, 1);
    pieces_.Queue([this, dir, files = std::move(files)] {
      Dir* moved = nullptr;
      int fd = table_.Acquire(dir, nullptr, &moved);
      if (fd < 0) {
        finisher_.Unreachable(dir, errno, moved, PathOf(dir));
        EndWork(dir, false);
        return;
      }
      Unlink(dir, fd, files, 0);
      EndWork(dir, true);
    });
  }

  // Unlinks files in dir, open as fd. A file that someone else removed meanwhile is no matter.
  // dir is checked to be still where it was reached as often as Recheck says; checked_tick is when
  // it was checked last, on opening it.
  void Unlink(Dir* dir, int fd, const std::vector<std::string>& files, long long checked_tick) {
    Recheck recheck(checked_tick);
    for (std::size_t at = 0; at < files.size(); ++at) {
      if (recheck.Due() && !finisher_.InPlace(dir, fd)) return;
      const std::string& name = files[at];
      const bool removed = unlinkat(fd, name.c_str(), 0) == 0 || errno == ENOENT;
      const int error = errno;
      NoteRemoval();
      if (removed) continue;
      errno = error;
      if (errno == EISDIR) {
        // It became a directory after it was listed.
        std::vector<Unopened> mine;
        ShareSubdirectories(dir, {name}, mine);
        // Not this thread's to go on with here, in the midst of unlinking: queued like the rest.
        for (Unopened& next : mine) {
          pieces_.Queue([this, next] { Descend(Open(next.parent, next.name)); });
        }
      } else {
        NameWhatStays(dir, PathOf(dir) + "/" + name, Reason(errno));
      }
    }
  }

  // Opens the subdirectory name of parent for its listing (subdirectory_open_posix.h).
  Dir* Open(Dir* parent, const std::string& name) {
    return OpenForListing(table_, finisher_, parent, name);
  }

  OwnedFd parent_{-1};  // let go last, after every directory of the removal
  DirectoryTable table_;
  Finisher finisher_;
  const std::string path_;
  std::function<void(long long)> ended_;
  RemovalPieces pieces_;
  std::mutex ranges_;  // held by the thread that reads and unlinks a range of a large directory
};

}  // namespace

void StartRemoval(int parent_fd, Placement parent_place, long long parent_checked_tick,
                  std::function<bool()> above_in_place, std::string path, std::string name, int fd,
                  const DirectoryId& id, Placement place, long long checked_tick,
                  std::size_t keep_open, std::function<void(long long)> ended, bool here) {
  TreeRemoval* removal = nullptr;
  try {
    removal =
        new TreeRemoval(parent_fd, std::move(parent_place), parent_checked_tick,
                        std::move(above_in_place), std::move(path), keep_open, std::move(ended));
  } catch (const std::bad_alloc&) {
    close(fd);
    close(parent_fd);
    throw;
  }
  try {
    removal->Start(std::move(name), fd, id, std::move(place), checked_tick, here);
  } catch (const std::bad_alloc&) {
    delete removal;
    throw;
  }
}

}  // namespace platform
