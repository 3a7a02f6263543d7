// How a removal shares the descriptors it may open among its threads and the directories it keeps
// open for later.
#pragma once

#include <cstddef>

namespace platform {

struct DescriptorShare {
  std::size_t threads;    // at most this many threads work on the removal
  std::size_t keep_open;  // directories no thread uses that may stay open meanwhile
  std::size_t beside;     // other matches that may be in removal meanwhile, while the walk goes on
};

// A thread of a removal holds at most this many descriptors at once: the directory it works in,
// one above it that it found again, and one it opens on the way.
constexpr std::size_t kMostHeldByAThread = 3;

// limit is the limit on open files, in_use how many the process holds besides the removal's.
// Each thread may then always get the descriptors it holds at most, and what is left is kept
// open: a quarter of the limit, at least 64 and at most 4,096, where there is room for it, and
// under a low limit at least as many as the threads hold. So a deep chain is not closed and found
// again level by level where descriptors are plenty, and a low limit slows a removal down but
// stops none.
// Other matches are removed beside it only where each of them can keep as many open as it does,
// and the walk keeps room to go 64 levels deeper; at most 32 of them. Under a lower limit the
// walk waits for each removal, as descriptors that removals held would stop the walk.
DescriptorShare ShareDescriptors(std::size_t limit, std::size_t in_use);

}  // namespace platform
