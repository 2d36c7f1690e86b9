/*
 * InflateAll streams a whole compressed file to a sink and notes restart points on the way;
 * InflateRange later uses those points, in ascending order of Out, to begin near a wanted offset.
 * Both loop over refilling the input, inflating into a fixed buffer and passing on what came out.
 * A sink that returns false ends either one early, and that counts as success.
 */
#include "logread/GzAccess.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "logread/ReadOnlyFile.h"

namespace vx::logread {
namespace {

constexpr size_t kInChunk = 256 << 10;
constexpr size_t kOutChunk = 1 << 20;
constexpr int kAutoHeader = 15 + 32;  // a gzip or zlib header, told apart by zlib
// Negative window bits tell zlib to expect neither header nor trailer, as is the case when
// starting in mid-stream.
constexpr int kRaw = -15;

QString Name(const std::filesystem::path& p) {
  return QString::fromStdString(p.string());
}

// Owns the zlib state and frees it only if it was set up. Not copyable, since two owners would end
// the same state twice.
class TInflater {
 public:
  explicit TInflater(int windowBits) { ok_ = inflateInit2(&z_, windowBits) == Z_OK; }
  ~TInflater() {
    if (ok_) inflateEnd(&z_);
  }
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;
  bool Ok() const { return ok_; }
  z_stream* operator->() { return &z_; }
  z_stream* Get() { return &z_; }

