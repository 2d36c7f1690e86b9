#pragma once
// A session log as one series: the files given and their rotations, each with its index, and
// the queries of the log window (an envelope per pixel column, the raw polls of a small range)
// and of the report (every poll of a range, in time order, read from the files themselves).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "logread/FileIndex.h"
#include "logread/Poll.h"
#include "platform/base/Result.h"

namespace vx::logread {

struct TOpenOptions {
  TIndexOptions Index;        // CacheDir defaults to DefaultCacheDir() in DefaultOpenOptions()
  bool FindRotations = true;  // add FILE.1, FILE.2.gz, FILE-YYYYMMDD, ... of each FILE given
};

TOpenOptions DefaultOpenOptions();

// One pixel column of the chart: the polls whose instants fall in [FromMs, ToMs).
struct TColumn {
  int64_t FromMs = 0;
  int64_t ToMs = 0;
  uint32_t Polls = 0;                                     // empty polls included
  uint32_t EmptyPolls = 0;                                // polls without any value
  uint32_t Measured[kQuantities] = {};                    // polls with a value of the quantity
  double Min[kQuantities] = {kAbsent, kAbsent, kAbsent};  // NaN when Measured is 0
  double Mean[kQuantities] = {kAbsent, kAbsent, kAbsent};
  double Max[kQuantities] = {kAbsent, kAbsent, kAbsent};
  // No poll for more than kGapMs ends in this column, or it has no poll at all: the line is
  // broken here. (A quantity without measured polls is a gap of its own.)
  bool Gap = false;
};

// Polls that more than one file of a set holds (a rotation kept plain and compressed, a copy
// given beside the original): counted once. Conflicts are polls of an instant that an earlier
// file holds with other values: the earlier file's count, the later ones are left out.
struct TMergeCounts {
  uint64_t Merged = 0;     // left out: the same instant and values as a poll of an earlier file
  uint64_t Conflicts = 0;  // left out: the same instant as a poll of an earlier file, other values
};

class TLogSet {
 public:
  // Reads (or finds in the cache) every file; refuses the set if one is no session log or
  // cannot be read, with the file named. Paths of one file (the same path twice, a hard link)
  // are read once.
  static TResult<TLogSet> Open(const std::vector<std::filesystem::path>& files,
                               const TOpenOptions& options = DefaultOpenOptions(),
                               TProgress* progress = nullptr);

  const std::vector<TFileIndex>& Files() const { return files_; }
  TReadCounts Counts() const;  // of all files, a copy of an earlier file's polls taken once
  // Polls of files that hold an earlier file's polls whole (a rotation kept both plain and
  // compressed, a copy): left out of Counts() and of the envelopes (ForEachPoll counts them
  // as merged, with the polls that files share in part).
  uint64_t CopiedPolls() const { return copiedPolls_; }
  int64_t FirstMs() const { return firstMs_; }  // the earliest and latest poll; 0 when none
  int64_t LastMs() const { return lastMs_; }
  size_t MemoryBytes() const;  // of the summaries kept

  // `columns` columns splitting [fromMs, toMs) evenly. From the summaries where a column spans
  // at least a minute, else from the polls read again from the files; those are kept, with a
  // margin on both sides, so that zooming and panning within them reads nothing again.
  // Safe to call from one thread while another draws the last result.
  TResult<std::vector<TColumn>> Envelope(int64_t fromMs, int64_t toMs, int columns) const;

  // For a thread that must not wait (the user's): these never read a file, and answer from the
  // summaries and the polls kept by Envelope or Keep, which another thread may read meanwhile.
  // Envelope's columns; where they are under a minute and the kept polls do not reach, from the
  // one-minute summaries spread over the columns they span. `exact`: the answer is Envelope's.
  std::vector<TColumn> KeptEnvelope(int64_t fromMs, int64_t toMs, int columns, bool& exact) const;
  // The kept polls of [fromMs, toMs) into `out`; false when they do not cover it all (or the
  // files changed since), `out` then holding those kept.
  bool KeptPolls(int64_t fromMs, int64_t toMs, std::vector<TPoll>& out) const;
  // Reads the polls of [fromMs, toMs), with a margin, into those kept unless they are already
  // (the other side of the two above: on a thread of its own). True when it read.
  TResult<bool> Keep(int64_t fromMs, int64_t toMs) const;

