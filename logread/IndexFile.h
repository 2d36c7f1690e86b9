#pragma once
// The index's file in the cache folder: its binary layout, written in this machine's order and
// read back only when it proves whole (size against its log's, magic, version, checksum)
// before anything of its size is allocated.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "logread/GzAccess.h"
#include "logread/Poll.h"
#include "logread/Summary.h"
#include "platform/base/Result.h"

namespace vx::logread {

// What tells one file on disk from another with the same bytes, and an edit in place from none.
struct TFileStamp {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t ModifiedNs = 0;  // mtime
  bool operator==(const TFileStamp&) const = default;
};

// The stamp of an open file; false when fstat fails.
bool StampOf(int fd, TFileStamp& stamp, uint64_t& size);

// Everything of an index but its summaries and access points.
struct TIndexHead {
  std::array<uint8_t, 32> Hash{};  // of the log's first 64 KiB
  bool Gz = false;
  bool AnyPoll = false;
  uint64_t FileLength = 0;  // of the file on disk when read (compressed for .gz)
  uint64_t DataLength = 0;  // the complete lines of the uncompressed data
  uint64_t LastLineOffset = 0;
  int64_t LastInstant = 0;
  TFileStamp Stamp;
  TReadCounts Counts;
  std::string LastLine;  // the last complete line (its first bytes), "\n" included
  std::string GzTail;    // the last bytes of a .gz, which change when it is rewritten
};

inline constexpr size_t kKeptLine = 256;  // of the last line, enough to tell it from another
inline constexpr size_t kGzTail = 64;

// Writes the index to `file` through a temporary file created exclusively beside it (never
// through a link someone planted) and renamed into place.
TResult<void> SaveIndex(const std::filesystem::path& file, const TIndexHead& head,
                        const std::vector<TBucket>& base, const std::vector<TAccessPoint>& points,
                        unsigned threads);

// Reads an index of a log of `logSize` bytes on disk; false when it is missing, damaged,
// foreign, or larger than an index of such a log can be.
bool LoadIndex(const std::filesystem::path& file, uint64_t logSize, TIndexHead& head,
               std::vector<TBucket>& base, std::vector<TAccessPoint>& points, unsigned threads);

}  // namespace vx::logread
