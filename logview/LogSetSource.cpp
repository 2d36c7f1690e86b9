#include "logview/LogSetSource.h"

#include <zlib.h>

#include <QFile>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <string_view>

#include "logread/Gaps.h"
#include "logread/GridEnvelope.h"
#include "logread/LineParser.h"

namespace vx {
namespace {

constexpr std::int64_t kPollMs = 500;          // every poll stands for one tick
constexpr int kStatisticsColumns = 2048;       // summaries first, the polls only where needed
constexpr std::int64_t kFollowEveryMs = 500;   // new polls show within a second
constexpr std::size_t kFirstLineLimit = 4096;  // a session log's first line is far shorter
// The preservation figures read this much of the log a job: about 15 ms of parsing, so a poll
// asked for meanwhile waits no longer than that.
constexpr std::int64_t kPreservationStretchMs = 6 * 3600 * 1000;
constexpr int kPollsJob = 0;
constexpr int kStatisticsJob = 1;
constexpr int kGapsJob = 2;
constexpr int kPreservationJob = 3;  // last: the others answer what is on screen now

std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

QString Named(const std::filesystem::path& file) {
  return QFile::decodeName(file.c_str());
}

// The first instant in [fromMs, toMs) at which the quantity takes exactly `value`; the
// summaries keep their extremes as floats, so the comparison is made at that precision.
std::int64_t InstantOf(const logread::TLogSet& set, int quantity, double value, std::int64_t fromMs,
                       std::int64_t toMs) {
  std::int64_t found = fromMs;
  const float wanted = static_cast<float>(value);
  (void)set.ForEachPoll(fromMs, toMs, [&](const logread::TPoll& poll) {
    const double v = poll.Value[quantity];
    if (!std::isnan(v) && static_cast<float>(v) == wanted) {
      found = poll.InstantMs;
      return false;
    }
    return true;
  });
  return found;
}

// The window's columns from the reader's.
std::vector<TEnvelopeColumn> ToWindow(const std::vector<logread::TColumn>& read, int columns) {
  std::vector<TEnvelopeColumn> result(static_cast<size_t>(std::max(columns, 0)));
  for (size_t i = 0; i < result.size() && i < read.size(); ++i) {
    const logread::TColumn& column = read[i];
    for (int q = 0; q < kQuantityCount; ++q) {
      TColumnValues& values = result[i].Values[static_cast<size_t>(q)];
      values.Count = column.Measured[q];
      if (values.Count == 0) continue;
      values.Min = column.Min[q];
      values.Mean = column.Mean[q];
      values.Max = column.Max[q];
    }
  }
  return result;
}

// The instant at which quantity `q` takes `value` within `column`.
using TInstantOf = std::function<std::int64_t(int q, double value, const logread::TColumn& column)>;

TRangeStatistics StatisticsOf(const std::vector<logread::TColumn>& read, std::int64_t fromMs,
                              std::int64_t toMs, const TInstantOf& instantOf) {
  TRangeStatistics result;
  for (int q = 0; q < kQuantityCount; ++q) {
    TQuantityStatistics& s = result.Values[static_cast<size_t>(q)];
    double sum = 0;
    const logread::TColumn* minColumn = nullptr;
    const logread::TColumn* maxColumn = nullptr;
    for (const logread::TColumn& column : read) {
      if (column.Measured[q] == 0) continue;
      sum += column.Mean[q] * column.Measured[q];
      s.Count += column.Measured[q];
      if (minColumn == nullptr || column.Min[q] < minColumn->Min[q]) minColumn = &column;
      if (maxColumn == nullptr || column.Max[q] > maxColumn->Max[q]) maxColumn = &column;
    }
    s.MeasuredShare =
        std::min(1.0, static_cast<double>(s.Count) * kPollMs / static_cast<double>(toMs - fromMs));
    if (s.Count == 0) continue;
    s.Mean = sum / static_cast<double>(s.Count);
    s.Min = minColumn->Min[q];
    s.Max = maxColumn->Max[q];
    s.MinMs = instantOf(q, s.Min, *minColumn);
    s.MaxMs = instantOf(q, s.Max, *maxColumn);
  }
  for (const logread::TColumn& column : read) result.Polls += column.Polls;
  return result;
}

// Until the polls are read: the start of the column that holds the extreme.
std::int64_t ColumnStart(int, double, const logread::TColumn& column) {
  return column.FromMs;
}

// Figures answered before the polls were read: their instants are not known yet.
TRangeStatistics Approximate(TRangeStatistics statistics) {
  for (TQuantityStatistics& s : statistics.Values) s.InstantsKnown = false;
  return statistics;
}

}  // namespace

TLogSetSource::TLogSetSource(std::vector<std::filesystem::path> files,
                             std::function<void(const QString& error)> onError,
                             logread::TOpenOptions options)
    : given_(files),
      onError_(std::move(onError)),
      task_(std::make_unique<logread::TOpenTask>(std::move(files), std::move(options))),
      jobs_(std::make_unique<TLatestJobs>(4)) {}

TLogSetSource::~TLogSetSource() {
  jobs_.reset();  // its jobs read the set
}

void TLogSetSource::Settle() const {
  if (task_ && task_->Finished()) {
    TResult<logread::TLogSet> opened = task_->Take();
    revision_ += task_->Preview().Revision();  // Revision() never goes back
    task_.reset();
    if (opened) {
      set_ = std::make_unique<logread::TLogSet>(std::move(opened).Value());
      ++revision_;
      lastRefreshMs_ = SteadyMs();
    } else if (onError_) {
      onError_(opened.Error());
    }
  }
  if (follow_ && set_ && SteadyMs() - lastRefreshMs_ >= kFollowEveryMs) {
    // Never while the reading thread reads the set; then at the next poll.
    std::optional<TResult<bool>> changed;
    const logread::TReadCounts before = set_->Counts();
    const std::size_t filesBefore = set_->Files().size();
    if (jobs_->IfNoneRuns([&] { changed = set_->Refresh(); })) {
      lastRefreshMs_ = SteadyMs();
      if (*changed && **changed) {
        ++revision_;
        const std::lock_guard lock(exactMutex_);
        exact_.reset();
        inMinutes_.clear();
        preservation_.reset();
        // Lines appended in order only extend what the preservation figures have read; a line
        // placed before others, or a rotation, may have changed it.
        if (set_->Counts().OutOfOrder != before.OutOfOrder || set_->Files().size() != filesBefore)
          workStale_ = true;
      }
    }
  }
}

void TLogSetSource::AskPolls(std::int64_t fromMs, std::int64_t toMs) const {
  jobs_->Post(kPollsJob, [this, fromMs, toMs] {
    const TResult<bool> read = set_->Keep(fromMs, toMs);
    if (read && *read) readRevision_.fetch_add(1);
  });
}

TLogSpan TLogSetSource::Span() const {
  Settle();
  if (!set_) {
    TLogSpan span;
    if (task_ && task_->Preview().Span(span.FirstMs, span.LastMs)) return span;
    return {};
  }
  if (set_->Counts().Records == 0) return {};
  return {set_->FirstMs(), set_->LastMs()};
}

std::uint64_t TLogSetSource::Revision() const {
  Settle();
  std::uint64_t revision = revision_ + readRevision_.load();
  if (task_) revision += task_->Preview().Revision();
  return revision;
}

double TLogSetSource::Progress() const {
  Settle();
  if (set_ || !task_) return 1.0;
  const auto& progress = task_->Progress();
  const double total = static_cast<double>(progress.BytesTotal.load());
  // Below 1 until the set is there: the parts are joined and the index written after the last
  // byte is read, and the window polls fast only while it reads.
  constexpr double kBeforeTheSet = 0.99;
  return total > 0 ? std::min(kBeforeTheSet, static_cast<double>(progress.BytesDone.load()) / total)
                   : 0.0;
}

std::vector<TEnvelopeColumn> TLogSetSource::Envelope(std::int64_t fromMs, std::int64_t toMs,
                                                     int columns) const {
  if (columns <= 0 || toMs <= fromMs) return ToWindow({}, columns);
  if (!set_) {
    if (!task_) return ToWindow({}, columns);
    return ToWindow(logread::PreviewEnvelope(task_->Preview(), fromMs, toMs, columns), columns);
  }
  bool exact = true;
  const auto read = set_->KeptEnvelope(fromMs, toMs, columns, exact);
  if (!exact) AskPolls(fromMs, toMs);
  return ToWindow(read, columns);
}

std::vector<TEnvelopeColumn> TLogSetSource::Envelope(const std::vector<std::int64_t>& edges) const {
  const int columns = edges.size() < 2 ? 0 : static_cast<int>(edges.size()) - 1;
  if (columns == 0) return {};
  const std::int64_t from = edges.front();
  const std::int64_t to = edges.back();
  const std::int64_t step = edges[1] - edges[0];
  // Equal columns finer than the buckets at hand are an even split, which reads the polls.
  const bool even = to - from == step * columns;
  if (!set_) {
    if (!task_) return ToWindow({}, columns);
    if (even && step < logread::TSummary::WidthMs(logread::TPreview::kLevel)) {
      return Envelope(from, to, columns);
    }
    return ToWindow(logread::PreviewColumns(task_->Preview(), edges), columns);
  }
  if (even && step < logread::TSummary::kBaseWidthMs) return Envelope(from, to, columns);
  return ToWindow(logread::SummaryColumns(*set_, edges), columns);
}

std::vector<TLogPoll> TLogSetSource::Polls(std::int64_t fromMs, std::int64_t toMs,
                                           std::size_t limit) const {
  std::vector<TLogPoll> result;
  if (!set_ || toMs <= fromMs) return result;
  std::vector<logread::TPoll> kept;
  if (!set_->KeptPolls(fromMs, toMs, kept)) AskPolls(fromMs, toMs);
  result.reserve(std::min(limit, kept.size()));
  for (const logread::TPoll& poll : kept) {
    if (result.size() >= limit) break;
    TLogPoll out;
    out.InstantMs = poll.InstantMs;
    for (int q = 0; q < kQuantityCount; ++q) {
      if (!std::isnan(poll.Value[q])) out.Values[static_cast<size_t>(q)] = poll.Value[q];
    }
    result.push_back(out);
  }
  return result;
}

TRangeStatistics TLogSetSource::Statistics(std::int64_t fromMs, std::int64_t toMs) const {
  if (toMs <= fromMs) return {};
  if (!set_) {
    if (!task_) return {};
    return Approximate(
        StatisticsOf(logread::PreviewEnvelope(task_->Preview(), fromMs, toMs, kStatisticsColumns),
                     fromMs, toMs, ColumnStart));
  }
  TPreservationStatistics preservation;
  {
    const std::lock_guard lock(exactMutex_);
    if (preservation_ && preservation_->FromMs == fromMs && preservation_->ToMs == toMs) {
      preservation = preservation_->Figures;
    } else if (wantedFromMs_ != fromMs || wantedToMs_ != toMs || !preservationPosted_) {
      wantedFromMs_ = fromMs;
      wantedToMs_ = toMs;
      if (!preservationPosted_) {
        preservationPosted_ = true;
        jobs_->Post(kPreservationJob, [this] {
          if (PreservationStep()) readRevision_.fetch_add(1);
        });
      }
    }
    if (exact_ && exact_->FromMs == fromMs && exact_->ToMs == toMs) {
      TRangeStatistics statistics = exact_->Statistics;
      statistics.Preservation = std::move(preservation);
      return statistics;
    }
  }
  // The exact figures need the polls of the columns at the ends and of those with the extremes:
  // read on the other thread, and meanwhile these from what is in hand.
  jobs_->Post(kStatisticsJob, [this, fromMs, toMs] {
    const auto read = set_->Envelope(fromMs, toMs, kStatisticsColumns);
    if (!read) return;
    // Only the columns that hold the extremes are read again, for the instants. A summary's
    // bucket is counted in the column where it begins and is at most a column wide, so its
    // polls may lie in the next column too.
    const auto instantOf = [this, toMs](int q, double value, const logread::TColumn& column) {
      return InstantOf(*set_, q, value, column.FromMs,
                       std::min(toMs, 2 * column.ToMs - column.FromMs));
    };
    TRangeStatistics statistics = StatisticsOf(*read, fromMs, toMs, instantOf);
    // A range of one stretch gets its preservation figures in the same read, and the window
    // one redraw for both.
    if (toMs - fromMs <= kPreservationStretchMs) {
      bool wanted = false;
      {
        const std::lock_guard lock(exactMutex_);
        wanted = wantedFromMs_ == fromMs && wantedToMs_ == toMs;
      }
      if (wanted) (void)PreservationStep();
    }
    {
      const std::lock_guard lock(exactMutex_);
      exact_ = TExact{fromMs, toMs, statistics};
    }
    readRevision_.fetch_add(1);
  });
  bool exact = true;
  TRangeStatistics statistics = Approximate(StatisticsOf(
      set_->KeptEnvelope(fromMs, toMs, kStatisticsColumns, exact), fromMs, toMs, ColumnStart));
  statistics.Preservation = std::move(preservation);
  return statistics;
}

bool TLogSetSource::PreservationStep() const {
  std::int64_t from = 0;
  std::int64_t to = 0;
  {
    const std::lock_guard lock(exactMutex_);
    from = wantedFromMs_;
    to = wantedToMs_;
    if (preservation_ && preservation_->FromMs == from && preservation_->ToMs == to) {
      preservationPosted_ = false;  // answered already, with the other statistics
      return false;
    }
    // The same start, and not short of what is read: the polls read stay good (a log being
    // followed grows at its end).
    if (!work_ || work_->FromMs != from || work_->DoneMs > to || workStale_) {
      work_ = TPreservationWork{from, from, {}};
      workStale_ = false;
    }
  }
  const std::int64_t end = std::min(to, work_->DoneMs + kPreservationStretchMs);
  const TResult<void> read =
      set_->ForEachPoll(work_->DoneMs, end, [this](const logread::TPoll& poll) {
        const auto value = [&](logread::TQuantity q) {
          return poll.Has(q) ? std::optional<double>(poll.Get(q)) : std::nullopt;
        };
        work_->Figures.Add(poll.InstantMs, value(logread::TQuantity::Temperature),
                           value(logread::TQuantity::Rh));
        return true;
      });
  const std::lock_guard lock(exactMutex_);
  if (!read) {
    // Asked again after the next change of the view or the files.
    work_.reset();
    preservationPosted_ = false;
    return false;
  }
  work_->DoneMs = end;
  if (end < wantedToMs_ || from != wantedFromMs_) {
    preservationPosted_ = true;
    jobs_->Post(kPreservationJob, [this] {
      if (PreservationStep()) readRevision_.fetch_add(1);
    });
    return false;
  }
  preservation_ = TPreservationAnswer{from, end, work_->Figures.Result()};
  preservationPosted_ = false;
  return true;
}

std::vector<TPollGap> TLogSetSource::Gaps(std::int64_t fromMs, std::int64_t toMs) const {
  std::vector<TPollGap> result;
  if (!set_ || toMs <= fromMs) return result;
  std::vector<std::int64_t> unread;
  {
    const std::lock_guard lock(exactMutex_);
    for (const logread::TGapSpan& g : logread::SummaryGaps(*set_, fromMs, toMs, kMinGapMs)) {
      if (g.Located) {
        result.push_back({g.FromMs, g.ToMs, g.LengthMs, true});
        continue;
      }
      const auto read = inMinutes_.find(g.FromMs);
      if (read != inMinutes_.end()) {
        result.insert(result.end(), read->second.begin(), read->second.end());
        continue;
      }
      result.push_back({g.FromMs, g.ToMs, g.LengthMs, false});
      unread.push_back(g.FromMs);
    }
  }
  if (!unread.empty()) {
    // The minutes' own polls say where their stretches are: a few KB each, read elsewhere.
    jobs_->Post(kGapsJob, [this, unread = std::move(unread)] {
      for (const std::int64_t minute : unread) {
        const auto polls = set_->Polls(minute, minute + logread::TSummary::kBaseWidthMs);
        if (!polls) return;
        std::vector<TPollGap> found;
        for (const logread::TGapSpan& g : logread::GapsBetween(*polls, kMinGapMs))
          found.push_back({g.FromMs, g.ToMs, g.LengthMs, true});
        const std::lock_guard lock(exactMutex_);
        inMinutes_[minute] = std::move(found);
      }
      readRevision_.fetch_add(1);
    });
  }
  return result;
}

TSkippedLines TLogSetSource::Skipped() const {
  if (!set_) return {};
  const logread::TReadCounts counts = set_->Counts();
  return {counts.BadLines, counts.Fragments, counts.OutOfOrder, set_->CopiedPolls()};
}

std::vector<QString> TLogSetSource::Files() const {
  std::vector<QString> names;
  if (!set_) {
    for (const auto& file : given_) names.push_back(Named(file));
    return names;
  }
  for (const logread::TFileIndex& file : set_->Files()) names.push_back(Named(file.Path()));
  return names;
}

TResult<void> TLogSetSource::RawLines(std::int64_t fromMs, std::int64_t toMs,
                                      const TLineSink& sink) const {
  if (!set_) return TError{QStringLiteral("the log is still being read")};
  bool more = true;
  for (const logread::TFileIndex& file : set_->Files()) {
    if (!more) break;
    if (file.LastMs() < fromMs || file.FirstMs() >= toMs) continue;
    // The bytes of the minutes that overlap the range, from the file's own summary.
    std::uint64_t begin = UINT64_MAX;
    std::uint64_t end = 0;
    for (const auto& bucket : file.Summary().Base()) {
      if (bucket.LastMs < fromMs || bucket.FirstMs >= toMs) continue;
      begin = std::min(begin, bucket.OffsetBegin);
      end = std::max(end, bucket.OffsetEnd);
    }
    if (begin >= end) continue;
    std::string pending;
    logread::TDayCache day;
    const auto lines = [&](std::string_view text) {
      size_t start = 0;
      for (size_t nl = text.find('\n'); nl != std::string_view::npos && more;
           nl = text.find('\n', start)) {
        std::string_view line = text.substr(start, nl - start);
        start = nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        logread::TPoll poll;
        if (logread::ParseLine(line, poll, &day) == logread::TLineKind::Record &&
            poll.InstantMs >= fromMs && poll.InstantMs < toMs) {
          more = sink(line);
        }
      }
      return start;
    };
    const TResult<void> read = file.ReadRange(begin, end, [&](const char* data, size_t size) {
      pending.append(data, size);
      pending.erase(0, lines(pending));
      return more;
    });
    if (!read) return read;
    if (!pending.empty() && more) lines(pending + '\n');
  }
  return {};
}

void TLogSetSource::SetFollow(bool on) {
  follow_ = on;
}

TResult<void> CheckSessionLog(const std::filesystem::path& file) {
  const QString name = Named(file);
  // A named pipe or a device would hold the open until a writer came.
  std::error_code error;
  if (std::filesystem::exists(file, error) && !std::filesystem::is_regular_file(file, error)) {
    return TError{QStringLiteral("\"%1\" is no session log: not a file").arg(name)};
  }
  gzFile in = gzopen(file.c_str(), "rb");  // reads plain files as they are, too
  if (in == nullptr) {
    return TError{QStringLiteral("\"%1\" cannot be read: %2").arg(name, qt_error_string(errno))};
  }
  std::string first(kFirstLineLimit, '\0');
  const char* got = gzgets(in, first.data(), static_cast<int>(first.size()));
  gzclose(in);
  if (got == nullptr) return {};  // empty: a log that has not started yet
  first.resize(std::char_traits<char>::length(first.c_str()));
  std::string_view line(first);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  logread::TPoll poll;
  if (logread::ParseLine(line, poll) == logread::TLineKind::Bad) {
    return TError{
        QStringLiteral("\"%1\" is no session log (its first line is neither the header "
                       "\"%2\" nor a poll)")
            .arg(name, QString::fromLatin1(logread::kLogHeader.data(),
                                           static_cast<qsizetype>(logread::kLogHeader.size())))};
  }
  return {};
}

}  // namespace vx
