/*
 * Turns the traces of a run into records and checks them against each other. Reply bytes become
 * three values with a wall-clock time, and the CSV and log readers produce lines with times on the
 * same scale, milliseconds since the epoch. MatchCsvToReplies and MatchLogToReplies then look for
 * the reply behind a line, sharing one search but each with its own test of values and time.
 * Malformed input is recorded as a test failure and reading goes on, so one run can show several
 * faults.
 */
#include "tests/e2e/Evidence.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace vx::e2e {
namespace {

constexpr std::string_view kReadDataCommand = "{ 99RDD}\r";

// Empty parts are kept, so n separators give n + 1 parts: "a;;b" gives "a", "" and "b", and an
// empty text gives one empty part. The parts are views into text, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::optional<double> Number(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number has to fill the whole text: "12.5x" is refused, and so is a leading blank or plus
  // sign, which from_chars does not accept. The decimal point does not depend on the locale.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// A slot is stamped when its reply is decoded, in the hand-over right after the reply's last
// byte; the sanitizers slow the hand-over and the drawing inside it.
constexpr qint64 kDecodeLatencyMs = kSanitized ? 1000 : 400;
// The two clocks are read a moment apart.
constexpr qint64 kClockSkewMs = 50;

// The reply each record came from: the same values, stamped within the decode latency after
// the reply's last byte, and later than the reply of the record before. Records without values
// are skipped; a record with values that no reply explains is reported.
template <typename Record, typename SameValues, typename Stamped>
std::vector<size_t> MatchToReplies(const std::vector<Record>& records,
                                   const std::vector<TValueReply>& replies, SameValues same,
                                   Stamped stampedAfter, const char* what) {
  // Holds indexes into replies in rising order. It is shorter than records when some record found
  // no reply, so positions in the two lists correspond only if their sizes are equal.
  std::vector<size_t> matched;
  size_t next = 0;
  for (const Record& record : records) {
    size_t j = next;
    while (j < replies.size() && !(same(record, replies[j]) && stampedAfter(record, replies[j]))) {
      ++j;
    }
    if (j == replies.size()) {
      ADD_FAILURE() << what << " line \"" << record.text
                    << "\" holds values that no well-formed reply sent just before explains";
      // The search position stays where it was, so one unexplained record does not use up replies
      // that later records need.
      continue;
    }
    matched.push_back(j);
    // Moving past the match keeps a reply from explaining two records, even when the values
    // repeat.
    next = j + 1;
  }
  return matched;
}

// A log line reduced to plain numbers for the matching; text holds just the line's time, for the
// failure message.
struct TLogRecord {
  std::string text;
  qint64 wallMs;
  std::array<double, 3> values;
};

}  // namespace

// Rounds to one decimal, halves away from zero, by working on the decimal digits and not by
// multiplying the double. For 12.25 the digits start 1225 with exponent 1, so keep is 3, tenths
// becomes 122, the next digit 5 raises it to 123, and the result is "12.3".
std::string OneDecimal(double value) {
  std::array<char, 64> buffer{};
  const char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                                  std::chars_format::scientific, 17)
                        .ptr;
  const std::string_view text(buffer.data(), static_cast<size_t>(end - buffer.data()));
  // Skips the decimal point at index 1, leaving 18 digits in a row.
  const std::string digits = std::string(text.substr(0, 1)) + std::string(text.substr(2, 17));
  int exponent = 0;
  const std::string_view exponentText = text.substr(text.find('e') + 1);
  // from_chars takes a minus sign but no plus, and to_chars writes the exponent as e+01.
  std::from_chars(exponentText.data() + (exponentText[0] == '+' ? 1 : 0),
                  exponentText.data() + exponentText.size(), exponent);
  // Digits up to and including the first decimal, then the one that decides the rounding.
  const int keep = exponent + 2;
  long long tenths = 0;
  for (int i = 0; i < keep; ++i) tenths = tenths * 10 + (i < 18 ? digits[size_t(i)] - '0' : 0);
  // For 0.04 keep is 0 and the first digit, 4, decides: 0.0. For 0.004 keep is -1, the value is
  // too small to round up, and 0 stands in.
  const int next = keep >= 0 && keep < 18 ? digits[size_t(keep)] - '0' : 0;
  // The carry runs through the integer: 99.96 gives 999 tenths, then 1000, printed as 100.0.
  if (next >= 5) ++tenths;
  // A negative value that rounds to zero gets no sign, so -0.04 gives "0.0" and not "-0.0".
  std::string out = value < 0 && tenths != 0 ? "-" : "";
  return out + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::optional<std::array<double, 3>> ValuesOf(std::string_view bytes) {
  if (bytes.empty() || bytes[0] != '{') return std::nullopt;
  // Without a CR find returns npos, and the minimum then limits the line to 256 characters.
  const std::string_view line = bytes.substr(0, std::min<size_t>(bytes.find('\r'), 256));
  const std::vector<std::string_view> fields = Split(line, ';');
  // Twelve fields mean that a separator follows field 10, so its number cannot have been cut off
  // by the end of the line.
  if (fields.size() < 12) return std::nullopt;
  const auto rh = Number(fields[1]);
  const auto temp = Number(fields[5]);
  const auto dp = Number(fields[10]);
  if (!rh || !temp || !dp) return std::nullopt;
  return std::array<double, 3>{*rh, *temp, *dp};
}

