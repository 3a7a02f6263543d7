// Another process at work on the tree while Vantrim runs: a test stops the program at a point it
// sees (not after a bare sleep), changes the tree, and lets it go on.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/run.h"

namespace test {

// The running program, stopped and continued.
class Stopper {
 public:
  explicit Stopper(int pid);

  // Stops the program and returns once every one of its threads has stopped; false where it has
  // ended already.
  bool Stop();
  void Continue();

  // How many threads the program has now.
  int Threads() const;

 private:
  int pid_;
  bool stopped_ = false;
};

// Runs Vantrim with these arguments (and a launcher, as RunVantrim does), calls meddle while it
// runs, continues it where meddle left it stopped, and collects its outcome.
Outcome RunVantrimMeddling(const std::vector<std::string>& args,
                           const std::vector<std::string>& launcher,
                           const std::function<void(Stopper&)>& meddle);

}  // namespace test
