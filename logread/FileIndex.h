#pragma once
// One log file read once and summarised: its polls by time bucket, the byte range of each
// bucket's lines, the access points of a .gz, and what proves that the file is still the one
// that was read. Kept in the cache folder, found by a hash of the file's first 64 KiB (a
// rotation that only renames the file keeps its index), extended when the file grew.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "logread/CacheDir.h"
#include "logread/GzAccess.h"
#include "logread/IndexFile.h"
#include "logread/Poll.h"
#include "logread/Preview.h"
#include "logread/Summary.h"
#include "platform/base/Result.h"

namespace vx::logread {

// How far an open has come; shared with the thread that shows it. Set `Cancel` to stop.
struct TProgress {
  std::atomic<uint64_t> BytesDone{0};
  std::atomic<uint64_t> BytesTotal{0};
  std::atomic<bool> Cancel{false};
  // Where a first open hands over what it has read so far; none when null. Set before the open.
  TPreview* Preview = nullptr;
};

// How a file's index came to be, for the benchmark and the tests.
enum class TIndexOrigin { Built, Reused, Extended };

struct TIndexOptions {
  std::filesystem::path CacheDir;       // empty: no index kept on disk
  unsigned Threads = 0;                 // 0: one per core this process may run on
  uint64_t GzSpacing = kAccessSpacing;  // uncompressed bytes between access points of a .gz
};

class TFileIndex {
 public:
  static constexpr size_t kHashBytes = 65536;

  // Opens `path`: from its index when it still fits the file, else by reading it (and keeping
  // the index). Refuses a file that is no session log.
  static TResult<TFileIndex> Open(const std::filesystem::path& path, const TIndexOptions& options,
                                  TProgress* progress = nullptr);

  // Reads what was appended since; false when the file was replaced or truncated (open again).
  TResult<bool> Refresh(const TIndexOptions& options);

  // Hands the data [from, to) of the (uncompressed) file to `sink`.
  TResult<void> ReadRange(uint64_t from, uint64_t to, const TDataSink& sink) const;

  const std::filesystem::path& Path() const { return path_; }
  bool Gz() const { return head_.Gz; }
  const TSummary& Summary() const { return summary_; }
  const TReadCounts& Counts() const { return head_.Counts; }
  int64_t FirstMs() const;  // earliest poll, or 0 without any
  int64_t LastMs() const;
  TIndexOrigin Origin() const { return origin_; }
  uint64_t DataLength() const { return head_.DataLength; }  // complete lines read
  // Which file on disk was read: two paths of one file (a hard link) have the same.
  const TFileStamp& Stamp() const { return head_.Stamp; }
  const std::filesystem::path& CacheFile() const { return cacheFile_; }

 private:
  TResult<void> ReadText(uint64_t from, uint64_t size, unsigned threads, TProgress* progress);
  TResult<void> ReadGz(uint64_t spacing, TProgress* progress);
  TResult<void> Save() const;
  bool StillStands() const;

  std::filesystem::path path_;
  std::filesystem::path cacheFile_;
  TIndexHead head_;
  TSummary summary_;
  std::vector<TAccessPoint> points_;
  unsigned threads_ = 1;  // for packing and unpacking the index
  TIndexOrigin origin_ = TIndexOrigin::Built;
};

}  // namespace vx::logread
