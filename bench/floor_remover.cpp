// The benchmark's floor: the fastest that known matches can be removed here. It removes each
// folder named on standard input (NUL-separated, relative to ROOT), everything in it first, by
// descriptors relative to the folder above, with no check of any kind, on THREADS threads side by
// side, each taking the next match when it is done with one. Not a tool: it trusts the tree.
//
// Usage: floor_remover ROOT THREADS < matches
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// Deeper than this, a folder's descriptor is given up while the one below it is emptied, and
// found again through "..": a chain of any depth then needs few descriptors.
constexpr int kDeepestHeld = 256;

std::atomic<bool> failed{false};

void Fail(const std::string& what) {
  std::perror(what.c_str());
  failed = true;
}

// The names in the folder open as fd, and which of them are folders.
void List(int fd, std::vector<std::string>& files, std::vector<std::string>& folders) {
  DIR* dir = fdopendir(dup(fd));
  if (dir == nullptr) return Fail("fdopendir");
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    (entry->d_type == DT_DIR ? folders : files).push_back(name);
  }
  closedir(dir);
}

// Empties the folder open as fd, at depth; returns its descriptor, which may have been found
// again.
int Empty(int fd, int depth) {
  std::vector<std::string> files;
  std::vector<std::string> folders;
  List(fd, files, folders);
  for (const std::string& name : files) {
    if (unlinkat(fd, name.c_str(), 0) == 0) continue;
    if (errno == EISDIR) {
      folders.push_back(name);
    } else {
      Fail("unlink " + name);
    }
  }
  for (const std::string& name : folders) {
    int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
      Fail("open " + name);
      continue;
    }
    if (depth > kDeepestHeld) {
      close(fd);
      fd = -1;
    }
    child = Empty(child, depth + 1);
    if (fd < 0) fd = openat(child, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(child);
    if (fd < 0) {
      Fail("open ..");
      return -1;
    }
    if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) Fail("rmdir " + name);
  }
  return fd;
}

void Remove(int root_fd, const std::string& match) {
  const int fd = openat(root_fd, match.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail("open " + match);
  const int emptied = Empty(fd, 1);
  if (emptied >= 0) close(emptied);
  if (unlinkat(root_fd, match.c_str(), AT_REMOVEDIR) != 0) Fail("rmdir " + match);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::atoi(argv[2]) < 1) {
    std::cerr << "usage: floor_remover ROOT THREADS < matches\n";
    return 2;
  }
  const int root_fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) {
    std::perror(argv[1]);
    return 2;
  }
  std::vector<std::string> matches;
  std::string match;
  for (std::istreambuf_iterator<char> at(std::cin), end; at != end; ++at) {
    if (*at != '\0') {
      match += *at;
    } else if (!match.empty()) {
      matches.push_back(match);
      match.clear();
    }
  }
  if (!match.empty()) matches.push_back(match);

  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < std::atoi(argv[2]); ++i) {
    threads.emplace_back([&] {
      for (std::size_t at = next++; at < matches.size(); at = next++) Remove(root_fd, matches[at]);
    });
  }
  for (std::thread& thread : threads) thread.join();
  close(root_fd);
  return failed ? 1 : 0;
}
