#pragma once
// The session log (--log FILE): one line per history slot, appended when the measurement leaves
// the slot, in the same form in every locale:
//   time,rh_percent,temperature_c,dewpoint_c
//   2026-12-15T14:03:07.500+01:00,45.25,21.5,8.125
// Times are ISO 8601 local time with the UTC offset in force when the slot was stamped; values
// are the shortest text that reads back to the stored double, negative ones included, with an
// empty field only for NoValue (no reply). LF line ends, UTF-8.

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "app/history/RecData.h"

namespace vx {

class TSessionLog {
 public:
  using TErrorReporter = std::function<void(const QString& text)>;

  static constexpr const char* kHeader = "time,rh_percent,temperature_c,dewpoint_c";

  // Opens FILE for appending, creating it when missing; an existing file keeps its lines.
  // Returns nullptr and sets *error (the path and the reason) when it cannot be opened.
  static std::unique_ptr<TSessionLog> Open(const QString& path, QString* error);

  ~TSessionLog();
  TSessionLog(const TSessionLog&) = delete;
  TSessionLog& operator=(const TSessionLog&) = delete;

  // Called with the path and the reason of the first write that fails; later failures stay
  // silent and logging goes on trying.
  void SetErrorReporter(TErrorReporter reporter) { reporter_ = std::move(reporter); }

  // Appends the slot as one whole line; utcOffsetSeconds is the offset in force at its Stamp.
  // The same slot handed over twice in a row (a stop and then the window closing) is written
  // once.
  void Append(const TRecData& slot, int utcOffsetSeconds);

  // The line for a slot, without its LF.
  static std::string FormatLine(const TRecData& slot, int utcOffsetSeconds);

  const QString& Path() const { return path_; }

 private:
  TSessionLog(QString path, int fd, bool regularFile, bool needHeader, bool needNewline);
  bool WriteLine(const std::string& line);
  void ReportOnce(int errorCode);

  QString path_;
  int fd_;
  bool regularFile_;
  bool needHeader_;   // the file is new or empty: the first line written carries the header
  bool needNewline_;  // the file ends inside a line: end it before ours
  bool reported_ = false;
  bool hasLast_ = false;
  TRecData last_{};
  TErrorReporter reporter_;
};

}  // namespace vx
