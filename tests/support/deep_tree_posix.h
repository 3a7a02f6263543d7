// Trees deeper than any path: made, reached and marked one directory at a time, through
// descriptors.
#pragma once

#include <string>

namespace test {

// Makes a chain of depth nested directories named name below folder, with a file "bottom" at its
// end. False where it could not.
bool MakeChain(const std::string& folder, int depth, const std::string& name = "d");

// The end of a chain made by MakeChain, open; -1 where it is broken.
int OpenChainEnd(const std::string& folder, int depth, const std::string& name = "d");

bool ExistsAt(int dir_fd, const char* name);

// Marks the file name in the directory open as dir_fd immutable, so that not even root may
// unlink it, or clears the mark; false where the file system has no such mark.
bool SetImmutable(int dir_fd, const char* name, bool on);
bool SetImmutable(const std::string& path, bool on);

}  // namespace test
