#pragma once
// "Report…" of the log window: a small dialog on the visible range (the period, the bands, what
// was measured, the file to write), then the report read on a thread of its own so that the window
// stays responsive while a year of log is read; the file is written on the user-interface thread.

#include <QDialog>
#include <QLocale>
#include <QString>
#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/base/Diagnostic.h"
#include "platform/base/Result.h"
#include "report/ReportOptions.h"

class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QWidget;

namespace vx {

// What the dialog's fields hold, as typed.
struct TReportDialogInput {
  int64_t FromMs = 0;
  int64_t ToMs = 0;
  std::array<QString, 3> Lower;  // humidity, temperature, dew point; empty: no bound
  std::array<QString, 3> Upper;
  QString Out;
  report::TReportLabels Labels;  // what was measured, as the command line's --title and others
};

// The report's options from the fields, or what is wrong, naming the field. Numbers are read
// in the user's locale, and with "." as well.
TResult<report::TReportOptions> ReportOptionsFromInput(
    const TReportDialogInput& input, const std::vector<std::filesystem::path>& files,
    const QLocale& locale);

class TReportDialog : public QDialog {
 public:
  TReportDialog(int64_t fromMs, int64_t toMs, std::vector<std::filesystem::path> files,
                QWidget* parent);

  // Valid once the dialog was accepted.
  const report::TReportOptions& Options() const { return options_; }
  const TReportDialogInput& LastInput() const { return last_; }
  // Fills the fields, as the tests and a second opening do.
  void SetInput(const TReportDialogInput& input);

  void accept() override;

 private:
  TReportDialogInput Input() const;

  std::vector<std::filesystem::path> files_;
  QDateTimeEdit* from_ = nullptr;
  QDateTimeEdit* to_ = nullptr;
  std::array<QLineEdit*, 3> lower_{};
  std::array<QLineEdit*, 3> upper_{};
  QLineEdit* out_ = nullptr;
  std::array<QLineEdit*, 4> labels_{};  // title, location, object, probe
  QLabel* problem_ = nullptr;
  report::TReportOptions options_;
  TReportDialogInput last_;
};

// Gathers the report on a thread of its own with a progress box (cancel stops the read), then
// writes it here; the outcome is told through `say` (Info when written). Returns at once.
void StartReport(QWidget* window, report::TReportOptions options, const TDiagnosticSink& say);

// Asks for the options on the visible range, then gathers the report on a thread of its own
// with a progress box, and writes it; what went wrong is told through `say`. `last` keeps the
// bands and the file between two reports of one window. Returns once the read has begun.
void AskAndWriteReport(QWidget* window, int64_t fromMs, int64_t toMs,
                       const std::vector<std::filesystem::path>& files, const TDiagnosticSink& say,
                       TReportDialogInput& last);

}  // namespace vx
