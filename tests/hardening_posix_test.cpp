// Removal while the tree changes under it, and a sweep that meets what it may not touch.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "platform/platform.h"
#include "support/run.h"
#include "support/tree.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::ListTree;
using test::MakeTree;
using test::TempFolder;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Outside() {
  std::vector<std::string> entries = {"outside/"};
  for (int i = 0; i < 20; ++i) entries.push_back("outside/keep" + std::to_string(i));
  entries.push_back("outside/inner/");
  entries.push_back("outside/inner/keep");
  return entries;
}

// Another thread keeps swapping a directory inside the match for a link to a directory outside
// the tree; whatever the removal meets, it must never follow the link.
TEST(Hardening, LinkSwappedInDuringRemovalLeavesTheOutsideIntact) {
  TempFolder work;
  MakeTree(work.path(), Outside());
  const std::vector<std::string> outside_before = ListTree(work.path() / "outside");
  const std::string outside = (work.path() / "outside").string();
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  int rounds = 0;
  while (Clock::now() < deadline) {
    std::vector<std::string> tree;
    for (int d = 0; d < 8; ++d) {
      for (int f = 0; f < 8; ++f) {
        tree.push_back("tree/obj/swap/d" + std::to_string(d) + "/f" + std::to_string(f));
      }
    }
    MakeTree(work.path(), tree);
    const std::string swap = (work.path() / "tree/obj/swap").string();
    std::atomic<bool> stop{false};
    std::thread racer([&] {
      while (!stop) {
        // The directory steps aside and a link to the outside takes its name, then back.
        if (rename(swap.c_str(), (swap + ".away").c_str()) == 0) {
          if (symlink(outside.c_str(), swap.c_str()) == 0) unlink(swap.c_str());
          rename((swap + ".away").c_str(), swap.c_str());
        }
        if (symlink(outside.c_str(), swap.c_str()) == 0) unlink(swap.c_str());
      }
    });
    testing::internal::CaptureStderr();
    platform::RunCommandLine("rd /S /Q \"" + (work.path() / "tree").string() + "\"/\"obj");
    platform::FinishCommands();
    testing::internal::GetCapturedStderr();
    stop = true;
    racer.join();
    ASSERT_EQ(ListTree(work.path() / "outside"), outside_before) << "round " << rounds;
    test::RemoveTree(work.path() / "tree");
    ++rounds;
  }
  EXPECT_GT(rounds, 0);
}

// A writer keeps adding files inside the match while it is removed.
TEST(Hardening, WriterInsideTheMatchGetsOneLineForEachLeftover) {
  TempFolder work;
  MakeTree(work.path(), Outside());
  std::vector<std::string> tree = {"tree/keep/k"};
  for (int d = 0; d < 20; ++d) {
    for (int f = 0; f < 20; ++f) {
      tree.push_back("tree/obj/d" + std::to_string(d) + "/f" + std::to_string(f));
    }
  }
  MakeTree(work.path(), tree);
  const std::vector<std::string> outside_before = ListTree(work.path() / "outside");
  const std::string hot = (work.path() / "tree/obj/d19").string();
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (long n = 0; !stop; ++n) {
      int fd = open((hot + "/new" + std::to_string(n)).c_str(), O_WRONLY | O_CREAT, 0644);
      if (fd >= 0) close(fd);
    }
  });

  test::Outcome outcome = test::RunVantrim({(work.path() / "tree").string(), "obj"});
  stop = true;
  writer.join();

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "usage: Vantrim mainfolder wanted_dir\n");
  const std::string match = (work.path() / "tree/obj").string();
  for (const std::string& line : Lines(outcome.err)) {
    EXPECT_EQ(line.rfind("rd: " + match, 0), 0u) << line;
  }
  EXPECT_EQ(ListTree(work.path() / "outside"), outside_before);
  EXPECT_TRUE(fs::exists(work.path() / "tree/keep/k"));
}

