// What the program sets up at start: the standard streams checked, the arguments, the descriptors
// it was started with counted, the limit on open files raised, the table of descriptors grown
// while there is one thread.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "platform/platform.h"
#include "platform/posix/memory_posix.h"
#include "platform/posix/open_descriptors_posix.h"

namespace platform {

namespace {

// Every level of the walk holds one open listing, so the soft limit on descriptors would end a
// deep walk early, silently. The hard limit is as far as the system lets a process go.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// The table of descriptors grows, a doubling at a time, as more are open. In a process of more
// than one thread each growth waits until every processor has passed a quiescent point (on Linux,
// milliseconds): a deep match removed after the threads were made paid that at
// each doubling. Grown once now, while there is one thread, it costs the copy of a small table.
// Past this size it grows as before.
constexpr rlim_t kReservedDescriptors = 8192;

void ReserveDescriptorTable() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 2) return;
  rlim_t highest = std::min(limit.rlim_cur, kReservedDescriptors) - 1;
  int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, static_cast<int>(highest));
  if (fd >= 0) close(fd);
}

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

// A relative mainfolder is read from the current folder by the listing itself, once: the walk
// then reaches every folder from its parent's descriptor.
std::optional<std::string> FolderToSweep(std::string mainfolder) {
  return mainfolder;
}

// An empty write tells a stream that cannot be written to (a full device, for one) before
// anything is removed; it writes nothing, on a pipe or anywhere else.
bool ConsoleUsable(Console console) {
  int fd = console == Console::kOutput ? STDOUT_FILENO : STDERR_FILENO;
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  int mode = flags & O_ACCMODE;
  return (mode == O_WRONLY || mode == O_RDWR) && write(fd, "", 0) == 0;
}

bool StartFramework() {
  // A write to a pipe whose reader has gone fails with EPIPE instead of ending the process, which
  // could stop a removal halfway.
  signal(SIGPIPE, SIG_IGN);
  if (!ConsoleUsable(Console::kOutput) || !ConsoleUsable(Console::kError)) return false;
  CountInheritedDescriptors();
  RaiseDescriptorLimit();
  ReserveDescriptorTable();
  ShareAllocatorArenas();
  return true;
}

}  // namespace platform
