#pragma once
// The command line of a report: velmorixhc2 --report FILE... [--from WHEN] [--to WHEN]
// [--band rh=40..60]... [--band emc=5..12.5] [--title T] [--location L] [--object O] [--probe-id P]
// --out report.pdf|report.csv. Read before any toolkit object exists.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/base/Result.h"
#include "report/Statistics.h"

namespace vx::report {

enum class TReportFormat { Pdf, Csv };

// What was measured, as the user names it; each optional (empty), on the first page and in the
// CSV.
struct TReportLabels {
  QString Title;
  QString Location;  // room, case, store
  QString Object;
  QString ProbeId;  // the probe's serial number or name
  bool Empty() const {
    return Title.isEmpty() && Location.isEmpty() && Object.isEmpty() && ProbeId.isEmpty();
  }
};

struct TReportOptions {
  std::vector<std::filesystem::path> Files;
  // [FromMs, ToMs) in UTC milliseconds; unset: from the log's first poll, to after its last.
  std::optional<int64_t> FromMs;
  std::optional<int64_t> ToMs;
  std::vector<TBand> Bands;
  TPreservationOptions Preservation;  // --band emc=LO..HI
  QString Out;
  TReportFormat Format = TReportFormat::Pdf;
  TReportLabels Labels;
  // What the reading of the options chose and the user should know (the pass of a repeated
  // local hour), said before the report is made.
  QStringList Notes;
};

// Whether the arguments ask for a report.
bool AsksForReport(const QStringList& arguments);

// The arguments with the program name first, as main gets them. WHEN is a date (the whole day
// in local time: --from at its start, --to at its end) or an ISO 8601 date-time, with an offset
// or in local time. The error names the word that is wrong.
TResult<TReportOptions> ParseReportOptions(const QStringList& arguments);

// One WHEN: the instant it stands for as a start (`asEnd` false) or as an end (a date's end is
// the next local midnight). Empty when the word is neither a date nor a date-time.
std::optional<int64_t> ParseWhen(const QString& word, bool asEnd);

// ParseWhen with the reason: a local time that summer time skips does not exist (an error); one
// in the hour the change to winter time repeats is read as its first pass for a start and as
// its second for an end, said in `note` (an offset chooses the other).
struct TWhen {
  int64_t Ms = 0;
  QString Note;
};
TResult<TWhen> ReadWhen(const QString& option, const QString& word, bool asEnd);

// One band, "rh=40..60", "t=18..", "dp=..12"; empty when the word is no band.
std::optional<TBand> ParseBand(const QString& word);

}  // namespace vx::report
