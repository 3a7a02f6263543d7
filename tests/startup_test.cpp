// Start-up: the usage line, the exit status, and the refusal to sweep without a console.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/run.h"
#include "support/tree.h"

namespace {

using test::Streams;

const std::string kUsage = "usage: Vantrim mainfolder wanted_dir\n";
const std::string kFailure = "Fatal Error: MFC initialization failed\n";

TEST(Startup, NoArgumentAtAllGivesTheUsageLineAndStatusTwo) {
  test::Outcome outcome = test::RunVantrim({});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, kUsage);
  EXPECT_EQ(outcome.err, "");
}

struct ClosedCase {
  const char* name;
  Streams streams;
  bool failure_on_output;  // where the failure line can still be written
};

void PrintTo(const ClosedCase& c, std::ostream* os) {
  *os << c.name;
}

class ClosedConsole : public testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedConsole, RemovesNothingAndFailsWithStatusOne) {
  test::TempFolder work;
  test::MakeTree(work.path(), {"src/obj/f"});

  test::Outcome outcome = test::RunVantrim({work.str(), "obj"}, GetParam().streams);

  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(GetParam().failure_on_output ? outcome.out : outcome.err, kFailure);
  EXPECT_EQ(test::ListTree(work.path()),
            (std::vector<std::string>{"src/", "src/obj/", "src/obj/f"}));
}

// A stream that cannot be written to at start: a run that could not say what it left removes
// nothing.
INSTANTIATE_TEST_SUITE_P(Streams, ClosedConsole,
                         testing::Values(ClosedCase{"OutputClosed", Streams::kOutputClosed, false},
                                         ClosedCase{"ErrorClosed", Streams::kErrorClosed, true},
                                         ClosedCase{"OutputFull", Streams::kOutputFull, false},
                                         ClosedCase{"ErrorFull", Streams::kErrorFull, true}),
                         [](const testing::TestParamInfo<ClosedCase>& param) {
                           return std::string(param.param.name);
                         });

// A reader of standard error that goes away mid-sweep stops nothing: the lines are dropped and
// every match is still removed.
TEST(Startup, ErrorReaderGoneStopsNoRemoval) {
  if (test::OnWindows()) GTEST_SKIP() << "POSIX only: a pipe without a reader";
  test::TempFolder work;
  std::vector<std::string> tree;
  std::vector<std::string> left;
  for (int i = 0; i < 20; ++i) {
    // A quote in the path gets a line on standard error, and that folder stays.
    std::string quoted = "q\"" + std::to_string(i);
    tree.push_back(quoted + "/obj/f");
    tree.push_back("p" + std::to_string(i) + "/obj/f");
    left.insert(left.end(), {quoted + "/", quoted + "/obj/", quoted + "/obj/f"});
    left.push_back("p" + std::to_string(i) + "/");
  }
  test::MakeTree(work.path(), tree);
  std::sort(left.begin(), left.end());

  test::Outcome outcome = test::RunVantrim({work.str(), "obj"}, Streams::kErrorReaderGone);

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, kUsage);
  EXPECT_EQ(test::ListTree(work.path()), left);
}

}  // namespace
