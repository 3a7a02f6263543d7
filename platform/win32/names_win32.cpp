// Names on Windows: which names Windows cannot hold or reads as others, which paths the
// interpreter can be handed safely, and comparing names as Windows compares file names.
#include "platform/win32/names_win32.h"

#include <windows.h>

#include <cwchar>

#include "platform/platform.h"
#include "platform/win32/wide_win32.h"

namespace platform {

const char kSeparator = '\\';

bool WindowsCannotHold(const std::wstring& name) {
  for (wchar_t c : name) {
    if (c < 0x20 || c == 0xFFFD || wcschr(L"\\/:*?\"<>|", c) != nullptr) return true;
  }
  return false;
}

bool WindowsDropsItsEnd(const std::wstring& name) {
  return !name.empty() && (name.back() == L'.' || name.back() == L' ');
}

namespace {

// rd takes paths up to MAX_PATH characters, its end included; a longer one it cannot name.
constexpr DWORD kLongestForInterpreter = MAX_PATH - 1;

bool IsBlankOrDot(char c) {
  return c == ' ' || c == '.';
}

bool EqualsAscii(const std::string& text, const char* word) {
  std::string::size_type i = 0;
  for (; word[i] != '\0'; ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return i == text.size();
}

// CON, PRN, AUX, NUL, COM0 to COM9 and LPT0 to LPT9 (with the superscript digits one to three,
// which newer Windows takes as well) name devices, with or without an extension and with blanks
// before it: "nul.txt" and "com1 .x" are devices too.
bool IsDeviceName(const std::string& component) {
  std::string base = component.substr(0, component.find_first_of(".:"));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
    if (EqualsAscii(base, device)) return true;
  }
  if (base.size() < 4) return false;
  std::string prefix = base.substr(0, 3);
  if (!EqualsAscii(prefix, "COM") && !EqualsAscii(prefix, "LPT")) return false;
  std::string digit = base.substr(3);
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" ||
         digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

// Windows drops a dot or a blank at the end of a component, and reads a device name as the
// device: the interpreter would name another folder, or none.
bool RewrittenByWindows(const std::string& component) {
  if (component.empty() || component == "." || component == "..") return false;
  return IsBlankOrDot(component.back()) || IsDeviceName(component);
}

}  // namespace

// The interpreter expands %NAME% even between quotes, so a path with a percent sign may name
// another directory once it has been read; a quote cannot stand in a quoted component at all.
bool PassableToInterpreter(std::string path) {
  if (path.find_first_of("\"%") != std::string::npos) return false;
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type end = path.find_first_of("\\/", start);
    if (RewrittenByWindows(path.substr(start, end - start))) return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::wstring wide = Widen(path);
  DWORD full = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  // The size asked for counts the end; zero means the path could not be made full at all.
  return full != 0 && full - 1 <= kLongestForInterpreter;
}

int CompareNoCase(std::string a, std::string b) {
  // As Windows compares file names: code unit by code unit, upper case taken for lower.
  std::wstring wide_a = Widen(a);
  std::wstring wide_b = Widen(b);
  int result = CompareStringOrdinal(wide_a.c_str(), static_cast<int>(wide_a.size()), wide_b.c_str(),
                                    static_cast<int>(wide_b.size()), TRUE);
  return result == 0 ? -1 : result - CSTR_EQUAL;
}

}  // namespace platform
