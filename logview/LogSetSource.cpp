#include "logview/LogSetSource.h"

#include <zlib.h>

#include <QFile>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <string_view>

#include "logread/LineParser.h"

namespace vx {
namespace {

constexpr std::int64_t kPollMs = 500;          // every poll stands for one tick
constexpr int kStatisticsColumns = 2048;       // summaries first, the polls only where needed
constexpr std::int64_t kFollowEveryMs = 500;   // new polls show within a second
constexpr std::size_t kFirstLineLimit = 4096;  // a session log's first line is far shorter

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

}  // namespace

TLogSetSource::TLogSetSource(std::vector<std::filesystem::path> files,
                             std::function<void(const QString& error)> onError,
                             logread::TOpenOptions options)
    : given_(files),
      onError_(std::move(onError)),
      task_(std::make_unique<logread::TOpenTask>(std::move(files), std::move(options))) {}

TLogSetSource::~TLogSetSource() = default;

void TLogSetSource::Settle() const {
  if (task_ && task_->Finished()) {
    TResult<logread::TLogSet> opened = task_->Take();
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
    lastRefreshMs_ = SteadyMs();
    const TResult<bool> changed = set_->Refresh();
    if (changed && *changed) ++revision_;
  }
}

TLogSpan TLogSetSource::Span() const {
  Settle();
  if (!set_ || set_->Counts().Records == 0) return {};
  return {set_->FirstMs(), set_->LastMs()};
}

std::uint64_t TLogSetSource::Revision() const {
  Settle();
  return revision_;
}

double TLogSetSource::Progress() const {
  Settle();
  if (set_ || !task_) return 1.0;
  const auto& progress = task_->Progress();
  const double total = static_cast<double>(progress.BytesTotal.load());
  return total > 0 ? std::min(1.0, static_cast<double>(progress.BytesDone.load()) / total) : 0.0;
}

std::vector<TEnvelopeColumn> TLogSetSource::Envelope(std::int64_t fromMs, std::int64_t toMs,
                                                     int columns) const {
  std::vector<TEnvelopeColumn> result(static_cast<size_t>(std::max(columns, 0)));
  if (!set_ || columns <= 0 || toMs <= fromMs) return result;
  const auto read = set_->Envelope(fromMs, toMs, columns);
  if (!read) return result;
  for (size_t i = 0; i < result.size() && i < read->size(); ++i) {
    const logread::TColumn& column = (*read)[i];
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

std::vector<TLogPoll> TLogSetSource::Polls(std::int64_t fromMs, std::int64_t toMs,
                                           std::size_t limit) const {
  std::vector<TLogPoll> result;
  if (!set_ || toMs <= fromMs) return result;
  const auto read = set_->Polls(fromMs, toMs);
  if (!read) return result;
  result.reserve(std::min(limit, read->size()));
  for (const logread::TPoll& poll : *read) {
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
  TRangeStatistics result;
  if (!set_ || toMs <= fromMs) return result;
  const auto read = set_->Envelope(fromMs, toMs, kStatisticsColumns);
  if (!read) return result;
  for (int q = 0; q < kQuantityCount; ++q) {
    TQuantityStatistics& s = result.Values[static_cast<size_t>(q)];
    double sum = 0;
    const logread::TColumn* minColumn = nullptr;
    const logread::TColumn* maxColumn = nullptr;
    for (const logread::TColumn& column : *read) {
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
    // Only the columns that hold the extremes are read again, for the instants. A summary's
    // bucket is counted in the column where it begins and is at most a column wide, so
    // its polls may lie in the next column too.
    s.MinMs = InstantOf(*set_, q, s.Min, minColumn->FromMs,
                        std::min(toMs, 2 * minColumn->ToMs - minColumn->FromMs));
    s.MaxMs = InstantOf(*set_, q, s.Max, maxColumn->FromMs,
                        std::min(toMs, 2 * maxColumn->ToMs - maxColumn->FromMs));
  }
  for (const logread::TColumn& column : *read) result.Polls += column.Polls;
  return result;
}

TSkippedLines TLogSetSource::Skipped() const {
  if (!set_) return {};
  const logread::TReadCounts counts = set_->Counts();
  return {counts.BadLines, counts.Fragments, counts.OutOfOrder};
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
