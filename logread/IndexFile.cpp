#include "logread/IndexFile.h"
#include "logread/ReadOnlyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <type_traits>

namespace vx::logread {
namespace {

constexpr char kMagic[8] = {'V', 'X', 'L', 'O', 'G', 'I', 'X', '\n'};
constexpr uint32_t kVersion = 5;
constexpr uint64_t kPiece = 4 << 20;  // of a packed index
constexpr size_t kIoChunk = 1 << 20;  // read and written through a buffer of this size
constexpr size_t kHeadSize = sizeof kMagic + sizeof(uint32_t) + sizeof(uint8_t) + sizeof(uint64_t);
// Deflate packs at most 1032 bytes into one: a packed body that claims more is damaged.
constexpr uint64_t kMaxPackRatio = 1032;

QString Name(const std::filesystem::path& p) {
  return QString::fromStdString(p.string());
}

// The largest index a log of `logSize` bytes on disk can have: a bucket (about 100 bytes) per
// minute that holds a line, and no line is shorter than 24 bytes; a .gz's packed index is
// smaller still. Checked before an index is read, so that a file grown by accident (or by
// `truncate`) costs nothing.
uint64_t MaxIndexBytes(uint64_t logSize) {
  return std::min<uint64_t>(logSize, uint64_t{1} << 40) * 8 + (1 << 20);
}

// A checksum of the index, fed in pieces: four lanes of multiply-rotate over 64-bit words.
// zlib's crc32 took half of a year's reopen (54 ms of 112 ms, measured); this one is
// memory-bound.
class TChecksum {
 public:
  void Add(const char* data, size_t size) {
    if (size == 0) return;  // an empty vector's data() may be null, which memcpy must not get
    size_ += size;
    if (pending_ > 0) {
      const size_t take = std::min(size, sizeof block_ - pending_);
      std::memcpy(block_ + pending_, data, take);
      pending_ += take;
      data += take;
      size -= take;
      if (pending_ < sizeof block_) return;
      Round(block_);
      pending_ = 0;
    }
    for (; size >= sizeof block_; data += sizeof block_, size -= sizeof block_) Round(data);
    std::memcpy(block_, data, size);
    pending_ = size;
  }
  uint64_t Final() const {
    uint64_t h = size_;
    for (uint64_t l : lane_) h = Mix(h ^ l, l) * kP1;
    for (size_t i = 0; i < pending_; ++i) h = Mix(h, static_cast<unsigned char>(block_[i]));
    h ^= h >> 33;
    h *= kP2;
    h ^= h >> 29;
    return h;
  }

 private:
  static constexpr uint64_t kP1 = 0x9E3779B185EBCA87ull;
  static constexpr uint64_t kP2 = 0xC2B2AE3D27D4EB4Full;
  static uint64_t Mix(uint64_t acc, uint64_t word) {
    acc += word * kP2;
    acc = (acc << 31) | (acc >> 33);
    return acc * kP1;
  }
  void Round(const char* block) {
    for (int k = 0; k < 4; ++k) {
      uint64_t w;
      std::memcpy(&w, block + 8 * k, 8);
      lane_[k] = Mix(lane_[k], w);
    }
  }
  uint64_t lane_[4] = {kP1 + kP2, kP2, 0, 0 - kP1};
  char block_[32] = {};
  size_t pending_ = 0;
  uint64_t size_ = 0;
};

// Bytes to a file descriptor through a buffer, summed on the way; remembers the first failure.
class TFileSink {
 public:
  explicit TFileSink(int fd) : fd_(fd) { buffer_.reserve(kIoChunk); }
  void Append(const char* data, size_t size) {
    sum_.Add(data, size);
    while (size > 0) {
      const size_t take = std::min(size, kIoChunk - buffer_.size());
      buffer_.append(data, take);
      data += take;
      size -= take;
      if (buffer_.size() == kIoChunk) Flush();
    }
  }
  // Writes the checksum of all so far and the rest of the buffer; false when a write failed.
  bool Finish() {
    const uint64_t sum = sum_.Final();
    buffer_.append(reinterpret_cast<const char*>(&sum), sizeof sum);
    Flush();
    return ok_;
  }
  const QString& Error() const { return error_; }

