#include "logread/PollStream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "logread/Cores.h"
#include "logread/LineScanner.h"
#include "logread/ReadOnlyFile.h"

namespace vx::logread {
namespace {

using TVisit = std::function<bool(const TPoll&)>;
using TPolls = std::vector<TPoll>;

QString Name(const std::filesystem::path& p) {
  return QString::fromStdString(p.string());
}

QString Shorter(const std::filesystem::path& p) {
  return QStringLiteral("%1 became shorter while it was read").arg(Name(p));
}

// The polls read and not yet handed out, in file order. Blocks are kept as they came (a
// leftover and the blocks taken since), so that a poll is copied once, into `visit`.
class TPending {
 public:
  explicit TPending(const TVisit& visit) : visit_(visit) {}

  void Add(const TPoll& p) {
    // A segment partly handed out takes no more polls: it goes once it is done, so one reader
    // of a long range keeps the hours not yet handed out, not every poll it has read.
    if (segments_.empty() || segments_.back().Head > 0) segments_.push_back({TakeOne(), 0});
    Note(p);
    segments_.back().Polls.push_back(p);
  }

  void Append(TPolls&& polls) {
    for (const TPoll& p : polls) Note(p);
    segments_.push_back({std::move(polls), 0});
  }

  // Hands out the polls before `beforeMs`, sorted, equal instants in file order; false when
  // `visit` asked to stop.
  bool HandOut(int64_t beforeMs) {
    if (lateMin_ < beforeMs) return SortedHandOut(beforeMs);
    // No late poll among them: they are a prefix, in order already.
    while (!segments_.empty()) {
      TSegment& s = segments_.front();
      for (; s.Head < s.Polls.size(); ++s.Head) {
        const TPoll& p = s.Polls[s.Head];
        if (p.InstantMs >= beforeMs) return true;
        if (!visit_(p)) return false;
      }
      Recycle(std::move(s.Polls));
      segments_.pop_front();
    }
    return true;
  }

  // Emptied vectors, to be filled again.
  std::vector<TPolls> TakeSpare() { return std::exchange(spare_, {}); }

 private:
  struct TSegment {
    TPolls Polls;
    size_t Head = 0;  // polls before it are handed out
  };

  // A poll earlier than one before it is late; every other poll is at least as late as all
  // polls before it, so while no late poll is due, the polls due come first and in order.
  void Note(const TPoll& p) {
    if (p.InstantMs < runMax_) {
      lateMin_ = std::min(lateMin_, p.InstantMs);
    } else {
      runMax_ = p.InstantMs;
    }
  }

  // Sorts every poll waiting once (equal instants keep their file order), hands out those
  // before `beforeMs` and keeps the rest, in order, as one segment partly handed out: the
  // hours after it go out without another sort or copy, so a log in reverse or shuffled order
  // costs one sort of what waits, not one per hour.
  bool SortedHandOut(int64_t beforeMs) {
    TPolls all = TakeOne();
    size_t total = 0;
    for (const TSegment& s : segments_) total += s.Polls.size() - s.Head;
    all.reserve(total);
    for (TSegment& s : segments_) {
      all.insert(all.end(), s.Polls.begin() + static_cast<ptrdiff_t>(s.Head), s.Polls.end());
      Recycle(std::move(s.Polls));
    }
    segments_.clear();
    std::stable_sort(all.begin(), all.end(),
                     [](const TPoll& a, const TPoll& b) { return a.InstantMs < b.InstantMs; });
    runMax_ = all.empty() ? std::numeric_limits<int64_t>::min() : all.back().InstantMs;
    lateMin_ = std::numeric_limits<int64_t>::max();
    segments_.push_back({std::move(all), 0});
    return HandOut(beforeMs);
  }

  TPolls TakeOne() {
    if (spare_.empty()) return {};
    TPolls polls = std::move(spare_.back());
    spare_.pop_back();
    polls.clear();
    return polls;
  }

