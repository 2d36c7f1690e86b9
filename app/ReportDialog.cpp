/*
 * Asks for a period, bands, labels and a target file, then gathers the report without holding up
 * the event loop. ReportOptionsFromInput turns the typed text into checked options, and
 * TReportDialog closes as accepted only when that succeeds. TReportJob reads the logs on its own
 * thread while a timer on the window's thread watches an atomic flag, then joins the thread and
 * writes the file. AskAndWriteReport runs dialog and job in turn and carries the accepted entries
 * to the next call through its last argument.
 */
#include "app/ReportDialog.h"

#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>

#include "logread/FileIndex.h"
#include "report/CsvReport.h"
#include "report/OutCheck.h"
#include "report/PdfReport.h"
#include "report/Report.h"

namespace vx {
namespace {

// The index is cast to report::TQuantity further down, so the order here must stay that of the
// enumeration; kUnits and the dialog's rows follow the same index.
constexpr std::array<const char*, 3> kQuantityNames = {"Humidity", "Temperature", "Dew point"};
constexpr std::array<const char*, 3> kUnits = {"%RH", "\u00b0C", "\u00b0C"};
constexpr char kTimeFormat[] = "yyyy-MM-dd HH:mm:ss";

// A bound as typed: the user's decimal separator, or the log's ".".
std::optional<double> Bound(const QString& text, const QLocale& locale) {
  // The user's locale has the first say and the C locale is asked only when it fails: with a
  // decimal comma, "45,5" is 45.5 at the first try. The parser also takes "inf" and "nan" as
  // numbers, hence the test for a finite value.
  bool ok = false;
  double v = locale.toDouble(text, &ok);
  if (!ok) v = QLocale::c().toDouble(text, &ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The dialog's fields of what was measured, in the order of the dialog.
std::array<QString*, 4> LabelsOf(report::TReportLabels& labels) {
  // The pointers lead into the caller's labels, so they serve for reading and for writing, and
  // only while that object lives.
  return {&labels.Title, &labels.Location, &labels.Object, &labels.ProbeId};
}

QDateTimeEdit* TimeField(int64_t ms, QWidget* parent) {
  auto* edit = new QDateTimeEdit(QDateTime::fromMSecsSinceEpoch(ms), parent);
  edit->setDisplayFormat(QString::fromLatin1(kTimeFormat));
  edit->setCalendarPopup(true);
  return edit;
}

// The report read on a thread of its own; the file written here when it is done. Owned by
// itself: deleted once it has told its result, or with its window (then it cancels the read
// and waits for it).
class TReportJob : public QObject {
 public:
  TReportJob(QWidget* window, report::TReportOptions options, TDiagnosticSink say)
      : QObject(window), options_(std::move(options)), say_(std::move(say)) {
    // Minimum and maximum both 0 make a busy bar, as no total is known here.
    box_ = new QProgressDialog(QStringLiteral("Reading the log for the report\u2026"),
                               QStringLiteral("Cancel"), 0, 0, window);
    box_->setWindowTitle(QStringLiteral("Report"));
    // A read that ends within 300 ms shows no box at all.
    box_->setMinimumDuration(300);
    connect(box_, &QProgressDialog::canceled, this, [this] {
      // The flag asks the reader to stop; the destructor, run later from the event loop, waits
      // until it has.
      progress_.Cancel.store(true);
      deleteLater();
    });
    // Worked out before the thread starts and copied into it, so the thread does not ask for the
    // system's page size itself.
    const int columns = report::ChartColumnsFor(report::PageSizeFor(QLocale::system()));
    // The thread works on this object's own members, so it must be joined before any of them is
    // destroyed.
    thread_ = std::jthread([this, columns] {
      content_ = std::make_unique<TResult<report::TReportContent>>(
          report::GatherReport(options_, columns, logread::DefaultOpenOptions(), &progress_));
      // Set last: whoever sees true also sees content_ complete.
      done_.store(true);
    });
    // Polling brings the result back to the window's thread, where Check may use widgets.
    connect(&poll_, &QTimer::timeout, this, &TReportJob::Check);
    poll_.start(50);
  }
  ~TReportJob() override {
    // Cancel comes before the join, or closing the window would wait for the whole read.
    progress_.Cancel.store(true);
    if (thread_.joinable()) thread_.join();
    // The box is a child of the window too and may have gone first; the QPointer is then null and
    // the delete does nothing.
    delete box_.data();
  }
  TReportJob(const TReportJob&) = delete;
  TReportJob& operator=(const TReportJob&) = delete;

 private:
  // Runs every 50 ms and does nothing until the reader is done. Then the timer stops first, so the
  // result is handled once, and the join leaves content_ to this thread alone.
  void Check() {
    if (!done_.load()) return;
    poll_.stop();
    thread_.join();
    box_->reset();
    // One star reaches the result, which may be an error; two reach the content, valid only in the
    // other branch.
    if (!*content_) {
      say_(TSeverity::Error, QStringLiteral("Report: %1").arg(content_->Error()));
    } else {
      (*content_)->Version = QCoreApplication::applicationVersion();
      // The write runs on the window's thread, so events wait until it returns.
      const TResult<void> written =
          options_.Format == report::TReportFormat::Csv
              ? report::WriteCsv(**content_, options_.Out)
              : report::WritePdf(**content_, options_.Out, QLocale::system());
      if (!written) {
        say_(TSeverity::Error, QStringLiteral("Report: %1").arg(written.Error()));
      } else {
        say_(TSeverity::Info, QStringLiteral("report written to %1").arg(options_.Out));
        if (auto* window = qobject_cast<QWidget*>(parent())) {
          auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Report"),
                                      QStringLiteral("The report was written to %1.")
                                          .arg(QDir::toNativeSeparators(options_.Out)),
                                      QMessageBox::Ok, window);
          // The box belongs to the window and deletes itself when closed, so it can outlive the
          // job.
          box->setAttribute(Qt::WA_DeleteOnClose);
          box->open();  // not modal to the loop: the job ends here
        }
      }
    }
    deleteLater();
  }

  // Read by the thread during the gathering; it must not change until the join.
  report::TReportOptions options_;
  TDiagnosticSink say_;
  QPointer<QProgressDialog> box_;
  QTimer poll_;
  logread::TProgress progress_;
  std::atomic<bool> done_{false};
  std::unique_ptr<TResult<report::TReportContent>> content_;
  std::jthread thread_;  // last: joined first
};

}  // namespace

// Checks the period, then the bands, then the file, and returns the first error found; no options
// come back half filled. Apart from the check of the output against the logs it works on its
// arguments alone.
TResult<report::TReportOptions> ReportOptionsFromInput(
    const TReportDialogInput& input, const std::vector<std::filesystem::path>& files,
    const QLocale& locale) {
  report::TReportOptions options;
  options.Files = files;
  // An empty period is refused as well: equal ends do not pass.
  if (input.ToMs <= input.FromMs) {
    return TError{
        QStringLiteral("The period ends before it begins: \"To\" must be after \"From\".")};
  }
  options.FromMs = input.FromMs;
  options.ToMs = input.ToMs;
  for (size_t q = 0; q < kQuantityNames.size(); ++q) {
    const QString lower = input.Lower[q].trimmed();
    const QString upper = input.Upper[q].trimmed();
    // Blanks count as empty, and a quantity with neither bound gets no band. With one bound typed,
    // the other keeps the default of TBand.
    if (lower.isEmpty() && upper.isEmpty()) continue;
    report::TBand band;
    band.Quantity = static_cast<report::TQuantity>(q);
    const QString name = QString::fromUtf8(kQuantityNames[q]);
    if (!lower.isEmpty()) {
      const auto v = Bound(lower, locale);
      if (!v)
        return TError{QStringLiteral("%1, lower bound: \"%2\" is no number.").arg(name, lower)};
      band.Lower = *v;
    }
    if (!upper.isEmpty()) {
      const auto v = Bound(upper, locale);
      if (!v)
        return TError{QStringLiteral("%1, upper bound: \"%2\" is no number.").arg(name, upper)};
      band.Upper = *v;
    }
    // Compared only when both were typed, since a default is no bound of the user's. 60 to 40 is
    // refused, while 40 to 40 passes.
    if (!lower.isEmpty() && !upper.isEmpty() && band.Lower > band.Upper) {
      return TError{QStringLiteral("%1: the lower bound %2 is above the upper bound %3.")
                        .arg(name, lower, upper)};
    }
    options.Bands.push_back(band);
  }
  QString out = input.Out.trimmed();
  if (out.isEmpty()) return TError{QStringLiteral("Choose the file to write.")};
  // Only the part after the last dot counts: "report" becomes "report.pdf", "report.v2" is refused
  // and "data.CSV" is taken.
  const QString suffix = QFileInfo(out).suffix().toLower();
  if (suffix.isEmpty()) {
    out += QStringLiteral(".pdf");
  } else if (suffix != u"pdf" && suffix != u"csv") {
    return TError{QStringLiteral("\"%1\" ends neither in .pdf nor in .csv.").arg(out)};
  }
  // Comes after the suffix was added, so the path checked against the logs is the very one that
  // will be written.
  if (auto checked = report::CheckOutIsNoLog(out, files); !checked) {
    return TError{checked.Error()};
  }
  options.Out = out;
  // A copy, because LabelsOf needs labels it may change and the input is const. Both arrays have
  // the same order, so each trimmed text lands in its own field.
  report::TReportLabels typed = input.Labels;
  const auto fields = LabelsOf(typed);
  const auto trimmed = LabelsOf(options.Labels);
  for (size_t i = 0; i < fields.size(); ++i) *trimmed[i] = fields[i]->trimmed();
  // By now the name ends in .pdf or .csv, so whatever is not CSV is PDF.
  options.Format = out.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)
                       ? report::TReportFormat::Csv
                       : report::TReportFormat::Pdf;
  return options;
}

TReportDialog::TReportDialog(int64_t fromMs, int64_t toMs, std::vector<std::filesystem::path> files,
                             QWidget* parent)
    : QDialog(parent), files_(std::move(files)) {
  setWindowTitle(QStringLiteral("Report of the visible range"));
  auto* layout = new QVBoxLayout(this);
  auto* period = new QFormLayout;
  from_ = TimeField(fromMs, this);
  to_ = TimeField(toMs, this);
  period->addRow(QStringLiteral("From"), from_);
  period->addRow(QStringLiteral("To"), to_);
  layout->addLayout(period);

  auto* bands = new QGridLayout;
  bands->addWidget(new QLabel(QStringLiteral("Band (empty: none)"), this), 0, 0);
  bands->addWidget(new QLabel(QStringLiteral("lower"), this), 0, 1);
  bands->addWidget(new QLabel(QStringLiteral("upper"), this), 0, 2);
  for (size_t q = 0; q < kQuantityNames.size(); ++q) {
    // Row 0 holds the headings, so quantity 0 goes to row 1.
    const int row = static_cast<int>(q) + 1;
    bands->addWidget(new QLabel(QStringLiteral("%1 (%2)").arg(QString::fromUtf8(kQuantityNames[q]),
                                                              QString::fromUtf8(kUnits[q])),
                                this),
                     row, 0);
    lower_[q] = new QLineEdit(this);
    upper_[q] = new QLineEdit(this);
    bands->addWidget(lower_[q], row, 1);
    bands->addWidget(upper_[q], row, 2);
  }
  layout->addLayout(bands);

  auto* named = new QFormLayout;
  // The order of LabelsOf, by which Input and SetInput pair texts and fields; the placeholders
  // below also go by index, 1 for the location and 3 for the probe.
  const char* const labelNames[] = {"Title", "Location", "Object", "Probe"};
  for (size_t i = 0; i < labels_.size(); ++i) {
    labels_[i] = new QLineEdit(this);
    named->addRow(QString::fromLatin1(labelNames[i]), labels_[i]);
  }
  labels_[1]->setPlaceholderText(QStringLiteral("room, case, store"));
  labels_[3]->setPlaceholderText(QStringLiteral("serial number or name"));
  layout->addLayout(named);

  auto* outRow = new QHBoxLayout;
  // Beside the user's documents: the log's own folder may be the service's, not theirs.
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // The home folder stands in where the documents folder does not exist.
  out_ = new QLineEdit(
      QDir(QDir(documents).exists() ? documents : QDir::homePath()).filePath("report.pdf"), this);
  auto* browse = new QPushButton(QStringLiteral("Browse\u2026"), this);
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString chosen =
        QFileDialog::getSaveFileName(this, QStringLiteral("Write the report to"), out_->text(),
                                     QStringLiteral("PDF (*.pdf);;CSV (*.csv)"));
    if (!chosen.isEmpty()) out_->setText(chosen);
  });
  outRow->addWidget(new QLabel(QStringLiteral("File"), this));
  outRow->addWidget(out_, 1);
  outRow->addWidget(browse);
  layout->addLayout(outRow);

  problem_ = new QLabel(this);
  problem_->setStyleSheet(QStringLiteral("color: #b00000"));
  problem_->setWordWrap(true);
  // Hidden until accept has an error to show.
  problem_->hide();
  layout->addWidget(problem_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Write"));
  // Leads to the override below, so the button closes the dialog only with valid entries.
  connect(buttons, &QDialogButtonBox::accepted, this, &TReportDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TReportDialog::reject);
  layout->addWidget(buttons);
}