 private:
  void Flush() {
    size_t done = 0;
    while (ok_ && done < buffer_.size()) {
      const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok_ = false;
        error_ = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC));
      }
      if (n > 0) done += static_cast<size_t>(n);
    }
    buffer_.clear();
  }
  int fd_;
  std::string buffer_;
  TChecksum sum_;
  bool ok_ = true;
  QString error_;
};

// Lays out fields to a sink of bytes, or counts them (no sink).
template <typename TSink>
class TWriter {
 public:
  explicit TWriter(TSink* sink) : sink_(sink) {}
  template <typename T>
  void Put(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    Append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  // A container as its number of elements and their bytes.
  template <typename C>
  void PutSized(const C& c) {
    Put<uint64_t>(c.size());
    Append(reinterpret_cast<const char*>(c.data()), c.size() * sizeof(typename C::value_type));
  }
  uint64_t Size() const { return size_; }

 private:
  void Append(const char* data, size_t size) {
    size_ += size;
    if (sink_ != nullptr) sink_->Append(data, size);
  }
  TSink* sink_;
  uint64_t size_ = 0;
};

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

// Packs each `kPiece` bytes as they are complete onto the file: its packed size, then the
// packed bytes. The whole body is never held beside the summaries it copies.
class TPiecePacker {
 public:
  explicit TPiecePacker(TFileSink& out) : out_(out) { raw_.reserve(kPiece); }
  void Append(const char* data, size_t size) {
    while (size > 0) {
      const size_t take = std::min<size_t>(size, kPiece - raw_.size());
      raw_.append(data, take);
      data += take;
      size -= take;
      if (raw_.size() == kPiece) Flush();
    }
  }
  // The last piece, or the one empty piece of an empty body; false when zlib failed.
  bool Finish() {
    if (!raw_.empty() || pieces_ == 0) Flush();
    return ok_;
  }

 private:
  void Flush() {
    std::string packed;
    ok_ = ok_ && Pack(raw_.data(), raw_.size(), packed);
    const uint64_t size = packed.size();
    out_.Append(reinterpret_cast<const char*>(&size), sizeof size);
    out_.Append(packed.data(), packed.size());
    raw_.clear();
    ++pieces_;
  }
  TFileSink& out_;
  std::string raw_;
  uint32_t pieces_ = 0;
  bool ok_ = true;
};

template <typename TW>
void WriteBody(TW& w, const TIndexHead& h, const std::vector<TBucket>& base,
               const std::vector<TAccessPoint>& points) {
  w.Put(static_cast<uint32_t>(sizeof(TBucket)));
  w.Put(h.Hash);
  w.Put(static_cast<uint8_t>(h.Gz));
  w.Put(static_cast<uint8_t>(h.AnyPoll));
  w.Put(h.FileLength);
  w.Put(h.DataLength);
  w.Put(h.LastLineOffset);
  w.Put(h.LastInstant);
  w.Put(h.Stamp);
  TReadCounts counts = h.Counts;
  if (!h.Gz) counts.Fragments = 0;  // a text log's tail is read again at every open
  w.Put(counts);
  w.PutSized(h.LastLine);
  w.PutSized(h.GzTail);
  w.PutSized(base);
  w.Put(static_cast<uint64_t>(points.size()));
  for (const TAccessPoint& p : points) {
    w.Put(p.In);
    w.Put(p.Out);
    w.Put(p.Bits);
    w.PutSized(p.Window);
  }
}

// Bytes to read fields from: the unpacked body in memory, or a plain body read from the file
// through a buffer (a year's summaries are not held twice).
class TSource {
 public:
  TSource(std::string_view memory) : memory_(memory), left_(memory.size()) {}  // NOLINT
  TSource(int fd, uint64_t offset, uint64_t size) : fd_(fd), offset_(offset), left_(size) {}

