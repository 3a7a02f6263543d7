#include "platform/posix/descriptor_share_posix.h"

#include <algorithm>

#include "platform/posix/thread_count_posix.h"

namespace platform {

namespace {

constexpr std::size_t kFewestKeptOpen = 64;
constexpr std::size_t kMostKeptOpen = 4096;
constexpr std::size_t kWalkRoom = 64;
constexpr std::size_t kMostBeside = 32;

}  // namespace

DescriptorShare ShareDescriptors(std::size_t limit, std::size_t in_use) {
  const std::size_t spare = limit > in_use ? limit - in_use : 0;
  // As many for the directories kept open as for the threads: without any kept open, a thread
  // would find each directory again from the top of the match.
  const std::size_t threads =
      std::clamp<std::size_t>(spare / (2 * kMostHeldByAThread), 1, kMostWorkThreads);
  const std::size_t held = threads * kMostHeldByAThread;
  const std::size_t wanted = std::clamp(limit / 4, kFewestKeptOpen, kMostKeptOpen);
  const std::size_t keep_open = std::min(wanted, spare > held ? spare - held : 0);
  // What each match in removal holds besides the threads' own: the directories it keeps open,
  // itself, and the folder that holds it.
  const std::size_t each = keep_open + 2;
  const std::size_t room = held + kWalkRoom + each;
  const std::size_t beside = spare > room ? std::min((spare - room) / each, kMostBeside) : 0;
  return DescriptorShare{threads, keep_open, beside};
}

}  // namespace platform
