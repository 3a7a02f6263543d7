// Writing a line to standard output or standard error, whole, as bytes, with what a terminal
// would act on shown as escapes.
#include <cstdio>

#include "platform/platform.h"
#include "platform/printable.h"

namespace platform {

bool WriteLine(Console console, std::string text) {
  std::FILE* stream = console == Console::kOutput ? stdout : stderr;
  // A name in the line cannot end it, start another or reach the terminal: it is shown as text.
  text = Printable(text) + '\n';
  bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  // A failed write leaves the stream's error set; flushed anyway, so that nothing stays behind.
  bool flushed = std::fflush(stream) == 0;
  std::clearerr(stream);
  return written && flushed;
}

}  // namespace platform
