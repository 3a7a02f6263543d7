/*
 * Builds and reads back small real directory trees for the tests. TempFolder claims a uniquely
 * named folder under ScratchRoot and removes it with everything in it on destruction. MakeTree
 * turns the entry notation into folders, files and directory links through the host's MakeFolders,
 * MakeFile and MakeDirectoryLink. ListTree walks ListFolder recursively into the same notation,
 * and CanMakeLinks probes whether links can be made at all.
 */
#include "support/tree.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

namespace test {

TempFolder::TempFolder() {
  // Some standard libraries' random_device repeats itself from run to run; the clock does not.
  std::random_device random;
  std::mt19937_64 mix(random() ^
                      static_cast<std::uint64_t>(
                          std::chrono::high_resolution_clock::now().time_since_epoch().count()));
  // create_directory returns false for a name already taken, so a collision simply draws the next
  // number; after 100 misses the constructor throws.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = ScratchRoot() / ("vantrim-test-" + std::to_string(mix()));
    if (fs::create_directory(candidate)) {
      // Canonical, so that what the program is handed and what it reports compare as equal.
      path_ = fs::canonical(candidate);
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
}

TempFolder::~TempFolder() {
  RemoveTree(path_);
}

void MakeTree(const fs::path& root, const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    // The arrow is looked for first, so "a -> b/" is a link; the target starts four characters on,
    // e.g. "src/obj -> ../outside" gives "../outside".
    std::string::size_type arrow = entry.find(" -> ");
    if (arrow != std::string::npos) {
      fs::path link = root / fs::u8path(entry.substr(0, arrow));
      MakeFolders(link.parent_path());
      if (!MakeDirectoryLink(link, entry.substr(arrow + 4))) {
        throw std::runtime_error("cannot make the link " + link.string());
      }
    } else if (!entry.empty() && entry.back() == '/') {
      MakeFolders(root / fs::u8path(entry));
    } else {
      fs::path file = root / fs::u8path(entry);
      MakeFolders(file.parent_path());
      // Each file holds its own entry text and a newline, e.g. "src/a.o" holds "src/a.o\n".
      MakeFile(file, entry + "\n");
    }
  }
}

namespace {

void ListBelow(const fs::path& folder, const std::string& relative,
               std::vector<std::string>& entries) {
  for (const Listed& entry : ListFolder(folder)) {
    std::string name = relative + entry.name;
    if (entry.kind == Listed::kLink) {
      // A link is recorded but never entered, so the walk stays below root.
      entries.push_back(name + "@");
    } else if (entry.kind == Listed::kFolder) {
      entries.push_back(name + "/");
      ListBelow(folder / fs::u8path(entry.name), name + "/", entries);
    } else {
      entries.push_back(name);
    }
  }
}

}  // namespace

std::vector<std::string> ListTree(const fs::path& root) {
  std::vector<std::string> entries;
  ListBelow(root, "", entries);
  std::sort(entries.begin(), entries.end());
  return entries;
}

bool CanMakeLinks(const fs::path& scratch) {
  std::error_code error;
  // The error_code form keeps an already existing target from throwing; both entries are removed
  // whatever the outcome.
  fs::create_directory(scratch / "link-target", error);
  bool made = MakeDirectoryLink(scratch / "link-probe", "link-target");
  RemoveTree(scratch / "link-probe");
  RemoveTree(scratch / "link-target");
  return made;
}

}  // namespace test