// Run as an unprivileged user: a folder of the walk that cannot be listed and a folder in a match
// that cannot be emptied do not stop the rest of the sweep. A folder that cannot be listed is
// reported even where it holds no folders, which the walk may know without listing it.
TEST(Hardening, WhatMayNotBeTouchedStaysAndTheRestIsSwept) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the tree to another user";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv";
  TempFolder work;
  MakeTree(work.path(), {"locked/obj/f", "sealed/f", "src/obj/f", "lib/obj/a/f", "lib/obj/b",
                         "lib/obj/ro/f", "lib/keep"});
  for (const auto& entry : fs::recursive_directory_iterator(work.path())) {
    ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(chown(work.path().c_str(), 65534, 65534), 0);
  // Owned by root and not writable by others: its file cannot be unlinked.
  ASSERT_EQ(chown((work.path() / "lib/obj/ro").c_str(), 0, 0), 0);
  // Cannot be listed by anyone but root.
  ASSERT_EQ(chown((work.path() / "locked").c_str(), 0, 0), 0);
  fs::permissions(work.path() / "locked", fs::perms::owner_all, fs::perm_options::replace);
  // Its owner's, and searchable only by everyone else: still not to be listed.
  fs::permissions(work.path() / "sealed", fs::perms::owner_write | fs::perms::others_exec,
                  fs::perm_options::replace);

  test::Outcome outcome =
      test::RunVantrim({work.str(), "obj"}, test::Streams::kBoth,
                       {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "usage: Vantrim mainfolder wanted_dir\n");
  std::vector<std::string> lines = Lines(outcome.err);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Vantrim: cannot list " + work.str() + "/locked: Permission denied",
                       "Vantrim: cannot list " + work.str() + "/sealed: Permission denied",
                       "rd: " + work.str() + "/lib/obj/ro/f: Permission denied",
                       "rd: " + work.str() +
                           "/lib/obj: left in place, as not everything in it could be removed"}));
  fs::permissions(work.path() / "locked", fs::perms::owner_all, fs::perm_options::replace);
  fs::permissions(work.path() / "sealed", fs::perms::owner_all, fs::perm_options::replace);
  EXPECT_EQ(ListTree(work.path()),
            (std::vector<std::string>{"lib/", "lib/keep", "lib/obj/", "lib/obj/ro/", "lib/obj/ro/f",
                                      "locked/", "locked/obj/", "locked/obj/f", "sealed/",
                                      "sealed/f", "src/"}));
}

// Run as an unprivileged user: a folder that the user may not list (mode 000) is removed where it
// is empty, as rm -rf removes it, in a match or as the match; one that holds something stays and is
// named.
TEST(Hardening, EmptyFolderThatCannotBeListedIsRemovedAsRmDoes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the tree to another user";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv";
  TempFolder work;
  MakeTree(work.path(), {"a/obj/", "b/obj/e/", "b/obj/f", "c/obj/full/f", "c/keep"});
  for (const auto& entry : fs::recursive_directory_iterator(work.path())) {
    ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(chown(work.path().c_str(), 65534, 65534), 0);
  for (const char* sealed : {"a/obj", "b/obj/e", "c/obj/full"}) {
    fs::permissions(work.path() / sealed, fs::perms::none, fs::perm_options::replace);
  }

  test::Outcome outcome =
      test::RunVantrim({work.str(), "obj"}, test::Streams::kBoth,
                       {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});

  fs::permissions(work.path() / "c/obj/full", fs::perms::owner_all, fs::perm_options::replace);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "rd: " + work.str() + "/c/obj/full: Permission denied\nrd: " + work.str() +
                             "/c/obj: left in place, as not everything in it could be removed\n");
  EXPECT_EQ(ListTree(work.path()), (std::vector<std::string>{"a/", "b/", "c/", "c/keep", "c/obj/",
                                                             "c/obj/full/", "c/obj/full/f"}));
}

