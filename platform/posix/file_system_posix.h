// What kind of file system a directory is on, where that decides how best to walk or remove it.
#pragma once

namespace platform {

// Whether unlinking a large directory's files in the order of their inode numbers pays for
// reading the directory more than once: on a file system that keeps its inodes in tables on a
// device, where that order touches each block of the table once.
bool InodeOrderPays(int dir_fd);

// Whether the file system of the directory open as dir_fd counts the folders in a folder in its
// link count (2 plus their number), so that a link count of 2 tells a folder that holds none.
bool LinkCountCountsFolders(int dir_fd);

}  // namespace platform
