// Mount points inside a match, or as the match: never entered, never removed, each named once,
// and a match left for one inside it named too. The mounts are made in a private mount namespace of
// their own, which goes with the test.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/platform.h"
#include "platform/posix/removal_hooks_for_tests_posix.h"
#include "support/run.h"
#include "support/tree.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using test::ListTree;
using test::MakeTree;
using test::TempFolder;

pid_t Spawn(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A process that sits in a mount namespace of its own, with private propagation, so that what is
// mounted there is seen by nothing else and goes when it ends. Commands enter it with nsenter;
// the tests look at its files through /proc/PID/root, which shows its mounts.
class PrivateMounts {
 public:
  PrivateMounts() {
    holder_ = Spawn({"unshare", "--mount", "--propagation", "private", "sleep", "600"});
    if (holder_ < 0) return;
    const std::string own = fs::read_symlink("/proc/self/ns/mnt").string();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code error;
      std::string theirs = fs::read_symlink(Proc() + "/ns/mnt", error).string();
      if (error) return;  // unshare failed and is gone
      if (theirs != own) {
        ready_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~PrivateMounts() {
    if (holder_ > 0) {
      kill(holder_, SIGKILL);
      Wait(holder_);
    }
  }
  PrivateMounts(const PrivateMounts&) = delete;
  PrivateMounts& operator=(const PrivateMounts&) = delete;

  bool ready() const { return ready_; }

  std::vector<std::string> Enter() const {
    return {"/usr/bin/nsenter", "--target", std::to_string(holder_), "--mount"};
  }

  bool Mount(std::vector<std::string> args) const {
    std::vector<std::string> words = Enter();
    words.push_back("mount");
    words.insert(words.end(), args.begin(), args.end());
    return Wait(Spawn(words)) == 0;
  }

  // The path as the namespace sees it.
  fs::path View(const fs::path& path) const {
    return fs::path(Proc() + "/root") / path.relative_path();
  }

 private:
  std::string Proc() const { return "/proc/" + std::to_string(holder_); }

  pid_t holder_ = -1;
  bool ready_ = false;
};

struct MountCase {
  const char* name;
  std::vector<std::string> tree;  // below the fixture: "work/" is mainfolder
  const char* type;               // "tmpfs", or "bind" from source
  const char* source;             // for a bind mount, relative to the fixture
  const char* target;             // the mount point, relative to the fixture
  std::vector<std::string> left;  // below the fixture, as the namespace sees it afterwards
};

void PrintTo(const MountCase& c, std::ostream* os) {
  *os << c.name;
}

class MountPoints : public testing::TestWithParam<MountCase> {};

TEST_P(MountPoints, AreLeftWithWhatIsMountedAndNamedOnce) {
  const MountCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  if (access("/usr/bin/nsenter", X_OK) != 0) GTEST_SKIP() << "no nsenter";
  PrivateMounts mounts;
  if (!mounts.ready()) GTEST_SKIP() << "a private mount namespace cannot be made here";
  TempFolder fixture;
  MakeTree(fixture.path(), c.tree);
  const fs::path target = fixture.path() / c.target;
  if (std::string(c.type) == "tmpfs") {
    ASSERT_TRUE(mounts.Mount({"-t", "tmpfs", "tmpfs", target.string()}));
    // Data on the mounted file system, seen from inside only.
    std::ofstream(mounts.View(target / "data")) << "mounted\n";
  } else {
    ASSERT_TRUE(mounts.Mount({"--bind", (fixture.path() / c.source).string(), target.string()}));
  }

  test::Outcome outcome = test::RunVantrim({(fixture.path() / "work").string(), "obj"},
                                           test::Streams::kBoth, mounts.Enter());

  EXPECT_EQ(outcome.status, 0);
  std::string expected =
      "rd: " + target.string() + ": a mount point; left in place with all that is mounted there\n";
  const fs::path match = fixture.path() / "work/src/obj";
  if (target != match) {
    expected +=
        "rd: " + match.string() + ": left in place, as not everything in it could be removed\n";
  }
  EXPECT_EQ(outcome.err, expected);
  EXPECT_EQ(ListTree(mounts.View(fixture.path())), c.left);
}

const MountCase kMountCases[] = {
    {"TmpfsInsideAMatch",
     {"work/src/obj/f", "work/src/obj/sub/", "work/keep"},
     "tmpfs",
     "",
     "work/src/obj/sub",
     {"work/", "work/keep", "work/src/", "work/src/obj/", "work/src/obj/sub/",
      "work/src/obj/sub/data"}},
    {"TmpfsAsTheMatch",
     {"work/src/obj/", "work/keep"},
     "tmpfs",
     "",
     "work/src/obj",
     {"work/", "work/keep", "work/src/", "work/src/obj/", "work/src/obj/data"}},
    // The same file system, bound elsewhere: a device number cannot tell it.
    {"BindInsideAMatch",
     {"home/a", "home/b/c", "work/src/obj/f", "work/src/obj/root/home/"},
     "bind",
     "home",
     "work/src/obj/root/home",
     {"home/", "home/a", "home/b/", "home/b/c", "work/", "work/src/", "work/src/obj/",
      "work/src/obj/root/", "work/src/obj/root/home/", "work/src/obj/root/home/a",
      "work/src/obj/root/home/b/", "work/src/obj/root/home/b/c"}},
    {"BindAsTheMatch",
     {"home/a", "work/src/obj/"},
     "bind",
     "home",
     "work/src/obj",
     {"home/", "home/a", "work/", "work/src/", "work/src/obj/", "work/src/obj/a"}},
    // The fixture, mainfolder's parent, bound inside a match: the removal would come round to
    // mainfolder itself and everything beside it.
    {"AncestorBoundInsideAMatch",
     {"home/a", "work/keep", "work/src/obj/up/"},
     "bind",
     "",
     "work/src/obj/up",
     {"home/", "home/a", "work/", "work/keep", "work/src/", "work/src/obj/", "work/src/obj/up/",
      "work/src/obj/up/home/", "work/src/obj/up/home/a", "work/src/obj/up/work/",
      "work/src/obj/up/work/keep", "work/src/obj/up/work/src/", "work/src/obj/up/work/src/obj/",
      "work/src/obj/up/work/src/obj/up/"}},
};

// A folder from outside mounted over the match while its removal is under way: what the removal
// opens again by its path from the root must not be reached through that mount. This test process
// takes a mount namespace of its own, so that the mount is seen by nothing else.
TEST(MountAppearing, OverTheMatchMidRemovalLeadsNowhere) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "a private mount namespace cannot be made here";
  }
  // Which directories are opened by their path from the root depends on the threads' timing:
  // three rounds, so that a mount followed shows.
  for (int round = 0; round < 3; ++round) {
    TempFolder fixture;
    std::vector<std::string> tree;
    for (const char* top : {"work/a/obj/", "out/victim/"}) {
      for (int sub = 0; sub < 64; ++sub) {
        for (int file = 0; file < 4; ++file) {
          tree.push_back(top + ("s" + std::to_string(sub)) + "/f" + std::to_string(file));
        }
      }
    }
    MakeTree(fixture.path(), tree);
    const fs::path victim = fixture.path() / "out/victim";
    const std::vector<std::string> victim_before = ListTree(victim);
    const fs::path match = fixture.path() / "work/a/obj";
    bool mounted = false;
    std::mutex hook;  // the removal's threads may meet it at once
    platform::SetRemovalHook(platform::RemovalInstant::kOpened, [&](const std::string&) {
      std::lock_guard<std::mutex> lock(hook);
      if (!mounted) mounted = mount(victim.c_str(), match.c_str(), nullptr, MS_BIND, nullptr) == 0;
      // The clock ticks on, so that what is opened next is opened by its path from the root.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    testing::internal::CaptureStderr();
    platform::RunCommandLine("rd /S /Q \"" + (fixture.path() / "work").string() + "\"/\"a\"/\"obj");
    platform::FinishCommands();
    const std::string err = testing::internal::GetCapturedStderr();
    platform::SetRemovalHook(platform::RemovalInstant::kOpened, nullptr);
    ASSERT_TRUE(mounted);
    umount2(match.c_str(), MNT_DETACH);
    EXPECT_EQ(ListTree(victim), victim_before) << err;
  }
}

INSTANTIATE_TEST_SUITE_P(Mounts, MountPoints, testing::ValuesIn(kMountCases),
                         [](const testing::TestParamInfo<MountCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
