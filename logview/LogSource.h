#pragma once
// What the log window reads: one session log, or a rotated set of them, seen as one series of
// polls in time order. The window knows nothing of files, parsing or indexes; an adapter over the
// log reader implements this, and tests put a fake in its place.
//
// Times are instants: UTC milliseconds since 1970. Every range is half-open, [fromMs, toMs).
// Quantities are indexed by TQuantity: 0 humidity (%RH), 1 temperature (°C), 2 dew point (°C).
//
// Threads: the window calls everything on the user-interface thread. The source may read in
// threads of its own meanwhile; each call answers from what is read so far and must never wait
// for the reading to finish.

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "logline/LogLine.h"
#include "platform/base/Result.h"

namespace vx {

// The instants of the first and the last poll read so far; empty before the first one.
struct TLogSpan {
  std::int64_t FirstMs = 0;
  std::int64_t LastMs = -1;
  bool Empty() const { return LastMs < FirstMs; }
};

// One quantity within one pixel column. Count is the number of polls that measured it there;
// 0 means a gap (no poll, or only polls without this value), and then the other fields are
// meaningless.
struct TColumnValues {
  double Min = 0;
  double Mean = 0;
  double Max = 0;
  std::uint32_t Count = 0;
};

// Column i of an envelope covers [fromMs + i * (toMs - fromMs) / columns, the next column's
// start), the division done in 64-bit integers.
struct TEnvelopeColumn {
  std::array<TColumnValues, kQuantityCount> Values;
};

// One poll as the log holds it. An absent value is a poll without that measurement.
struct TLogPoll {
  std::int64_t InstantMs = 0;
  std::int32_t UtcOffsetSeconds = 0;  // the offset the log line carried
  std::array<std::optional<double>, kQuantityCount> Values;
};

// Statistics of one quantity over a range. Count is the polls that measured it; MeasuredShare
// is the part of the range's time they cover (each poll standing for its 500 ms period), 0..1.
// With Count 0 only MeasuredShare is meaningful.
struct TQuantityStatistics {
  double Min = 0;
  std::int64_t MinMs = 0;  // the first instant the minimum was measured
  double Max = 0;
  std::int64_t MaxMs = 0;  // the first instant the maximum was measured
  double Mean = 0;
  std::uint64_t Count = 0;
  double MeasuredShare = 0;
  // False while the polls are still being read: MinMs and MaxMs are then only the start of
  // the stretch that holds the extreme, not its time, and are not to be shown as one.
  bool InstantsKnown = true;
};

// The hourly mould index of a range, as the chart draws it: the index at the end of each clock
// hour (UTC) that had polls, from 0 at the range's start. An hour missing between two is a gap.
struct TMouldHour {
  std::int64_t StartMs = 0;
  double Index = 0;
};

// What the climate of a range does to a collection (preservation/): these need every poll of the
// range, so a source reads them after the other statistics. Known false: not read yet, the other
// fields meaningless.
struct TPreservationStatistics {
  bool Known = false;
  std::optional<double> TwpiYears;  // absent: no poll with both values in the formula's range
  std::uint64_t TwpiCounted = 0;
  std::uint64_t TwpiLeftOut = 0;
  std::optional<double> EmcMin;  // % of the dry mass; absent likewise
  std::optional<double> EmcMax;
  double MouldMax = 0;  // the mould index's maximum over the range's hours
  std::uint64_t MouldHours = 0;
  std::uint64_t MouldGapHours = 0;  // hours within the range without a poll
  std::vector<TMouldHour> Mould;
};

struct TRangeStatistics {
  std::uint64_t Polls = 0;  // every poll in the range, with or without values
  std::array<TQuantityStatistics, kQuantityCount> Values;
  TPreservationStatistics Preservation;
};

// A stretch without polls: from the end of a poll's 500 ms to the next poll, [FromMs, ToMs).
// Until the polls around it are read, a source may know only that a stretch of LengthMs lies
// somewhere in [FromMs, ToMs) (Located false); it is then asked again.
struct TPollGap {
  std::int64_t FromMs = 0;
  std::int64_t ToMs = 0;
  std::int64_t LengthMs = 0;
  bool Located = true;
};

// The shortest stretch the window marks: the report lists those of 5 s and more.
inline constexpr std::int64_t kMinGapMs = 5000;

// Lines that were not placed as polls, or were placed out of their order in the file.
struct TSkippedLines {
  std::uint64_t Unparsed = 0;    // a line that is no poll (not the header)
  std::uint64_t Fragments = 0;   // a cut-off last line (a crash, a copy taken while writing)
  std::uint64_t OutOfOrder = 0;  // earlier than a line before it; placed by its instant
  // Polls of a file that copies another whole (a rotation kept twice): read once.
  std::uint64_t CopiedPolls = 0;
};

// Called with each raw line (without its line end); returning false stops the walk.
using TLineSink = std::function<bool(std::string_view line)>;

class ILogSource {
 public:
  virtual ~ILogSource() = default;

