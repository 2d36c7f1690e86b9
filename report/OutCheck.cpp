/*
 * Takes the device and inode of the file to write, then those of each log and its rotations, and
 * returns an error at the first match.
 */
#include "report/OutCheck.h"

#include <sys/stat.h>

#include <QFile>

#include "logread/Rotations.h"

namespace vx::report {

TResult<void> CheckOutIsNoLog(const QString& out, const std::vector<std::filesystem::path>& files) {
  struct stat target {};
  // The path the writer will replace: a symbolic link is followed to its target.
  if (::stat(QFile::encodeName(out).constData(), &target) != 0) return {};
  for (const std::filesystem::path& file : files) {
    std::vector<std::filesystem::path> set = logread::FindRotations(file);
    // The log joins its rotations, so one loop compares them all.
    set.push_back(file);
    for (const std::filesystem::path& read : set) {
      struct stat s {};
      // A log that cannot be statted has no inode to compare and is passed over.
      if (::stat(read.c_str(), &s) != 0) continue;
      if (s.st_dev == target.st_dev && s.st_ino == target.st_ino) {
        return TError{QStringLiteral("%1 is the log %2 that the report reads; the report would "
                                     "replace it: choose another file to write")
                          .arg(out, QFile::decodeName(read.c_str()))};
      }
    }
  }
  return {};
}

}  // namespace vx::report
