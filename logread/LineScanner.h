#pragma once
// Cuts a stream of bytes into lines and reads them, keeping what a part of a file needs to be
// joined to the next one: the first and last instant, the step between polls, the counts.

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "logread/LineParser.h"
#include "logread/Poll.h"

namespace vx::logread {

class TLineScanner {
 public:
  static constexpr int64_t kNone = std::numeric_limits<int64_t>::min();
  // No session line comes near it (about 50 bytes): a longer line is unreadable, skipped
  // without being kept, so one endless line costs no more memory than a short one.
  static constexpr size_t kMaxLine = 1024;

  // A stream that starts at `offset` of the file, at the start of a line.
  explicit TLineScanner(uint64_t offset = 0) : pos_(offset), lineStart_(offset) {}

  // Starts again at `offset` (another part of the file), keeping the date cache.
  void Restart(uint64_t offset) {
    pos_ = lineStart_ = offset;
    carry_.clear();
    skipping_ = false;
  }

  // Reads the next bytes of the stream, calling onPoll(poll, lineOffset, lineEnd, stepMs) for
  // each poll of a line completed (stepMs < 0: no poll before it here). What follows the last
  // "\n" waits for the next call: kept while it is short, skipped once it is too long.
  template <typename OnPoll>
  void Push(const char* data, size_t size, OnPoll&& onPoll) {
    const char* p = data;
    const char* end = data + size;
    if (!carry_.empty() || skipping_) {
      const auto* nl = static_cast<const char*>(std::memchr(p, '\n', size));
      if (nl == nullptr) {
        if (!skipping_ && carry_.size() + size <= kMaxLine) {
          carry_.append(p, size);
        } else {
          skipping_ = true;
          carry_.clear();
        }
        pos_ += size;
        return;
      }
      const auto piece = static_cast<size_t>(nl - p);
      const uint64_t lineEnd = pos_ + piece + 1;
      if (skipping_ || carry_.size() + piece > kMaxLine) {
        Line({}, true, lineStart_, lineEnd, onPoll);
      } else {
        carry_.append(p, piece);
        Line(carry_, false, lineStart_, lineEnd, onPoll);
      }
      carry_.clear();
      skipping_ = false;
      p = nl + 1;
      lineStart_ = lineEnd;
    }
    while (p < end) {
      const auto* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      if (nl == nullptr) break;
      const uint64_t lineEnd = pos_ + static_cast<uint64_t>(nl + 1 - data);
      const auto length = static_cast<size_t>(nl - p);
      Line(std::string_view(p, length), length > kMaxLine, lineStart_, lineEnd, onPoll);
      p = nl + 1;
      lineStart_ = lineEnd;
    }
    const auto rest = static_cast<size_t>(end - p);
    if (rest > kMaxLine) {
      skipping_ = true;
    } else {
      carry_.assign(p, rest);
    }
    pos_ += size;
  }

  // Just after the last complete line: where the next reading of the file starts.
  uint64_t CompleteEnd() const { return lineStart_; }
  // Bytes of a line without its "\n" yet (a fragment, when the stream ends here).
  bool InLine() const { return skipping_ || !carry_.empty(); }

  TReadCounts Counts;
  int64_t FirstInstant = kNone;  // of the first poll fed, in file order
  int64_t LastInstant = kNone;   // the latest instant so far
  uint64_t LastLineOffset = 0;
  uint64_t LastLineEnd = 0;

 private:
  template <typename OnPoll>
  void Line(std::string_view line, bool tooLong, uint64_t lineOffset, uint64_t lineEnd,
            OnPoll& onPoll) {
    TPoll poll;
    switch (tooLong ? TLineKind::Bad : ParseLine(line, poll, &days_)) {
      case TLineKind::Record: {
        ++Counts.Records;
        if (poll.Empty()) ++Counts.EmptyPolls;
        int64_t step = -1;
        if (LastInstant != kNone) {
          if (poll.InstantMs < LastInstant) {
            ++Counts.OutOfOrder;
          } else {
            step = poll.InstantMs - LastInstant;
          }
        } else {
          FirstInstant = poll.InstantMs;
        }
        if (LastInstant == kNone || poll.InstantMs >= LastInstant) LastInstant = poll.InstantMs;
        onPoll(poll, lineOffset, lineEnd, step);
        break;
      }
      case TLineKind::Header:
        ++Counts.Headers;
        break;
      case TLineKind::Bad:
        ++Counts.BadLines;
        break;
    }
    LastLineOffset = lineOffset;
    LastLineEnd = lineEnd;
  }

  TDayCache days_;
  uint64_t pos_;        // of the next byte pushed
  uint64_t lineStart_;  // of the line not yet complete
  std::string carry_;   // its bytes so far, unless skipping_
  bool skipping_ = false;
};

}  // namespace vx::logread