qint64 WallMs(Clock::time_point t) {
  // Measured once, at the first call, so all converted times share one offset and keep the spacing
  // of the steady clock.
  static const auto offset =
      std::chrono::system_clock::now().time_since_epoch() - Clock::now().time_since_epoch();
  return std::chrono::duration_cast<milliseconds>(t.time_since_epoch() + offset).count();
}

std::vector<TValueReply> ValueReplies(const TSimulatedProbe& probe) {
  std::vector<TValueReply> out;
  for (const TSimReply& reply : probe.Replies()) {
    if (const auto values = ValuesOf(reply.bytes)) {
      out.push_back({*values, reply.firstByte, WallMs(reply.lastByte)});
    }
  }
  return out;
}

std::vector<TCsvLine> ReadCsv(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  const QByteArray bytes = file.readAll();
  EXPECT_TRUE(bytes.endsWith("\r\n")) << "every line ends in CR LF";
  static const QRegularExpression kLine(
      QStringLiteral(R"(^(\d{4}/\d\d/\d\d,\d\d:\d\d:\d\d),(-?\d+\.\d),(-?\d+\.\d),(-?\d+\.\d)$)"));
  std::vector<TCsvLine> lines;
  QList<QByteArray> rows = bytes.split('\n');
  // Splitting leaves an empty element there, which would otherwise be reported as a malformed
  // line.
  rows.removeLast();  // after the final LF
  for (const QByteArray& row : rows) {
    EXPECT_TRUE(row.endsWith('\r')) << "line without CR: " << row.toStdString();
    const QString text = QString::fromLatin1(row.chopped(row.endsWith('\r') ? 1 : 0));
    const QRegularExpressionMatch m = kLine.match(text);
    EXPECT_TRUE(m.hasMatch()) << "malformed CSV line: " << text.toStdString();
    if (!m.hasMatch()) continue;
    // Read as local time. The pattern checks just the digits, so a month 13 gets past it and is
    // caught by the validity check.
    const QDateTime stamp =
        QDateTime::fromString(m.captured(1), QStringLiteral("yyyy/MM/dd,HH:mm:ss"));
    EXPECT_TRUE(stamp.isValid()) << text.toStdString();
    // The values stay text, because MatchCsvToReplies compares them as written, decimals included.
    lines.push_back(
        {text.toStdString(),
         m.captured(1).toStdString(),
         stamp.toMSecsSinceEpoch(),
         {m.captured(2).toStdString(), m.captured(3).toStdString(), m.captured(4).toStdString()}});
  }
  return lines;
}

// Brings the German form into the same records as ReadCsv, so the same checks apply:
// 2024.01.31,12:00:00,"45,3","21,0","8,9" gives the stamp 2024/01/31,12:00:00 and the values 45.3,
// 21.0 and 8.9. The values are quoted because their decimal comma is also the field separator.
std::vector<TCsvLine> ReadGermanCsv(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  const QByteArray bytes = file.readAll();
  EXPECT_TRUE(bytes.endsWith("\r\n")) << "every line ends in CR LF";
  static const QRegularExpression kLine(QStringLiteral(
      R"re(^(\d{4})\.(\d\d)\.(\d\d),(\d\d:\d\d:\d\d),"(\d+,\d)","(-?\d+,\d)","(-?\d+,\d)"$)re"));
  std::vector<TCsvLine> lines;
  for (const QByteArray& row : bytes.split('\n')) {
    if (row.isEmpty()) continue;
    const QString text = QString::fromUtf8(row.chopped(row.endsWith('\r') ? 1 : 0));
    const QRegularExpressionMatch m = kLine.match(text);
    EXPECT_TRUE(m.hasMatch()) << "not five fields with German separators: " << text.toStdString();
    if (!m.hasMatch()) continue;
    const QString stamp = QStringLiteral("%1/%2/%3,%4")
                              .arg(m.captured(1), m.captured(2), m.captured(3), m.captured(4));
    const QDateTime time = QDateTime::fromString(stamp, QStringLiteral("yyyy/MM/dd,HH:mm:ss"));
    EXPECT_TRUE(time.isValid()) << text.toStdString();
    const auto pointed = [&](int i) { return m.captured(i).replace(u',', u'.').toStdString(); };
    lines.push_back({text.toStdString(),
                     stamp.toStdString(),
                     time.toMSecsSinceEpoch(),
                     {pointed(5), pointed(6), pointed(7)}});
  }
  return lines;
}