// Overwrites each field, the period included; a caller who wants another period must put it into
// the input first.
void TReportDialog::SetInput(const TReportDialogInput& input) {
  from_->setDateTime(QDateTime::fromMSecsSinceEpoch(input.FromMs));
  to_->setDateTime(QDateTime::fromMSecsSinceEpoch(input.ToMs));
  for (size_t q = 0; q < lower_.size(); ++q) {
    lower_[q]->setText(input.Lower[q]);
    upper_[q]->setText(input.Upper[q]);
  }
  out_->setText(input.Out);
  report::TReportLabels labels = input.Labels;
  const auto texts = LabelsOf(labels);
  for (size_t i = 0; i < labels_.size(); ++i) labels_[i]->setText(*texts[i]);
}

// Returns the texts as typed, neither trimmed nor checked; that is left to ReportOptionsFromInput.
TReportDialogInput TReportDialog::Input() const {
  TReportDialogInput input;
  // The edits keep the milliseconds they were given: an untouched dialog is the visible range.
  input.FromMs = from_->dateTime().toMSecsSinceEpoch();
  input.ToMs = to_->dateTime().toMSecsSinceEpoch();
  for (size_t q = 0; q < lower_.size(); ++q) {
    input.Lower[q] = lower_[q]->text();
    input.Upper[q] = upper_[q]->text();
  }
  input.Out = out_->text();
  const auto texts = LabelsOf(input.Labels);
  for (size_t i = 0; i < labels_.size(); ++i) *texts[i] = labels_[i]->text();
  return input;
}

