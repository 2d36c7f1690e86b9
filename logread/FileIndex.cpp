#include "logread/FileIndex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QCryptographicHash>
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "logread/Cores.h"
#include "logread/LineScanner.h"
#include "logread/ReadOnlyFile.h"

namespace vx::logread {
namespace {

constexpr size_t kBlock = 4 << 20;
// What one reading thread reads at a time: the scanner keeps no line across reads, so a larger
// buffer only holds memory (15 threads of 4 MB were 60 MB of a year's first open).
constexpr size_t kReadChunk = 1 << 20;

QString Name(const std::filesystem::path& p) {
  return QString::fromStdString(p.string());
}
QString Errno() {
  return QString::fromLocal8Bit(std::strerror(errno));
}

// A file is a session log when its first line is the header or a poll. A first line cut off
// by the end of the file must at least begin like one.
bool FirstLineFits(std::string_view head, bool wholeFile) {
  const size_t nl = head.find('\n');
  if (nl == std::string_view::npos) {
    if (!wholeFile) return false;  // 64 KiB without a line end
    if (head.empty()) return true;
    if (kLogHeader.substr(0, head.size()) == head) return true;
    return std::all_of(head.begin(), head.end(),
                       [](char c) {
                         return (c >= '0' && c <= '9') || std::strchr("-T:.+Z,e\r", c) != nullptr;
                       }) &&
           head.front() >= '0' && head.front() <= '9';
  }
  TPoll poll;
  return ParseLine(head.substr(0, nl), poll) != TLineKind::Bad;
}

// What one thread's part of a file gave.
struct TPart {
  TSummary Summary;
  TLineScanner Scanner;
  uint64_t End = 0;  // after its last complete line
  QString Error;
};

void ReadPart(int fd, uint64_t begin, uint64_t end, TPart& part, TProgress* progress) {
  std::vector<char> buf(static_cast<size_t>(std::min<uint64_t>(kReadChunk, end - begin)));
  uint64_t pos = begin;
  part.Scanner.Restart(begin);
  part.End = begin;
  auto add = [&part](const TPoll& poll, uint64_t off, uint64_t lineEnd, int64_t step) {
    part.Summary.Add(poll, off, lineEnd, step);
  };
  TPreview* preview = progress != nullptr ? progress->Preview : nullptr;
  int64_t published = std::numeric_limits<int64_t>::min();
  uint64_t publishedAt = begin;
  while (pos < end) {
    if (progress != nullptr && progress->Cancel.load(std::memory_order_relaxed)) {
      part.Error = QStringLiteral("cancelled");
      return;
    }
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), end - pos));
    const ssize_t n = PreadAll(fd, buf.data(), want, pos);
    if (n < 0) {
      part.Error = Errno();
      return;
    }
    if (n == 0) break;
    part.Scanner.Push(buf.data(), static_cast<size_t>(n), add);
    pos += static_cast<uint64_t>(n);
    part.End = part.Scanner.CompleteEnd();
    if (progress != nullptr) progress->BytesDone.fetch_add(static_cast<uint64_t>(n));
    if (preview != nullptr && pos - publishedAt >= TPreview::kEveryBytes) {
      preview->Publish(part.Summary.Base(), published, false);
      publishedAt = pos;
    }
  }
  part.Summary.Settle();
  if (preview != nullptr) preview->Publish(part.Summary.Base(), published, true);
}

// The start of the first line that begins at or after `offset`.
uint64_t NextLineStart(int fd, uint64_t offset, uint64_t end) {
  if (offset == 0) return 0;
  char buf[65536];
  uint64_t pos = offset - 1;  // a line that begins exactly at `offset` follows a "\n"
  while (pos < end) {
    const ssize_t n = PreadAll(fd, buf, sizeof buf, pos);
    if (n <= 0) return end;
    const auto* nl = static_cast<const char*>(std::memchr(buf, '\n', static_cast<size_t>(n)));
    if (nl != nullptr) return std::min(end, pos + static_cast<uint64_t>(nl - buf) + 1);
    pos += static_cast<uint64_t>(n);
  }
  return end;
}

