// Where link counts of folders cannot be read without a call that says which file system they
// come from, every folder is listed.
#include "platform/posix/leaf_folder_posix.h"

namespace platform {

bool HoldsNoFolders(int, const std::string&) {
  return false;
}

}  // namespace platform
