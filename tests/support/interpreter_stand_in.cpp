// Stands in for the command interpreter in the tests. It appends the command line it was started
// with, in UTF-8, to the file that VANTRIM_INTERPRETER_LOG names. Where VANTRIM_INTERPRETER_MEET
// holds a number, it then waits (ten seconds at most) until that many command lines are in the log,
// as when so many interpreters run at once, and logs "met", or "alone" where they never came.
// Where VANTRIM_INTERPRETER_RENAME
// holds "FROM|TO", it first renames folder FROM to TO, as another process might while the
// interpreter starts, and logs "renamed" or "refused", and where that went, makes the folder that
// VANTRIM_INTERPRETER_DECOY names in FROM's place, with a file "decoy" in it, or, where
// VANTRIM_INTERPRETER_LINK names a target, a host's symbolic link to it in FROM's place (with the
// host's ln, on drive H: under Wine), and logs "linked" or "not linked". Where
// VANTRIM_REAL_COMSPEC names the real interpreter, that then carries out the command.
#include <windows.h>

#include <string>

#include "platform/win32/wide_win32.h"

namespace {

std::wstring Variable(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value != nullptr ? std::wstring(value) : std::wstring();
}

bool Log(const std::wstring& log, const std::string& line) {
  HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  std::string text = line + "\n";
  BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return ok != FALSE;
}

void MakeDecoy(const std::wstring& folder) {
  for (std::wstring::size_type at = folder.find(L'\\', 3); at != std::wstring::npos;
       at = folder.find(L'\\', at + 1)) {
    CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryW(folder.c_str(), nullptr);
  HANDLE file = CreateFileW((folder + L"\\decoy").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// Wine hands the host's ln over without waiting for it to end: the link is waited for, in waits of
// 10 ms, five seconds at most.
bool MakeHostLink(const std::wstring& path, const std::wstring& target) {
  const std::wstring::size_type slash = path.rfind(L'\\');
  const std::wstring folder = path.substr(0, slash);
  std::wstring line = L"ln -s \"" + target + L"\" \"" + path.substr(slash + 1) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(L"H:\\ln", &line[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                      &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int wait = 0; wait < 500; ++wait) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    Sleep(10);
  }
  return false;
}

// The command line after the program's own name, which the real interpreter is handed as it is.
std::wstring Arguments() {
  std::wstring line = GetCommandLineW();
  std::wstring::size_type at = 0;
  if (!line.empty() && line[0] == L'"') {
    at = line.find(L'"', 1);
    at = at == std::wstring::npos ? line.size() : at + 1;
  } else {
    at = line.find(L' ');
    if (at == std::wstring::npos) at = line.size();
  }
  return line.substr(at);
}

}  // namespace

// Command lines in the log: those that begin with a quote, as the program's own name does.
int CommandLinesLogged(const std::wstring& log) {
  HANDLE file = CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  std::string text;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0)
    text.append(buffer, read);
  CloseHandle(file);
  int lines = text.compare(0, 1, "\"") == 0 ? 1 : 0;
  for (std::string::size_type at = text.find("\n\""); at != std::string::npos;
       at = text.find("\n\"", at + 1)) {
    ++lines;
  }
  return lines;
}

int main() {
  const std::wstring log = Variable(L"VANTRIM_INTERPRETER_LOG");
  if (log.empty() || !Log(log, platform::Narrow(GetCommandLineW()))) return 1;

  const int meet = _wtoi(Variable(L"VANTRIM_INTERPRETER_MEET").c_str());
  if (meet > 0) {
    int wait = 0;
    while (CommandLinesLogged(log) < meet && wait++ < 1000) Sleep(10);
    Log(log, CommandLinesLogged(log) >= meet ? "met" : "alone");
  }

  const std::wstring rename = Variable(L"VANTRIM_INTERPRETER_RENAME");
  const std::wstring::size_type bar = rename.find(L'|');
  if (bar != std::wstring::npos) {
    const std::wstring from = rename.substr(0, bar);
    bool renamed = MoveFileExW(from.c_str(), rename.substr(bar + 1).c_str(), 0) != FALSE;
    Log(log, renamed ? "renamed" : "refused");
    const std::wstring link = Variable(L"VANTRIM_INTERPRETER_LINK");
    if (renamed && link.empty()) MakeDecoy(Variable(L"VANTRIM_INTERPRETER_DECOY"));
    if (renamed && !link.empty()) Log(log, MakeHostLink(from, link) ? "linked" : "not linked");
  }

  const std::wstring real = Variable(L"VANTRIM_REAL_COMSPEC");
  if (real.empty()) return 0;
  std::wstring line = L"\"" + real + L"\"" + Arguments();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(real.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return 1;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