  // The polls with instants in [fromMs, toMs), in time order (a small range: a screen).
  TResult<std::vector<TPoll>> Polls(int64_t fromMs, int64_t toMs) const;

  // Every poll with an instant in [fromMs, toMs) in time order, streamed from the files with
  // bounded memory, each poll once (see TMergeCounts; counted into `merged` when given);
  // `visit` returns false to stop.
  TResult<void> ForEachPoll(int64_t fromMs, int64_t toMs,
                            const std::function<bool(const TPoll&)>& visit,
                            TMergeCounts* merged = nullptr) const;

  // Follows files that are being written: reads what was appended, and opens the set again
  // when a file was rotated away or a new rotation appeared. True when anything changed.
  // It changes the set: never while another thread reads it (Keep, Envelope, ForEachPoll).
  TResult<bool> Refresh();

 private:
  void UpdateSpan();
  void FindCopies();

  // The polls read last for an envelope, [From, To). The lock is held only to look at them or
  // to put others in their place, never while reading, so a reader does not hold up a user.
  struct TPollCache {
    std::mutex Mutex;
    int64_t From = 0;
    int64_t To = 0;
    uint64_t Generation = 0;  // of the data they were read from
    std::shared_ptr<const std::vector<TPoll>> Polls = std::make_shared<std::vector<TPoll>>();
  };
  struct TKept {
    std::shared_ptr<const std::vector<TPoll>> Polls;
    int64_t From = 0;
    int64_t To = 0;
    bool Current = false;  // read from the files as they are now
  };
  TKept Kept() const;
  // Reads the polls of [fromMs, toMs) and a margin, and keeps them in place of those kept.
  TResult<TKept> ReadKept(int64_t fromMs, int64_t toMs) const;
  std::vector<TColumn> SummaryEnvelope(int64_t fromMs, int64_t toMs, int columns) const;
  std::vector<TColumn> FromKept(const TKept& kept, int64_t fromMs, int64_t toMs, int columns,
                                bool& exact) const;

  std::vector<std::filesystem::path> given_;
  std::vector<std::filesystem::path> paths_;
  TOpenOptions options_;
  std::vector<TFileIndex> files_;
  int64_t firstMs_ = 0;
  int64_t lastMs_ = 0;
  uint64_t generation_ = 0;  // counts changes of the files, so the cache knows it is stale
  std::vector<char> copy_;   // per file: its summaries are an earlier file's
  uint64_t copiedPolls_ = 0;
  std::unique_ptr<TPollCache> cache_ = std::make_unique<TPollCache>();
};

// `columns` columns of [fromMs, toMs) from what an open has read so far (see TPreview); a
// column under eight minutes has the value of the bucket it lies in.
std::vector<TColumn> PreviewEnvelope(const TPreview& preview, int64_t fromMs, int64_t toMs,
                                     int columns);

// Opens a set on a thread of its own, so that the caller's thread stays free to draw the
// progress and the part read (Preview()). The destructor cancels and waits.
class TOpenTask {
 public:
  TOpenTask(std::vector<std::filesystem::path> files, TOpenOptions options);
  ~TOpenTask();
  TOpenTask(const TOpenTask&) = delete;
  TOpenTask& operator=(const TOpenTask&) = delete;

  const TProgress& Progress() const { return *progress_; }
  // What is read so far, coarse, until the set is handed over.
  const TPreview& Preview() const { return *preview_; }
  bool Finished() const { return finished_->load(); }
  // Waits for the end and hands over the set or the error; once.
  TResult<TLogSet> Take();

 private:
  std::unique_ptr<TPreview> preview_;
  std::unique_ptr<TProgress> progress_;
  std::unique_ptr<std::atomic<bool>> finished_;
  std::unique_ptr<TResult<TLogSet>> result_;
  std::thread thread_;
};

}  // namespace vx::logread
