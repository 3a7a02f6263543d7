// Under Wine, what only the host can do: make names that Windows cannot make, and see them.
#pragma once

#include <filesystem>
#include <string>

namespace test {

// Runs a script of the host's sh in folder and waits for it to end; false where it could not be
// run (not under Wine, or not to its end). The host's ln, mkdir, find and rm are on its PATH.
bool RunHostShell(const std::string& script, const std::filesystem::path& folder);

}  // namespace test
