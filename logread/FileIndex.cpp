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

#include "logread/LineScanner.h"
#include "logread/ReadOnlyFile.h"

namespace vx::logread {
namespace {

constexpr size_t kBlock = 4 << 20;
constexpr size_t kKeptLine = 256;  // of the last line, enough to tell it from another
constexpr size_t kGzTail = 64;
constexpr char kMagic[8] = {'V', 'X', 'L', 'O', 'G', 'I', 'X', '\n'};
constexpr uint32_t kVersion = 4;
constexpr uint64_t kPiece = 4 << 20;  // of a packed index

QString Name(const std::filesystem::path& p) {
  return QString::fromStdString(p.string());
}
QString Errno() {
  return QString::fromLocal8Bit(std::strerror(errno));
}

// Reads up to `size` bytes at `offset`; fewer only at the end of the file.
ssize_t PreadAll(int fd, char* data, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

uint64_t FileSize(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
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
  std::vector<char> buf(kBlock);
  size_t carry = 0;
  uint64_t pos = begin;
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
    if (buf.size() - carry < kBlock / 2) buf.resize(buf.size() * 2);  // a very long line
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size() - carry, end - pos));
    const ssize_t n = PreadAll(fd, buf.data() + carry, want, pos);
    if (n < 0) {
      part.Error = Errno();
      return;
    }
    if (n == 0) break;
    const size_t have = carry + static_cast<size_t>(n);
    const size_t used = part.Scanner.Feed(buf.data(), have, pos - carry, add);
    carry = have - used;
    if (carry > 0 && used > 0) std::memmove(buf.data(), buf.data() + used, carry);
    pos += static_cast<uint64_t>(n);
    part.End = pos - carry;
    if (progress != nullptr) progress->BytesDone.fetch_add(static_cast<uint64_t>(n));
    if (preview != nullptr && pos - publishedAt >= TPreview::kEveryBytes) {
      preview->Publish(part.Summary.Base(), published, false);
      publishedAt = pos;
    }
  }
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

// Bytes in the cache file, written and read field by field in this machine's order.
class TWriter {
 public:
  template <typename T>
  void Put(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    out_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  // A container as its number of elements and their bytes.
  template <typename C>
  void PutSized(const C& c) {
    Put<uint64_t>(c.size());
    out_.append(reinterpret_cast<const char*>(c.data()), c.size() * sizeof(typename C::value_type));
  }
  std::string& Out() { return out_; }

 private:
  std::string out_;
};

// The size TWriter would write.
class TCounter {
 public:
  template <typename T>
  void Put(const T& /*v*/) {
    size_ += sizeof(T);
  }
  template <typename C>
  void PutSized(const C& c) {
    size_ += sizeof(uint64_t) + c.size() * sizeof(typename C::value_type);
  }
  uint64_t Size() const { return size_; }

