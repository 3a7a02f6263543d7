// The system's own words for an error code.
#include "platform/win32/reason_win32.h"

#include "platform/win32/wide_win32.h"

namespace platform {

// FormatMessageW allocates the buffer itself, so it must be freed with LocalFree. IGNORE_INSERTS
// leaves any %1-style placeholders as text rather than reading arguments for them.
std::string Reason(DWORD error) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length != 0 && text != nullptr ? std::wstring(text, length) : L"";
  if (text != nullptr) LocalFree(text);
  // System messages end in a period and a line break. Trimming them lets the text sit inside one
  // line the program writes.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  // Where the system has no text for the code, the number stands in its place.
  if (message.empty()) return "error " + std::to_string(error);
  return Narrow(message);
}

}  // namespace platform
