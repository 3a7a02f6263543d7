#include "support/host_win32.h"

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "platform/win32/wide_win32.h"
#include "support/run.h"
#include "support/tree.h"
#include "support/wine_host.h"

namespace fs = std::filesystem;
using platform::Narrow;
using platform::Widen;

namespace test {

namespace {

// The build names the program by where it is under Wine: the build folder is drive B:.
std::wstring ProgramPath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return Widen(path);
}

// Quotes one argument so that the runtime's start-up code splits it back exactly as it is.
std::string QuoteArgument(const std::string& arg) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') backslashes = backslashes * 2 + 1;
    quoted.append(backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string result;
  for (char c : text.str()) {
    if (c != '\r') result += c;
  }
  return result;
}

HANDLE OpenForChild(const std::wstring& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The path as Windows takes it without rewriting it: \\?\, absolute, with backslashes only.
std::wstring Exact(const fs::path& path) {
  std::wstring absolute = fs::absolute(path).make_preferred().native();
  if (absolute.compare(0, 4, L"\\\\?\\") == 0) return absolute;
  return L"\\\\?\\" + absolute;
}

}  // namespace

bool OnWindows() {
  return true;
}

fs::path ScratchRoot() {
  const wchar_t* scratch = _wgetenv(L"VANTRIM_TEST_SCRATCH");
  if (scratch != nullptr && *scratch != L'\0') return fs::path(scratch);
  return fs::temp_directory_path();
}

void MakeFolders(const fs::path& folder) {
  std::wstring exact = Exact(folder);
  // Each level in turn, from the drive down; those that are there already are left.
  for (std::size_t at = exact.find(L'\\', 7); at != std::wstring::npos;
       at = exact.find(L'\\', at + 1)) {
    CreateDirectoryW(exact.substr(0, at).c_str(), nullptr);
  }
  if (!CreateDirectoryW(exact.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    throw std::runtime_error("cannot make the folder " + Narrow(exact));
  }
}

void MakeFile(const fs::path& file, const std::string& text) {
  HANDLE handle = CreateFileW(Exact(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot make the file");
  DWORD written = 0;
  WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(handle);
}

std::vector<Listed> ListFolder(const fs::path& folder) {
  std::vector<Listed> listed;
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW((Exact(folder) + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return listed;
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    // As the program's own listing sees it: Wine shows a host's link as a reparse point.
    Listed::Kind kind = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? Listed::kLink
                        : (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Listed::kFolder
                                                                                  : Listed::kFile;
    listed.push_back(Listed{Narrow(name), kind});
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return listed;
}

namespace {

// Wine starts the host's programs (copies of sh, ln and rm on drive H:, see tools/wine-run.sh),
// and shows their work to its Windows programs; it hands them over without waiting for them to
// end, so the caller waits for what they were to do, in waits of 10 ms.
bool RunOnWineHost(const std::string& program, std::string line, const fs::path& folder,
                   bool (*done)(const fs::path&), const fs::path& target, int waits = 500) {
  std::wstring path = Widen("H:\\" + program);
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  std::wstring wide_line = Widen(line);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(path.c_str(), &wide_line[0], nullptr, nullptr, FALSE, 0, nullptr,
                      folder.wstring().c_str(), &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int attempt = 0; attempt < waits; ++attempt) {
    if (done(target)) return true;
    Sleep(10);
  }
  return false;
}

bool Exists(const fs::path& path) {
  return GetFileAttributesW(Exact(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Gone(const fs::path& path) {
  return !Exists(path);
}

}  // namespace

bool MakeDirectoryLink(const fs::path& link, const std::string& target) {
  std::error_code error;
  fs::create_directory_symlink(fs::u8path(target), link, error);
  if (!error) return true;
  // Wine makes no Windows links of its own, but the host's ln does.
  return RunOnWineHost(
      "ln", "ln -s " + QuoteArgument(target) + " " + QuoteArgument(Narrow(link.filename())),
      link.parent_path(), Exists, link);
}

bool IsLink(const fs::path& path) {
  // As the program's own listing sees it: the standard library takes Wine's view of a host's
  // link, which is a plain directory.
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(Exact(path).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void RemoveTree(const fs::path& root) {
  // Under Wine the host's links look like directories to the standard library, which then
  // cannot remove them; the host's rm knows them for what they are, and takes every name.
  if (RunOnWineHost("rm", "rm -rf " + QuoteArgument(Narrow(root.filename())), root.parent_path(),
                    Gone, root)) {
    return;
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

bool RunHostShell(const std::string& script, const fs::path& folder) {
  // The host's sh keeps the host's own PATH. Its status is written last, and moved into place
  // whole, so that a status read is a status written.
  const fs::path status = folder / ".host-status";
  const std::string line = "sh -c " + QuoteArgument("(" + script +
                                                    ") >/dev/null 2>&1; echo $? > .host-writing "
                                                    "&& mv .host-writing .host-status");
  if (!RunOnWineHost("sh", line, folder, Exists, status, 3000)) return false;
  const std::string said = ReadText(status);
  DeleteFileW(Exact(status).c_str());
  return said == "0\n";
}

std::vector<std::string> HostListing(const fs::path& folder) {
  if (!RunHostShell("find . -mindepth 1 ! -name .listing > .listing", folder)) return {};
  std::istringstream text(ReadText(folder / ".listing"));
  DeleteFileW(Exact(folder / ".listing").c_str());
  std::vector<std::string> entries;
  for (std::string line; std::getline(text, line);) entries.push_back(line.substr(2));  // "./"
  std::sort(entries.begin(), entries.end());
  return entries;
}

namespace {

// The handle for one of the program's streams: the file at path, written to; or, where the stream
// is to be closed, opened for reading only; or where it is to be full, the host's /dev/full.
HANDLE StreamFor(const fs::path& path, bool closed, bool full) {
  if (full) {
    if (!RunHostShell("ln -s /dev/full " + Narrow(path.filename()), path.parent_path())) {
      throw std::runtime_error("no full device here");
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  HANDLE handle = OpenForChild(path.wstring(), true);
  if (!closed) return handle;
  CloseHandle(handle);
  return OpenForChild(path.wstring(), false);
}

}  // namespace

namespace {

// One run of the program, under way; its standard streams go to files of a folder of its own.
struct Started {
  std::unique_ptr<TempFolder> capture;
  Streams streams;
  HANDLE process;
};

Started Start(const std::vector<std::string>& args, Streams streams,
              const std::string& current_folder) {
  Started run{std::make_unique<TempFolder>(), streams, nullptr};
  HANDLE in = OpenForChild(L"NUL", false);
  HANDLE out = StreamFor(run.capture->path() / "out", streams == Streams::kOutputClosed,
                         streams == Streams::kOutputFull);
  HANDLE err = StreamFor(run.capture->path() / "err", streams == Streams::kErrorClosed,
                         streams == Streams::kErrorFull);

  std::wstring program = ProgramPath(VANTRIM_EXE);
  std::string line = QuoteArgument(Narrow(program));
  for (const std::string& arg : args) line += " " + QuoteArgument(arg);
  std::wstring wide_line = Widen(line);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const std::wstring folder = Widen(current_folder);
  BOOL started = CreateProcessW(program.c_str(), &wide_line[0], nullptr, nullptr, TRUE, 0, nullptr,
                                folder.empty() ? nullptr : folder.c_str(), &startup, &process);
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  if (!started) throw std::runtime_error("cannot start " + Narrow(program));
  CloseHandle(process.hThread);
  run.process = process.hProcess;
  return run;
}

Outcome Finish(Started& run) {
  WaitForSingleObject(run.process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(run.process, &code);
  CloseHandle(run.process);

  Outcome outcome;
  outcome.status = static_cast<int>(code);
  // A full device reads as zeros without end.
  outcome.out = run.streams == Streams::kOutputFull ? "" : ReadText(run.capture->path() / "out");
  outcome.err = run.streams == Streams::kErrorFull ? "" : ReadText(run.capture->path() / "err");
  return outcome;
}

}  // namespace

Outcome RunVantrim(const std::vector<std::string>& args, Streams streams,
                   const std::vector<std::string>& launcher, const std::string& current_folder) {
  if (streams == Streams::kErrorReaderGone || !launcher.empty()) {
    throw std::runtime_error("a pipe without a reader and launchers are not run on Windows");
  }
  Started run = Start(args, streams, current_folder);
  return Finish(run);
}

std::vector<Outcome> RunVantrimTogether(const std::vector<std::vector<std::string>>& runs) {
  std::vector<Started> started;
  for (const std::vector<std::string>& args : runs) {
    started.push_back(Start(args, Streams::kBoth, ""));
  }
  std::vector<Outcome> outcomes;
  for (Started& run : started) outcomes.push_back(Finish(run));
  return outcomes;
}

std::wstring Variable(const wchar_t* name) {
  std::vector<wchar_t> value(32768);
  DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  return length > 0 && length < value.size() ? std::wstring(value.data(), length) : std::wstring();
}

ScopedVariable::ScopedVariable(const wchar_t* name, const std::wstring& value, bool set)
    : name_(name), old_(Variable(name)) {
  SetEnvironmentVariableW(name, set ? value.c_str() : nullptr);
}

ScopedVariable::~ScopedVariable() {
  SetEnvironmentVariableW(name_, old_.empty() ? nullptr : old_.c_str());
}

// Every test process of the suite runs in one Wine prefix, where this mutex is one for all.
RootDrive::RootDrive() {
  const wchar_t* drive = _wgetenv(L"VANTRIM_TEST_ROOT_DRIVE");
  if (drive == nullptr || *drive == L'\0') return;
  turn_ = CreateMutexW(nullptr, FALSE, L"Local\\vantrim-tests-root-drive");
  if (turn_ == nullptr) throw std::runtime_error("no mutex for the root drive");
  DWORD waited = WaitForSingleObject(turn_, INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    throw std::runtime_error("the root drive cannot be had");
  }
  root_ = fs::path(std::wstring(drive) + L"\\");
  Empty();
}

RootDrive::~RootDrive() {
  if (turn_ == nullptr) return;
  if (!root_.empty()) Empty();
  ReleaseMutex(turn_);
  CloseHandle(turn_);
}

void RootDrive::Empty() {
  for (const Listed& entry : ListFolder(root_)) RemoveTree(root_ / fs::u8path(entry.name));
}

std::wstring WindowsPath(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return platform::Widen(path);
}

std::vector<std::string> LogLines(const fs::path& log) {
  std::ifstream in(log, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string ClaimOn(const fs::path& folder) {
  HANDLE handle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool told = handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  if (!told) return std::string();
  std::ostringstream name;
  name << "Global\\Vantrim-removal-" << std::hex << info.dwVolumeSerialNumber << "-"
       << ((static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
  return name.str();
}

// Waits, 10 ms at a time and five seconds at most, until the last claim is held.
ClaimHolder::ClaimHolder(const std::vector<std::string>& claims, int seconds) {
  std::string line = "claim_holder " + std::to_string(seconds);
  for (const std::string& claim : claims) line += " " + claim;
  std::wstring wide = platform::Widen(line);
  std::wstring program = platform::Widen(CLAIM_HOLDER);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION holder{};
  if (claims.empty() || !CreateProcessW(program.c_str(), &wide[0], nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &holder)) {
    return;
  }
  CloseHandle(holder.hThread);
  process_ = holder.hProcess;
  for (int wait = 0; wait < 500 && !started_; ++wait) {
    HANDLE held = OpenMutexA(SYNCHRONIZE, FALSE, claims.back().c_str());
    if (held != nullptr) {
      CloseHandle(held);
      started_ = true;
    } else {
      Sleep(10);
    }
  }
}

ClaimHolder::~ClaimHolder() {
  if (process_ == nullptr) return;
  TerminateProcess(process_, 0);
  CloseHandle(process_);
}

}  // namespace test
