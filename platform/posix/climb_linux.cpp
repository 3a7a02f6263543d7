// Reading what is above a directory by climbing from its descriptor, ".." after "..": each
// question one system call where the climb fits one path, and none of them allocates.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/posix/climb_posix.h"

namespace platform {

// "..", "../.." and so on, up to kLevelsChecked levels: made once, so that a check allocates
// nothing.
const char* Climb(std::size_t levels) {
  static const std::array<std::string, kLevelsChecked + 1> climbs = [] {
    std::array<std::string, kLevelsChecked + 1> made;
    for (std::size_t level = 1; level <= kLevelsChecked; ++level) {
      made[level] = made[level - 1] + (level > 1 ? "/.." : "..");
    }
    return made;
  }();
  return climbs[levels].c_str();
}

// Status of the directory levels ".." above the directory open as fd: by one statx where the
// path fits in PATH_MAX, else by steps opened as paths (O_PATH) on the way. False, errno set,
// where the climb cannot be made.
bool StatAbove(int fd, std::size_t levels, struct statx& info) {
  if (levels <= kLevelsChecked) {
    const int flags = AT_SYMLINK_NOFOLLOW | (levels == 0 ? AT_EMPTY_PATH : 0);
    return statx(fd, Climb(levels), flags, STATX_INO, &info) == 0;
  }
  constexpr std::size_t kMostInOneClimb = 1000;  // "../" a level, within PATH_MAX
  thread_local char climb[3 * kMostInOneClimb + 1];
  int from = fd;
  bool made = false;
  while (true) {
    const std::size_t step = levels < kMostInOneClimb ? levels : kMostInOneClimb;
    if (step == 0) break;
    for (std::size_t level = 0; level < step; ++level) {
      climb[3 * level] = '.';
      climb[3 * level + 1] = '.';
      climb[3 * level + 2] = '/';
    }
    climb[3 * step - 1] = '\0';
    levels -= step;
    if (levels == 0) {
      made = statx(from, climb, AT_SYMLINK_NOFOLLOW, STATX_INO, &info) == 0;
      break;
    }
    const int up = openat(from, climb, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (from != fd) close(from);
    from = up;
    if (from < 0) return false;
  }
  if (from != fd) {
    const int error = errno;
    close(from);
    errno = error;
  }
  return made;
}

// Whether levels ".." above the directory open as fd is the directory id, in same. False, errno
// set, where the climb cannot be made.
bool ClimbsTo(int fd, std::size_t levels, const DirectoryId& id, bool& same) {
  struct statx info {};
  if (!StatAbove(fd, levels, info)) return false;
  same = info.stx_ino == id.inode && makedev(info.stx_dev_major, info.stx_dev_minor) == id.device;
  return true;
}

// Whether the folder levels ".." above the directory open as fd still holds id as name: false,
// with errno set, where the climb cannot be made (ENOENT where the directory named so was
// removed); where the name is not found, or names another, same is false.
bool NamesAbove(int fd, std::size_t levels, const std::string& name, const DirectoryId& id,
                bool& same) {
  thread_local char path[3 * (kLevelsChecked + 1) + NAME_MAX + 2];
  const char* climb = Climb(levels);
  const std::size_t climbed = std::strlen(climb);
  if (climbed + 1 + name.size() + 1 > sizeof(path)) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(path, climb, climbed);
  path[climbed] = '/';
  std::memcpy(path + climbed + 1, name.c_str(), name.size() + 1);
  struct statx info {};
  if (statx(fd, path, AT_SYMLINK_NOFOLLOW, STATX_INO, &info) == 0) {
    same = info.stx_ino == id.inode && makedev(info.stx_dev_major, info.stx_dev_minor) == id.device;
    if (same) return true;
  } else if (errno != ENOENT && errno != ENOTDIR) {
    return false;
  }
  same = false;
  // Where the directory that was to be named so has no links left, another process removed it,
  // and may have put something else under its name since: it is gone, not moved (its ".." still
  // leads where it was). Else it was renamed, or something took its name.
  struct statx named {};
  const int flags = AT_SYMLINK_NOFOLLOW | (levels == 1 ? AT_EMPTY_PATH : 0);
  if (statx(fd, Climb(levels - 1), flags, STATX_NLINK, &named) != 0) return false;
  if (named.stx_nlink == 0) {
    errno = ENOENT;
    return false;
  }
  return true;
}

// The identity of the directory open as fd, which is a path (O_PATH).
bool IdentityAt(int fd, DirectoryId& id) {
  struct statx info {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_INO, &info) != 0) return false;
  id.device = makedev(info.stx_dev_major, info.stx_dev_minor);
  id.inode = info.stx_ino;
  return true;
}

}  // namespace platform
