// Our stand-in for what the program takes from the platform: the framework start, the console,
// listing a folder, comparing names and running one command line through the interpreter.
// Each platform has its own files behind this header (posix/ for Linux, win32/); the build picks
// them, so nothing outside this folder depends on which platform it is built for.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The separator between a folder and an entry's name in a path.
extern const char kSeparator;

// Whether path can be handed to the command interpreter and be read back as exactly that path.
// A path that it would read as another (a quote that ends the quoting; on Windows a %NAME% that
// it expands, a name that Windows rewrites, a path longer than rd takes) is not.
bool PassableToInterpreter(std::string path);

enum class Console { kOutput, kError };

// The program's arguments, argument 0 first, exactly as the user gave them: on Windows from the
// wide command line, in UTF-8, so that no name passes through a code page that cannot hold it.
std::vector<std::string> Arguments(int argc, char** argv);

// The folder that the sweep lists for mainfolder, read once, at start: every folder the walk lists
// and every path it hands to rd is built from it. On Windows the full path of the folder that
// "mainfolder\*.*" lists ("X:" is the root of X:, an empty mainfolder, "\" and "/" the root of the
// current drive), so that a name is never again joined to text that the current folders read;
// elsewhere mainfolder as typed. Nothing where it cannot be read, with a line on standard error.
std::optional<std::string> FolderToSweep(std::string mainfolder);

// Starts the framework. Fails when standard output or standard error cannot be written to, so
// that nothing is removed by a run that has no console to report to. A reader of the console
// that goes away later stops nothing: what can no longer be written is dropped.
bool StartFramework();

bool ConsoleUsable(Console console);

// Names on standard error folder, followed by a separator and name where name is not empty, as left
// unswept, with everything below it, for want of memory: "Vantrim: not swept, for want of memory:
// PATH". Written without memory of its own where the platform can.
void ReportUnswept(const std::string& folder, const std::string& name);

// Writes text and a line end as one piece, then flushes the stream. False when not all of it
// went out.
bool WriteLine(Console console, std::string text);

// Runs walk on a thread whose stack takes the deepest walk that the system lets the program make
// (every level holds a folder open), or of stack_bytes where that is not 0, and returns when it is
// over. Below the depth that its stack can take, a folder is not listed but named on standard
// error, with why.
void RunWalk(std::function<void()> walk, std::size_t stack_bytes = 0);

// Compares two names ignoring case: the letters A to Z equal a to z. Zero when equal.
int CompareNoCase(std::string a, std::string b);

// Runs one command line through the command interpreter. It may still run when this returns,
// beside others (FinishCommands waits for them). The interpreter reports its own failures on the
// console; there is no result.
void RunCommandLine(std::string command);

// Returns when every command line handed to RunCommandLine has finished, and what they left is
// named. Called on the thread that handed them over.
void FinishCommands();

// An enumeration of the entries of one folder, open until it is destroyed.
class FileFind {
 public:
  FileFind();
  ~FileFind();
  FileFind(const FileFind&) = delete;
  FileFind& operator=(const FileFind&) = delete;

  // Opens the enumeration for a pattern that ends in "*.*" after a separator; every entry of the
  // folder before it is listed, "." and ".." included. False when the folder has no entry or
  // cannot be listed. Below a folder whose enumeration is open, only the entry it is at is
  // opened, and only as the folder it listed.
  bool FindFile(std::string pattern);

  // Makes the next entry the current one. True while at least one more entry follows it.
  bool FindNextFile();

  std::string GetFileName() const;

  // True for a real directory. A link, or any other entry that stands for another place in the
  // file system, is not a directory here, whatever it points to.
  bool IsDirectory() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