  // A few emptied vectors are kept to be filled again; more would only hold memory.
  void Recycle(TPolls&& polls) {
    if (spare_.size() < kSpares) {
      polls.clear();
      spare_.push_back(std::move(polls));
    }
  }

  static constexpr size_t kSpares = 8;
  const TVisit& visit_;
  std::deque<TSegment> segments_;
  std::vector<TPolls> spare_;
  int64_t runMax_ = std::numeric_limits<int64_t>::min();
  int64_t lateMin_ = std::numeric_limits<int64_t>::max();
};

// An hour's end and where in the file its last line (and every earlier hour's) ends.
struct TWindow {
  int64_t EndMs;
  uint64_t ByteEnd;
};

// The part of the file to read: [Begin, End) and its hours.
struct TPlan {
  uint64_t Begin = std::numeric_limits<uint64_t>::max();
  uint64_t End = 0;
  std::vector<TWindow> Windows;
};

TPlan PlanOf(const TFileIndex& file, int64_t fromMs, int64_t toMs) {
  const auto& base = file.Summary().Base();
  const int64_t firstKey = FloorDiv(fromMs, TSummary::kBaseWidthMs);
  const int64_t lastKey = FloorDiv(toMs - 1, TSummary::kBaseWidthMs);
  TPlan plan;
  auto it = std::lower_bound(base.begin(), base.end(), firstKey,
                             [](const TBucket& b, int64_t k) { return b.Key < k; });
  for (; it != base.end() && it->Key <= lastKey; ++it) {
    const int64_t w = FloorDiv(it->Key, kWindowBuckets);
    const int64_t windowEnd = (w + 1) * kWindowBuckets * TSummary::kBaseWidthMs;
    if (plan.Windows.empty() || plan.Windows.back().EndMs != windowEnd) {
      plan.Windows.push_back({windowEnd, 0});
    }
    plan.Windows.back().ByteEnd = std::max(plan.Windows.back().ByteEnd, it->OffsetEnd);
    plan.Begin = std::min(plan.Begin, it->OffsetBegin);
    plan.End = std::max(plan.End, it->OffsetEnd);
  }
  // A window is handed out with every earlier one: complete once all of them are.
  for (size_t i = 1; i < plan.Windows.size(); ++i) {
    plan.Windows[i].ByteEnd = std::max(plan.Windows[i].ByteEnd, plan.Windows[i - 1].ByteEnd);
  }
  return plan;
}

// Hands out the hours that reading up to `offset` completed.
class THours {
 public:
  THours(const std::vector<TWindow>& windows, TPending& pending)
      : windows_(windows), pending_(pending) {}

  bool Passed(uint64_t offset) {
    for (; next_ < windows_.size() && windows_[next_].ByteEnd <= offset; ++next_) {
      if (!pending_.HandOut(windows_[next_].EndMs)) return false;
    }
    return true;
  }
  bool Finish() { return pending_.HandOut(std::numeric_limits<int64_t>::max()); }

