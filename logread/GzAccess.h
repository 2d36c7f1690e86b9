#pragma once
// Reading a .gz log with zlib, keeping access points on the way: the state of the inflater (the
// bit position and the last 32 KiB of output) at intervals, so that a late range is inflated
// from the point before it rather than from the start of the file. Our own code after the
// method of zlib's examples/zran.c; zlib has no such index itself.

#include <QString>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/base/Result.h"

namespace vx::logread {

struct TAccessPoint {
  uint64_t In = 0;              // byte of the compressed file where the next block begins
  uint64_t Out = 0;             // offset in the uncompressed data
  uint32_t Bits = 0;            // bits of the byte before `In` that belong to that block
  std::vector<uint8_t> Window;  // the uncompressed data just before `Out` (up to 32 KiB)
};

// Uncompressed data as it comes; false stops the reading.
using TDataSink = std::function<bool(const char* data, size_t size)>;

inline constexpr uint64_t kAccessSpacing = 16ull << 20;

// Inflates the whole file (concatenated members included), handing the data to `sink` and
// adding an access point about every `spacing` bytes of output; `inputRead`, when given, counts
// the compressed bytes read, and `cut` is set when the file ends inside a member (cut short,
// be it only in its trailer).
TResult<void> InflateAll(const std::filesystem::path& path, uint64_t spacing,
                         std::vector<TAccessPoint>& points, const TDataSink& sink,
                         std::atomic<uint64_t>* inputRead = nullptr, bool* cut = nullptr);

// Hands the uncompressed data [from, to) to `sink`, starting at the access point before it.
TResult<void> InflateRange(const std::filesystem::path& path,
                           const std::vector<TAccessPoint>& points, uint64_t from, uint64_t to,
                           const TDataSink& sink);

bool LooksGzip(const std::filesystem::path& path);

}  // namespace vx::logread
