// The benchmark's floor removes the matches it is handed, whole, however deep, on several threads
// at once, and nothing else: a floor that left work undone would make any build look slow.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/deep_tree_posix.h"
#include "support/tree.h"

namespace {

TEST(FloorRemover, RemovesTheMatchesHandedToItWholeAndNothingElse) {
  test::TempFolder work;
  const std::filesystem::path tree = work.path() / "T";
  test::MakeTree(tree, {"a/obj/x/y/f", "a/obj/g", "a/keep", "b/obj/", "c/obj/d/e/", "c/f"});
  // Deeper than the floor holds descriptors for: found again by "..".
  ASSERT_TRUE(test::MakeChain((tree / "c" / "obj" / "d").string(), 600));
  const std::filesystem::path list = work.path() / "matches";
  std::ofstream(list) << std::string("a/obj\0b/obj\0c/obj\0", 18);

  const std::string command =
      std::string(FLOOR_REMOVER) + " " + tree.string() + " 2 < " + list.string();
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(test::ListTree(tree), (std::vector<std::string>{"a/", "a/keep", "b/", "c/", "c/f"}));
}

}  // namespace