 private:
  const std::vector<TWindow>& windows_;
  TPending& pending_;
  size_t next_ = 0;
};

// One reader on the caller's thread: a .gz, a short range, or a single core.
TResult<bool> StreamAlone(const TFileIndex& file, int64_t fromMs, int64_t toMs, const TPlan& plan,
                          TPending& pending) {
  THours hours(plan.Windows, pending);
  TLineScanner scanner(plan.Begin);
  bool go = true;
  auto onPoll = [&](const TPoll& poll, uint64_t, uint64_t, int64_t) {
    if (poll.InstantMs >= fromMs && poll.InstantMs < toMs) pending.Add(poll);
  };
  auto feed = [&](const char* data, size_t size) {
    scanner.Push(data, size, onPoll);
    go = hours.Passed(scanner.CompleteEnd());
    return go;
  };
  auto r = file.ReadRange(plan.Begin, plan.End, feed);
  if (!r) return TError{r.Error()};
  return go && hours.Finish();
}

// One block's polls, read by a parsing thread.
struct TBlock {
  TPolls Polls;
  uint64_t End = 0;  // after its last line; 0 when no line starts in the block
  QString Error;
  bool Ready = false;
};

// Parsing threads that read [begin, end) in blocks cut at nominal offsets: a line belongs to the
// block where it starts. At most `ahead` blocks are claimed and not yet taken. The destructor
// stops the threads and waits for them.
class TBlockScan {
 public:
  TBlockScan(const TFileIndex& file, uint64_t begin, uint64_t end, int64_t fromMs, int64_t toMs,
             const TStreamOptions& options, unsigned threads)
      : path_(file.Path()),
        fd_(file.Path()),
        begin_(begin),
        end_(end),
        fromMs_(fromMs),
        toMs_(toMs),
        blockBytes_(std::max<uint64_t>(1, options.BlockBytes)),
        blocks_(static_cast<size_t>((end - begin + blockBytes_ - 1) / blockBytes_)),
        ahead_(std::min(blocks_, std::max<size_t>(1, options.InFlightBytes / blockBytes_))),
        slots_(ahead_) {
    if (fd_.Get() < 0) {
      openError_ = QStringLiteral("cannot open %1: %2")
                       .arg(Name(path_), QString::fromLocal8Bit(std::strerror(errno)));
      return;
    }
    threads = static_cast<unsigned>(std::min<size_t>(threads, blocks_));
    try {
      for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
    } catch (...) {
      Stop();  // the threads started must not wait for a taker that never comes
      throw;
    }
  }

  ~TBlockScan() { Stop(); }

  TBlockScan(const TBlockScan&) = delete;
  TBlockScan& operator=(const TBlockScan&) = delete;

  const QString& OpenError() const { return openError_; }
  size_t Blocks() const { return blocks_; }

  // Waits for block k; blocks are taken in order, each once.
  TBlock Take(size_t k) {
    std::unique_lock lock(mutex_);
    TBlock& slot = slots_[k % ahead_];
    changed_.wait(lock, [&] { return slot.Ready; });
    TBlock block = std::move(slot);
    slot = TBlock{};
    taken_ = k + 1;
    changed_.notify_all();
    return block;
  }

  // Vectors to fill again, so that a block's polls do not meet fresh pages each time.
  void Recycle(std::vector<TPolls>&& polls) {
    if (polls.empty()) return;
    std::lock_guard lock(mutex_);
    for (auto& p : polls) {
      if (spare_.size() < ahead_ + workers_.size()) spare_.push_back(std::move(p));
    }
  }

 private:
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    workers_.clear();  // joins
  }

  uint64_t Start(size_t k) const {
    return std::min<uint64_t>(end_, begin_ + static_cast<uint64_t>(k) * blockBytes_);
  }

  void Work() {
    TLineScanner scanner;
    std::string buffer;
    std::string tail;
    for (;;) {
      size_t k;
      TPolls polls;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || next_ >= blocks_ || next_ < taken_ + ahead_; });
        if (stop_ || next_ >= blocks_) return;
        k = next_++;
        if (!spare_.empty()) {
          polls = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      TBlock block;
      try {
        block = Scan(k, scanner, buffer, tail, std::move(polls));
      } catch (const std::exception& e) {  // out of memory: an error of this reading alone
        block.Error = QStringLiteral("cannot read %1: %2").arg(Name(path_), e.what());
      }
      {
        std::lock_guard lock(mutex_);
        block.Ready = true;
        slots_[k % ahead_] = std::move(block);
      }
      changed_.notify_all();
    }
  }