std::string Hex(const std::array<uint8_t, 32>& h) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : h) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

}  // namespace

int64_t TFileIndex::FirstMs() const {
  const auto& base = summary_.Base();
  if (base.empty()) return 0;
  int64_t first = base.front().FirstMs;
  return first;
}

int64_t TFileIndex::LastMs() const {
  const auto& base = summary_.Base();
  return base.empty() ? 0 : base.back().LastMs;
}

TResult<TFileIndex> TFileIndex::Open(const std::filesystem::path& path,
                                     const TIndexOptions& options, TProgress* progress) {
  TFileIndex index;
  index.path_ = path;
  TFd fd(path);
  if (fd.Get() < 0) return TError{QStringLiteral("cannot open %1: %2").arg(Name(path), Errno())};
  struct stat st {};
  uint64_t size = 0;
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      !StampOf(fd.Get(), index.head_.Stamp, size)) {
    return TError{QStringLiteral("%1 is not a file").arg(Name(path))};
  }
  const unsigned threads = ThreadsFor(options.Threads);
  index.threads_ = threads;
  std::string head(std::min<uint64_t>(size, kHashBytes), '\0');
  if (PreadAll(fd.Get(), head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) {
    return TError{QStringLiteral("cannot read %1: %2").arg(Name(path), Errno())};
  }
  const QByteArray digest = QCryptographicHash::hash(
      QByteArrayView(head.data(), static_cast<qsizetype>(head.size())), QCryptographicHash::Sha256);
  std::memcpy(index.head_.Hash.data(), digest.constData(), index.head_.Hash.size());
  index.head_.Gz = head.size() >= 2 && static_cast<uint8_t>(head[0]) == 0x1f &&
                   static_cast<uint8_t>(head[1]) == 0x8b;

  // Refuse a foreign file before anything is kept for it.
  std::string first;
  bool whole = true;
  if (index.head_.Gz) {
    std::vector<TAccessPoint> none;
    const auto r = InflateAll(path, UINT64_MAX, none, [&](const char* d, size_t n) {
      first.append(d, std::min(n, kHashBytes - first.size()));
      return first.size() < kHashBytes;
    });
    whole = first.size() < kHashBytes;
    if (!r) first = "\x01";  // not a gzip file after all
  } else {
    first = head;
    whole = size <= kHashBytes;
  }
  if (!FirstLineFits(first, whole)) {
    return TError{
        QStringLiteral("%1 is not a session log (its first line is not \"%2\" nor a poll)")
            .arg(Name(path), QString::fromLatin1(kLogHeader.data(),
                                                 static_cast<qsizetype>(kLogHeader.size())))};
  }

  // Named by the first bytes and by the file on disk: a rename keeps its index, and a copy
  // beside the original has its own instead of taking the original's away at each open.
  if (!options.CacheDir.empty() && PrepareCacheDir(options.CacheDir)) {
    index.cacheFile_ = options.CacheDir / ("log-" + Hex(index.head_.Hash) + "-" +
                                           std::to_string(index.head_.Stamp.Device) + "-" +
                                           std::to_string(index.head_.Stamp.Inode) + ".index");
    TFileIndex cached;
    if (LoadIndex(index.cacheFile_, size, cached.head_, cached.summary_.Base(), cached.points_,
                  threads) &&
        cached.head_.Hash == index.head_.Hash && cached.head_.Gz == index.head_.Gz) {
      cached.path_ = path;
      cached.cacheFile_ = index.cacheFile_;
      cached.threads_ = threads;
      if (cached.StillStands()) {
        cached.origin_ = TIndexOrigin::Reused;
        if (!cached.head_.Gz) {
          auto grown = cached.Refresh(options);
          if (!grown) return TError{grown.Error()};
          if (*grown) return cached;
        } else {
          cached.summary_.BuildLevels();
          return cached;
        }
      }
    }
  }

  if (progress != nullptr) progress->BytesTotal.fetch_add(size);
  if (index.head_.Gz) {
    auto r = index.ReadGz(options.GzSpacing, progress);
    if (!r) return TError{r.Error()};
  } else {
    auto r = index.ReadText(0, size, threads, progress);
    if (!r) return TError{r.Error()};
  }
  index.summary_.BuildLevels();
  if (!index.cacheFile_.empty()) (void)index.Save();  // no cache is slower, not wrong
  return index;
}

