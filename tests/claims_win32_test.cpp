// Another process that holds the mutexes that name a sweep's claims on its matches (any process can
// create them: their names are told by the matches' identities) delays the sweep by 30 seconds in
// all at most, however many it holds: the sweep then removes them without the claim, and says
// nothing of them, as for matches of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>

#include "support/host_win32.h"
#include "support/run.h"
#include "support/tree.h"

namespace {

namespace fs = std::filesystem;

TEST(Claims, HeldByAnotherProcessDelayTheSweepThirtySecondsInAllAtMost) {
  test::TempFolder work;
  test::MakeTree(work.path(), {"w/a/obj/f", "w/b/obj/f", "w/c/obj/f", "w/d/obj/f", "w/keep"});
  std::vector<std::string> claims;
  for (const char* held : {"a", "b", "c"}) {
    claims.push_back(test::ClaimOn(work.path() / "w" / held / "obj"));
    ASSERT_FALSE(claims.back().empty());
  }
  test::ClaimHolder holder(claims, 100);
  ASSERT_TRUE(holder.started());
  const DWORD start = GetTickCount();

  test::Outcome outcome = test::RunVantrim({work.str() + "\\w", "obj"});

  const DWORD took = GetTickCount() - start;
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(test::ListTree(work.path() / "w"),
            (std::vector<std::string>{"a/", "b/", "c/", "d/", "keep"}));
  EXPECT_GE(took, 28000u) << "the claims held were not waited for";
  EXPECT_LT(took, 70000u);
}

}  // namespace
