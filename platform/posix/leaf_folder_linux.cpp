// On the file systems that count the folders in a folder in its link count, one statx tells
// whether a folder holds any, where opening and listing it would take four calls: most folders of
// a large tree hold only files.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <vector>

#include "platform/posix/file_system_posix.h"
#include "platform/posix/leaf_folder_posix.h"

namespace platform {

namespace {

struct Device {
  dev_t device;
  bool counts_folders;
};

// Whether the file system of the folder open as dir_fd counts folders in link counts, if device
// is its device; asked once per device. Only the walk asks, and the walk is one thread.
bool DeviceCountsFolders(int dir_fd, dev_t device) {
  static std::vector<Device> known;
  for (const Device& seen : known) {
    if (seen.device == device) return seen.counts_folders;
  }
  struct stat folder {};
  // A folder mounted on from another device says nothing of that device until the walk is in it.
  if (fstat(dir_fd, &folder) != 0 || folder.st_dev != device) return false;
  known.push_back(Device{device, LinkCountCountsFolders(dir_fd)});
  return known.back().counts_folders;
}

// Whether this process may read and search a folder of this mode and owner. Conservative where
// groups decide: then both the group's and everyone's permissions must allow it.
bool MayList(const struct statx& info) {
  static const uid_t user = geteuid();
  if (user == 0) return true;
  const unsigned mode = info.stx_mode;
  if (info.stx_uid == user) return (mode & (S_IRUSR | S_IXUSR)) == (S_IRUSR | S_IXUSR);
  return (mode & (S_IRGRP | S_IXGRP)) == (S_IRGRP | S_IXGRP) &&
         (mode & (S_IROTH | S_IXOTH)) == (S_IROTH | S_IXOTH);
}

}  // namespace

bool HoldsNoFolders(int dir_fd, const std::string& name, bool& tells) {
  struct statx info {};
  constexpr unsigned kWanted = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID;
  if (statx(dir_fd, name.c_str(), AT_SYMLINK_NOFOLLOW, kWanted, &info) != 0) return false;
  if ((info.stx_mask & kWanted) != kWanted || !S_ISDIR(info.stx_mode)) return false;
  if (info.stx_nlink == 1) tells = false;
  if (info.stx_nlink != 2 || !MayList(info)) return false;
  return DeviceCountsFolders(dir_fd, makedev(info.stx_dev_major, info.stx_dev_minor));
}

}  // namespace platform