TResult<void> TFileIndex::ReadText(uint64_t from, uint64_t size, unsigned threads,
                                   TProgress* progress) {
  TFd fd(path_);
  if (fd.Get() < 0) return TError{QStringLiteral("cannot open %1: %2").arg(Name(path_), Errno())};
  if (size - from < 2 * kBlock) threads = 1;  // a small file is not worth a thread
  std::vector<uint64_t> bounds{from};
  for (unsigned i = 1; i < threads; ++i) {
    bounds.push_back(
        std::max(bounds.back(), NextLineStart(fd.Get(), from + (size - from) * i / threads, size)));
  }
  bounds.push_back(size);
  std::vector<TPart> parts(threads);
  for (unsigned i = 0; i < threads; ++i) parts[i].Summary.Reserve(bounds[i + 1] - bounds[i]);
  {
    std::vector<std::jthread> workers;
    for (unsigned i = 1; i < threads; ++i) {
      workers.emplace_back(
          [&, i] { ReadPart(fd.Get(), bounds[i], bounds[i + 1], parts[i], progress); });
    }
    ReadPart(fd.Get(), bounds[0], bounds[1], parts[0], progress);
  }
  for (const TPart& part : parts) {
    if (!part.Error.isEmpty())
      return TError{QStringLiteral("cannot read %1: %2").arg(Name(path_), part.Error)};
  }
  // The joined base is given its room once, and each part is let go as soon as it is copied:
  // grown by doubling, or copied whole at each join, a year's parts passed through twice the
  // 59 MB they hold. (Their room for short lines that they did not fill was never touched.)
  size_t total = summary_.Base().size();
  for (const TPart& part : parts) total += part.Summary.Base().size();
  if (parts.size() > 1 && summary_.Base().capacity() < total) summary_.Base().reserve(total);
  // Join the parts in file order, with the step between them and the lines they share.
  uint64_t end = from;
  for (TPart& part : parts) {
    const TLineScanner& s = part.Scanner;
    if (s.FirstInstant != TLineScanner::kNone) {
      if (head_.AnyPoll) {
        if (s.FirstInstant >= head_.LastInstant) {
          part.Summary.NoteStep(s.FirstInstant, s.FirstInstant - head_.LastInstant);
        } else {
          ++head_.Counts.OutOfOrder;
        }
        head_.LastInstant = std::max(head_.LastInstant, s.LastInstant);
      } else {
        head_.LastInstant = s.LastInstant;
      }
      head_.AnyPoll = true;
    }
    summary_.Merge(std::move(part.Summary));
    head_.Counts += s.Counts;
    if (s.LastLineEnd > 0) head_.LastLineOffset = s.LastLineOffset;
    end = std::max(end, part.End);
  }
  // The parts' reserve returned, but not at every small growth of a followed file.
  if (summary_.Base().capacity() > summary_.Base().size() * 5 / 4 + 1024) {
    summary_.Base().shrink_to_fit();
  }
  head_.DataLength = end;
  head_.FileLength = size;
  head_.Counts.Fragments = head_.DataLength < size ? 1 : 0;
  head_.LastLine.clear();
  if (head_.DataLength > 0) {
    head_.LastLine.resize(std::min<uint64_t>(head_.DataLength - head_.LastLineOffset, kKeptLine));
    if (PreadAll(fd.Get(), head_.LastLine.data(), head_.LastLine.size(), head_.LastLineOffset) !=
        static_cast<ssize_t>(head_.LastLine.size())) {
      return TError{QStringLiteral("cannot read %1: %2").arg(Name(path_), Errno())};
    }
  }
  return {};
}

