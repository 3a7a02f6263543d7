// How a line on standard output or standard error shows what a name holds: a name may hold any
// byte but the separator, and a line must show it without letting it start a line, move the
// cursor, talk to the terminal or turn the text around.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// text with what a terminal would act on shown as visible escapes: the control characters
// (below U+0020, DEL, and U+0080 to U+009F), the line and paragraph separators, the marks that
// turn the direction of text, the characters that show nothing, and every byte that is no UTF-8.
// Tab, line end and carriage return read \t, \n and \r; other bytes below U+0080 and bytes that
// are no UTF-8 read \xHH; the rest read \uHHHH, or \UHHHHHHHH past U+FFFF. Everything else, a backslash among it, is shown as it is.
std::string Printable(const std::string& text);

// The most bytes that one character of a name is shown as.
constexpr std::size_t kMostShown = 10;

// Shows the character of text at at (one UTF-8 sequence, or one byte that is none) as Printable
// does, into shown, which has room for kMostShown bytes; moves at past it and returns how many
// bytes it wrote. Allocates nothing, for a line written where memory has run out.
std::size_t ShowNext(std::string_view text, std::size_t& at, char* shown);

}  // namespace platform
