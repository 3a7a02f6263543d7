// The entry point: the framework started, the usage line written, then mainfolder swept for
// wanted_dir on the walk's own stack.
#include "platform/platform.h"
#include "sweep/sweep.h"

namespace {

// Said wherever it can still be said.
int FailToStart() {
  platform::Console console = platform::ConsoleUsable(platform::Console::kError)
                                  ? platform::Console::kError
                                  : platform::Console::kOutput;
  platform::WriteLine(console, "Fatal Error: MFC initialization failed");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!platform::StartFramework()) return FailToStart();

  // The usage line is the proof that the console works: a run that cannot write it (a full
  // device, a pipe without a reader) could not say what it left, so it removes nothing.
  if (!platform::WriteLine(platform::Console::kOutput, "usage: Vantrim mainfolder wanted_dir")) {
    return FailToStart();
  }

  // Without even a folder there is nothing to sweep. An explicitly empty folder is another
  // matter: it names the root.
  std::vector<std::string> args = platform::Arguments(argc, argv);
  if (args.size() < 2) return 2;

  // mainfolder is read here, once: the walk lists, and rd is handed, what this reading names.
  std::optional<std::string> mainfolder = platform::FolderToSweep(args[1]);
  if (!mainfolder) return 0;
  std::string wanted_dir = args.size() > 2 ? args[2] : "";
  // Every removal the walk handed over has ended, and what stays is named, before it is over.
  platform::RunWalk([&] {
    SweepFolder(*mainfolder, wanted_dir);
    platform::FinishCommands();
  });
  return 0;
}