  // Reads [offset, offset + size) into data; false when the file ends before.
  bool ReadAt(char* data, size_t size, uint64_t offset) const {
    size_t done = 0;
    while (done < size) {
      const ssize_t n =
          ::pread(fd_.Get(), data + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  TBlock Scan(size_t k, TLineScanner& scanner, std::string& buffer, std::string& tail,
              TPolls polls) const {
    TBlock block;
    block.Polls = std::move(polls);
    const uint64_t a = Start(k);
    const uint64_t b = Start(k + 1);
    // One byte before the block tells whether a line starts at its first byte.
    const uint64_t from = k == 0 ? a : a - 1;
    buffer.resize(static_cast<size_t>(b - from));
    if (!ReadAt(buffer.data(), buffer.size(), from)) {
      block.Error = Shorter(path_);
      return block;
    }
    size_t first = 0;
    if (k > 0) {
      const size_t nl = std::string_view(buffer).find('\n');
      if (nl == std::string_view::npos) return block;
      first = nl + 1;
      if (first == buffer.size()) return block;  // the next line starts in the next block
    }
    auto onPoll = [&](const TPoll& poll, uint64_t, uint64_t, int64_t) {
      if (poll.InstantMs >= fromMs_ && poll.InstantMs < toMs_) block.Polls.push_back(poll);
    };
    scanner.Restart(from + first);
    scanner.Push(buffer.data() + first, buffer.size() - first, onPoll);
    // The block's last line ends at the first "\n" from its end on: read on to it, a piece at
    // a time (the scanner keeps no more of a line than a line may have).
    uint64_t pos = b;
    size_t chunk = 256;
    while (scanner.InLine() && pos < end_) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, end_ - pos));
      tail.resize(n);
      if (!ReadAt(tail.data(), n, pos)) {
        block.Error = Shorter(path_);
        return block;
      }
      const void* nl = std::memchr(tail.data(), '\n', n);
      const size_t take =
          nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - tail.data()) + 1 : n;
      scanner.Push(tail.data(), take, onPoll);
      if (nl != nullptr) break;
      pos += n;
      chunk = std::min<size_t>(chunk * 2, size_t{64} << 10);
    }
    block.End = scanner.CompleteEnd();
    return block;
  }

  const std::filesystem::path path_;
  const TFd fd_;
  const uint64_t begin_;
  const uint64_t end_;
  const int64_t fromMs_;
  const int64_t toMs_;
  const uint64_t blockBytes_;
  const size_t blocks_;
  const size_t ahead_;
  QString openError_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TBlock> slots_;  // block k in slot k % ahead_
  std::vector<TPolls> spare_;
  size_t next_ = 0;   // the next block to claim
  size_t taken_ = 0;  // blocks handed out
  bool stop_ = false;
  std::vector<std::jthread> workers_;  // last: they go first
};

TResult<bool> StreamInBlocks(const TFileIndex& file, int64_t fromMs, int64_t toMs,
                             const TPlan& plan, const TStreamOptions& options, unsigned threads,
                             TPending& pending) {
  THours hours(plan.Windows, pending);
  // As the single reader: the complete lines the index knows, nothing appended since.
  const uint64_t end = std::min(plan.End, file.DataLength());
  if (plan.Begin >= end) return hours.Finish();
  TBlockScan scan(file, plan.Begin, end, fromMs, toMs, options, threads);
  if (!scan.OpenError().isEmpty()) return TError{scan.OpenError()};
  uint64_t offset = plan.Begin;
  for (size_t k = 0; k < scan.Blocks(); ++k) {
    TBlock block = scan.Take(k);
    if (!block.Error.isEmpty()) return TError{block.Error};
    offset = std::max(offset, block.End);
    pending.Append(std::move(block.Polls));
    if (!hours.Passed(offset)) return false;
    scan.Recycle(pending.TakeSpare());
  }
  return hours.Finish();
}

}  // namespace

TResult<bool> StreamFile(const TFileIndex& file, int64_t fromMs, int64_t toMs, const TVisit& visit,
                         const TStreamOptions& options) {
  const TPlan plan = PlanOf(file, fromMs, toMs);
  if (plan.Begin >= plan.End) return true;
  TPending pending(visit);
  const unsigned threads = ThreadsFor(options.Threads);
  const uint64_t blockBytes = std::max<uint64_t>(1, options.BlockBytes);
  if (file.Gz() || threads < 2 || plan.End - plan.Begin < 2 * blockBytes) {
    return StreamAlone(file, fromMs, toMs, plan, pending);
  }
  return StreamInBlocks(file, fromMs, toMs, plan, options, threads, pending);
}

}  // namespace vx::logread
