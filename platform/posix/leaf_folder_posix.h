// Whether a folder can be known to hold no folders without listing it: a walk that looks for
// folders by name finds nothing in one, and may pass it by.
#pragma once

#include <string>

namespace platform {

// True only when the folder name, in the folder open as dir_fd, certainly holds no folder now: a
// real folder (not a link) whose file system counts its subfolders in its link count, and which
// this process could list, so that passing it by hides no error either. False when in doubt.
// Where the folder shows the one link of a file system that does not count them (btrfs, FUSE,
// overlays), tells is set false: nothing beside it can be told of either, and the caller may stop
// asking.
bool HoldsNoFolders(int dir_fd, const std::string& name, bool& tells);

}  // namespace platform
