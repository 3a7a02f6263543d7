// Writing a line where memory has run out: pieces of text shown as a line is, without a string
// made of them.
#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/platform.h"

namespace platform {

// Writes the pieces and a line end as one line, each shown as WriteLine shows text, a small
// buffer at a time under the stream's lock, so that no other thread's line comes between; and
// flushes. Allocates nothing. False when not all of it went out.
bool WriteLinePieces(Console console, std::initializer_list<std::string_view> pieces);

}  // namespace platform