std::vector<TLogLine> ReadLog(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  const QByteArray bytes = file.readAll();
  EXPECT_TRUE(bytes.endsWith('\n')) << "the log ends inside a line";
  QList<QByteArray> rows = bytes.split('\n');
  rows.removeLast();
  // value(0) gives an empty array for a log without lines, where an index would be out of range.
  EXPECT_EQ(rows.value(0), QByteArray("time,rh_percent,temperature_c,dewpoint_c"));
  std::vector<TLogLine> lines;
  for (qsizetype i = 1; i < rows.size(); ++i) {
    const std::string row = rows[i].toStdString();
    const std::vector<std::string_view> fields = Split(row, ',');
    EXPECT_EQ(fields.size(), 4u) << "log line: " << row;
    if (fields.size() != 4) continue;
    const QDateTime time =
        QDateTime::fromString(QString::fromStdString(std::string(fields[0])), Qt::ISODateWithMs);
    EXPECT_TRUE(time.isValid()) << "log time: " << row;
    TLogLine line{row, std::string(fields[0]), time.toMSecsSinceEpoch(), {}};
    for (size_t k = 0; k < 3; ++k) {
      // An empty field is legal and leaves the value unset; text that is no number is a failure.
      if (fields[k + 1].empty()) continue;
      line.values[k] = Number(fields[k + 1]);
      EXPECT_TRUE(line.values[k].has_value()) << "log value: " << row;
    }
    lines.push_back(line);
  }
  return lines;
}

std::vector<size_t> MatchCsvToReplies(const std::vector<TCsvLine>& lines,
                                      const std::vector<TValueReply>& replies) {
  return MatchToReplies(
      lines, replies,
      [](const TCsvLine& line, const TValueReply& reply) {
        for (size_t k = 0; k < 3; ++k) {
          if (OneDecimal(reply.values[k]) != line.values[k]) return false;
        }
        return true;
      },
      // Whole seconds: decoded within the second the line shows.
      [](const TCsvLine& line, const TValueReply& reply) {
        // In a plain build the allowance is 400 + 50 ms before the second and 50 ms after it: a
        // line showing 12:00:05 accepts a reply that ended from 12:00:04.550 up to just before
        // 12:00:06.050.
        return reply.endWallMs >= line.wallMs - kDecodeLatencyMs - kClockSkewMs &&
               reply.endWallMs < line.wallMs + 1000 + kClockSkewMs;
      },
      "CSV");
}

std::vector<size_t> MatchLogToReplies(const std::vector<TLogLine>& lines,
                                      const std::vector<TValueReply>& replies,
                                      std::vector<qint64>* latencies) {
  std::vector<TLogRecord> records;
  for (const TLogLine& line : lines) {
    // Lines without values are left out of the matching. One with some values missing fails here,
    // and -1 fills the gaps so that the search can still run.
    if (line.values[0] || line.values[1] || line.values[2]) {
      EXPECT_TRUE(line.values[0] && line.values[1] && line.values[2])
          << "log line " << line.time << " holds only some of a reply's values";
      records.push_back({line.time,
                         line.wallMs,
                         {line.values[0].value_or(-1), line.values[1].value_or(-1),
                          line.values[2].value_or(-1)}});
    }
  }
  const std::vector<size_t> matched = MatchToReplies(
      records, replies,
      [](const TLogRecord& record, const TValueReply& reply) {
        for (size_t k = 0; k < 3; ++k) {
          if (std::fabs(record.values[k] - reply.values[k]) > 1e-9) return false;
        }
        return true;
      },
      [](const TLogRecord& record, const TValueReply& reply) {
        // In a plain build a reply that ended at 10000 ms explains a log time from 9950 to 10400
        // ms.
        return record.wallMs >= reply.endWallMs - kClockSkewMs &&
               record.wallMs <= reply.endWallMs + kDecodeLatencyMs;
      },
      "log");
  // Only a complete match lets records[i] and matched[i] be paired; after a gap the differences
  // would mix unrelated lines. The values are appended, and one can be slightly negative within
  // the clock skew.
  if (latencies != nullptr && matched.size() == records.size()) {
    for (size_t i = 0; i < records.size(); ++i) {
      latencies->push_back(records[i].wallMs - replies[matched[i]].endWallMs);
    }
  }
  return matched;
}

void ExpectCsvInTimeOrder(const std::vector<TCsvLine>& lines) {
  for (size_t i = 1; i < lines.size(); ++i) {
    // Equal stamps are allowed, since two lines can fall within the same second.
    EXPECT_LE(lines[i - 1].stamp, lines[i].stamp) << "CSV line " << i << " goes back in time";
  }
}

void ExpectLogInTimeOrder(const std::vector<TLogLine>& lines) {
  for (size_t i = 1; i < lines.size(); ++i) {
    // Strictly later, as the log carries milliseconds. The comparison is of text, which follows
    // time as long as the stamps share one layout.
    EXPECT_LT(lines[i - 1].time, lines[i].time) << "log line " << i << " is not later";
  }
}

// An empty list passes, so a caller that expects polls has to check for them separately.
void ExpectOnlyReadDataCommands(const std::vector<TSimCommand>& commands) {
  for (const TSimCommand& command : commands) {
    EXPECT_EQ(command.bytes, kReadDataCommand);
  }
}

}  // namespace vx::e2e
