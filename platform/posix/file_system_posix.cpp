// Where the kind of file system cannot be told, a large directory is read once, a batch at a time,
// and every folder of the walk is listed.
#include "platform/posix/file_system_posix.h"

namespace platform {

bool InodeOrderPays(int) {
  return false;
}

bool LinkCountCountsFolders(int) {
  return false;
}

}  // namespace platform
