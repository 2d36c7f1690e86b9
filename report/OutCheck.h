#pragma once
// A report never takes the place of a log it reads: the file to write is compared with every
// file read, rotations included, by device and inode (a hard link, a symbolic link or another
// spelling of the same path is the same file).

#include <QString>
#include <filesystem>
#include <vector>

#include "platform/base/Result.h"

namespace vx::report {

// An error naming both when `out` is one of `files` or of their rotations; `out` that does not
// exist yet is none of them.
TResult<void> CheckOutIsNoLog(const QString& out, const std::vector<std::filesystem::path>& files);

}  // namespace vx::report
