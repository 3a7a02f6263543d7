// Under Wine, what only the host can do: make names that Windows cannot make, and see them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test {

// Runs a script of the host's sh in folder and waits for it to end; false where it could not be
// run (not under Wine, or not to its end). The host's ln, mkdir, find and rm are on its PATH.
bool RunHostShell(const std::string& script, const std::filesystem::path& folder);

// Everything below folder as the host sees it, links not followed: "a", "a/b", sorted. Empty where
// the host's shell cannot be run.
std::vector<std::string> HostListing(const std::filesystem::path& folder);

}  // namespace test