// Options and last input are stored only on success, so they are meaningful only after the dialog
// was accepted.
void TReportDialog::accept() {
  auto options = ReportOptionsFromInput(Input(), files_, QLocale::system());
  if (!options) {
    problem_->setText(options.Error());
    problem_->show();
    return;  // the dialog stays, with what was typed
  }
  options_ = std::move(*options);
  // The raw texts are kept beside the parsed options, so the next dialog can show a bound just as
  // it was typed.
  last_ = Input();
  QDialog::accept();
}

void AskAndWriteReport(QWidget* window, int64_t fromMs, int64_t toMs,
                       const std::vector<std::filesystem::path>& files, const TDiagnosticSink& say,
                       TReportDialogInput& last) {
  TReportDialog dialog(fromMs, toMs, files, window);
  // An accepted dialog never leaves the file empty, so an empty one means there was no earlier
  // report and the defaults stay.
  if (!last.Out.isEmpty()) {
    // The bands, what was measured and the file of the last report, on the range now visible.
    TReportDialogInput input = last;
    input.FromMs = fromMs;
    input.ToMs = toMs;
    dialog.SetInput(input);
  }
  // Cancelling leaves last as it was.
  if (dialog.exec() != QDialog::Accepted) return;
  // Remembered before the job runs, so the entries are offered again even if the report then
  // fails.
  last = dialog.LastInput();
  StartReport(window, dialog.Options(), say);
}

// Returns while the read is still going on; success or failure is told later through the job's own
// sink.
void StartReport(QWidget* window, report::TReportOptions options, const TDiagnosticSink& say) {
  new TReportJob(window, std::move(options), say);  // owned by the window; deletes itself
}

}  // namespace vx
