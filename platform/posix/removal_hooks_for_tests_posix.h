// Instants of a removal, and of a check, where a test acts as another process might, which a run
// never does.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace platform {

enum class RemovalInstant {
  kOpened,         // a directory of the match has just been opened and checked
  kBeforeRemoved,  // an emptied directory is about to be removed from its parent
  kFolderToOpen,   // a folder below one the walk holds is about to be opened
};

// Calls hook with the directory's path at that instant; an empty function takes it away. Set only
// while no removal runs.
void SetRemovalHook(RemovalInstant instant, std::function<void(const std::string&)> hook);

// Whether a hook is set for the instant, and calling it.
bool HasRemovalHook(RemovalInstant instant);
void RunRemovalHook(RemovalInstant instant, const std::string& path);

// Calls hook after each step of a climb to the root, with the depth the climb has reached; an empty
// function takes it away. Set only while no check runs.
void SetClimbHook(std::function<void(std::size_t depth)> hook);
bool HasClimbHook();
void RunClimbHook(std::size_t depth);

}  // namespace platform