TResult<void> TFileIndex::ReadGz(uint64_t spacing, TProgress* progress) {
  // zlib inflates on one thread while this one reads the lines: the two take about as long.
  std::mutex mutex;
  std::condition_variable changed;
  // Inflated data, with the compressed bytes read by the time it was complete.
  struct TInflated {
    std::string Data;
    uint64_t InputEnd = 0;
  };
  std::deque<TInflated> queue;
  std::atomic<uint64_t> inputRead{0};
  bool finished = false;
  bool stop = false;
  TResult<void> inflated;
  bool cut = false;  // the file ends inside a member
  {
    TFd fd(path_);
    if (fd.Get() < 0 || !StampOf(fd.Get(), head_.Stamp, head_.FileLength)) head_.FileLength = 0;
    head_.GzTail.resize(std::min<uint64_t>(head_.FileLength, kGzTail));
    if (fd.Get() < 0 || PreadAll(fd.Get(), head_.GzTail.data(), head_.GzTail.size(),
                                 head_.FileLength - head_.GzTail.size()) !=
                            static_cast<ssize_t>(head_.GzTail.size())) {
      return TError{QStringLiteral("cannot read %1: %2").arg(Name(path_), Errno())};
    }
  }
  uint32_t isize = 0;
  if (head_.GzTail.size() >= 4)
    std::memcpy(&isize, head_.GzTail.data() + head_.GzTail.size() - 4, 4);
  std::jthread producer([&] {
    std::string block;
    block.reserve(kBlock + (1 << 20));
    auto push = [&] {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return queue.size() < 4 || stop; });
      queue.push_back({std::move(block), inputRead.load()});
      changed.notify_all();
      block = std::string();
      block.reserve(kBlock + (1 << 20));
      return !stop;
    };
    auto r = InflateAll(
        path_, spacing, points_,
        [&](const char* d, size_t n) {
          block.append(d, n);
          if (progress != nullptr && progress->Cancel.load(std::memory_order_relaxed)) {
            return false;
          }
          return block.size() < kBlock || push();
        },
        &inputRead, &cut);
    if (!block.empty()) push();
    std::lock_guard lock(mutex);
    inflated = std::move(r);
    finished = true;
    changed.notify_all();
  });
  // The gzip trailer's size (modulo 4 GiB) gives the base its room: grown by doubling, a
  // year's 59 MB of buckets passed through 176 MB. Trusted up to 16 times the file (a year
  // packs 7 to 1): a trailer is no reason to hold more than the file can give.
  if (isize >= head_.FileLength) {
    summary_.Reserve(std::min<uint64_t>(isize, head_.FileLength * 16));
  }
  TLineScanner scanner;
  auto add = [this](const TPoll& poll, uint64_t off, uint64_t lineEnd, int64_t step) {
    summary_.Add(poll, off, lineEnd, step);
  };
  TPreview* preview = progress != nullptr ? progress->Preview : nullptr;
  int64_t published = std::numeric_limits<int64_t>::min();
  uint64_t publishedAt = 0;
  // Progress in the compressed bytes behind the data read so far: the trailer's size of the
  // data wraps at 4 GiB (and is the last member's only).
  uint64_t counted = 0;
  auto count = [&](uint64_t inputEnd) {
    if (progress != nullptr && inputEnd > counted)
      progress->BytesDone.fetch_add(inputEnd - counted);
    counted = std::max(counted, inputEnd);
  };
  for (;;) {
    TInflated block;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return !queue.empty() || finished; });
      if (queue.empty()) break;
      block = std::move(queue.front());
      queue.pop_front();
      changed.notify_all();
    }
    scanner.Push(block.Data.data(), block.Data.size(), add);
    count(block.InputEnd);
    const uint64_t offset = scanner.CompleteEnd();
    if (preview != nullptr && offset - publishedAt >= TPreview::kEveryBytes) {
      preview->Publish(summary_.Base(), published, false);
      publishedAt = offset;
    }
  }
  producer.join();
  count(inputRead.load());
  summary_.Settle();
  if (preview != nullptr) preview->Publish(summary_.Base(), published, true);
  if (summary_.Base().capacity() > summary_.Base().size() * 5 / 4 + 1024) {
    summary_.Base().shrink_to_fit();
  }
  if (!inflated) return TError{inflated.Error()};
  if (progress != nullptr && progress->Cancel.load()) return TError{QStringLiteral("cancelled")};
  head_.Counts = scanner.Counts;
  // A cut .gz ends in a cut line, be it only its trailer that is missing.
  head_.Counts.Fragments = scanner.InLine() || cut ? 1 : 0;
  head_.AnyPoll = scanner.FirstInstant != TLineScanner::kNone;
  head_.LastInstant = scanner.LastInstant;
  head_.DataLength = scanner.CompleteEnd();
  head_.LastLineOffset = scanner.LastLineOffset;
  return {};
}