 private:
  z_stream z_{};
  bool ok_ = false;
};

// Reads the next input chunk; false at the end of the file or on an error.
bool Refill(int fd, std::vector<uint8_t>& in, z_stream* z, uint64_t& inPos) {
  if (z->avail_in > 0) std::memmove(in.data(), z->next_in, z->avail_in);
  const ssize_t n = ::read(fd, in.data() + z->avail_in, in.size() - z->avail_in);
  if (n <= 0) return false;
  z->next_in = in.data();
  z->avail_in += static_cast<uInt>(n);
  // Counts bytes read, not bytes used: inPos - avail_in is where zlib stands in the file.
  inPos += static_cast<uint64_t>(n);
  return true;
}

}  // namespace

bool LooksGzip(const std::filesystem::path& path) {
  TFd fd(path);
  uint8_t magic[2] = {};
  return fd.Get() >= 0 && ::read(fd.Get(), magic, 2) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
}

TResult<void> InflateAll(const std::filesystem::path& path, uint64_t spacing,
                         std::vector<TAccessPoint>& points, const TDataSink& sink,
                         std::atomic<uint64_t>* inputRead, bool* cut) {
  TFd fd(path);
  if (fd.Get() < 0)
    return TError{QStringLiteral("cannot open %1: %2").arg(Name(path), strerror(errno))};
  TInflater z(kAutoHeader);
  if (!z.Ok()) return TError{QStringLiteral("cannot start zlib for %1").arg(Name(path))};
  std::vector<uint8_t> in(kInChunk);
  std::vector<uint8_t> out(kOutChunk);
  uint64_t inPos = 0;  // bytes of the file read so far
  uint64_t totalOut = 0;
  uint64_t lastPoint = 0;
  bool started = false;
  bool pending = false;      // the output buffer was full: zlib may hold more without new input
  bool memberEnded = false;  // the last member's trailer was read: the file ends whole there
  for (;;) {
    const uint64_t readBefore = inPos;
    // With no input left and none to read, one more pass is still made if the last one filled the
    // output buffer, or the data zlib holds back would be lost.
    if (z->avail_in == 0 && !Refill(fd.Get(), in, z.Get(), inPos) && !pending) break;
    if (inputRead != nullptr && inPos > readBefore) inputRead->fetch_add(inPos - readBefore);
    z->next_out = out.data();
    z->avail_out = static_cast<uInt>(out.size());
    // Block by block, so that a block boundary can become an access point.
    do {
      const int rc = inflate(z.Get(), Z_BLOCK);
      // No progress was possible, which is no damage: more input or a fresh output buffer is
      // needed.
      if (rc == Z_BUF_ERROR) break;
      if (rc != Z_OK && rc != Z_STREAM_END) {
        return TError{QStringLiteral("%1 is damaged (zlib: %2)")
                          .arg(Name(path), z->msg != nullptr ? z->msg : "data error")};
      }
      const uint64_t outHere = totalOut + (out.size() - z->avail_out);
      memberEnded = rc == Z_STREAM_END;
      if (rc == Z_STREAM_END) {
        // Another member may follow (files joined with cat).
        inflateReset(z.Get());
        // In a do-while this still tests the condition below, so a file that ends with this member
        // leaves the loop with memberEnded set.
        continue;
      }
      // 128 marks a stop after a block or a header, 64 the last block, which has only the trailer
      // after it. The first stop, right after the header, becomes a point at offset 0. With a
      // spacing of 16 MiB, block ends at 15 and 17 MiB then add only the one at 17, and the next
      // must be at 33 or later.
      if ((z->data_type & 128) && !(z->data_type & 64) &&
          (!started || outHere - lastPoint >= spacing)) {
        TAccessPoint p;
        p.In = inPos - z->avail_in;
        p.Out = outHere;
        p.Bits = static_cast<uint32_t>(z->data_type & 7);
        // The window is the last 32 KiB of output; zlib keeps it for us.
        p.Window.resize(32768);
        uInt len = 0;
        // Bytes of this call's output not yet in zlib's window are there already: zlib
        // updates its window before it returns.
        inflateGetDictionary(z.Get(), p.Window.data(), &len);
        // Shorter than 32 KiB near the start of a member, and empty right after its header.
        p.Window.resize(len);
        points.push_back(std::move(p));
        lastPoint = outHere;
        started = true;
      }
    } while (z->avail_out > 0 && z->avail_in > 0);
    pending = z->avail_out == 0;
    const size_t produced = out.size() - z->avail_out;
    totalOut += produced;
    if (produced > 0 && !sink(reinterpret_cast<const char*>(out.data()), produced)) {
      return {};
    }
  }
  if (cut != nullptr) *cut = !memberEnded;
  return {};
}

TResult<void> InflateRange(const std::filesystem::path& path,
                           const std::vector<TAccessPoint>& points, uint64_t from, uint64_t to,
                           const TDataSink& sink) {
  if (from >= to) return {};
  // Finds the first point beyond `from`, and the one before it is used. With points at 0, 17 and
  // 34 MiB, a `from` of exactly 17 MiB uses the point at 17.
  auto it = std::upper_bound(points.begin(), points.end(), from,
                             [](uint64_t v, const TAccessPoint& p) { return v < p.Out; });
  if (it == points.begin()) return TError{QStringLiteral("no access point in %1").arg(Name(path))};
  const TAccessPoint& p = *std::prev(it);
  TFd fd(path);
  if (fd.Get() < 0)
    return TError{QStringLiteral("cannot open %1: %2").arg(Name(path), strerror(errno))};
  TInflater z(kRaw);
  if (!z.Ok()) return TError{QStringLiteral("cannot start zlib for %1").arg(Name(path))};
  const uint64_t start = p.In - (p.Bits ? 1 : 0);
  if (::lseek(fd.Get(), static_cast<off_t>(start), SEEK_SET) < 0) {
    return TError{QStringLiteral("cannot seek in %1").arg(Name(path))};
  }
  uint64_t inPos = start;
  std::vector<uint8_t> in(kInChunk);
  if (p.Bits) {
    uint8_t byte = 0;
    if (::read(fd.Get(), &byte, 1) != 1)
      return TError{QStringLiteral("%1 is shorter than its index").arg(Name(path))};
    ++inPos;
    // Deflate fills bytes from the low bit up, so the unused bits are the high ones: with Bits =
    // 3, byte 0xB2 >> 5 gives 5, the top three bits.
    inflatePrime(z.Get(), static_cast<int>(p.Bits), byte >> (8 - p.Bits));
  }
  // Blocks may copy from output up to 32 KiB back, so the window must be in place before the first
  // inflate.
  if (!p.Window.empty()) {
    inflateSetDictionary(z.Get(), p.Window.data(), static_cast<uInt>(p.Window.size()));
  }
  std::vector<uint8_t> out(kOutChunk);
  uint64_t outPos = p.Out;
  bool raw = true;
  bool pending = false;
  while (outPos < to) {
    // If the file ends before `to`, the sink gets fewer bytes and the call still succeeds.
    if (z->avail_in == 0 && !Refill(fd.Get(), in, z.Get(), inPos) && !pending) break;
    z->next_out = out.data();
    z->avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(z.Get(), Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      return TError{QStringLiteral("%1 is damaged (zlib: %2)")
                        .arg(Name(path), z->msg != nullptr ? z->msg : "data error")};
    }
    const size_t produced = out.size() - z->avail_out;
    pending = z->avail_out == 0;
    // Clips the buffer to the range. For 1000000 to 1050000 from offset 0, a full first buffer
    // yields its last 48576 bytes and the second its first 1424; buffers wholly before `from` are
    // dropped.
    const uint64_t begin = std::max(outPos, from);
    const uint64_t end = std::min(outPos + produced, to);
    if (begin < end &&
        !sink(reinterpret_cast<const char*>(out.data() + (begin - outPos)), end - begin)) {
      return {};
    }
    outPos += produced;
    if (rc == Z_STREAM_END) {
      // Raw mode leaves the trailer unread, so it is skipped here, bytewise because it may
      // straddle two input chunks. Later members are read with their headers, and zlib then
      // consumes their trailers itself.
      if (raw) {
        // The gzip trailer of this member (8 bytes), then perhaps another member's header.
        for (int i = 0; i < 8; ++i) {
          if (z->avail_in == 0 && !Refill(fd.Get(), in, z.Get(), inPos)) return {};
          ++z->next_in;
          --z->avail_in;
        }
        inflateReset2(z.Get(), kAutoHeader);
        raw = false;
      } else {
        inflateReset(z.Get());
      }
    }
  }
  return {};
}

}  // namespace vx::logread