  // First and last poll read so far. Constant time; polled at up to 30 Hz.
  virtual TLogSpan Span() const = 0;

  // Grows whenever what the queries answer changes (more read, the file grew or rotated), so
  // the window redraws only then. Constant time; polled at up to 30 Hz.
  virtual std::uint64_t Revision() const = 0;

  // The share read of the whole, 0..1; 1 once everything is read (and stays 1 while following).
  // Constant time; polled at up to 30 Hz while below 1, the window drawing what is read already.
  virtual double Progress() const = 0;

  // Min, mean and max of each quantity for each of `columns` equal columns of [fromMs, toMs).
  // Called on every frame with columns = the plot's width (up to a few thousand), for any range
  // from seconds to years: it must answer from summaries in well under 5 ms, never by reading
  // the polls of a long range. A spike of one poll must survive into its column's Max/Min.
  virtual std::vector<TEnvelopeColumn> Envelope(std::int64_t fromMs, std::int64_t toMs,
                                                int columns) const = 0;
  // The same for the columns between consecutive `edges` (ascending; the chart's grid of whole
  // minutes, hours or days from local midnight, see ColumnGridFor): edges.size() - 1 of them.
  virtual std::vector<TEnvelopeColumn> Envelope(const std::vector<std::int64_t>& edges) const = 0;

  // The polls of [fromMs, toMs) in time order, at most `limit` of them (the first ones). The
  // window asks only when a range holds about as many polls as the plot has columns (minutes,
  // not days), with limit a few times the width: cost proportional to the answer, ≤ a few ms.
  virtual std::vector<TLogPoll> Polls(std::int64_t fromMs, std::int64_t toMs,
                                      std::size_t limit) const = 0;

  // Statistics of [fromMs, toMs), fromMs < toMs. Called after the view settles (not on every
  // frame): answer from summaries for the inner part and read only the ragged ends, ≤ 20 ms on a
  // year. The preservation figures need every poll of the range: until they are read (on a
  // thread of the source's own, never holding up this call) they are answered as not known.
  virtual TRangeStatistics Statistics(std::int64_t fromMs, std::int64_t toMs) const = 0;

  // Every stretch without polls of kMinGapMs or more that overlaps [fromMs, toMs), in time
  // order. Called on every frame, for any range: from summaries, like Envelope.
  virtual std::vector<TPollGap> Gaps(std::int64_t fromMs, std::int64_t toMs) const = 0;

  // Counts of what was skipped or placed out of order so far. Constant time.
  virtual TSkippedLines Skipped() const = 0;

  // The files read, oldest first, as the user would name them. Cheap.
  virtual std::vector<QString> Files() const = 0;

  // Hands each raw line of the polls in [fromMs, toMs), in time order and byte for byte as the
  // log holds it, to `sink` (no header). Used for export; reads the files, so its cost is that
  // of the range. An error names the file and the reason.
  virtual TResult<void> RawLines(std::int64_t fromMs, std::int64_t toMs,
                                 const TLineSink& sink) const = 0;

  // Asks the source to watch the log for new lines and rotation (or to stop). New polls must
  // show in Span() and the queries within a second. Cheap; the watching is the source's own.
  virtual void SetFollow(bool on) = 0;
};

}  // namespace vx
