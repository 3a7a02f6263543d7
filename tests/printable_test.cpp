// Names on the console: whatever bytes a name holds, a line stays one line, moves no cursor and
// reaches no terminal; plain names show as they are.
#include "platform/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One input for Printable: name becomes the test's suffix, text is the raw bytes, and shown is the
// exact text expected back.
struct ShownCase {
  const char* name;
  std::string text;
  std::string shown;
};

// gtest prints a failing parameter through this, so only the case name is printed, never the raw
// bytes under test.
void PrintTo(const ShownCase& c, std::ostream* os) {
  *os << c.name;
}

class Shown : public testing::TestWithParam<ShownCase> {};

TEST_P(Shown, AsVisibleText) {
  EXPECT_EQ(platform::Printable(GetParam().text), GetParam().shown);
}

const ShownCase kShownCases[] = {
    {"PlainNamesAsTheyAre", "C:\\Work\\My Proj/obj", "C:\\Work\\My Proj/obj"},
    {"LettersOfEveryScript", "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80",
     "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80"},
    {"LineEndsCannotStartALine", "x: Operation not permitted\nrd: /home/alice/src/obj\r",
     "x: Operation not permitted\\nrd: /home/alice/src/obj\\r"},
    {"CursorMovesAndErasures", "a\x1b[1A\x1b[2K\tb", "a\\x1b[1A\\x1b[2K\\tb"},
    {"TerminalTitle", "t\x1b]2;PWNED\x07", "t\\x1b]2;PWNED\\x07"},
    {"DeleteAndNul", std::string("a\x7f", 2) + std::string(1, '\0') + "b", "a\\x7f\\x00b"},
    {"C1Controls",
     "a\xc2\x85"
     "b\xc2\x9b"
     "c",
     "a\\u0085b\\u009bc"},
    {"SeparatorsAndDirectionMarks",
     "a\xe2\x80\xa8"
     "b\xe2\x80\xae"
     "c\xe2\x81\xa6",
     "a\\u2028b\\u202ec\\u2066"},
    {"CharactersThatShowNothing",
     "a\xe2\x80\x8b"
     "b\xef\xbb\xbf"
     "c\xf3\xa0\x81\x81",
     "a\\u200bb\\ufeffc\\U000e0041"},
    {"BytesThatAreNoUtf8", "q\x88.\xff\xc3", "q\\x88.\\xff\\xc3"},
    {"OverlongAndSurrogates", "\xc0\xaf\xed\xa0\x80", "\\xc0\\xaf\\xed\\xa0\\x80"},
    {"PastTheLastCodePoint", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
};

// Each instantiation is named by its case's name, so these names must be unique and be valid gtest
// name characters.
INSTANTIATE_TEST_SUITE_P(Names, Shown, testing::ValuesIn(kShownCases),
                         [](const testing::TestParamInfo<ShownCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
