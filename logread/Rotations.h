#pragma once
// The files of one log: FILE and its rotations beside it, as logrotate and its kin name them.

#include <filesystem>
#include <vector>

namespace vx::logread {

// FILE, FILE.gz, FILE.1, FILE.2.gz, ..., FILE-20261214, FILE-20261214.gz that exist, oldest
// naming first (dated rotations by date, numbered ones from the highest number, FILE last).
// The reader orders the polls by their instants; this order only decides which file is read
// first.
std::vector<std::filesystem::path> FindRotations(const std::filesystem::path& file);

}  // namespace vx::logread
