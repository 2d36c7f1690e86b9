/*
 * Carries out a report from options to written file. GatherReport settles the period from the
 * options and the log, then reads its polls once: the calling thread reads and batches them, a
 * second thread feeds the statistics and the chart, and a bounded queue joins the two. RunReport
 * wraps this with the messages, the choice of writer and the exit status. Nothing is written until
 * all figures are complete, so a refusal or a cancel while gathering leaves no output.
 */
#include "report/Report.h"

#include <QLocale>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "report/ChartColumns.h"
#include "report/CsvReport.h"
#include "report/OutCheck.h"
#include "report/PdfReport.h"

namespace vx::report {

namespace {

// Batches of polls from the reader's thread to the statistics' thread. The reader parses on
// one core; feeding the statistics and the chart on the same thread added a third to a year's
// report (measured: 7.2 to 9.0 s against the reader's 5.1 to 5.6 s alone).
class TBatchPipe {
 public:
  // At two polls a second a full batch holds a little over two and a quarter hours of log.
  static constexpr size_t kBatch = 16'384;
  static constexpr size_t kQueued = 4;  // bounds the memory: 2 MiB of polls

  void Push(std::vector<logread::TPoll>&& batch) {
    std::unique_lock lock(mutex_);
    // Blocks the reader while four batches wait, so a slow consumer holds the reader back and
    // memory does not grow. It relies on the consumer popping until Pop returns false.
    changed_.wait(lock, [&] { return queue_.size() < kQueued; });
    queue_.push_back(std::move(batch));
    // Reader and consumer wait on the same condition variable, each for its own condition, hence
    // the notification of all.
    changed_.notify_all();
  }
  // False when the reader is done and every batch was taken.
  bool Pop(std::vector<logread::TPoll>& batch) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !queue_.empty() || closed_; });
    // The queue is tested rather than closed_: batches pushed before Close are still handed out,
    // and only then does the consumer stop.
    if (queue_.empty()) return false;
    batch = std::move(queue_.front());
    queue_.pop_front();
    changed_.notify_all();
    return true;
  }
  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<logread::TPoll>> queue_;
  bool closed_ = false;
};

}  // namespace

