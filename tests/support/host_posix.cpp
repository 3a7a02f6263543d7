/*
 * The POSIX side of the test support: folders, files, listings and links through std::filesystem
 * and plain system calls, and runs of the program under test. Start spawns the program with
 * standard input from /dev/null. Its standard output and error go to files in a fresh capture
 * folder, or are closed, sent to /dev/full or given a pipe without a reader, as the Streams value
 * asks. Finish waits for the end and gathers status, peak memory and the captured text.
 * RunVantrimMeddling puts a Stopper between the two, and the child is continued before Finish
 * waits for it.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/meddle_posix.h"
#include "support/run.h"
#include "support/tree.h"

// Passed to posix_spawn so the child gets this process's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace test {

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

bool OnWindows() {
  return false;
}

fs::path ScratchRoot() {
  return fs::temp_directory_path();
}

// Each level in turn, from the root down; those that are there already are left. (The standard
// library's create_directories gives up on paths of some thousands of bytes.)
void MakeFolders(const fs::path& folder) {
  const std::string path = folder.string();
  for (std::string::size_type at = path.find('/', 1); at != std::string::npos;
       at = path.find('/', at + 1)) {
    mkdir(path.substr(0, at).c_str(), 0755);
  }
  // Only the last level decides, and a folder already there counts as made.
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot make the folder " + path);
  }
}

void MakeFile(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

std::vector<Listed> ListFolder(const fs::path& folder) {
  std::vector<Listed> listed;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // The link test comes first because is_directory follows links, so a link to a folder would
    // otherwise be listed as a folder.
    Listed::Kind kind = entry.is_symlink()     ? Listed::kLink
                        : entry.is_directory() ? Listed::kFolder
                                               : Listed::kFile;
    listed.push_back(Listed{entry.path().filename().string(), kind});
  }
  return listed;
}

bool MakeDirectoryLink(const std::filesystem::path& link, const std::string& target) {
  std::error_code error;
  std::filesystem::create_directory_symlink(target, link, error);
  return !error;
}

bool IsLink(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(path, ignored));
}

void RemoveTree(const std::filesystem::path& root) {
  std::error_code ignored;
  // Tests may leave folders without write permission; give it back so that all can go.
  for (auto it = fs::recursive_directory_iterator(root, ignored);
       !ignored && it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_symlink(ignored)) {
      // Links are not entered, so the permissions of what they point to outside root are left
      // alone.
      it.disable_recursion_pending();
    } else if (it->is_directory(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  // Errors are dropped, so whatever cannot be removed simply stays.
  std::filesystem::remove_all(root, ignored);
}

namespace {

// A run of Vantrim that has been started: its process, and where its streams go.
struct Started {
  // Set by posix_spawn and waited on by Finish.
  pid_t pid = 0;
  // Both paths sit in the capture folder and are read back by Finish; no file is made there for a
  // stream that is closed, full or piped.
  std::string out_path;
  std::string err_path;
};

Started Start(const std::string& capture, const std::vector<std::string>& args, Streams streams,
              const std::vector<std::string>& launcher, const std::string& current_folder) {
  Started started;
  started.out_path = capture + "/out";
  started.err_path = capture + "/err";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (streams == Streams::kOutputClosed) {
    posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
  } else if (streams == Streams::kOutputFull) {
    // Every write to /dev/full fails with ENOSPC.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, started.out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  // The pipe ends stay -1 except for kErrorReaderGone, which is what the close after spawning
  // checks.
  int pipe_fds[2] = {-1, -1};
  if (streams == Streams::kErrorClosed) {
    posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
  } else if (streams == Streams::kErrorFull) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/full", O_WRONLY, 0);
  } else if (streams == Streams::kErrorReaderGone) {
    // Close-on-exec, so that no other child keeps the pipe; dup2 gives the program its own copy.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    // The read end is closed at once, so the child's writes to standard error meet a pipe with no
    // reader (EPIPE or SIGPIPE).
    close(pipe_fds[0]);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, started.err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }

  if (!current_folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, current_folder.c_str());
  }

  // Launcher words, where given, go in front of the executable, so program is the first of them.
  // posix_spawn does not search PATH, so that word must be a path.
  std::vector<std::string> words = launcher;
  words.push_back(VANTRIM_EXE);
  words.insert(words.end(), args.begin(), args.end());
  std::string program = words.front();
  std::vector<char*> argv;
  // argv points into words, which stays alive until posix_spawn has returned.
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);

  int spawned = posix_spawn(&started.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end is closed whether or not the spawn worked, before any throw, so the
  // child is the only writer left.
  if (pipe_fds[1] >= 0) close(pipe_fds[1]);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  return started;
}

Outcome Finish(const Started& started) {
  int wait_status = 0;
  rusage usage{};
  // The wait is retried when a signal interrupts it; wait4 also fills usage with the child's
  // resource use.
  while (wait4(started.pid, &wait_status, 0, &usage) < 0 && errno == EINTR) {
  }
  Outcome outcome;
  // ru_maxrss is in kilobytes on Linux.
  outcome.peak_kib = usage.ru_maxrss;
  // An end by signal is reported as 128 plus its number, as shells do: SIGKILL (9) gives 137.
  outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  // A stream file that was never made reads back as empty text.
  outcome.out = ReadAll(started.out_path);
  outcome.err = ReadAll(started.err_path);
  return outcome;
}

}  // namespace

Outcome RunVantrim(const std::vector<std::string>& args, Streams streams,
                   const std::vector<std::string>& launcher, const std::string& current_folder) {
  TempFolder capture;
  // The capture folder is still in scope while Finish reads the stream files.
  return Finish(Start(capture.str(), args, streams, launcher, current_folder));
}

Outcome RunVantrimMeddling(const std::vector<std::string>& args,
                           const std::vector<std::string>& launcher,
                           const std::function<void(Stopper&)>& meddle) {
  TempFolder capture;
  Started started = Start(capture.str(), args, Streams::kBoth, launcher, "");
  Stopper stopper(started.pid);
  meddle(stopper);
  stopper.Continue();
  return Finish(started);
}

Stopper::Stopper(int pid) : pid_(pid) {}

bool Stopper::Stop() {
  if (kill(pid_, SIGSTOP) != 0) return false;
  // Reported once every thread of the process has stopped: no system call of its is in flight.
  // Where it ended first, its end is left for Finish to collect.
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WEXITED | WNOWAIT) != 0 ||
      info.si_code != CLD_STOPPED) {
    return false;
  }
  // This consumes the stop report that the WNOWAIT peek left pending.
  waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED);
  stopped_ = true;
  return true;
}

// Counts the entries of /proc/<pid>/task, one per thread on Linux; 0 where that folder cannot be
// read.
int Stopper::Threads() const {
  int threads = 0;
  std::error_code error;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", error);
       !error && it != fs::directory_iterator(); it.increment(error)) {
    ++threads;
  }
  return threads;
}

void Stopper::Continue() {
  // Only a successful Stop sets stopped_, so RunVantrimMeddling can call Continue whether or not
  // the meddling stopped the child.
  if (!stopped_) return;
  kill(pid_, SIGCONT);
  stopped_ = false;
}

}  // namespace test