 private:
  uint64_t size_ = 0;
};

bool Pack(const char* data, uint64_t size, std::string& out);

// Lays out as TWriter does, and packs each `piece` bytes as they are complete onto `out`: its
// packed size, then the packed bytes.
class TPieceWriter {
 public:
  TPieceWriter(std::string& out, uint64_t piece) : out_(out), piece_(piece) {
    raw_.reserve(static_cast<size_t>(piece));
  }
  template <typename T>
  void Put(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    Append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  template <typename C>
  void PutSized(const C& c) {
    Put<uint64_t>(c.size());
    Append(reinterpret_cast<const char*>(c.data()), c.size() * sizeof(typename C::value_type));
  }
  // The last piece, or the one empty piece of an empty body; false when zlib failed.
  bool Finish() {
    if (!raw_.empty() || pieces_ == 0) Flush();
    return ok_;
  }

 private:
  void Append(const char* data, size_t size) {
    while (size > 0) {
      const size_t take = std::min<size_t>(size, static_cast<size_t>(piece_) - raw_.size());
      raw_.append(data, take);
      data += take;
      size -= take;
      if (raw_.size() == piece_) Flush();
    }
  }
  void Flush() {
    std::string packed;
    ok_ = ok_ && Pack(raw_.data(), raw_.size(), packed);
    const uint64_t size = packed.size();
    out_.append(reinterpret_cast<const char*>(&size), sizeof size);
    out_.append(packed);
    raw_.clear();
    ++pieces_;
  }

  std::string& out_;
  uint64_t piece_;
  std::string raw_;
  uint32_t pieces_ = 0;
  bool ok_ = true;
};

class TReader {
 public:
  explicit TReader(std::string_view in) : in_(in) {}
  template <typename T>
  bool Get(T& v) {
    if (in_.size() - pos_ < sizeof v) return false;
    std::memcpy(&v, in_.data() + pos_, sizeof v);
    pos_ += sizeof v;
    return true;
  }
  bool GetBytes(void* data, size_t size) {
    if (in_.size() - pos_ < size) return false;
    if (size > 0) std::memcpy(data, in_.data() + pos_, size);  // an empty vector's data may be null
    pos_ += size;
    return true;
  }
  template <typename C>
  bool GetSized(C& c, uint64_t limit) {
    uint64_t n = 0;
    if (!Get(n) || n > limit || n * sizeof(typename C::value_type) > in_.size() - pos_) {
      return false;
    }
    c.resize(n);
    return GetBytes(c.data(), n * sizeof(typename C::value_type));
  }
  bool AtEnd() const { return pos_ == in_.size(); }

