// Writing a line to standard output or standard error, whole, as bytes, with what a terminal
// would act on shown as escapes.
#include "platform/posix/console_posix.h"

#include <cstdio>
#include <new>

#include "platform/printable.h"

namespace platform {

namespace {

std::FILE* StreamOf(Console console) {
  return console == Console::kOutput ? stdout : stderr;
}

// Flushed whether or not the write went out, so that nothing stays behind; a failed write leaves
// the stream's error set, which is cleared for the next line.
bool Flushed(std::FILE* stream, bool written) {
  bool flushed = std::fflush(stream) == 0;
  std::clearerr(stream);
  return written && flushed;
}

}  // namespace

bool WriteLine(Console console, std::string text) {
  std::FILE* stream = StreamOf(console);
  try {
    // A name in the line cannot end it, start another or reach the terminal: it is shown as text.
    text = Printable(text) + '\n';
  } catch (const std::bad_alloc&) {
    return WriteLinePieces(console, {text});
  }
  return Flushed(stream, std::fwrite(text.data(), 1, text.size(), stream) == text.size());
}

void ReportUnswept(const std::string& folder, const std::string& name) {
  const char* prefix = "Vantrim: not swept, for want of memory: ";
  if (name.empty()) {
    WriteLinePieces(Console::kError, {prefix, folder});
  } else {
    WriteLinePieces(Console::kError, {prefix, folder, "/", name});
  }
}

bool WriteLinePieces(Console console, std::initializer_list<std::string_view> pieces) {
  std::FILE* stream = StreamOf(console);
  char buffer[512];
  std::size_t used = 0;
  bool written = true;
  flockfile(stream);
  auto put = [&](const char* bytes, std::size_t size) {
    if (used + size > sizeof(buffer)) {
      written = std::fwrite(buffer, 1, used, stream) == used && written;
      used = 0;
    }
    for (std::size_t k = 0; k < size; ++k) buffer[used++] = bytes[k];
  };
  for (std::string_view piece : pieces) {
    char shown[kMostShown];
    for (std::size_t at = 0; at < piece.size();) put(shown, ShowNext(piece, at, shown));
  }
  put("\n", 1);
  written = std::fwrite(buffer, 1, used, stream) == used && written;
  bool flushed = Flushed(stream, written);
  funlockfile(stream);
  return flushed;
}

}  // namespace platform
