// Writing a line to standard output or standard error: UTF-16 to a console, UTF-8 elsewhere.
#include <windows.h>

#include "platform/platform.h"
#include "platform/printable.h"
#include "platform/win32/wide_win32.h"

namespace platform {

namespace {

bool WriteAll(HANDLE handle, const char* data, DWORD size) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, data, size, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

}  // namespace

// Nothing is buffered, so that what we write and what the interpreter writes come out in order.
// A console is handed the text as UTF-16, which it shows whatever its code page; a file or a pipe
// gets UTF-8, which holds every name, and a Windows line end.
bool WriteLine(Console console, std::string text) {
  HANDLE handle = GetStdHandle(console == Console::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
  // A name in the line cannot end it, start another or reach the console: it is shown as text.
  text = Printable(text);
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    std::wstring wide = Widen(text) + L"\r\n";
    DWORD written = 0;
    return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) &&
           written == wide.size();
  }
  text += "\r\n";
  return WriteAll(handle, text.data(), static_cast<DWORD>(text.size()));
}

// The line is made as any other: where memory has run out, making it may fail too.
void ReportUnswept(const std::string& folder, const std::string& name) {
  WriteLine(Console::kError, "Vantrim: not swept, for want of memory: " + folder +
                                 (name.empty() ? "" : "\\" + name));
}

}  // namespace platform