 private:
  std::string_view in_;
  size_t pos_ = 0;
};

// A checksum of the index: four lanes of multiply-rotate over 64-bit words. zlib's crc32 took
// half of a year's reopen (54 ms of 112 ms, measured); this one is memory-bound.
uint64_t Checksum(std::string_view data) {
  constexpr uint64_t kP1 = 0x9E3779B185EBCA87ull;
  constexpr uint64_t kP2 = 0xC2B2AE3D27D4EB4Full;
  auto round = [](uint64_t acc, uint64_t word) {
    acc += word * kP2;
    acc = (acc << 31) | (acc >> 33);
    return acc * kP1;
  };
  uint64_t lane[4] = {kP1 + kP2, kP2, 0, 0 - kP1};
  size_t i = 0;
  for (; i + 32 <= data.size(); i += 32) {
    for (int k = 0; k < 4; ++k) {
      uint64_t w;
      std::memcpy(&w, data.data() + i + 8 * k, 8);
      lane[k] = round(lane[k], w);
    }
  }
  uint64_t h = data.size();
  for (uint64_t l : lane) h = round(h ^ l, l) * kP1;
  for (; i < data.size(); ++i) h = round(h, static_cast<unsigned char>(data[i]));
  h ^= h >> 33;
  h *= kP2;
  h ^= h >> 29;
  return h;
}

// Raw deflate, without zlib's adler32: the index's own checksum covers the packed bytes, and
// adler32 was a fifth of unpacking.
bool Pack(const char* data, uint64_t size, std::string& out) {
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out.resize(deflateBound(&z, size));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z.avail_in = static_cast<uInt>(size);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const bool ok = deflate(&z, Z_FINISH) == Z_STREAM_END;
  out.resize(z.total_out);
  deflateEnd(&z);
  return ok;
}

bool Unpack(std::string_view packed, char* out, uint64_t size) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(out);
  z.avail_out = static_cast<uInt>(size);
  const bool ok = inflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out == size;
  inflateEnd(&z);
  return ok;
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

std::filesystem::path DefaultCacheDir() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg) / "velmorixhc2";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "/tmp") / ".cache" / "velmorixhc2";
}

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
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return TError{QStringLiteral("%1 is not a file").arg(Name(path))};
  }
  const auto size = static_cast<uint64_t>(st.st_size);
  std::string head(std::min<uint64_t>(size, kHashBytes), '\0');
  if (PreadAll(fd.Get(), head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) {
    return TError{QStringLiteral("cannot read %1: %2").arg(Name(path), Errno())};
  }
  const QByteArray digest = QCryptographicHash::hash(
      QByteArrayView(head.data(), static_cast<qsizetype>(head.size())), QCryptographicHash::Sha256);
  std::memcpy(index.hash_.data(), digest.constData(), index.hash_.size());
  index.gz_ = head.size() >= 2 && static_cast<uint8_t>(head[0]) == 0x1f &&
              static_cast<uint8_t>(head[1]) == 0x8b;

  // Refuse a foreign file before anything is kept for it.
  std::string first;
  bool whole = true;
  if (index.gz_) {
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

  if (!options.CacheDir.empty()) {
    index.cacheFile_ = options.CacheDir / ("log-" + Hex(index.hash_) + ".index");
    TFileIndex cached;
    if (cached.Load(index.cacheFile_) && cached.hash_ == index.hash_ && cached.gz_ == index.gz_) {
      cached.path_ = path;
      cached.cacheFile_ = index.cacheFile_;
      if (cached.StillStands()) {
        cached.origin_ = TIndexOrigin::Reused;
        if (!cached.gz_) {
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
  if (index.gz_) {
    auto r = index.ReadGz(options.GzSpacing, progress);
    if (!r) return TError{r.Error()};
  } else {
    const unsigned threads =
        options.Threads != 0 ? options.Threads : std::max(1u, std::thread::hardware_concurrency());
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
  // The parts were given room for short lines; what they did not fill is returned before they
  // are joined, one at a time: a year's two halves would otherwise hold 80 MB beside the 59 MB
  // of the joined base.
  for (TPart& part : parts) part.Summary.Base().shrink_to_fit();
  // Join the parts in file order, with the step between them and the lines they share.
  uint64_t end = from;
  for (TPart& part : parts) {
    const TLineScanner& s = part.Scanner;
    if (s.FirstInstant != TLineScanner::kNone) {
      if (anyPoll_) {
        if (s.FirstInstant >= lastInstant_) {
          part.Summary.NoteStep(s.FirstInstant, s.FirstInstant - lastInstant_);
        } else {
          ++counts_.OutOfOrder;
        }
        lastInstant_ = std::max(lastInstant_, s.LastInstant);
      } else {
        lastInstant_ = s.LastInstant;
      }
      anyPoll_ = true;
    }
    summary_.Merge(std::move(part.Summary));
    counts_ += s.Counts;
    if (s.LastLineEnd > 0) lastLineOffset_ = s.LastLineOffset;
    end = std::max(end, part.End);
  }
  // The parts' reserve returned, but not at every small growth of a followed file.
  if (summary_.Base().capacity() > summary_.Base().size() * 5 / 4 + 1024) {
    summary_.Base().shrink_to_fit();
  }
  dataLength_ = end;
  fileLength_ = size;
  counts_.Fragments = dataLength_ < size ? 1 : 0;
  lastLine_.clear();
  if (dataLength_ > 0) {
    lastLine_.resize(std::min<uint64_t>(dataLength_ - lastLineOffset_, kKeptLine));
    if (PreadAll(fd.Get(), lastLine_.data(), lastLine_.size(), lastLineOffset_) !=
        static_cast<ssize_t>(lastLine_.size())) {
      return TError{QStringLiteral("cannot read %1: %2").arg(Name(path_), Errno())};
    }
  }
  return {};
}

TResult<void> TFileIndex::ReadGz(uint64_t spacing, TProgress* progress) {
  // zlib inflates on one thread while this one reads the lines: the two take about as long.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> queue;
  bool finished = false;
  bool stop = false;
  TResult<void> inflated;
  {
    TFd fd(path_);
    fileLength_ = fd.Get() >= 0 ? FileSize(fd.Get()) : 0;
    gzTail_.resize(std::min<uint64_t>(fileLength_, kGzTail));
    if (fd.Get() < 0 ||
        PreadAll(fd.Get(), gzTail_.data(), gzTail_.size(), fileLength_ - gzTail_.size()) !=
            static_cast<ssize_t>(gzTail_.size())) {
      return TError{QStringLiteral("cannot read %1: %2").arg(Name(path_), Errno())};
    }
  }
  uint32_t isize = 0;
  if (gzTail_.size() >= 4) std::memcpy(&isize, gzTail_.data() + gzTail_.size() - 4, 4);
  std::jthread producer([&] {
    std::string block;
    block.reserve(kBlock + (1 << 20));
    auto push = [&] {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return queue.size() < 4 || stop; });
      queue.push_back(std::move(block));
      changed.notify_all();
      block = std::string();
      block.reserve(kBlock + (1 << 20));
      return !stop;
    };
    auto r = InflateAll(path_, spacing, points_, [&](const char* d, size_t n) {
      block.append(d, n);
      if (progress != nullptr && progress->Cancel.load(std::memory_order_relaxed)) return false;
      return block.size() < kBlock || push();
    });
    if (!block.empty()) push();
    std::lock_guard lock(mutex);
    inflated = std::move(r);
    finished = true;
    changed.notify_all();
  });
  // The gzip trailer's size (modulo 4 GiB) gives the base its room: grown by doubling, a
  // year's 59 MB of buckets passed through 176 MB.
  if (isize >= fileLength_) summary_.Reserve(isize);
  TLineScanner scanner;
  std::string carry;
  uint64_t offset = 0;  // of carry's first byte
  auto add = [this](const TPoll& poll, uint64_t off, uint64_t lineEnd, int64_t step) {
    summary_.Add(poll, off, lineEnd, step);
  };
  TPreview* preview = progress != nullptr ? progress->Preview : nullptr;
  int64_t published = std::numeric_limits<int64_t>::min();
  uint64_t publishedAt = 0;
  for (;;) {
    std::string block;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return !queue.empty() || finished; });
      if (queue.empty()) break;
      block = std::move(queue.front());
      queue.pop_front();
      changed.notify_all();
    }
    if (progress != nullptr) {
      // Counted in compressed bytes, scaled by the size the gzip trailer gives (modulo 4 GiB).
      progress->BytesDone.fetch_add(static_cast<uint64_t>(
          static_cast<double>(block.size()) * static_cast<double>(fileLength_) /
          static_cast<double>(std::max<uint64_t>(1, isize))));
    }
    if (!carry.empty()) {
      carry += block;
      block.swap(carry);
      carry.clear();
    }
    const size_t used = scanner.Feed(block.data(), block.size(), offset, add);
    carry.assign(block, used);
    offset += used;
    if (preview != nullptr && offset - publishedAt >= TPreview::kEveryBytes) {
      preview->Publish(summary_.Base(), published, false);
      publishedAt = offset;
    }
  }
  producer.join();
  if (preview != nullptr) preview->Publish(summary_.Base(), published, true);
  if (summary_.Base().capacity() > summary_.Base().size() * 5 / 4 + 1024) {
    summary_.Base().shrink_to_fit();
  }
  if (!inflated) return TError{inflated.Error()};
  if (progress != nullptr && progress->Cancel.load()) return TError{QStringLiteral("cancelled")};
  counts_ = scanner.Counts;
  counts_.Fragments = carry.empty() ? 0 : 1;
  anyPoll_ = scanner.FirstInstant != TLineScanner::kNone;
  lastInstant_ = scanner.LastInstant;
  dataLength_ = offset;
  lastLineOffset_ = scanner.LastLineOffset;
  return {};
}

bool TFileIndex::StillStands() const {
  TFd fd(path_);
  if (fd.Get() < 0) return false;
  const uint64_t size = FileSize(fd.Get());
  if (gz_) {
    std::string tail(gzTail_.size(), '\0');
    return size == fileLength_ &&
           PreadAll(fd.Get(), tail.data(), tail.size(), size - tail.size()) ==
               static_cast<ssize_t>(tail.size()) &&
           tail == gzTail_;
  }
  if (size < dataLength_) return false;
  std::string line(lastLine_.size(), '\0');
  return PreadAll(fd.Get(), line.data(), line.size(), lastLineOffset_) ==
             static_cast<ssize_t>(line.size()) &&
         line == lastLine_;
}

TResult<bool> TFileIndex::Refresh(const TIndexOptions& options) {
  if (!StillStands()) return false;
  if (gz_) return true;
  TFd fd(path_);
  const uint64_t size = fd.Get() >= 0 ? FileSize(fd.Get()) : 0;
  if (size == fileLength_ && origin_ != TIndexOrigin::Reused) return true;
  const uint64_t before = dataLength_;
  const unsigned threads =
      options.Threads != 0 ? options.Threads : std::max(1u, std::thread::hardware_concurrency());
  auto r = ReadText(dataLength_, size, threads, nullptr);
  if (!r) return TError{r.Error()};
  summary_.BuildLevels();
  if (dataLength_ > before) {
    if (origin_ == TIndexOrigin::Reused) origin_ = TIndexOrigin::Extended;
    if (!cacheFile_.empty()) (void)Save();
  }
  return true;
}

TResult<void> TFileIndex::ReadRange(uint64_t from, uint64_t to, const TDataSink& sink) const {
  to = std::min(to, dataLength_);
  if (from >= to) return {};
  if (gz_) return InflateRange(path_, points_, from, to, sink);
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
  // The index of a .gz is packed: its log is a seventh of the text, and the index must stay
  // a tenth of the log. A text log's index is left plain, and written straight after its head
  // (no second copy of a year's summaries): a year of it reads in a tenth of the time it would
  // take to inflate.
  TWriter file;
  file.Out().append(kMagic, sizeof kMagic);
  file.Put(kVersion);
  file.Put(static_cast<uint8_t>(gz_));
  const auto body = [this](auto& w) {
    w.Put(static_cast<uint32_t>(sizeof(TBucket)));
    w.Put(hash_);
    w.Put(static_cast<uint8_t>(gz_));
    w.Put(static_cast<uint8_t>(anyPoll_));
    w.Put(fileLength_);
    w.Put(dataLength_);
    w.Put(lastLineOffset_);
    w.Put(lastInstant_);
    TReadCounts counts = counts_;
    counts.Fragments = 0;  // the tail is read again at every open
    w.Put(counts);
    w.PutSized(lastLine_);
    w.PutSized(gzTail_);
    w.PutSized(summary_.Base());
    w.Put(static_cast<uint64_t>(points_.size()));
    for (const TAccessPoint& p : points_) {
      w.Put(p.In);
      w.Put(p.Out);
      w.Put(p.Bits);
      w.PutSized(p.Window);
    }
  };
  TCounter counter;
  body(counter);
  const uint64_t bodySize = counter.Size();
  file.Put<uint64_t>(bodySize);
  if (!gz_) {
    // Room for all of it at once: grown by doubling, a year's 60 MB would pass through twice
    // that.
    file.Out().reserve(static_cast<size_t>(file.Out().size() + bodySize + 64));
    body(file);
  } else {
    // In pieces that are unpacked on all cores: inflating a year's index on one took 290 ms.
    // Packed as it is laid out, a piece at a time: the whole body beside the summaries it
    // copies took 65 MB more at a year's first open.
    const auto pieces =
        static_cast<uint32_t>(std::max<uint64_t>(1, (bodySize + kPiece - 1) / kPiece));
    file.Put(pieces);
    TPieceWriter packer(file.Out(), kPiece);
    body(packer);
    if (!packer.Finish()) {
      return TError{QStringLiteral("cannot pack the index of %1").arg(Name(path_))};
    }
  }
  file.Put(Checksum(file.Out()));
  std::error_code ec;
  std::filesystem::create_directories(cacheFile_.parent_path(), ec);
  // Written whole under another name and renamed into place: a reader never sees half of it.
  const std::filesystem::path temp = cacheFile_.string() + ".tmp" + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return TError{QStringLiteral("cannot write %1: %2").arg(Name(temp), Errno())};
  const std::string& out = file.Out();
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (done != out.size() || ::rename(temp.c_str(), cacheFile_.c_str()) != 0) {
    ::unlink(temp.c_str());
    return TError{QStringLiteral("cannot write %1").arg(Name(cacheFile_))};
  }
  return {};
}

bool TFileIndex::Load(const std::filesystem::path& file) {
  TFd fd(file);
  if (fd.Get() < 0) return false;
  const uint64_t size = FileSize(fd.Get());
  if (size < sizeof kMagic + 8 || size > (uint64_t{1} << 34)) return false;
  const auto data = std::make_unique_for_overwrite<char[]>(size);
  if (PreadAll(fd.Get(), data.get(), size, 0) != static_cast<ssize_t>(size)) return false;
  uint64_t sum = 0;
  std::memcpy(&sum, data.get() + size - 8, 8);
  const std::string_view body(data.get(), size - 8);
  if (std::memcmp(data.get(), kMagic, sizeof kMagic) != 0 || Checksum(body) != sum) return false;
  TReader head(body.substr(sizeof kMagic));
  uint32_t version = 0;
  uint8_t packed = 0;
  uint64_t rawSize = 0;
  if (!head.Get(version) || version != kVersion || !head.Get(packed) || !head.Get(rawSize) ||
      rawSize > (uint64_t{1} << 34)) {
    return false;
  }
  const size_t headSize = sizeof kMagic + sizeof version + sizeof packed + sizeof rawSize;
  std::string unpacked;
  std::string_view raw = body.substr(headSize);
  if (packed != 0) {
    TReader pieceReader(raw);
    uint32_t pieces = 0;
    if (!pieceReader.Get(pieces) || uint64_t{pieces} * kPiece < rawSize ||
        (pieces > 0 && uint64_t{pieces - 1} * kPiece >= rawSize)) {
      return false;
    }
    // Where each piece's packed bytes lie.
    std::vector<std::string_view> packedPieces;
    size_t at = sizeof pieces;
    for (uint32_t i = 0; i < pieces; ++i) {
      uint64_t len = 0;
      if (raw.size() - at < sizeof len) return false;
      std::memcpy(&len, raw.data() + at, sizeof len);
      at += sizeof len;
      if (raw.size() - at < len) return false;
      packedPieces.push_back(raw.substr(at, len));
      at += len;
    }
    if (at != raw.size()) return false;
    unpacked.resize(rawSize);
    std::atomic<uint32_t> next{0};
    std::atomic<bool> ok{true};
    auto work = [&] {
      for (uint32_t i; (i = next.fetch_add(1)) < pieces;) {
        const uint64_t from = uint64_t{i} * kPiece;
        if (!Unpack(packedPieces[i], unpacked.data() + from,
                    std::min<uint64_t>(kPiece, rawSize - from))) {
          ok = false;
        }
      }
    };
    {
      std::vector<std::jthread> helpers;
      for (unsigned t = 1; t < std::min(pieces, std::max(1u, std::thread::hardware_concurrency()));
           ++t) {
        helpers.emplace_back(work);
      }
      work();
    }
    if (!ok) return false;
    raw = unpacked;
  }
  if (raw.size() != rawSize) return false;
  TReader r(raw);
  uint32_t bucketSize = 0;
  uint8_t gz = 0, any = 0;
  if (!r.Get(bucketSize) || bucketSize != sizeof(TBucket) || !r.Get(hash_) || !r.Get(gz) ||
      !r.Get(any) || !r.Get(fileLength_) || !r.Get(dataLength_) || !r.Get(lastLineOffset_) ||
      !r.Get(lastInstant_) || !r.Get(counts_) || !r.GetSized(lastLine_, kKeptLine) ||
      !r.GetSized(gzTail_, kGzTail) || !r.GetSized(summary_.Base(), rawSize)) {
    return false;
  }
  gz_ = gz != 0;
  anyPoll_ = any != 0;
  uint64_t points = 0;
  if (!r.Get(points) || points > rawSize) return false;
  points_.resize(points);
  for (TAccessPoint& p : points_) {
    if (!r.Get(p.In) || !r.Get(p.Out) || !r.Get(p.Bits) || p.Bits > 7 ||
        !r.GetSized(p.Window, 32768)) {
      return false;
    }
  }
  return r.AtEnd();
}

}  // namespace vx::logread