  bool Read(void* out, uint64_t size) {
    if (size > left_) return false;
    auto* dst = static_cast<char*>(out);
    if (fd_ < 0) {
      if (size > 0) std::memcpy(dst, memory_.data() + (memory_.size() - left_), size);
      left_ -= size;
      return true;
    }
    while (size > 0) {
      if (at_ == buffer_.size()) {
        buffer_.resize(static_cast<size_t>(std::min<uint64_t>(kIoChunk, left_)));
        if (PreadAll(fd_, buffer_.data(), buffer_.size(), offset_) !=
            static_cast<ssize_t>(buffer_.size())) {
          return false;
        }
        offset_ += buffer_.size();
        at_ = 0;
      }
      const size_t take = static_cast<size_t>(std::min<uint64_t>(size, buffer_.size() - at_));
      std::memcpy(dst, buffer_.data() + at_, take);
      at_ += take;
      dst += take;
      size -= take;
      left_ -= take;
    }
    return true;
  }
  template <typename T>
  bool Get(T& v) {
    return Read(&v, sizeof v);
  }
  // A container of at most `limit` elements, its size checked against the bytes left before
  // it is given room.
  template <typename C>
  bool GetSized(C& c, uint64_t limit) {
    uint64_t n = 0;
    if (!Get(n) || n > limit || n > left_ / sizeof(typename C::value_type)) return false;
    c.resize(n);
    return Read(c.data(), n * sizeof(typename C::value_type));
  }
  bool AtEnd() const { return left_ == 0; }

 private:
  std::string_view memory_;
  int fd_ = -1;
  uint64_t offset_ = 0;
  uint64_t left_;
  std::string buffer_;
  size_t at_ = 0;
};

bool ReadBody(TSource& r, TIndexHead& h, std::vector<TBucket>& base,
              std::vector<TAccessPoint>& points) {
  uint32_t bucketSize = 0;
  uint8_t gz = 0, any = 0;
  if (!r.Get(bucketSize) || bucketSize != sizeof(TBucket) || !r.Get(h.Hash) || !r.Get(gz) ||
      !r.Get(any) || !r.Get(h.FileLength) || !r.Get(h.DataLength) || !r.Get(h.LastLineOffset) ||
      !r.Get(h.LastInstant) || !r.Get(h.Stamp) || !r.Get(h.Counts) ||
      !r.GetSized(h.LastLine, kKeptLine) || !r.GetSized(h.GzTail, kGzTail) ||
      !r.GetSized(base, UINT64_MAX)) {
    return false;
  }
  h.Gz = gz != 0;
  h.AnyPoll = any != 0;
  uint64_t count = 0;
  // An access point takes at least its three fields and a size.
  if (!r.Get(count) || count > UINT32_MAX) return false;
  points.resize(static_cast<size_t>(count));
  for (TAccessPoint& p : points) {
    if (!r.Get(p.In) || !r.Get(p.Out) || !r.Get(p.Bits) || p.Bits > 7 ||
        !r.GetSized(p.Window, 32768)) {
      return false;
    }
  }
  return r.AtEnd();
}

// Unpacks the pieces of a packed body (its bytes after the head) on up to `threads` threads.
bool UnpackBody(std::string_view raw, uint64_t rawSize, unsigned threads, std::string& unpacked) {
  uint32_t pieces = 0;
  if (raw.size() < sizeof pieces) return false;
  std::memcpy(&pieces, raw.data(), sizeof pieces);
  if (uint64_t{pieces} * kPiece < rawSize ||
      (pieces > 0 && uint64_t{pieces - 1} * kPiece >= rawSize)) {
    return false;
  }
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
  // In pieces that are unpacked on all cores: inflating a year's index on one took 290 ms.
  std::vector<std::jthread> helpers;
  for (unsigned t = 1; t < std::min(pieces, std::max(1u, threads)); ++t) helpers.emplace_back(work);
  work();
  helpers.clear();
  return ok;
}

// The file's checksum, read through a small buffer: nothing of its size is held for it.
bool ChecksumHolds(int fd, uint64_t size) {
  TChecksum sum;
  std::string buffer(kIoChunk, '\0');
  for (uint64_t at = 0; at < size - 8;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - 8 - at));
    if (PreadAll(fd, buffer.data(), n, at) != static_cast<ssize_t>(n)) return false;
    sum.Add(buffer.data(), n);
    at += n;
  }
  uint64_t stored = 0;
  return PreadAll(fd, reinterpret_cast<char*>(&stored), 8, size - 8) == 8 && stored == sum.Final();
}

}  // namespace