bool TFileIndex::StillStands() const {
  TFd fd(path_);
  TFileStamp stamp;
  uint64_t size = 0;
  if (fd.Get() < 0 || !StampOf(fd.Get(), stamp, size)) return false;
  // Another file under the name, or this one changed at the same length (an edit in place, a
  // copy over it): read again. A file that grew has a new time and is checked by its last line.
  if (stamp.Device != head_.Stamp.Device || stamp.Inode != head_.Stamp.Inode) return false;
  if (size == head_.FileLength && stamp.ModifiedNs != head_.Stamp.ModifiedNs) return false;
  if (head_.Gz) {
    std::string tail(head_.GzTail.size(), '\0');
    return size == head_.FileLength &&
           PreadAll(fd.Get(), tail.data(), tail.size(), size - tail.size()) ==
               static_cast<ssize_t>(tail.size()) &&
           tail == head_.GzTail;
  }
  if (size < head_.DataLength) return false;
  std::string line(head_.LastLine.size(), '\0');
  return PreadAll(fd.Get(), line.data(), line.size(), head_.LastLineOffset) ==
             static_cast<ssize_t>(line.size()) &&
         line == head_.LastLine;
}

TResult<bool> TFileIndex::Refresh(const TIndexOptions& options) {
  if (!StillStands()) return false;
  if (head_.Gz) return true;
  TFd fd(path_);
  TFileStamp stamp;
  uint64_t size = 0;
  if (fd.Get() < 0 || !StampOf(fd.Get(), stamp, size)) return false;
  if (size == head_.FileLength && origin_ != TIndexOrigin::Reused) return true;
  const uint64_t before = head_.DataLength;
  auto r = ReadText(head_.DataLength, size, ThreadsFor(options.Threads), nullptr);
  if (!r) return TError{r.Error()};
  head_.Stamp = stamp;
  summary_.BuildLevels();
  if (head_.DataLength > before) {
    if (origin_ == TIndexOrigin::Reused) origin_ = TIndexOrigin::Extended;
    if (!cacheFile_.empty()) (void)Save();
  }
  return true;
}

TResult<void> TFileIndex::ReadRange(uint64_t from, uint64_t to, const TDataSink& sink) const {
  to = std::min(to, head_.DataLength);
  if (from >= to) return {};
  if (head_.Gz) return InflateRange(path_, points_, from, to, sink);
  TFd fd(path_);
  if (fd.Get() < 0) return TError{QStringLiteral("cannot open %1: %2").arg(Name(path_), Errno())};
  std::vector<char> buf(static_cast<size_t>(std::min<uint64_t>(kBlock, to - from)));
  for (uint64_t pos = from; pos < to;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), to - pos));
    const ssize_t n = PreadAll(fd.Get(), buf.data(), want, pos);
    if (n <= 0)
      return TError{QStringLiteral("%1 became shorter while it was read").arg(Name(path_))};
    if (!sink(buf.data(), static_cast<size_t>(n))) return {};
    pos += static_cast<uint64_t>(n);
  }
  return {};
}

TResult<void> TFileIndex::Save() const {
  return SaveIndex(cacheFile_, head_, summary_.Base(), points_, threads_);
}

}  // namespace vx::logread