// Makes folder/obj/f below the directory open as dir_fd, never following a link.
void RefillMatch(int dir_fd, const std::string& folder) {
  int fd = openat(dir_fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) return;
  mkdirat(fd, "obj", 0755);
  int obj = openat(fd, "obj", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (obj >= 0) {
    int file = openat(obj, "f", O_WRONLY | O_CREAT, 0644);
    if (file >= 0) close(file);
    close(obj);
  }
  close(fd);
}

// Another process keeps exchanging a walked folder with a link to a folder outside the tree
// (both names stay taken at every moment) while Vantrim runs again and again.
TEST(Hardening, WalkedFolderExchangedWithALinkLeadsNowhereOutside) {
  TempFolder work;
  MakeTree(work.path(), {"victim/obj/keep", "victim/obj/deeper/keep"});
  const std::vector<std::string> victim_before = ListTree(work.path() / "victim");
  constexpr int kPairs = 8;
  std::vector<std::string> folders;
  for (int i = 0; i < kPairs; ++i) {
    const fs::path pair = work.path() / "tree" / ("d" + std::to_string(i));
    MakeTree(work.path(), {"tree/d" + std::to_string(i) + "/sub/obj/f"});
    ASSERT_EQ(symlink((work.path() / "victim").c_str(), (pair / "lnk").c_str()), 0);
    folders.push_back(pair.string());
  }
  std::atomic<bool> stop{false};
  std::thread racer([&] {
    while (!stop) {
      for (const std::string& folder : folders) {
        renameat2(AT_FDCWD, (folder + "/sub").c_str(), AT_FDCWD, (folder + "/lnk").c_str(),
                  RENAME_EXCHANGE);
      }
    }
  });

  const auto deadline = Clock::now() + std::chrono::seconds(3);
  int runs = 0;
  int status = 0;
  while (Clock::now() < deadline && ListTree(work.path() / "victim") == victim_before) {
    status = test::RunVantrim({(work.path() / "tree").string(), "obj"}).status;
    if (status != 0) break;
    ++runs;
    for (const std::string& folder : folders) {
      int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
      RefillMatch(fd, "sub");
      RefillMatch(fd, "lnk");
      close(fd);
    }
  }
  stop = true;
  racer.join();

  EXPECT_EQ(status, 0);
  EXPECT_EQ(ListTree(work.path() / "victim"), victim_before) << "after " << runs << " runs";
  EXPECT_GT(runs, 0);
}

std::vector<std::string> ListingOrder(const fs::path& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
  closedir(dir);
  return names;
}

// The long window: an unprivileged user who owns part of the tree waits until root's Vantrim has
// begun to remove a large match, then puts a link to a folder of root's in place of the match's
// parent. The walk must go on in the folder it was listing, never through the link.
TEST(Hardening, OwnerSwapsAWalkedFolderForALinkWhileAMatchIsRemoved) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand part of the tree to another user";
  constexpr uid_t kOwner = 65534;
  constexpr int kSiblings = 10;
  TempFolder work;
  const fs::path tree = work.path() / "tree";
  const fs::path parent = tree / "a";
  const fs::path match = parent / "obj";
  MakeTree(work.path(), {"tree/a/obj/"});
  const int match_fd = open(match.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(match_fd, 0);
  for (int i = 0; i < 20000; ++i) {
    int file = openat(match_fd, ("f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    close(file);
  }
  close(match_fd);

  // Siblings of the match, named so that most are listed after it: those the walk comes to once
  // the link is in place.
  std::vector<std::string> siblings;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::vector<std::string> names;
    for (int i = 0; i < kSiblings; ++i) {
      names.push_back("p" + std::to_string(attempt) + "_" + std::to_string(i));
      if (siblings.empty()) {
        MakeTree(parent, {names.back() + "/obj/f"});
      } else {
        fs::rename(parent / siblings[static_cast<std::size_t>(i)], parent / names.back());
      }
    }
    siblings = names;
    std::vector<std::string> order = ListingOrder(parent);
    auto after = order.end() - std::find(order.begin(), order.end(), "obj");
    if (after > kSiblings / 2) break;
  }
  std::vector<std::string> victim_tree;
  for (const std::string& name : siblings) victim_tree.push_back("victim/" + name + "/obj/keep");
  MakeTree(work.path(), victim_tree);
  const std::vector<std::string> victim_before = ListTree(work.path() / "victim");
  for (const auto& entry : fs::recursive_directory_iterator(tree)) {
    ASSERT_EQ(lchown(entry.path().c_str(), kOwner, kOwner), 0);
  }
  ASSERT_EQ(chown(tree.c_str(), kOwner, kOwner), 0);

  struct stat before {};
  ASSERT_EQ(stat(match.c_str(), &before), 0);
  pid_t attacker = fork();
  ASSERT_GE(attacker, 0);
  if (attacker == 0) {
    if (setgid(kOwner) != 0 || setuid(kOwner) != 0) _exit(2);
    // The first unlink in the match changes its modification time.
    for (long polls = 0; polls < 100000000; ++polls) {
      struct stat now {};
      if (stat(match.c_str(), &now) != 0 || now.st_mtim.tv_sec != before.st_mtim.tv_sec ||
          now.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
        bool swapped = rename(parent.c_str(), (parent.string() + ".old").c_str()) == 0 &&
                       symlink((work.path() / "victim").c_str(), parent.c_str()) == 0;
        _exit(swapped ? 0 : 3);
      }
    }
    _exit(4);
  }

  test::Outcome outcome = test::RunVantrim({tree.string(), "obj"});
  int attack = 0;
  waitpid(attacker, &attack, 0);

  ASSERT_TRUE(WIFEXITED(attack) && WEXITSTATUS(attack) == 0) << "the link was not put in place";
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(ListTree(work.path() / "victim"), victim_before);
  // The walk went on in the folder it held, under its new name.
  std::vector<std::string> left;
  for (const std::string& name : siblings) left.push_back(name + "/");
  std::sort(left.begin(), left.end());
  EXPECT_EQ(ListTree(tree / "a.old"), left);
}

// Ten build folders, each with a match of 30 folders of two folders of five files.
std::vector<std::string> BuildOutput() {
  std::vector<std::string> tree;
  for (int p = 0; p < 10; ++p) {
    tree.push_back("p" + std::to_string(p) + "/src/main.c");
    for (int w = 0; w < 30; ++w) {
      for (const char* half : {"/a/", "/b/"}) {
        const std::string folder = "p" + std::to_string(p) + "/obj/w" + std::to_string(w) + half;
        for (int f = 0; f < 5; ++f) tree.push_back(folder + "f" + std::to_string(f));
      }
    }
  }
  return tree;
}

// Another sweep of the same tree, as a second build job would start.
std::string AnotherSweep(const fs::path& tree) {
  return test::RunVantrim({tree.string(), "obj"}).err;
}

// rm -rf of folders below the tree.
std::string Rm(const fs::path& tree, const std::vector<std::string>& folders) {
  std::vector<std::string> words = {"rm", "-rf"};
  for (const std::string& folder : folders) words.push_back((tree / folder).string());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "rm", nullptr, nullptr, argv.data(), environ) != 0) return "no rm";
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "rm failed";
}