bool StampOf(int fd, TFileStamp& stamp, uint64_t& size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  stamp.Device = static_cast<uint64_t>(st.st_dev);
  stamp.Inode = static_cast<uint64_t>(st.st_ino);
  stamp.ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

TResult<void> SaveIndex(const std::filesystem::path& file, const TIndexHead& head,
                        const std::vector<TBucket>& base, const std::vector<TAccessPoint>& points,
                        unsigned /*threads*/) {
  // Created exclusively (mkstemp: O_CREAT|O_EXCL, mode 0600) in the folder itself, so that no
  // name can be taken over by a link beforehand, and renamed into place: a reader never sees
  // half of it.
  std::string temp = file.string() + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    return TError{QStringLiteral("cannot write %1: %2")
                      .arg(Name(file), QString::fromLocal8Bit(std::strerror(errno)))};
  }
  TFileSink out(fd);
  out.Append(kMagic, sizeof kMagic);
  TWriter<TFileSink> w(&out);
  w.Put(kVersion);
  w.Put(static_cast<uint8_t>(head.Gz));
  TWriter<TFileSink> counter(nullptr);
  WriteBody(counter, head, base, points);
  const uint64_t bodySize = counter.Size();
  w.Put<uint64_t>(bodySize);
  bool packed = true;
  if (!head.Gz) {
    // A text log's index is left plain and written as it is laid out: a year of it reads in a
    // tenth of the time it would take to inflate.
    WriteBody(w, head, base, points);
  } else {
    // The index of a .gz is packed: its log is a seventh of the text, and the index must stay
    // a tenth of the log.
    w.Put(static_cast<uint32_t>(std::max<uint64_t>(1, (bodySize + kPiece - 1) / kPiece)));
    TPiecePacker packer(out);
    TWriter<TPiecePacker> pw(&packer);
    WriteBody(pw, head, base, points);
    packed = packer.Finish();
  }
  const bool written = out.Finish();
  ::close(fd);
  if (!packed || !written || ::rename(temp.c_str(), file.c_str()) != 0) {
    const QString why = !packed    ? QStringLiteral("cannot pack it")
                        : !written ? out.Error()
                                   : QString::fromLocal8Bit(std::strerror(errno));
    ::unlink(temp.c_str());
    return TError{QStringLiteral("cannot write %1: %2").arg(Name(file), why)};
  }
  return {};
}

bool LoadIndex(const std::filesystem::path& file, uint64_t logSize, TIndexHead& head,
               std::vector<TBucket>& base, std::vector<TAccessPoint>& points, unsigned threads) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct TClose {
    int Fd;
    ~TClose() { ::close(Fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto size = static_cast<uint64_t>(st.st_size);
  if (size < kHeadSize + 8 || size > MaxIndexBytes(logSize)) return false;
  char headBytes[kHeadSize];
  if (PreadAll(fd, headBytes, kHeadSize, 0) != static_cast<ssize_t>(kHeadSize) ||
      std::memcmp(headBytes, kMagic, sizeof kMagic) != 0) {
    return false;
  }
  uint32_t version = 0;
  uint8_t packed = 0;
  uint64_t rawSize = 0;
  std::memcpy(&version, headBytes + sizeof kMagic, sizeof version);
  std::memcpy(&packed, headBytes + sizeof kMagic + sizeof version, sizeof packed);
  std::memcpy(&rawSize, headBytes + sizeof kMagic + sizeof version + sizeof packed, sizeof rawSize);
  const uint64_t stored = size - kHeadSize - 8;  // the body's bytes on disk
  if (version != kVersion || (packed == 0 && rawSize != stored) ||
      (packed != 0 && rawSize / kMaxPackRatio > stored)) {
    return false;
  }
  if (!ChecksumHolds(fd, size)) return false;
  if (packed == 0) {
    TSource r(fd, kHeadSize, rawSize);
    return ReadBody(r, head, base, points);
  }
  std::string raw(static_cast<size_t>(stored), '\0');
  if (PreadAll(fd, raw.data(), raw.size(), kHeadSize) != static_cast<ssize_t>(raw.size())) {
    return false;
  }
  std::string unpacked;
  if (!UnpackBody(raw, rawSize, threads, unpacked)) return false;
  raw = std::string();
  TSource r{std::string_view(unpacked)};
  return ReadBody(r, head, base, points);
}

}  // namespace vx::logread
