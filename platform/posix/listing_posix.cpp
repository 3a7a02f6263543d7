// Listing a folder of the walk through its parent's open descriptor, one entry ahead, never
// following a link; a folder that cannot be listed is named on standard error.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/console_posix.h"
#include "platform/posix/entries_posix.h"
#include "platform/posix/held_folders_posix.h"
#include "platform/posix/removals_in_flight_posix.h"
#include "platform/walk_stack.h"

namespace platform {

namespace {

const std::string kAllEntries = "*.*";

bool IsRealDirectory(int dir_fd, const std::string& name, unsigned char type) {
  if (type != DT_UNKNOWN) return type == DT_DIR;
  // The listing did not say; ask without following a link.
  struct stat info {};
  if (fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISDIR(info.st_mode);
}

// A folder that is gone, or has become a link or a file since its parent was listed, is no
// folder of the tree any more: nothing to say. One that has left the tree (ESTALE) has been named
// already. Anything else kept it from being listed.
bool Vanished(int error) {
  return error == ENOENT || error == ELOOP || error == ENOTDIR || error == ESTALE;
}

void ReportUnlisted(const std::string& folder, const std::string& reason) {
  WriteLine(Console::kError, "Vantrim: cannot list " + folder + ": " + reason);
}

}  // namespace

// Reads one entry ahead, so that FindNextFile can tell whether another follows the one it makes
// current. While open, the folder is held, so that its subfolders are opened through it.
struct FileFind::State {
  int fd = -1;
  std::unique_ptr<EntryStream> stream;
  std::vector<Entry> read;  // entries read and not yet taken, from taken on
  std::size_t taken = 0;
  std::string folder;  // as the walk names it, for messages
  std::string name;
  bool is_directory = false;
  std::string next_name;
  bool next_is_directory = false;
  bool has_next = false;

  void ReadAhead() {
    if (taken == read.size()) {
      read.clear();
      taken = 0;
      // A folder passed by unopened has no stream: "." and ".." are all it lists.
      // A folder that another process has just removed reads as gone: nothing to say.
      if (stream != nullptr && stream->Read(read, 1, 1) < 0 && !Vanished(errno)) {
        ReportUnlisted(folder, std::strerror(errno));
      }
    }
    has_next = taken < read.size();
    if (!has_next) return;
    Entry& entry = read[taken++];
    next_name = std::move(entry.name);
    next_is_directory = IsRealDirectory(fd, next_name, entry.type);
  }

  bool Open(const std::string& pattern) {
    // The pattern is a folder, a separator and "*.*"; the folder with its separator is listed, so
    // that an empty folder lists the root.
    if (pattern.size() < kAllEntries.size() ||
        pattern.compare(pattern.size() - kAllEntries.size(), kAllEntries.size(), kAllEntries) !=
            0) {
      return false;
    }
    std::string prefix = pattern.substr(0, pattern.size() - kAllEntries.size());
    folder =
        prefix.size() > 1 && prefix.back() == '/' ? prefix.substr(0, prefix.size() - 1) : prefix;
    // Each level of the walk takes some of its stack: past what the stack holds, no deeper.
    if (!WalkStackHasRoom()) {
      ReportUnlisted(folder, kTooDeep);
      return false;
    }
    // The entries every listing holds, "." and ".." (the stream leaves them out), so that the walk
    // sees what it would see anywhere.
    read.push_back(Entry{".", 0, DT_DIR});
    read.push_back(Entry{"..", 0, DT_DIR});
    // A folder known to hold no folders is not opened: the walk would find nothing in it to go
    // into, and nothing to remove.
    if (KnownToHoldNoFolders(prefix)) {
      ReadAhead();
      return has_next;
    }
    Reached reached;
    fd = OpenMakingRoom([&] { return OpenFolder(prefix, reached); });
    if (fd < 0) {
      // The folder the user named is opened as typed: if it is not there, there is nothing to
      // sweep, and nothing to say. Below it, a folder that went meanwhile is passed over likewise.
      if (!Vanished(errno)) ReportUnlisted(folder, std::strerror(errno));
      return false;
    }
    stream = OpenEntries(fd);
    HoldFolder(prefix, fd, reached);
    ReadAhead();
    return has_next;
  }

  bool Next() {
    // A folder found to have left the tree lists nothing more.
    if (fd >= 0 && HasLeft(fd)) {
      name.clear();
      is_directory = false;
      return false;
    }
    name = next_name;
    is_directory = next_is_directory;
    ReadAhead();
    return has_next;
  }
};

FileFind::FileFind() : state_(new State) {}

FileFind::~FileFind() {
  if (state_->fd >= 0) {
    // Every removal checks its places against the root of the tree through the walk's descriptor
    // of it: the root, the last folder the walk lets go of, is let go once they are all over.
    if (HeldFolderCount() == 1) WaitForRemovals(0);
    ReleaseFolder(state_->fd);
    state_->stream.reset();
    close(state_->fd);
  }
}

// Where memory runs out, the folder is named and its listing ends: the walk goes on beside it.
bool FileFind::FindFile(std::string pattern) {
  try {
    return state_->Open(pattern);
  } catch (const std::bad_alloc&) {
    // Named by the pattern where memory ran out before the folder was known.
    std::string_view folder = state_->folder;
    if (folder.empty()) {
      folder = pattern;
      folder = folder.substr(0, folder.size() - std::min(folder.size(), kAllEntries.size()));
      if (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    }
    WriteLinePieces(Console::kError,
                    {"Vantrim: cannot list ", folder, ": ", std::strerror(ENOMEM)});
    return false;
  }
}

bool FileFind::FindNextFile() {
  try {
    return state_->Next();
  } catch (const std::bad_alloc&) {
    WriteLinePieces(Console::kError,
                    {"Vantrim: cannot list ", state_->folder, ": ", std::strerror(ENOMEM)});
    state_->name.clear();
    state_->is_directory = false;
    return false;
  }
}

std::string FileFind::GetFileName() const {
  return state_->name;
}

bool FileFind::IsDirectory() const {
  return state_->is_directory;
}

}  // namespace platform
