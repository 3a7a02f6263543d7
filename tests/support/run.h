// Runs the built program as a user would, and collects what it did.
#pragma once

#include <string>
#include <vector>

namespace test {

struct Outcome {
  int status = -1;
  std::string out;    // standard output, with line ends as "\n"
  std::string err;    // standard error, likewise
  long peak_kib = 0;  // the program's peak resident memory, where the system tells it (POSIX)
};

// kOutputClosed and kErrorClosed close the stream (on Windows: open it for reading only, as a
// stream closed under Wine shows); kOutputFull and kErrorFull put it on a device that is always
// full; kErrorReaderGone makes standard error a pipe whose reader has gone (POSIX only).
enum class Streams {
  kBoth,
  kOutputClosed,
  kErrorClosed,
  kOutputFull,
  kErrorFull,
  kErrorReaderGone
};

// Runs Vantrim with exactly these arguments (none means no argument at all), in current_folder
// where that is not empty. A launcher (POSIX only), such as setpriv with its options, runs it in
// its stead and is handed the program and its arguments.
Outcome RunVantrim(const std::vector<std::string>& args, Streams streams = Streams::kBoth,
                   const std::vector<std::string>& launcher = {},
                   const std::string& current_folder = "");

// Whether this build runs on Windows (under Wine here); some behaviour differs there by design.
bool OnWindows();

}  // namespace test
