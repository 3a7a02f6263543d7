// Where the kind of file system cannot be told, a large directory is read once, a batch at a time.
#include "platform/posix/file_system_posix.h"

namespace platform {

bool InodeOrderPays(int) {
  return false;
}

}  // namespace platform
