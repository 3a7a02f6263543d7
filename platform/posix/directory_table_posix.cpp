#include "platform/posix/directory_table_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/posix/descriptor_wait_posix.h"
#include "platform/posix/removal_pool_posix.h"

namespace platform {

namespace {

constexpr int kOpenDirectory = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool OutOfDescriptors(int error) {
  return error == EMFILE || error == ENFILE;
}

}  // namespace

void DirectoryTable::SpinLock::lock() {
  for (unsigned spins = 0; locked_.exchange(true, std::memory_order_acquire); ++spins) {
    if (spins >= 64) std::this_thread::yield();
  }
}

DirectoryTable::DirectoryTable(int parent_fd, std::size_t keep_open)
    : parent_fd_(parent_fd), keep_open_(keep_open) {}

DirectoryTable::~DirectoryTable() {
  while (newest_live_ != nullptr) {
    Dir* dir = newest_live_;
    UnlinkLive(dir);
    if (dir->fd >= 0) close(dir->fd);
    delete dir;
  }
}

void DirectoryTable::AddWork(Dir* dir, std::size_t count) {
  std::lock_guard<SpinLock> lock(lock_);
  dir->pending += static_cast<long>(count);
}

// Both under one lock, so that no other thread can end the removal (and this table) while this
// one still touches it.
bool DirectoryTable::Finish(Dir* dir, bool holding) {
  {
    std::lock_guard<SpinLock> lock(lock_);
    if (--dir->pending == 0) return true;
    if (holding) ReleaseLocked(dir);
  }
  if (holding) SignalDescriptorReleased();
  return false;
}

void DirectoryTable::Adopt(Dir* dir, int fd) {
  std::lock_guard<SpinLock> lock(lock_);
  dir->live = true;
  dir->live_older = newest_live_;
  dir->live_newer = nullptr;
  if (newest_live_ != nullptr) newest_live_->live_newer = dir;
  newest_live_ = dir;
  dir->fd = fd;
  dir->holds = 1;
  ++open_;
  CloseIdleLocked(keep_open_);
}

void DirectoryTable::LinkIdle(Dir* dir) {
  dir->idle = true;
  dir->idle_older = newest_idle_;
  dir->idle_newer = nullptr;
  (newest_idle_ != nullptr ? newest_idle_->idle_newer : oldest_idle_) = dir;
  newest_idle_ = dir;
}

void DirectoryTable::UnlinkLive(Dir* dir) {
  if (!dir->live) return;
  if (dir->live_older != nullptr) dir->live_older->live_newer = dir->live_newer;
  if (dir->live_newer != nullptr) {
    dir->live_newer->live_older = dir->live_older;
  } else {
    newest_live_ = dir->live_older;
  }
  dir->live = false;
}

void DirectoryTable::UnlinkIdle(Dir* dir) {
  if (!dir->idle) return;
  (dir->idle_older != nullptr ? dir->idle_older->idle_newer : oldest_idle_) = dir->idle_newer;
  (dir->idle_newer != nullptr ? dir->idle_newer->idle_older : newest_idle_) = dir->idle_older;
  dir->idle = false;
}

int DirectoryTable::TakeLocked(Dir* dir) {
  UnlinkIdle(dir);
  ++dir->holds;
  return dir->fd;
}

void DirectoryTable::ReleaseLocked(Dir* dir) {
  if (--dir->holds > 0) return;
  LinkIdle(dir);
  CloseIdleLocked(keep_open_);
}

void DirectoryTable::CloseIdleLocked(std::size_t keep) {
  while (open_ > keep && oldest_idle_ != nullptr) {
    Dir* dir = oldest_idle_;
    UnlinkIdle(dir);
    close(dir->fd);
    dir->fd = -1;
    --open_;
  }
}

int DirectoryTable::AcquireIfOpen(Dir* dir) {
  std::lock_guard<SpinLock> lock(lock_);
  return dir->fd >= 0 ? TakeLocked(dir) : -1;
}

int DirectoryTable::Acquire(Dir* dir, Dir* child, Dir** moved) {
  if (dir == nullptr) return parent_fd_;
  {
    std::lock_guard<SpinLock> lock(lock_);
    if (dir->fd >= 0) return TakeLocked(dir);
  }
  // ".." of the child costs one call, where finding it from above costs one a level; and it is
  // the child's place now that tells whether the child is still in dir.
  if (child != nullptr && child->fd >= 0) {
    int fd = OpenDirectoryAt(child->fd, "..");
    if (fd < 0 && OutOfDescriptors(errno)) return -1;
    if (fd >= 0) {
      DirectoryId id;
      if (Identify(fd, id) && SameDirectory(id, dir->id)) return Install(dir, fd);
      close(fd);
      *moved = child;
      errno = ESTALE;
      return -1;
    }
  }
  return Reopen(dir, moved);
}

// Opens dir again by its path from the root, one descriptor, and checks it against the directory
// it was; else, or where it is not found so, from the nearest open directory above it, each name
// on the way checked against the directory it was, which tells which of them went.
int DirectoryTable::Reopen(Dir* dir, Dir** moved) {
  {
    int fd = OpenFromRootAt(dir->place);
    if (fd < 0 && OutOfDescriptors(errno)) return -1;
    DirectoryId id;
    if (fd >= 0 && Identify(fd, id) && SameDirectory(id, dir->id)) return Install(dir, fd);
    if (fd >= 0) close(fd);
  }
  std::vector<Dir*> way;  // dir and those above it that are closed, innermost first
  Dir* base = dir;
  int fd = parent_fd_;
  {
    std::lock_guard<SpinLock> lock(lock_);
    while (base != nullptr && base->fd < 0) {
      way.push_back(base);
      base = base->parent;
    }
    if (base != nullptr) fd = TakeLocked(base);
  }
  Dir* held = base;
  for (auto it = way.rbegin(); it != way.rend(); ++it) {
    Dir* step = *it;
    int next = OpenDirectoryAt(fd, step->name.c_str());
    int error = errno;
    DirectoryId id;
    if (next >= 0 && (!Identify(next, id) || !SameDirectory(id, step->id))) {
      close(next);
      next = -1;
      error = ESTALE;
    }
    // Its name now names another directory, or a link or a file: it went elsewhere.
    if (next < 0 && (error == ESTALE || error == ENOTDIR || error == ELOOP)) {
      error = ESTALE;
      *moved = step;
    }
    if (next < 0) {
      if (held != nullptr) Release(held);
      errno = error;
      return -1;
    }
    fd = Install(step, next);
    if (held != nullptr) Release(held);
    held = step;
  }
  return fd;
}

// Makes fd dir's descriptor, held by the caller, unless another thread opened it meanwhile.
int DirectoryTable::Install(Dir* dir, int fd) {
  int extra = -1;
  int result = -1;
  {
    std::lock_guard<SpinLock> lock(lock_);
    if (dir->fd >= 0) {
      extra = fd;
    } else {
      dir->fd = fd;
      ++open_;
    }
    result = TakeLocked(dir);
  }
  if (extra >= 0) close(extra);
  return result;
}

void DirectoryTable::Release(Dir* dir) {
  if (dir == nullptr) return;
  {
    std::lock_guard<SpinLock> lock(lock_);
    ReleaseLocked(dir);
  }
  SignalDescriptorReleased();
}

void DirectoryTable::Forget(Dir* dir) {
  int fd = -1;
  {
    std::lock_guard<SpinLock> lock(lock_);
    UnlinkIdle(dir);
    UnlinkLive(dir);
    fd = dir->fd;
    dir->fd = -1;
    dir->holds = 0;
    if (fd >= 0) --open_;
  }
  if (fd < 0) return;
  close(fd);
  SignalDescriptorReleased();
}

template <typename Open>
int DirectoryTable::OpenWaiting(Open open) {
  for (;;) {
    int fd = open();
    if (fd >= 0 || !OutOfDescriptors(errno)) return fd;
    if (CloseOneIdle()) continue;
    // Registered first, then tried once more: a release between the two is not missed.
    DescriptorWait wait;
    fd = open();
    if (fd >= 0 || !OutOfDescriptors(errno)) return fd;
    if (!wait.Wait()) {
      errno = EMFILE;
      return -1;
    }
  }
}

int DirectoryTable::OpenDirectoryAt(int dir_fd, const char* name) {
  return OpenWaiting([&] { return openat(dir_fd, name, kOpenDirectory); });
}

int DirectoryTable::OpenPlacedAt(const Placement& place, int parent_fd, const std::string& name,
                                 bool parent_in_place) {
  return OpenWaiting([&] { return OpenPlaced(place, parent_fd, name, parent_in_place); });
}

int DirectoryTable::OpenFromRootAt(const Placement& place) {
  return OpenWaiting([&] { return OpenFromRoot(place); });
}

bool DirectoryTable::CloseOneIdle() {
  std::lock_guard<SpinLock> lock(lock_);
  if (oldest_idle_ == nullptr) return false;
  CloseIdleLocked(open_ - 1);
  return true;
}

}  // namespace platform