TResult<TReportContent> GatherReport(const TReportOptions& options, int chartColumns,
                                     const logread::TOpenOptions& open,
                                     logread::TProgress* progress) {
  // Checked before any log is opened, so an output path that names one of the inputs is refused at
  // the start.
  if (auto out = CheckOutIsNoLog(options.Out, options.Files); !out) return TError{out.Error()};
  auto set = logread::TLogSet::Open(options.Files, open, progress);
  if (!set) return TError{set.Error()};
  TReportContent c;
  c.Zone = QTimeZone::systemTimeZone();
  c.MadeAt = QDateTime::currentDateTime();
  c.Labels = options.Labels;
  for (const logread::TFileIndex& f : set->Files()) {
    const QString path = QString::fromStdString(f.Path().string());
    c.Files << path;
    const logread::TReadCounts& counts = f.Counts();
    if (counts.BadLines + counts.Fragments > 0)
      c.Troubles.push_back({path, counts.BadLines, counts.Fragments});
  }
  if (set->Counts().Records == 0) return TError{QStringLiteral("no poll in the files given")};
  // Without --from and --to, the polls of the log, its strays left out; the period ends after
  // the last poll's 500 ms, but not past its local day.
  const TStraySplit split = SplitStrays(*set);
  int64_t from = options.FromMs.value_or(split.Main.FirstMs);
  // The local day of the last poll of the log's main body. A last poll at 23:59:59.700 would end
  // the period at 00:00:00.200 and reach into a day without polls; the minimum below cuts it at
  // midnight.
  const QDate lastDay = QDateTime::fromMSecsSinceEpoch(split.Main.LastMs, c.Zone).date();
  int64_t to = options.ToMs.value_or(
      std::min<int64_t>(split.Main.LastMs + kPollMs,
                        QDateTime(lastDay.addDays(1), QTime(0, 0), c.Zone).toMSecsSinceEpoch()));
  // One end given beyond the log's body: the other end reaches to every poll on that side.
  if (!options.ToMs && to <= from) to = set->LastMs() + kPollMs;
  // With only --to given, and that before the main body, the period starts at the very first poll,
  // strays included.
  if (!options.FromMs && to <= from) from = set->FirstMs();
  for (const TPollGroup& g : split.Strays) {
    if ((!options.FromMs && g.LastMs < from) || (!options.ToMs && g.FirstMs >= to))
      c.LeftOut.push_back(g);
  }
  // Still empty when, for example, --from lies after the last poll of all.
  if (to <= from) {
    return TError{QStringLiteral("the period %1 is empty: the log runs from %2 to %3")
                      .arg(PeriodText(from, to, c.Zone), LocalText(set->FirstMs(), c.Zone),
                           LocalText(set->LastMs(), c.Zone))};
  }
  TStatistics stats(from, to, options.Bands, c.Zone, options.Preservation);
  auto chart = TChartColumns::OnGrid(from, to, chartColumns, c.Zone);
  TBatchPipe pipe;
  // From here until the join, stats and chart belong to the consumer; the reading thread must not
  // touch them.
  std::thread consumer([&] {
    std::vector<logread::TPoll> batch;
    while (pipe.Pop(batch)) {
      for (const logread::TPoll& p : batch) {
        stats.Add(p);
        chart.Add(p);
      }
    }
  });
  std::vector<logread::TPoll> batch;
  batch.reserve(TBatchPipe::kBatch);
  bool cancelled = false;
  logread::TMergeCounts merged;
  auto read = set->ForEachPoll(
      from, to,
      [&](const logread::TPoll& p) {
        batch.push_back(p);
        if (batch.size() == TBatchPipe::kBatch) {
          // Looked at once per full batch, which keeps the atomic load out of the path of each
          // single poll.
          if (progress != nullptr && progress->Cancel.load(std::memory_order_relaxed)) {
            cancelled = true;
            return false;
          }
          pipe.Push(std::move(batch));
          // A moved-from vector has no guaranteed content, so a new one is put in its place and
          // given its capacity again.
          batch = {};
          batch.reserve(TBatchPipe::kBatch);
        }
        return true;
      },
      &merged);
  c.MergedPolls = merged.Merged;
  c.ConflictingPolls = merged.Conflicts;
  c.CopiedFilePolls = set->CopiedPolls();
  // The remainder: 40,000 polls make two full batches and one of 7,232. After a cancel this pushes
  // the batch in hand as well, whose figures are then discarded.
  if (!batch.empty()) pipe.Push(std::move(batch));
  // Without Close the consumer would wait for another batch forever and the join would not return.
  pipe.Close();
  // Joined before the error returns below, because destroying a joinable std::thread ends the
  // program. The join also makes the consumer's results visible to this thread.
  consumer.join();
  if (!read) return TError{read.Error()};
  if (cancelled) return TError{QStringLiteral("cancelled")};
  c.Stats = stats.Finish();
  c.Chart = chart.Finish();
  // The period can overlap the log and still fall into a gap between its polls.
  if (c.Stats.Polls == 0) {
    return TError{QStringLiteral("no poll in the period %1: the log runs from %2 to %3")
                      .arg(PeriodText(from, to, c.Zone), LocalText(set->FirstMs(), c.Zone),
                           LocalText(set->LastMs(), c.Zone))};
  }
  return c;
}

int RunReport(const TReportOptions& options, const QString& version, const TDiagnosticSink& sink,
              const logread::TOpenOptions& open, logread::TProgress* progress) {
  for (const QString& note : options.Notes)
    sink(TSeverity::Warning, QStringLiteral("--report: %1").arg(note));
  const QLocale locale = QLocale::system();
  // The chart is gathered at the page's width for a CSV too, as the format is looked at only when
  // writing.
  auto content = GatherReport(options, ChartColumnsFor(PageSizeFor(locale)), open, progress);
  if (!content) {
    sink(TSeverity::Error, QStringLiteral("--report: %1").arg(content.Error()));
    return 2;
  }
  content->Version = version;
  const TResult<void> written = options.Format == TReportFormat::Csv
                                    ? WriteCsv(*content, options.Out)
                                    : WritePdf(*content, options.Out, locale);
  if (!written) {
    sink(TSeverity::Error, QStringLiteral("--report: %1").arg(written.Error()));
    return 2;
  }
  return 0;
}

}  // namespace vx::report