// Part of every match.
std::string RmOfParts(const fs::path& tree) {
  std::vector<std::string> folders;
  for (int p = 0; p < 10; ++p) {
    for (int w = 0; w < 30; w += 2) {
      folders.push_back("p" + std::to_string(p) + "/obj/w" + std::to_string(w));
    }
  }
  return Rm(tree, folders);
}

// Folders that the walk is in, matches and all.
std::string RmOfWalkedFolders(const fs::path& tree) {
  return Rm(tree, {"p9", "p8", "p7", "p6", "p5", "p4", "p3"});
}

struct Neighbour {
  const char* name;
  std::string (*remove)(const fs::path& tree);  // what it said that it should not have
};

void PrintTo(const Neighbour& n, std::ostream* os) {
  *os << n.name;
}

class Neighbours : public testing::TestWithParam<Neighbour> {};

// Another process removes folders of the tree while the sweep walks it and removes its matches:
// what it removed first is gone, which is what the sweep was to do. No match stays, nothing else
// goes, and nothing is said.
TEST_P(Neighbours, RemovingTheSameMatchesLeavesNoneAndSaysNothing) {
  TempFolder work;
  std::vector<std::string> left;
  for (int p = 0; p < 10; ++p) {
    left.push_back("p" + std::to_string(p) + "/");
    left.push_back("p" + std::to_string(p) + "/src/");
    left.push_back("p" + std::to_string(p) + "/src/main.c");
  }
  std::sort(left.begin(), left.end());
  for (int round = 0; round < 12; ++round) {
    MakeTree(work.path(), BuildOutput());
    std::string neighbour_said;
    std::thread neighbour([&] { neighbour_said = GetParam().remove(work.path()); });
    test::Outcome outcome = test::RunVantrim({work.str(), "obj"});
    neighbour.join();

    ASSERT_EQ(outcome.status, 0);
    ASSERT_EQ(outcome.err, "") << "round " << round;
    ASSERT_EQ(neighbour_said, "") << "round " << round;
    for (const std::string& entry : ListTree(work.path())) {
      ASSERT_TRUE(std::binary_search(left.begin(), left.end(), entry))
          << entry << " round " << round;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Concurrent, Neighbours,
                         testing::Values(Neighbour{"AnotherSweep", AnotherSweep},
                                         Neighbour{"RmOfParts", RmOfParts},
                                         Neighbour{"RmOfWalkedFolders", RmOfWalkedFolders}),
                         [](const testing::TestParamInfo<Neighbour>& param) {
                           return std::string(param.param.name);
                         });

// An unprivileged owner of one match of root's tree grows a chain downward inside it, as fast as
// it can, while root's sweep removes it; 50 other matches wait beside it. The sweep ends, names
// what it left of the chain, and the match where that stays, and removes every other match.
TEST(Hardening, OwnerGrowingAChainInsideAMatchStopsNothingElse) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a match to another user";
  constexpr uid_t kOwner = 65534;
  constexpr int kMostLevels = 200000;
  TempFolder work;
  std::vector<std::string> tree = {"m/obj/"};
  for (int i = 0; i < 50; ++i) tree.push_back("a" + std::to_string(i) + "/obj/d/f");
  MakeTree(work.path(), tree);
  const std::string match = work.str() + "/m/obj";
  ASSERT_EQ(chown(match.c_str(), kOwner, kOwner), 0);

  pid_t owner = fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    if (setgid(kOwner) != 0 || setuid(kOwner) != 0) _exit(2);
    int fd = open(match.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; fd >= 0 && level < kMostLevels; ++level) {
      int next = mkdirat(fd, "d", 0755) == 0 ? openat(fd, "d", O_RDONLY | O_DIRECTORY) : -1;
      close(fd);
      // Where the sweep took the folder it was in, it starts again from the top of the match.
      fd = next >= 0 ? next : open(match.c_str(), O_RDONLY | O_DIRECTORY);
    }
    _exit(0);
  }
  // The chain has a head start.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  test::Outcome outcome = test::RunVantrim({work.str(), "obj"});
  kill(owner, SIGKILL);
  waitpid(owner, nullptr, 0);

  EXPECT_EQ(outcome.status, 0);
  for (int i = 0; i < 50; ++i)
    EXPECT_FALSE(fs::exists(work.path() / ("a" + std::to_string(i)) / "obj"));
  bool match_named = false;
  for (const std::string& line : Lines(outcome.err)) {
    EXPECT_EQ(line.rfind("rd: " + match, 0), 0u) << line.substr(0, 200);
    match_named = match_named || line.rfind("rd: " + match + ": ", 0) == 0;
  }
  EXPECT_EQ(match_named, fs::exists(match)) << outcome.err.substr(0, 2000);
  // Quicker than the standard library's paths for a deep chain.
  testing::internal::CaptureStderr();
  platform::RunCommandLine("rd /S /Q \"" + match);
  platform::FinishCommands();
  testing::internal::GetCapturedStderr();
}

}  // namespace
